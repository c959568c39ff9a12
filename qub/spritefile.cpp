/*
 * Reads the size words of a sprite image held in memory and checks the image before its pixels are
 * used. checkSpriteImage tests the magic, then hands over to checkSpritePicture, which compares
 * the header with the bytes present. The two size readers check no length, so their callers must.
 */
#include "spritefile.h"

#include <cstring>

#include "block.h"
#include "planar.h"

namespace qub {

std::int16_t spriteWidth(const unsigned char* image) {
  // The word is taken as signed: 0xFFFF reads as -1, which checkSpritePicture refuses.
  return static_cast<std::int16_t>(readWord(image + spriteWidthOffset));
}

std::int16_t spriteHeight(const unsigned char* image) {
  return static_cast<std::int16_t>(readWord(image + spriteHeightOffset));
}

bool hasSpriteMagic(const unsigned char* image, std::size_t size) {
  return size >= spriteMagicTested &&
         std::memcmp(image, spriteMagic, spriteMagicTested) == 0;
}

Status checkSpritePicture(const unsigned char* image, std::size_t size) {
  if (size < spriteHeaderSize) return Status::spriteCutShort;
  const std::int16_t width = spriteWidth(image);
  const std::int16_t height = spriteHeight(image);
  if (width < 0 || height < 0) return Status::spriteEmpty;
  const std::uint64_t pictureSize = unrolledSize(width, height);
  if (!fitsBlock(pictureSize)) return Status::spriteTooLarge;
  // Header bytes cannot hold a larger quads or height.
  if (!planar::unrollable(width, height)) return Status::spriteHeader;
  // Cannot wrap below zero, since the first test ensured size >= spriteHeaderSize.
  if (size - spriteHeaderSize < planar::headerSize)
    return Status::spriteCutShort;
  if (!(planar::layoutOf(image + spriteHeaderSize) ==
        planar::layoutFor(width, height)))
    return Status::spriteHeader;
  if (size - spriteHeaderSize < pictureSize) return Status::spriteCutShort;
  return Status::done;
}

Status checkSpriteImage(const unsigned char* image, std::size_t size) {
  if (!hasSpriteMagic(image, size)) return Status::notSpriteFile;
  return checkSpritePicture(image, size);
}

// Both sides are bounded before the multiplication, which keeps the product small.
bool fitsFastForm(std::int32_t width, std::int32_t height) {
  return width >= 0 && height >= 0 && width <= maxFastSide &&
         height <= maxFastSide && width * height <= maxFastPixels;
}

}  // namespace qub
