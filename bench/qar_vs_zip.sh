#!/usr/bin/env bash
# Adds 1,000 small files to an archive one command at a time, with qar and
# with zip, in the same run, and prints both times and their ratio.
#   bench/qar_vs_zip.sh [QAR_BINARY] [COUNT]
# qar flushes every rewritten archive to disk before it renames it into
# place; zip does not, so the ratio includes 1,000 fsync calls on qar's side.
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
qar="$(realpath "${1:-$here/build/ci/tools/qar/qar}")"
count="${2:-1000}"
command -v zip >/dev/null || { echo "zip is not installed" >&2; exit 1; }
[ -x "$qar" ] || { echo "no qar at $qar (build the ci preset first)" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
for i in $(seq -w 1 "$count"); do
  head -c 60 /dev/urandom > "m$i.txt"
done
names=(m*.txt)

now() { date +%s.%N; }

time_qar() {
  rm -f lib.qar
  local start; start=$(now)
  for name in "${names[@]}"; do "$qar" add lib "$name"; done
  awk -v a="$(now)" -v b="$start" 'BEGIN { printf "%.3f", a - b }'
}

time_zip() {
  rm -f lib.zip
  local start; start=$(now)
  for name in "${names[@]}"; do zip -q lib.zip "$name"; done
  awk -v a="$(now)" -v b="$start" 'BEGIN { printf "%.3f", a - b }'
}

smaller() { awk -v a="$1" -v b="$2" 'BEGIN { print (b == "" || a < b) ? a : b }'; }

# Best of three rounds each, alternating, so both see the same machine.
best_qar=""; best_zip=""
for round in 1 2 3; do
  q=$(time_qar); z=$(time_zip)
  best_qar=$(smaller "$q" "$best_qar"); best_zip=$(smaller "$z" "$best_zip")
  echo "round $round: qar ${q}s, zip ${z}s"
done
"$qar" list lib | tail -n +3 | wc -l | xargs echo "members in lib.qar:"
echo "best: qar ${best_qar}s, zip ${best_zip}s for $count additions"
awk -v q="$best_qar" -v z="$best_zip" 'BEGIN { printf "ratio qar/zip: %.2f\n", q / z }'
