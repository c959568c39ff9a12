#!/usr/bin/env bash
# Runs every test: installs missing tools, then builds and tests the
# optimised build (warnings are errors; with it the browser page and its
# tests in headless Chromium), the sanitizer build, the s390x and Windows
# cross builds, the release archives and Debian packages, and the suite
# under valgrind's memcheck.
set -euo pipefail
cd "$(dirname "$0")/.."

# stage NAME COMMAND... runs one stage and says how long it took, so a
# whole run's times can be read from its output (scripts/ci-time.sh).
stage() {
  local name=$1 start=$SECONDS
  shift
  "$@"
  echo "check.sh: stage $name took $((SECONDS - start)) s"
}

stage tools bash scripts/install-test-tools.sh
stage ci cmake --workflow --preset ci
# The optional parts' tests run in the optimised build whenever their tools
# are installed, as they are here (install-test-tools.sh): a run without
# them is a failed run. require_tests LABEL WHAT names what did not run.
require_tests() {
  local count
  count=$(ctest --test-dir build/ci -N -L "^$1\$" | sed -n 's/^Total Tests: //p')
  if [ "${count:-0}" -eq 0 ]; then
    echo "check.sh: $2 did not run (see cmake's configure messages)" >&2
    exit 1
  fi
}
require_tests web "the browser tests of the page"
require_tests window "the window tests (SDL2, Xvfb, xwd, xdotool)"
require_tests dos "the DOSBox tests of the DOS programs (bcc, dosbox)"
require_tests manual "the manual pages' and completion's tests (pandoc, mandoc, man)"
require_tests bench "the benchmark programs (Google Benchmark)"
stage asan cmake --workflow --preset asan
# The same bytes and passing tests on big-endian s390x Linux, under
# qemu-user, and on 64-bit Windows, under wine.
stage cross bash scripts/cross-check.sh s390x windows
# The Windows release zip, cross-built without an emulator and used under
# wine from a fresh folder; the Debian packages, checked by lintian,
# installed, used from /usr and removed.
stage windows-release bash scripts/windows-release.sh
stage packages bash scripts/package-check.sh
# The suite under valgrind's memcheck.
stage memcheck bash scripts/memcheck.sh
echo "check.sh: every stage passed in $SECONDS s on $(nproc) cores"
