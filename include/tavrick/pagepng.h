// PNG pictures of a region of a kit page, in the colours of the kit's colour
// registers. Needs libpng, which the core library does not.
#ifndef TAVRICK_IMAGE_PAGEPNG_H
#define TAVRICK_IMAGE_PAGEPNG_H

#include <tavrick/formats/palette.h>
#include <tavrick/modex.h>
#include <tavrick/qubstatus.h>

#include <cstdint>

namespace image {

// The largest integer scale factor writePagePng accepts.
inline constexpr int maxZoom = 32;

// A colour-register value 0..63 as an 8-bit value: v x 255 / 63, rounded.
using formats::vgaToEightBit;

enum class PngLayout { paletted, rgb };

// The pixels x <= px < x + width, y <= py < y + height of `page`.
struct PageRegion {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  std::uint16_t page = 0;
};

// The name that sends a picture to standard output instead of a file.
inline constexpr const char* standardOutputName = "-";

// Writes `region` of `screen` as an 8-bit PNG, each pixel a zoom x zoom
// square: a paletted PNG keeps the colour numbers and carries the 256
// registers as its palette, an RGB one holds the colours. A file is
// replaced whole or not at all; "-" writes to standard output.
// Status::spriteEmpty for an empty region, badZoom for a scale outside
// 1..maxZoom or a picture wider or higher than a PNG takes, outOfMemory, or
// writeFailed.
qub::Status writePagePng(const char* filename, const modex::Screen& screen,
                         const PageRegion& region, PngLayout layout, int zoom);

}  // namespace image

#endif
