// Fuzz target: any bytes as a palette file of every format. A palette that
// parses holds register values only, is written again in its own format and
// must read back the same.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "picture.h"

namespace {

using image::PaletteFormat;
using tavrick_fuzz::require;

constexpr PaletteFormat formats[] = {PaletteFormat::qpl, PaletteFormat::pcx,
                                     PaletteFormat::png, PaletteFormat::gpl,
                                     PaletteFormat::pal, PaletteFormat::act,
                                     PaletteFormat::hex};

// Formats that always hold 256 entries whatever the count was.
bool holdsAllEntries(PaletteFormat format) {
  return format == PaletteFormat::qpl || format == PaletteFormat::pcx ||
         format == PaletteFormat::png;
}

void checkRoundTrip(PaletteFormat format, const image::Palette& palette) {
  const auto bytes = image::encodePalette(format, palette);
  if (!bytes) {
    require(format == PaletteFormat::png && !image::pngSupported(),
            "a parsed palette cannot be written again");
    return;
  }
  const auto again = image::parsePalette(format, bytes->data(), bytes->size());
  require(again.ok(), "a written palette does not parse");
  image::Palette expected = palette;
  if (holdsAllEntries(format)) expected.count = image::paletteEntries;
  require(again->colours == expected.colours && again->count == expected.count,
          "a palette changes on the way through its own format");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  for (const PaletteFormat format : formats) {
    const auto palette = image::parsePalette(format, data, size);
    if (!palette) {
      require(!palette.message().empty(), "a failure without a reason");
      require(palette.message().find('\n') == std::string::npos,
              "a reason of two lines");
      continue;
    }
    require(palette->count >= 1 && palette->count <= image::paletteEntries,
            "palette count out of range");
    for (const image::Colour& c : palette->colours)
      require(c.red <= 63 && c.green <= 63 && c.blue <= 63,
              "a colour outside the registers' 6 bits");
    checkRoundTrip(format, *palette);
  }
  return 0;
}
