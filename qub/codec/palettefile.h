// Where the stored palettes keep their 256 entries, under the library's
// names (<tavrick/formats/palette.h>).
#ifndef TAVRICK_UNITS_PALETTEFILE_H
#define TAVRICK_UNITS_PALETTEFILE_H

#include <tavrick/formats/palette.h>

#include <cstddef>

namespace qub {

inline constexpr std::size_t paletteBytes = formats::palette::bytes;
inline constexpr std::size_t dm256PaletteOffset = formats::palette::dm256Offset;

}  // namespace qub

#endif
