#!/usr/bin/env bash
# The Windows release zip, made as a packager without wine would make it: the
# mingw-w64 cross build with no emulator (its build-time tools are native
# ones, built first), then `cpack` in it. The zip is unpacked into a fresh
# folder and used from there under wine: a PCX converted (the same bytes as
# the native converter's) and an archive built and listed. Needs the cross
# compiler and wine (scripts/cross-check.sh windows installs them).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$root/build/windows-release
export WINEPREFIX=$root/build/wine-prefix WINEDEBUG=-all
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)

cmake -S . -B "$build" -G Ninja --toolchain cmake/toolchains/x86_64-w64-mingw32.cmake \
      -DCMAKE_BUILD_TYPE=Release -DTAVRICK_NO_EMULATOR=ON -DTAVRICK_WERROR=ON \
      -DTAVRICK_BUILD_TESTS=OFF -DTAVRICK_BUILD_BENCH=OFF
cmake --build "$build" -j6
rm -f "$build"/*.zip
(cd "$build" && cpack -G ZIP)
zip=$(ls "$build"/*.zip)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unzip -q "$zip" -d "$work/unpacked"
release=$(ls -d "$work"/unpacked/*/)
fail() { echo "windows-release: $*" >&2; exit 1; }
for file in bin/tavrick.exe bin/qar.exe LICENSE.txt README.txt; do
  [ -f "$release/$file" ] || fail "$(basename "$zip") lacks $file"
done
mkdir "$work/run" && cp examples/ship.pcx "$work/run/"
(
  cd "$work/run"
  "$wine" "$release/bin/tavrick.exe" ship.pcx
  "$wine" "$release/bin/qar.exe" add art ship.qub ship.qpl
  "$wine" "$release/bin/qar.exe" list art > listing
)
"$root/build/ci/tavrick/tavrick" --version >/dev/null 2>&1 ||
  cmake --build build/ci --target tavrick
mkdir "$work/native" && cp examples/ship.pcx "$work/native/"
(cd "$work/native" && "$root/build/ci/tavrick/tavrick" ship.pcx)
cmp "$work/run/ship.qub" "$work/native/ship.qub" || fail "the zip's tavrick.exe wrote another ship.qub"
cmp "$work/run/ship.qpl" "$work/native/ship.qpl" || fail "the zip's tavrick.exe wrote another ship.qpl"
grep -q "^ship.qub" "$work/run/listing" || fail "the zip's qar.exe lists no ship.qub"
echo "windows-release: $(basename "$zip") built without an emulator, works unpacked under wine"
