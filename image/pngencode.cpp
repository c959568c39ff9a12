// A palette as a PNG: a 16 x 16 indexed picture whose pixel i has colour i.
#include <png.h>
#include <tavrick/pagepng.h>

#include <csetjmp>
#include <new>

#include "imagecore.h"
#include "picture.h"
#include "pngwrite.h"

namespace image {

namespace {

constexpr png_uint_32 side = 16;

void appendToBytes(png_structp png, png_bytep data, png_size_t length) {
  auto* bytes = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  bool appended = true;
  try {
    bytes->insert(bytes->end(), data, data + length);
  } catch (const std::bad_alloc&) {
    appended = false;
  }
  if (!appended) png_error(png, "out of memory");
}

// libpng's part; only plain values live in this frame, so the long jump
// from libpng's errors skips no destructor.
bool encode(const png_color* colours, std::vector<std::uint8_t>* bytes) {
  png_structp png = nullptr;
  png_infop info = nullptr;
  if (!createPngWriter(png, info)) return false;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, bytes, appendToBytes, flushNothing);
  png_set_IHDR(png, info, side, side, 8, PNG_COLOR_TYPE_PALETTE,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_PLTE(png, info, colours, paletteEntries);
  png_write_info(png, info);
  png_byte row[side];
  for (png_uint_32 y = 0; y < side; ++y) {
    for (png_uint_32 x = 0; x < side; ++x)
      row[x] = static_cast<png_byte>(y * side + x);
    png_write_row(png, row);
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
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
  if (!encode(colours, &bytes)) return outOfMemoryFailure();
  return bytes;
}

}  // namespace image
