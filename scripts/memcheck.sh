#!/usr/bin/env bash
# Runs the whole test suite once under valgrind's memcheck, in a plain build
# of its own (no sanitizers: they and valgrind do not mix), and fails on any
# error valgrind reports. Every test program runs under valgrind, and so do
# the converter and qar that the tests start (valgrind follows them through
# exec; system programs such as strace and python are left alone).
#
#   scripts/memcheck.sh [BUILD_DIR]      (default build/memcheck)
#
# JOBS sets ctest's parallel jobs (default 6). Logs: BUILD_DIR/memcheck/.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/memcheck}
jobs=${JOBS:-6}
command -v valgrind >/dev/null || { echo "missing: valgrind" >&2; exit 1; }

logs="$(realpath -m "$build")/memcheck"
rm -rf "$logs"
mkdir -p "$logs"
# Tests run some programs as another user, who must be able to log too.
chmod 1777 "$logs"
# The test programs start our binaries by absolute path under the build
# directory and system tools under /usr and /bin.
valgrind="valgrind;--tool=memcheck;--error-exitcode=99;--leak-check=full"
valgrind+=";--errors-for-leak-kinds=definite,indirect;--track-fds=no"
valgrind+=";--trace-children=yes;--trace-children-skip=/usr/*,/bin/*"
valgrind+=";--log-file=$logs/%p.log"

# valgrind replaces malloc only in dynamically linked programs, so the
# converter is linked dynamically here.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTAVRICK_WERROR=ON -DTAVRICK_BUILD_BENCH=OFF -DTAVRICK_CAN_LINK_STATIC=OFF \
  "-DCMAKE_CROSSCOMPILING_EMULATOR=$valgrind"
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" -j "$jobs" --output-on-failure --timeout 1800

# A test that checks exit statuses may not show an error that valgrind
# reported in a child program; the logs show every one.
if grep -l "ERROR SUMMARY: [1-9]" "$logs"/*.log; then
  echo "memcheck: errors in the logs above" >&2
  exit 1
fi
echo "memcheck: no errors in $(ls "$logs" | wc -l) valgrind runs"
