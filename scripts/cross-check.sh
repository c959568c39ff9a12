#!/usr/bin/env bash
# The same bytes on a big-endian host: builds tavrick for s390x Linux with
# Debian's cross compiler, runs every test there under qemu-user, then
# converts the whole fixture corpus (tests/data/writers/**/*.pcx) with the
# x86-64 and the s390x tools, draws each sprite as a PNG, packs the outputs
# into an archive with qar, lists and unpacks it, and compares every byte
# written on the two hosts. Installs, from Debian's packages, what it lacks.
#
# Usage: bash scripts/cross-check.sh
# Exit status 0 when every test passed and no byte differs.
set -euo pipefail
cd "$(dirname "$0")/.."
start=$SECONDS
root=$PWD
triple=s390x-linux-gnu
deps=$root/build/s390x-deps
work=$root/build/cross-check

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive

install_tools() {
  bash scripts/install-test-tools.sh
  local need=() pkg
  have() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
  for pkg in g++-$triple qemu-user libgtest-dev; do
    have "$pkg" || need+=("$pkg")
  done
  if [ ${#need[@]} -gt 0 ]; then
    echo "installing: ${need[*]}"
    $SUDO apt-get update -q
    $SUDO apt-get install -y -q --no-install-recommends "${need[@]}"
  fi
}

# libpng and zlib for the target, unpacked from Debian's s390x packages into
# a folder of the build rather than installed beside the host's: the two
# architectures' versions need not match. Only the static libraries are
# kept, so the programs need no library path under the emulator.
unpack_target_libraries() {
  [ -f "$deps/usr/lib/$triple/libpng16.a" ] && return 0
  if ! dpkg --print-foreign-architectures | grep -qx s390x; then
    $SUDO dpkg --add-architecture s390x
    $SUDO apt-get update -q
  fi
  rm -rf "$deps"
  mkdir -p "$deps/debs"
  (cd "$deps/debs" &&
   apt-get download -q libpng-dev:s390x libpng16-16:s390x zlib1g-dev:s390x 2>&1 |
     grep -v '^W: Download is performed unsandboxed')
  local deb
  for deb in "$deps"/debs/*.deb; do dpkg-deb -x "$deb" "$deps"; done
  rm -rf "$deps/lib" "$deps/debs"
  rm -f "$deps/usr/lib/$triple"/*.so*
}

# convert_corpus OUT BUILD [EMULATOR...]: every fixture converted, drawn,
# packed, listed and unpacked in OUT by the tools of BUILD.
convert_corpus() {
  local out=$1 build=$2
  shift 2
  local run=("$@")
  rm -rf "$out"
  mkdir -p "$out/unpacked"
  local i=0 pcx name
  # Fixtures are numbered: archive member names hold at most 14 characters.
  while IFS= read -r pcx; do
    i=$((i + 1))
    name=$(printf 'p%02d' "$i")
    cp "$pcx" "$out/$name.pcx"
    echo "$name ${pcx#tests/data/writers/}" >>"$out/fixtures.txt"
    # Pictures too large to convert are refused; the status is compared too.
    (cd "$out" && "${run[@]}" "$build/tavrick/tavrick" "$name.pcx" >>tavrick.txt) ||
      echo "$name: exit status $?" >>"$out/tavrick.txt"
    if [ -f "$out/$name.qub" ] && [ -x "$build/tools/qub2png/qub2png" ]; then
      (cd "$out" && "${run[@]}" "$build/tools/qub2png/qub2png" \
         "$name.qub" "$name.qpl" "$name.png")
    fi
  done < <(find tests/data/writers -name '*.pcx' | LC_ALL=C sort)
  (cd "$out" &&
   "${run[@]}" "$build/tools/qar/qar" add corpus.qar *.qub *.qpl *.pcx &&
   "${run[@]}" "$build/tools/qar/qar" list corpus.qar >list.txt &&
   cd unpacked &&
   "${run[@]}" "$build/tools/qar/qar" extract ../corpus.qar)
}

install_tools
unpack_target_libraries
echo "== s390x: configure, build, and test under qemu-user"
cmake --preset s390x
cmake --build build/s390x -j6
ctest --preset s390x

echo "== x86-64: the tools"
cmake --preset ci
cmake --build build/ci -j6 --target tavrick qar qub2png

echo "== the corpus on both hosts"
convert_corpus "$work/x86-64" "$root/build/ci"
convert_corpus "$work/s390x" "$root/build/s390x" \
  qemu-s390x -L "/usr/$triple"

files=$(find "$work/x86-64" -type f | wc -l)
differing=$(diff -rq "$work/x86-64" "$work/s390x" | wc -l)
members=$(grep -c . "$work/x86-64/list.txt")
echo "compared $files files ($members archive members); $differing differ"
echo "took $((SECONDS - start)) s"
[ "$differing" -eq 0 ]
