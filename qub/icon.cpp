// The sprite record: rolled and unrolled pictures, the collision map, PCX
// import and the sprite file.
#include <tavrick/icon.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

#include "block.h"
#include "fileio.h"
#include "pcxfile.h"
#include "planar.h"
#include "spritefile.h"

namespace {

// The top bit of each byte of `bytes` set when that byte is not 0, every
// other bit clear.
std::uint64_t solidTopBits(std::uint64_t bytes) {
  constexpr std::uint64_t low7 = 0x7F7F7F7F7F7F7F7Full;
  return (((bytes & low7) + low7) | bytes) & ~low7;
}

// One map byte: pixels 8b to 8b + 7 are bytes 2b and 2b + 1 of the four
// plane rows.
unsigned char mapByte(const unsigned char* const plane[4], int c, int quads) {
  unsigned bits = 0;
  for (int p = 0; p < 4; ++p) {
    bits |= unsigned{plane[p][c] != 0} << (7 - p);
    if (c + 1 < quads) bits |= unsigned{plane[p][c + 1] != 0} << (3 - p);
  }
  return static_cast<unsigned char>(bits);
}

// Writes every byte of the map from the planes: a bit is set for each pixel
// whose colour is not 0. Eight bytes of each plane row (32 pixels, four map
// bytes) are tested at once: shifted by its plane number, each plane's
// solid bit of column c lands in bits 7 to 4 of byte c, the order the pixels
// 4c to 4c + 3 take in the map. Columns from `width` on stay clear, whatever
// the fill columns hold.
void markSolidPixels(const unsigned char* picture,
                     const qub::planar::Layout& layout, int width,
                     unsigned char* map, int byteWidth) {
  if (byteWidth == 0) return;
  const int quads = layout.quads;
  const auto lastByteMask =
      static_cast<unsigned char>(width % 8 == 0 ? 0xFF : 0xFF00 >> (width % 8));
  for (int y = 0; y < layout.height; ++y, map += byteWidth) {
    const unsigned char* plane[4];
    for (int p = 0; p < 4; ++p) plane[p] = picture + layout.rowOffset(p, y);
    int b = 0;
    for (; 2 * b + 8 <= quads; b += 4) {
      std::uint64_t solid = 0;
      for (int p = 0; p < 4; ++p)
        solid |= solidTopBits(qub::readEightBytes<std::endian::little>(
                     plane[p] + 2 * b)) >>
                 p;
      for (int j = 0; j < 4; ++j)
        map[b + j] = static_cast<unsigned char>(
            ((solid >> (16 * j)) & 0xF0) | ((solid >> (16 * j + 12)) & 0x0F));
    }
    for (; b < byteWidth; ++b) map[b] = mapByte(plane, 2 * b, quads);
    map[byteWidth - 1] &= lastByteMask;
  }
}

// The decoded block holds numPlanes x rows x bpl bytes, the rolled picture
// reads rows x bpl of them: with no planes it would read past the block.
bool holdsEveryRow(const pcxHeader& header) {
  const pcxLayout layout = pcxLayoutOf(header);
  return layout.decodedBytes >= std::uint64_t{layout.rows} * header.bpl;
}

}  // namespace

int widthFour(int width) { return static_cast<int>(qub::roundUp(width, 4)); }

int widthEight(int width) { return static_cast<int>(qub::roundUp(width, 8)); }

char* unRollBlt(const char* rolledBlt, std::int16_t& iwidth,
                std::int16_t& iheight) {
  const auto* rolled = reinterpret_cast<const unsigned char*>(rolledBlt);
  iwidth = static_cast<std::int16_t>(qub::readWord(rolled));
  iheight = static_cast<std::int16_t>(qub::readWord(rolled + 2));
  if (!qub::planar::unrollable(iwidth, iheight)) return nullptr;
  const qub::planar::Layout layout = qub::planar::layoutFor(iwidth, iheight);
  std::unique_ptr<unsigned char[]> block(
      qub::allocateBlock(layout.pictureBytes()));
  if (!block) return nullptr;
  qub::planar::unroll(rolled + 4, iwidth, layout, block.get());
  return reinterpret_cast<char*>(block.release());
}

icon::~icon() {
  releasePicture();
  releaseCollisionMap();
}

// Every block of the library is an unsigned char array (qub/codec/block.h).
void icon::releasePicture() {
  delete[] reinterpret_cast<unsigned char*>(unrolledPic);
  unrolledPic = nullptr;
}

void icon::releaseCollisionMap() {
  delete[] collisionMap;
  collisionMap = nullptr;
  collisionRows = 0;
}

