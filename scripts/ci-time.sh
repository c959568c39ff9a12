#!/usr/bin/env bash
# Times the whole CI run on a small machine: clones this checkout's HEAD into
# a fresh folder (with ../shared beside it, as CI has it), runs .ci/run pinned
# to CORES (default 0,1: two cores) and writes docs/ci-time.md with each
# stage's time, the processor, the date and the commit. The README's line
# between its ci-time marks is rewritten from the same figures.
#   scripts/ci-time.sh [CORES]
set -euo pipefail
cd "$(dirname "$0")/.."
cores=${1:-0,1}
root=$PWD
commit=$(git rev-parse --short HEAD)
work=$(mktemp -d)
# Open to other users, as a checkout is: some tests run the tools as "nobody".
chmod 755 "$work"
trap 'rm -rf "$work"' EXIT
git clone -q "$root" "$work/repo"
ln -s "$(realpath "$root/../shared")" "$work/shared"
log=$work/run.log
started=$(date -u '+%Y-%m-%d %H:%M UTC')
if ! (cd "$work/repo" && taskset -c "$cores" bash .ci/run) >"$log" 2>&1; then
  tail -40 "$log" >&2
  echo "ci-time.sh: the run failed; nothing written" >&2
  exit 1
fi
count=$(taskset -c "$cores" nproc)
processor=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)
total=$(sed -n 's/^check.sh: every stage passed in \([0-9]*\) s.*/\1/p' "$log")
minutes() { printf '%d min %02d s' $(($1 / 60)) $(($1 % 60)); }
{
  echo "# How long CI takes"
  echo
  echo "Written by \`scripts/ci-time.sh\` from one whole \`bash .ci/run\` on a"
  echo "fresh clone, pinned to $count cores ($cores) of the processor $processor"
  echo "with $(nproc --all) cores in all; started $started, commit $commit."
  echo
  echo "| Stage | Time |"
  echo "|---|---|"
  sed -n 's/^check.sh: stage \([^ ]*\) took \([0-9]*\) s$/\1 \2/p' "$log" |
    while read -r name seconds; do
      echo "| $name | $(minutes "$seconds") |"
    done
  echo "| **whole run** | **$(minutes "$total")** |"
} >docs/ci-time.md
line="On $count cores the whole run took $(minutes "$total") ([docs/ci-time.md](docs/ci-time.md), $started)."
sed -i "s|^<!-- ci-time -->.*<!-- /ci-time -->\$|<!-- ci-time -->$line<!-- /ci-time -->|" README.md
cat docs/ci-time.md
