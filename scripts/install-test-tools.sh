#!/usr/bin/env bash
# Installs, from Debian's packages, what the tests and benchmarks use beyond a
# plain C++ toolchain, when it is missing: the independent PCX writers and
# readers of the cross-checks, hyperfine, zip, the sanitizer runtime, strace
# (holds a program mid-write for the signal tests), valgrind, for the
# window tests SDL2, a virtual X server, xwd and xdotool, for the DOS
# programs the 16-bit C compiler bcc (with bin86 and its DOS library in
# elks-libc) and DOSBox to run them, and for the web
# page emscripten (with node-acorn, which its optimiser needs), chromium and
# the browser tests' playwright-core from npm (it downloads no browser), and
# for the manual pages and packages pandoc, mandoc, man-db, lintian,
# dpkg-dev and bash-completion, and clang-format for the source layout test.
set -euo pipefail
cd "$(dirname "$0")/.."

need=()
have() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
for pkg in cmake ninja-build g++ clang libclang-rt-dev libgtest-dev \
           libbenchmark-dev libpng-dev pkgconf imagemagick netpbm python3-pil \
           hyperfine zip strace valgrind libsdl2-dev xvfb x11-apps xdotool \
           bcc bin86 elks-libc dosbox emscripten node-acorn chromium pandoc \
           mandoc man-db lintian dpkg-dev fakeroot bash-completion clang-format; do
  have "$pkg" || need+=("$pkg")
done
if [ ${#need[@]} -gt 0 ]; then
  echo "installing: ${need[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${need[@]}"
fi

# The browser tests' client, exactly as the lock file has it; again only
# when the lock changed since the last install (a copy of it is kept beside
# the installed packages).
web_tests=web/test
installed_lock="$web_tests/node_modules/.installed-lock.json"
if ! cmp -s "$web_tests/package-lock.json" "$installed_lock" 2>/dev/null; then
  echo "installing the browser tests' npm packages"
  (cd "$web_tests" && npm ci --no-audit --no-fund)
  cp "$web_tests/package-lock.json" "$installed_lock"
fi
