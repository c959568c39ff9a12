// The sprite file: the magic text, the width and height words, then the
// unrolled picture (planar.h); and the limits of the fast form the kit
// compiles a sprite into.
#ifndef TAVRICK_FORMATS_SPRITE_H
#define TAVRICK_FORMATS_SPRITE_H

#include <cstddef>
#include <cstdint>

namespace formats::sprite {

inline constexpr char magic[] = "QARFILE   ";  // no terminator on disk
inline constexpr std::size_t magicSize = sizeof magic - 1;
// Readers test the seven letters only, not the blanks after them.
inline constexpr std::size_t magicTested = 7;
inline constexpr std::size_t widthOffset = magicSize;
inline constexpr std::size_t heightOffset = magicSize + 2;
// The unrolled picture starts right after the two words.
inline constexpr std::size_t headerSize = magicSize + 4;

// The compiled form takes a linear bitmap, whose header bytes hold each side
// in 8 bits, and the kit's compiler writes (w x h x 7) / 2 + 25 bytes at most
// into one block: 18,717 pixels at most.
inline constexpr int maxFastSide = 255;
inline constexpr std::int32_t maxFastPixels = 18717;

}  // namespace formats::sprite

#endif
