// The one check of a sprite file image before anything reads its picture,
// and the file's layout (<tavrick/formats/sprite.h>) under the library's
// names.
#ifndef TAVRICK_UNITS_SPRITEFILE_H
#define TAVRICK_UNITS_SPRITEFILE_H

#include <tavrick/formats/sprite.h>
#include <tavrick/qubstatus.h>

#include <cstddef>
#include <cstdint>

namespace qub {

// The file's layout and the fast form's limits, under the library's names.
inline constexpr const char (&spriteMagic)[sizeof formats::sprite::magic] =
    formats::sprite::magic;
inline constexpr std::size_t spriteMagicSize = formats::sprite::magicSize;
inline constexpr std::size_t spriteMagicTested = formats::sprite::magicTested;
inline constexpr std::size_t spriteWidthOffset = formats::sprite::widthOffset;
inline constexpr std::size_t spriteHeightOffset = formats::sprite::heightOffset;
inline constexpr std::size_t spriteHeaderSize = formats::sprite::headerSize;
inline constexpr int maxFastSide = formats::sprite::maxFastSide;
inline constexpr std::int32_t maxFastPixels = formats::sprite::maxFastPixels;

// The words of an image that holds at least spriteHeaderSize bytes.
std::int16_t spriteWidth(const unsigned char* image);
std::int16_t spriteHeight(const unsigned char* image);

// True when the image starts with the seven letters of the magic.
bool hasSpriteMagic(const unsigned char* image, std::size_t size);

// Checks what lies behind the magic: the two words, then an unrolled picture
// whose header bytes equal its quads and height and whose bytes all lie
// within the image's `size`. Bytes after the picture are allowed. Nothing
// outside the first `size` bytes is read.
Status checkSpritePicture(const unsigned char* image, std::size_t size);

// The magic, then checkSpritePicture.
Status checkSpriteImage(const unsigned char* image, std::size_t size);

// True when a sprite of this size can be compiled (both sides non-negative).
bool fitsFastForm(std::int32_t width, std::int32_t height);

}  // namespace qub

#endif