const unsigned char* icon::readablePicture() const {
  if (unrolledPic == nullptr || flags != normal) return nullptr;
  const auto* picture = reinterpret_cast<const unsigned char*>(unrolledPic);
  // A quads byte that disagrees with the width would lead outside the block.
  return picture[0] * 4 == widthFour(width) ? picture : nullptr;
}

unsigned char icon::getPixel(int x, int y) {
  const unsigned char* const picture = readablePicture();
  if (picture == nullptr) return 0;
  if (x < 0 || y < 0 || x >= widthFour(width) || y >= height) return 0;
  // The record's height: the block was sized by it.
  return picture[qub::planar::Layout{picture[0], height}.pixelOffset(x, y)];
}

int icon::setWPacked(int xwid, int y1) {
  releaseCollisionMap();
  if (xwid < 0 || y1 < 0) return 0;
  const int x8 = xwid / 8 + (xwid % 8 != 0 ? 1 : 0);
  if (x8 > INT16_MAX || y1 > INT16_MAX) return 0;
  collisionMap = qub::allocateBlock(static_cast<std::uint64_t>(x8) * y1);
  if (collisionMap == nullptr) return 0;
  byteWidth = static_cast<std::int16_t>(x8);
  collisionRows = static_cast<std::int16_t>(y1);
  return 1;
}

unsigned char* icon::collisionByte(int ix, int iy) const {
  if (collisionMap == nullptr || ix < 0 || iy < 0 || ix / 8 >= byteWidth ||
      iy >= collisionRows)
    return nullptr;
  return collisionMap + static_cast<std::size_t>(iy) * byteWidth + ix / 8;
}

int icon::setCollisionBit(int ix, int iy, booleanFlags flag) {
  const int bitPixel = 0x80 >> (ix & 7);
  unsigned char* const byte = collisionByte(ix, iy);
  if (byte == nullptr) return bitPixel;
  if (flag == on) *byte = static_cast<unsigned char>(*byte | bitPixel);
  if (flag == off) *byte = static_cast<unsigned char>(*byte & ~bitPixel);
  return bitPixel;
}

int icon::getCollisionBit(int ix, int iy) {
  const unsigned char* const byte = collisionByte(ix, iy);
  return byte != nullptr && (*byte & (0x80 >> (ix & 7))) != 0 ? 1 : 0;
}

int icon::makeCollisionMap() {
  if (flags != normal) return 0;
  if (unrolledPic == nullptr) {
    releaseCollisionMap();
    return 0;
  }
  return collisionMapFrom(readablePicture());
}

int icon::collisionMapFrom(const unsigned char* picture) {
  if (setWPacked(width, height) == 0) return 0;
  // An unreadable picture has no solid pixel, as getPixel says.
  if (picture == nullptr) {
    const std::size_t mapSize = static_cast<std::size_t>(byteWidth) * height;
    std::fill(collisionMap, collisionMap + mapSize, 0);
    return 1;
  }
  markSolidPixels(picture, qub::planar::Layout{picture[0], height}, width,
                  collisionMap, byteWidth);
  return 1;
}

char* icon::loadPCX(const char* filename) {
  const qub::PcxFile file = qub::readPcxFile(filename);
  if (!file.bytes) return nullptr;
  return loadPCX(file.bytes.get(), file.size);
}

char* icon::loadPCX(const unsigned char* fileBytes, std::size_t size) {
  const std::unique_ptr<pcxPicture, decltype(&releasePCXPic)> decoded(
      decodedPCXPic(fileBytes, size), releasePCXPic);
  if (!decoded) return nullptr;
  if (!holdsEveryRow(decoded->header)) return nullptr;

  // The picture installed is unrolled, whatever form the sprite had.
  releasePicture();
  flags = normal;
  unrolledPic = unRollBlt(reinterpret_cast<const char*>(decoded->pictureData),
                          width, height);
  makeCollisionMap();
  return unrolledPic;
}

bool icon::save(const char* filename) {
  if (flags != normal || unrolledPic == nullptr) return false;
  const std::uint64_t pictureSize = qub::unrolledSize(width, height);
  if (!qub::fitsBlock(pictureSize)) return false;

  unsigned char header[qub::spriteHeaderSize];
  std::memcpy(header, qub::spriteMagic, qub::spriteMagicSize);
  qub::writeWord(header + qub::spriteWidthOffset,
                 static_cast<std::uint16_t>(width));
  qub::writeWord(header + qub::spriteHeightOffset,
                 static_cast<std::uint16_t>(height));

  qub::ReplacementFile file(filename, qub::Durability::atomicOnly);
  file.write(header, sizeof header);
  file.write(reinterpret_cast<const unsigned char*>(unrolledPic),
             static_cast<std::size_t>(pictureSize));
  return file.commit();
}
