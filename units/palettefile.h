// Where the stored palettes keep their 256 entries: a palette file from its
// first byte, a DM256 palette file behind 19 bytes of its own.
#ifndef TAVRICK_UNITS_PALETTEFILE_H
#define TAVRICK_UNITS_PALETTEFILE_H

#include <cstddef>

namespace qub {

inline constexpr std::size_t paletteBytes = 768;
inline constexpr std::size_t dm256PaletteOffset = 19;

}  // namespace qub

#endif
