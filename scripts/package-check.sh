#!/usr/bin/env bash
# Builds the Debian packages and the release archive (preset package), checks
# the packages with lintian (no error), installs them on this machine and
# uses what they installed from /usr: the tools, the manual pages, the game's
# art, the library through find_package and pkg-config; then removes them and
# checks that no file of theirs is left. The packages are purged whatever
# happens. Unpacks the release archive into a fresh folder and converts a
# picture and lists an archive from there. Needs root or sudo (dpkg -i).
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"

cmake --preset package
cmake --build --preset package
build=build/package
rm -f "$build"/*.deb "$build"/*.tar.gz
(cd "$build" && cpack -G "DEB;TGZ")
mapfile -t debs < <(ls "$build"/*.deb)
[ "${#debs[@]}" -eq 4 ] || { echo "package-check: expected 4 packages, got ${#debs[@]}" >&2; exit 1; }

# lintian: errors fail the check; warnings are shown.
lintian --fail-on error "${debs[@]}"

work=$(mktemp -d)
packages=(tavrick libtavrick0 libtavrick-dev tavrick-game)
cleanup() {
  $SUDO dpkg --purge "${packages[@]}" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
for p in "${packages[@]}"; do
  if dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q installed; then
    echo "package-check: $p is already installed here; not touching it" >&2
    exit 1
  fi
done
$SUDO dpkg -i "${debs[@]}"
for p in "${packages[@]}"; do dpkg -L "$p"; done | sort -u > "$work/files"

fail() { echo "package-check: $*" >&2; exit 1; }
version=$(sed -n 's/^project(tavrick VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ "$(/usr/bin/tavrick --version)" = "tavrick $version" ] ||
  fail "tavrick --version printed '$(/usr/bin/tavrick --version)', not 'tavrick $version'"
(
  cd "$work"
  cp "$top/examples/ship.pcx" .
  /usr/bin/tavrick ship.pcx
  mkdir built && cp ship.pcx built/ && (cd built && "$top/$build/tavrick/tavrick" ship.pcx)
  cmp -s ship.qub built/ship.qub || fail "the installed tavrick wrote another ship.qub than the build's"
  /usr/bin/qar add sprites ship.qub ship.qpl
  /usr/bin/qar list sprites | grep -q '^ship.qub' || fail "qar list shows no ship.qub"
  /usr/bin/qubview --palette ship.qpl ship.qub ship.png
  /usr/games/tavrick-game --headless --frames 10 >/dev/null || fail "tavrick-game did not find its art"
)
for page in tavrick.1 qar.1 qubview.1 tavrick-game.6 tavrick-formats.5; do
  man -w "${page%.*}" >/dev/null 2>&1 || fail "man -w ${page%.*} finds no page"
done

# The consumer project against the installed /usr package: find_package and
# pkg-config.
cmake -S tests/consumer -B "$work/consumer" -G Ninja -DCONSUMER_NEEDS_IMAGE=ON \
      -DTAVRICK_PICTURES="$top/examples" >/dev/null
cmake --build "$work/consumer" >/dev/null
"$work/consumer/consumer" "$work/page.png" | grep -q "consumer ok" || fail "the find_package consumer failed"
c++ -std=c++20 -DCONSUMER_WITH_IMAGE "-DCONSUMER_ARCHIVE=\"$work/consumer/art.qar\"" \
    "-DCONSUMER_SHEET=\"$work/consumer/sheet.qar\"" tests/consumer/consumer.cpp \
    $(pkg-config --cflags --libs tavrick-image) -o "$work/consumer-pc"
"$work/consumer-pc" "$work/page-pc.png" | grep -q "consumer ok" || fail "the pkg-config consumer failed"

# Removal leaves no file of the packages behind.
$SUDO dpkg --purge "${packages[@]}"
left=$(while read -r f; do [ -f "$f" ] || [ -L "$f" ] && echo "$f"; done < "$work/files" || true)
[ -z "$left" ] || fail "files left after removal: $left"

# The release archive, unpacked into a fresh folder, works from there.
tgz=$(ls "$build"/*.tar.gz)
mkdir "$work/release" && tar -xzf "$tgz" -C "$work/release" --strip-components=1
(
  cd "$work"
  mkdir run && cp "$top/examples/ship.pcx" run/ && cd run
  "$work/release/bin/tavrick" ship.pcx
  "$work/release/bin/qar" add art ship.qub
  "$work/release/bin/qar" list art | grep -q '^ship.qub' || fail "the release archive's qar lists nothing"
)
echo "package-check: ${#debs[@]} packages built, lintian clean of errors, installed, used and removed; release archive $(basename "$tgz") works unpacked"
