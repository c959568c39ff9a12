#!/usr/bin/env bash
# Installs, from Debian's packages, what the tests and benchmarks use beyond a
# plain C++ toolchain, when it is missing: the independent PCX writers and
# readers of the cross-checks, hyperfine, zip, the sanitizer runtime, strace
# (holds a program mid-write for the signal tests), valgrind, and for the
# window tests SDL2, a virtual X server, xwd and xdotool.
set -euo pipefail

need=()
have() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
for pkg in cmake ninja-build g++ clang libclang-rt-dev libgtest-dev \
           libbenchmark-dev libpng-dev pkgconf imagemagick netpbm python3-pil \
           hyperfine zip strace valgrind libsdl2-dev xvfb x11-apps xdotool; do
  have "$pkg" || need+=("$pkg")
done
[ ${#need[@]} -eq 0 ] && exit 0

echo "installing: ${need[*]}"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${need[@]}"
