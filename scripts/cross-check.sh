#!/usr/bin/env bash
# The same bytes on other hosts. For big-endian s390x Linux it builds tavrick
# with Debian's cross compiler and runs every test under qemu-user; for
# 64-bit Windows it builds with mingw-w64 and runs every test under wine. Then
# it converts the whole fixture corpus (tests/data/writers/**/*.pcx) with the
# x86-64 Linux tools and with each host's, draws each sprite as a PNG (where
# the host has libpng), packs the outputs into an archive with qar, lists and
# unpacks it, and compares every byte written with x86-64's. Installs, from
# Debian's packages, what it lacks.
#
# Usage: bash scripts/cross-check.sh [s390x] [windows]   (both by default)
# Exit status 0 when every test passed and no byte differs.
set -euo pipefail
cd "$(dirname "$0")/.."
start=$SECONDS
root=$PWD
triple=s390x-linux-gnu
deps=$root/build/s390x-deps
work=$root/build/cross-check
hosts=("$@")
[ ${#hosts[@]} -eq 0 ] && hosts=(s390x windows)
export WINEPREFIX=$root/build/wine-prefix WINEDEBUG=-all

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive

install_tools() {
  bash scripts/install-test-tools.sh
  local need=() pkg
  have() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
  for pkg in g++-$triple qemu-user libgtest-dev g++-mingw-w64-x86-64 wine64; do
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
   apt-get download -q libpng-dev:s390x zlib1g-dev:s390x 2>&1 |
     grep -v '^W: Download is performed unsandboxed')
  local deb
  for deb in "$deps"/debs/*.deb; do dpkg-deb -x "$deb" "$deps"; done
  rm -rf "$deps/lib" "$deps/debs"
  rm -f "$deps/usr/lib/$triple"/*.so*
}

# convert_corpus OUT BUILD EXE [EMULATOR...]: every fixture converted, drawn,
# packed, listed and unpacked in OUT by the tools of BUILD, whose programs'
# names end in EXE.
convert_corpus() {
  local out=$1 build=$2 exe=$3
  shift 3
  local run=("$@")
  local tavrick=$build/tavrick/tavrick$exe qar=$build/tools/qar/qar$exe
  local qubview=$build/tools/qubview/qubview$exe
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
    (cd "$out" && "${run[@]}" "$tavrick" "$name.pcx" >>tavrick.txt) ||
      echo "$name: exit status $?" >>"$out/tavrick.txt"
    if [ -f "$out/$name.qub" ] && [ -x "$qubview" ]; then
      (cd "$out" && "${run[@]}" "$qubview" --palette "$name.qpl" \
         "$name.qub" "$name.png")
    fi
  done < <(find tests/data/writers -name '*.pcx' | LC_ALL=C sort)
  if ! (cd "$out" && "${run[@]}" "$qar" add corpus.qar *.qub *.qpl *.pcx \
         2>"$work/${out##*/}-add.txt"); then
    head -n 3 "$work/${out##*/}-add.txt" >&2
    echo "${out##*/}: qar add failed; x86-64's archive is listed and unpacked instead" >&2
    unpacked_only+=("${out##*/}")
    cp "$work/x86-64/corpus.qar" "$out/corpus.qar"
  fi
  (cd "$out" && "${run[@]}" "$qar" list corpus.qar >list.txt)
  (cd "$out/unpacked" && "${run[@]}" "$qar" extract ../corpus.qar)
}

# Standard output is compared as written: the tools write "\n" line ends on
# Windows too.
unpacked_only=()

# compare HOST: the differences between x86-64's outputs and HOST's. PNGs
# are compared where the host has qubview (libpng) to draw them.
compare() {
  local files differing members skip=()
  if [ ! -e "$work/$1/p01.png" ]; then
    echo "$1: no PNGs to compare (qubview is not built there: no libpng)"
    skip=(-x '*.png')
  fi
  files=$(find "$work/x86-64" -type f ! -name '*.png' | wc -l)
  [ ${#skip[@]} -eq 0 ] && files=$(find "$work/x86-64" -type f | wc -l)
  differing=$(diff -rq "${skip[@]}" "$work/x86-64" "$work/$1" |
                tee "$work/$1.diff" | wc -l)
  members=$(grep -c . "$work/$1/list.txt")
  echo "$1: compared $files files ($members archive members); $differing differ"
  [ "$differing" -eq 0 ]
}

check_s390x() {
  unpack_target_libraries
  echo "== s390x: configure, build, and test under qemu-user"
  cmake --preset s390x
  cmake --build build/s390x -j6
  ctest --preset s390x
  convert_corpus "$work/s390x" "$root/build/s390x" "" \
    qemu-s390x -L "/usr/$triple"
}

# The whole build and every test, run under wine; the tests that cannot run
# there say so and are counted as skipped.
check_windows() {
  echo "== windows: configure, build, and test under wine"
  local wine
  wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
  # A new wine prefix is set up, and its server restarted, by the first
  # program run in it: that is waited for, so no run meets the restart.
  "$wine" wineboot --init
  "$(dirname "$wine")/wineserver" -w
  cmake --preset windows
  cmake --build build/windows -j6 || status=1
  ctest --preset windows || status=1
  convert_corpus "$work/windows" "$root/build/windows" .exe "$wine"
}

status=0
install_tools
echo "== x86-64: the tools"
cmake --preset ci
cmake --build build/ci -j6 --target tavrick qar qubview
convert_corpus "$work/x86-64" "$root/build/ci" ""

for host in "${hosts[@]}"; do
  case $host in
    s390x | windows) ;;
    *) echo "unknown host: $host" >&2; exit 2 ;;
  esac
  "check_$host"
  compare "$host" || status=1
done
if [ ${#unpacked_only[@]} -gt 0 ]; then
  echo "qar could not build the archive on: ${unpacked_only[*]}"
  status=1
fi
echo "took $((SECONDS - start)) s"
exit $status
