#!/usr/bin/env bash
# Runs one libFuzzer target for SECONDS from its committed corpus, in the
# fuzz preset's clang build (made when missing), and writes what it reached:
# inputs run, the rate, coverage, the machine and the date.
#
#   scripts/fuzz.sh TARGET SECONDS
#
# TARGET is a target of fuzz/CMakeLists.txt (pcx_fuzz, qublib_fuzz,
# sprite_fuzz, palette_fuzz, palette_formats_fuzz, png_picture_fuzz), or
# sprite_fuzz-light: sprite_fuzz in its light mode (every check on one input
# in LIGHT_EVERY, default 64, sampled checks on the rest), which is also run
# in full mode for a reference (min(SECONDS, 60) s each, one after the
# other) and the ratio of their rates printed.
#
# The run works on a copy of the corpus: new inputs stay in
# build/fuzz/runs/TARGET/corpus (merge them into fuzz/corpus/TARGET with
# -merge=1 when they are worth keeping), crashes in build/fuzz/runs/TARGET.
# The report is printed and kept in build/fuzz/runs/TARGET/report.txt.
# JOBS sets the build's parallel jobs (default 6); one fuzzing worker runs.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  echo "usage: scripts/fuzz.sh TARGET SECONDS" >&2
  exit 2
}
[ $# -eq 2 ] || usage
target=$1
seconds=$2
[[ $seconds =~ ^[1-9][0-9]*$ ]] || usage
light_every=${LIGHT_EVERY:-64}

program=${target%-light}
light=0
[ "$program" != "$target" ] && light=1
[ -d "fuzz/corpus/$program" ] || {
  echo "fuzz.sh: no target $target (no fuzz/corpus/$program)" >&2
  exit 2
}

# The inputs each target takes at most: a whole sprite file, archive or
# picture of the sizes its checks reach.
case $program in
  sprite_fuzz) max_len=70000 ;;
  png_picture_fuzz | pcx_fuzz) max_len=200000 ;;
  *) max_len=100000 ;;
esac

if [ ! -x "build/fuzz/fuzz/$program" ]; then
  cmake --preset fuzz >/dev/null
fi
cmake --build build/fuzz -j "${JOBS:-6}" --target "$program" >/dev/null

runs="$PWD/build/fuzz/runs/$target"
binary="$PWD/build/fuzz/fuzz/$program"
rm -rf "$runs/corpus"
mkdir -p "$runs/corpus"
cp -r "fuzz/corpus/$program/." "$runs/corpus/"

# One run: $2 seconds of fuzzing with the light mode's setting $1 (empty
# for the full mode). Prints "INPUTS RATE COVERAGE".
fuzz_for() {
  local every=$1 time=$2 log=$runs/fuzz${1:+-light}.log
  if ! (cd "$runs" && TAVRICK_FUZZ_LIGHT=$every "$binary" \
    -max_total_time="$time" -max_len="$max_len" -rss_limit_mb=4096 \
    -timeout=30 -print_final_stats=1 corpus >"$log" 2>&1); then
    echo "fuzz.sh: $program stopped before its time: see $log" >&2
    return 1
  fi
  local inputs rate coverage
  inputs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
  coverage=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  echo "$inputs $rate $coverage"
}

machine="$(nproc) cores, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1), $(uname -sm)"
when=$(date -u '+%Y-%m-%d %H:%M UTC')
if [ $light -eq 1 ]; then
  reference=$((seconds < 60 ? seconds : 60))
  full=$(fuzz_for "" "$reference")
  lighter=$(fuzz_for "$light_every" "$seconds")
  read -r f_inputs f_rate f_cov <<<"$full"
  read -r l_inputs l_rate l_cov <<<"$lighter"
  ratio=$(awk -v a="$l_rate" -v b="$f_rate" 'BEGIN { printf "%.1f", a / b }')
  report="$target: $seconds s, $l_inputs inputs, $l_rate inputs/s, coverage $l_cov (every check on one input in $light_every)
$program (full mode, same run): $reference s, $f_inputs inputs, $f_rate inputs/s, coverage $f_cov
light / full rate: $ratio x"
else
  stats=$(fuzz_for "" "$seconds")
  read -r inputs rate cov <<<"$stats"
  report="$target: $seconds s, $inputs inputs, $rate inputs/s, coverage $cov"
fi
printf '%s\none worker; %s; %s\n' "$report" "$machine" "$when" |
  tee "$runs/report.txt"
