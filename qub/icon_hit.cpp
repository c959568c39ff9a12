// The hit test of two placed sprites and the collision-map dump.
#include <tavrick/icon.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "block.h"

namespace {

// Pixels compared per step: a run of 56 bits starting at any bit of a byte
// spans at most 8 bytes, so it fits one 64-bit word.
constexpr int chunkBits = 56;

// The part of a sprite that both its size and its collision map cover,
// placed on the screen; empty when the sprite has no map.
struct PlacedMap {
  const unsigned char* map = nullptr;
  std::size_t rowBytes = 0;
  std::int64_t left = 0, top = 0;
  std::int64_t width = 0, height = 0;
};

PlacedMap placedMap(const icon& sprite, int x, int y) {
  PlacedMap placed;
  if (sprite.collisionMap == nullptr || sprite.byteWidth <= 0) return placed;
  placed.map = sprite.collisionMap;
  placed.rowBytes = static_cast<std::size_t>(sprite.byteWidth);
  placed.left = x;
  placed.top = y;
  placed.width =
      std::clamp<std::int64_t>(sprite.width, 0, sprite.byteWidth * 8);
  placed.height =
      std::clamp<std::int64_t>(sprite.height, 0, sprite.collisionRows);
  return placed;
}

// Bits `first` to first + count - 1 of a map row of `rowBytes` bytes
// (1 <= count <= chunkBits), the first in the top bit of the result and
// every bit after the last clear. No byte outside the row is read: near its
// end the row's last eight bytes are, and a row shorter than eight bytes is
// read byte by byte.
std::uint64_t rowBits(const unsigned char* row, std::size_t rowBytes,
                      std::int64_t first, int count) {
  const auto byteIndex = static_cast<std::size_t>(first >> 3);
  const int bit = static_cast<int>(first & 7);
  std::uint64_t bits = 0;
  if (rowBytes >= 8) {
    const std::size_t start = std::min(byteIndex, rowBytes - 8);
    bits = qub::readEightBytes<std::endian::big>(row + start)
           << (8 * (byteIndex - start));
  } else {
    const int lastByte = (bit + count - 1) >> 3;
    for (int b = 0; b <= lastByte; ++b)
      bits |= std::uint64_t{row[byteIndex + b]} << (56 - 8 * b);
  }
  return (bits << bit) & (~std::uint64_t{0} << (64 - count));
}

// True when some pixel of [left, right) on screen row y is solid in both.
bool rowsMeet(const PlacedMap& a, const PlacedMap& b, std::int64_t y,
              std::int64_t left, std::int64_t right) {
  const unsigned char* const rowA =
      a.map + static_cast<std::size_t>(y - a.top) * a.rowBytes;
  const unsigned char* const rowB =
      b.map + static_cast<std::size_t>(y - b.top) * b.rowBytes;
  for (std::int64_t x = left; x < right; x += chunkBits) {
    const int count =
        static_cast<int>(std::min<std::int64_t>(chunkBits, right - x));
    if ((rowBits(rowA, a.rowBytes, x - a.left, count) &
         rowBits(rowB, b.rowBytes, x - b.left, count)) != 0)
      return true;
  }
  return false;
}

}  // namespace

// Both maps are read in runs of screen pixels rather than byte against byte,
// so a pixel pair is found wherever the two sprites' byte boundaries fall.
int icon::hitXY(int myX, int myY, icon* target, int targetX, int targetY) {
  if (target == nullptr) return 0;
  const PlacedMap mine = placedMap(*this, myX, myY);
  const PlacedMap theirs = placedMap(*target, targetX, targetY);
  const std::int64_t overlapTop = std::max(mine.top, theirs.top);
  const std::int64_t overlapBottom =
      std::min(mine.top + mine.height, theirs.top + theirs.height);
  const std::int64_t overlapLeft = std::max(mine.left, theirs.left);
  const std::int64_t overlapRight =
      std::min(mine.left + mine.width, theirs.left + theirs.width);
  if (overlapTop >= overlapBottom || overlapLeft >= overlapRight) return 0;
  for (std::int64_t y = overlapTop; y < overlapBottom; ++y)
    if (rowsMeet(mine, theirs, y, overlapLeft, overlapRight)) return 1;
  return 0;
}

void icon::spewCollisionTable() {
  if (collisionMap == nullptr) return;
  std::string line;
  for (int y = 0; y < height; ++y) {
    line.clear();
    for (int x = 0; x < byteWidth * 8; ++x)
      line += getCollisionBit(x, y) != 0 ? '1' : '0';
    line += '\n';
    std::fputs(line.c_str(), stdout);
  }
}
