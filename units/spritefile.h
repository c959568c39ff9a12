// The sprite file: the magic text, the width and height words, then the
// unrolled picture. The one check of a sprite file image before anything
// reads its picture, and the limits of the forms it loads into.
#ifndef TAVRICK_UNITS_SPRITEFILE_H
#define TAVRICK_UNITS_SPRITEFILE_H

#include <cstddef>
#include <cstdint>

#include <tavrick/qubstatus.h>

namespace qub {

inline constexpr char spriteMagic[] = "QARFILE   ";  // no terminator on disk
inline constexpr std::size_t spriteMagicSize = sizeof spriteMagic - 1;
// Readers test the seven letters only, not the blanks after them.
inline constexpr std::size_t spriteMagicTested = 7;
inline constexpr std::size_t spriteWidthOffset = spriteMagicSize;
inline constexpr std::size_t spriteHeightOffset = spriteMagicSize + 2;
// The unrolled picture starts right after the two words.
inline constexpr std::size_t spriteHeaderSize = spriteMagicSize + 4;

// The compiled form takes a linear bitmap, whose header bytes hold each side
// in 8 bits, and the kit's compiler writes (w x h x 7) / 2 + 25 bytes at most
// into one block: 18,717 pixels at most.
inline constexpr int maxFastSide = 255;
inline constexpr std::int32_t maxFastPixels = 18717;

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
