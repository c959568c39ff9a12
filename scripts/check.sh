#!/usr/bin/env bash
# Runs every test: installs missing tools, then builds and tests the
# optimised build (warnings are errors; with it the browser page and its
# tests in headless Chromium), the sanitizer build, the s390x and Windows
# cross builds and the suite under valgrind's memcheck.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-test-tools.sh
cmake --workflow --preset ci
# The browser tests run in the optimised build whenever the web tools are
# installed, as they are here; a run without them is a failed run.
web_tests=$(ctest --test-dir build/ci -N -L '^web$' | sed -n 's/^Total Tests: //p')
if [ "${web_tests:-0}" -eq 0 ]; then
  echo "check.sh: the browser tests of the page did not run (see the web message of cmake's configure step)" >&2
  exit 1
fi
# So do the window tests (label window), which run wherever SDL2, Xvfb, xwd
# and xdotool are installed.
window_tests=$(ctest --test-dir build/ci -N -L '^window$' | sed -n 's/^Total Tests: //p')
if [ "${window_tests:-0}" -eq 0 ]; then
  echo "check.sh: the window tests did not run (see the window message of cmake's configure step)" >&2
  exit 1
fi
# So do the DOS programs' tests in headless DOSBox (bcc and dosbox are
# installed above).
dos_tests=$(ctest --test-dir build/ci -N -L '^dos$' | sed -n 's/^Total Tests: //p')
if [ "${dos_tests:-0}" -eq 0 ]; then
  echo "check.sh: the DOSBox tests of the DOS programs did not run (see the bcc and DOSBox messages of cmake's configure step)" >&2
  exit 1
fi
cmake --workflow --preset asan
# The same bytes and passing tests on big-endian s390x Linux, under
# qemu-user, and on 64-bit Windows, under wine (about two minutes for both
# with the packages in place).
bash scripts/cross-check.sh s390x windows
# The suite under valgrind's memcheck (about a minute and a half).
bash scripts/memcheck.sh
