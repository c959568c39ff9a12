#!/usr/bin/env bash
# Runs every test: installs missing tools, then builds and tests the
# optimised build (warnings are errors), the sanitizer build, the s390x and
# Windows cross builds and the suite under valgrind's memcheck.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-test-tools.sh
cmake --workflow --preset ci
cmake --workflow --preset asan
# The same bytes and passing tests on big-endian s390x Linux, under
# qemu-user, and on 64-bit Windows, under wine (about two minutes for both
# with the packages in place).
bash scripts/cross-check.sh s390x windows
# The suite under valgrind's memcheck (about a minute and a half).
bash scripts/memcheck.sh
