// The text palette formats: GIMP .gpl, JASC-PAL .pal and Lospec .hex.
#ifndef TAVRICK_IMAGE_PALETTETEXT_H
#define TAVRICK_IMAGE_PALETTETEXT_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "picture.h"

namespace image {

Result<Palette> parseGimpPalette(const std::uint8_t* bytes, std::size_t size);
Result<Palette> parseJascPalette(const std::uint8_t* bytes, std::size_t size);
Result<Palette> parseHexPalette(const std::uint8_t* bytes, std::size_t size);
// The bytes begin with the JASC-PAL signature line.
bool startsJascPalette(const std::uint8_t* bytes, std::size_t size);

// Entries 0..count-1, 6-bit values scaled to 8 bits.
std::vector<std::uint8_t> gimpPaletteOf(const Palette& palette);
std::vector<std::uint8_t> jascPaletteOf(const Palette& palette);
std::vector<std::uint8_t> hexPaletteOf(const Palette& palette);

}  // namespace image

#endif
