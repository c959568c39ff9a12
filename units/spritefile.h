// The fixed part of a sprite file: the magic text, then the width and height
// words, then the unrolled picture.
#ifndef TAVRICK_UNITS_SPRITEFILE_H
#define TAVRICK_UNITS_SPRITEFILE_H

#include <cstddef>

namespace qub {

inline constexpr char spriteMagic[] = "QARFILE   ";  // no terminator on disk
inline constexpr std::size_t spriteMagicSize = sizeof spriteMagic - 1;
inline constexpr std::size_t spriteHeaderSize = spriteMagicSize + 4;

}  // namespace qub

#endif
