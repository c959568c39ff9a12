// A palette as a PNG: a 16 x 16 indexed picture whose pixel i has colour i.
#include <png.h>
#include <tavrick/pagepng.h>

#include <new>

#include "imagecore.h"
#include "picture.h"
#include "pngwrite.h"

namespace image {

namespace {

constexpr png_uint_32 side = 16;

bool appendToBytes(void* sink, const png_byte* data, std::size_t size) {
  auto* bytes = static_cast<std::vector<std::uint8_t>*>(sink);
  try {
    bytes->insert(bytes->end(), data, data + size);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// Pixel i of the picture has colour i.
void fillWithIndices(const void*, png_uint_32 y, png_byte* row) {
  for (png_uint_32 x = 0; x < side; ++x)
    row[x] = static_cast<png_byte>(y * side + x);
}

}  // namespace

Result<std::vector<std::uint8_t>> pngOfPalette(const Palette& palette) {
  png_color colours[paletteEntries];
  for (int i = 0; i < paletteEntries; ++i) {
    const Colour& c = palette.colours[i];
    colours[i] = {vgaToEightBit(c.red & 63), vgaToEightBit(c.green & 63),
                  vgaToEightBit(c.blue & 63)};
  }
  std::vector<std::uint8_t> bytes;
  png_byte row[side];
  if (!writePng({side, side, colours}, fillWithIndices, nullptr, row,
                appendToBytes, &bytes))
    return outOfMemoryFailure();
  return bytes;
}

}  // namespace image
