#!/usr/bin/env bash
# Runs every test: installs missing tools, then builds and tests the
# optimised build (warnings are errors), the sanitizer build, and the suite
# under valgrind's memcheck (about a minute and a half).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-test-tools.sh
cmake --workflow --preset ci
cmake --workflow --preset asan
bash scripts/memcheck.sh
