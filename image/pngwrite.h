// The one place that drives libpng to write: an 8-bit PNG, paletted or RGB,
// its rows filled one at a time by the caller and its bytes handed to the
// caller's sink.
#ifndef TAVRICK_IMAGE_PNGWRITE_H
#define TAVRICK_IMAGE_PNGWRITE_H

#include <png.h>

#include <cstddef>

namespace image {

struct PngPicture {
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  // 256 entries for a paletted picture; null for an RGB one.
  const png_color* palette = nullptr;
};

// Fills `row` with row y of the picture (width bytes, or 3 x width for RGB);
// the row still holds what the previous call left in it.
using FillRow = void (*)(const void* source, png_uint_32 y, png_byte* row);
// Takes encoded bytes; false when they cannot be kept.
using TakeBytes = bool (*)(void* sink, const png_byte* data, std::size_t size);

// Encodes the picture, each row through `fill` into `row`, the bytes through
// `take`. False when libpng failed or the sink refused bytes.
bool writePng(const PngPicture& picture, FillRow fill, const void* source,
              png_byte* row, TakeBytes take, void* sink);

}  // namespace image

#endif
