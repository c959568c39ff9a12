#!/usr/bin/env bash
# Runs the whole test suite once under valgrind's memcheck, in a plain build
# of its own (no sanitizers: they and valgrind do not mix), and fails on any
# error valgrind reports. Every test program runs under valgrind, and so do
# the converter and qar that the tests start (valgrind follows them through
# exec; system programs such as strace and python are left alone).
#
#   scripts/memcheck.sh [BUILD_DIR]      (default build/memcheck)
#
# JOBS sets ctest's parallel jobs (default 6). Log: BUILD_DIR/memcheck.log.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/memcheck}
jobs=${JOBS:-6}
command -v valgrind >/dev/null || { echo "missing: valgrind" >&2; exit 1; }

# Every valgrind run reports to one listener: a log file per process would
# be overwritten when a process execs (same pid) and could not be created by
# the tests' processes that run as another user.
log="$(realpath -m "$build")/memcheck.log"
mkdir -p "$(dirname "$log")"
# The port stays the same for a build directory: the tests' command lines
# that carry it are written when the test programs are built.
port=$((20000 + $(printf '%s' "$log" | cksum | cut -d' ' -f1) % 20000))
valgrind-listener --max-connect=4000 "$port" >"$log" 2>&1 &
listener=$!
trap 'kill "$listener" 2>/dev/null || true' EXIT
sleep 1
kill -0 "$listener" 2>/dev/null || { echo "memcheck: no listener on port $port" >&2; exit 1; }
valgrind="valgrind;--tool=memcheck;--error-exitcode=99;--leak-check=full"
valgrind+=";--errors-for-leak-kinds=definite,indirect;--track-fds=no;--vgdb=no"
valgrind+=";--trace-children=yes;--trace-children-skip=/usr/*,/bin/*"
valgrind+=";--log-socket=127.0.0.1:$port"

# valgrind replaces malloc only in dynamically linked programs, so the
# converter is linked dynamically here.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTAVRICK_WERROR=ON -DTAVRICK_BUILD_BENCH=OFF -DTAVRICK_CAN_LINK_STATIC=OFF \
  "-DCMAKE_CROSSCOMPILING_EMULATOR=$valgrind"
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" -j "$jobs" --output-on-failure --timeout 1800

# A test that checks exit statuses may not show an error that valgrind
# reported in a child program; the log shows every one.
sleep 1
runs=$(grep -c "ERROR SUMMARY:" "$log" || true)
if grep "ERROR SUMMARY: [1-9]" "$log"; then
  echo "memcheck: errors reported, see $log" >&2
  exit 1
fi
echo "memcheck: no errors in $runs valgrind runs (log: $log)"
