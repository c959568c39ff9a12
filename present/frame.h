// The kit's visible picture as 32-bit pixels: a page read through the colour
// registers, each pixel four bytes R, G, B, A in that order in memory (A is
// always 255), rows from the top. This is what a window texture or a browser
// canvas takes; it needs nothing beyond the kit.
#ifndef TAVRICK_PRESENT_FRAME_H
#define TAVRICK_PRESENT_FRAME_H

#include <tavrick/modex.h>

#include <array>
#include <cstddef>
#include <cstdint>

namespace present {

// The region of a page that is shown: `width` x `height` pixels from the
// page's top-left corner. The page's rows are the screen's logical width
// long, which may be wider than `width` (a game scrolls by moving `page`).
struct PageView {
  std::uint16_t page = 0;
  int width = 320;
  int height = 240;
};

// One RGBA pixel as it lies in memory, read as a 32-bit word of this host.
using Pixel = std::uint32_t;

// The pixel of the register values r, g, b (0..63 each, widened so that 63
// is 255), fully opaque.
Pixel pixelOf(unsigned r, unsigned g, unsigned b);

// The ways a row is converted. `plain` looks each pixel up as the kit
// addresses it, one at a time: the reference for the others, and what a row
// that wraps past the end of video memory always takes. `words` reads eight
// bytes of every plane at a time and stores two pixels at once; `vectors` does
// most of a row in the processor's short vectors (AVX2, or WebAssembly's
// SIMD128; see frame_vectors.h) and `wideVectors` in its 512-bit ones (see
// frame_wide.h), the rest of the row as `words`.
enum class ConversionPath { plain, words, vectors, wideVectors };

// Whether this build runs `path` on this processor.
bool runs(ConversionPath path);

// The fastest path this build runs on this processor: `wideVectors`, else
// `vectors`, else `words`.
ConversionPath fastestPath();

// Converts pages to RGBA through a 256-entry lookup of the colour
// registers. The lookup is rebuilt only when the registers differ from the
// ones it was built from, never per pixel.
class PageConverter {
 public:
  PageConverter();

  // Writes `view` of `screen` to `out`: `view.height` rows of `view.width`
  // pixels, row r starting at out + r x `pitch` (pixels). Pixels past the
  // screen's logical width, or a view larger than a page, read on through
  // video memory as the kit addresses it (wrapping at 64 KiB).
  void convert(const modex::Screen& screen, const PageView& view, Pixel* out,
               std::size_t pitch);
  // The visible page of `screen`.
  void convertVisible(const modex::Screen& screen, int width, int height,
                      Pixel* out, std::size_t pitch);

  // How often the lookup has been built: a test and a host's report.
  unsigned long lookupBuilds() const { return lookupBuilds_; }
  // The path in use, fastestPath() unless chosen; asking for a path the
  // processor lacks gives the fastest one below it that it runs. A test and
  // a benchmark choose each in turn.
  ConversionPath path() const { return path_; }
  void usePath(ConversionPath path);
  // Whether vectors of either width are used; off means `words`, on the
  // fastest path.
  bool usesVectors() const { return path_ >= ConversionPath::vectors; }
  void useVectors(bool on);

 private:
  void refreshLookup(const unsigned char* registers);
  // Colour c of the lookups from its register values.
  void setColour(int c, const unsigned char* rgb);

  std::array<Pixel, modex::colourCount> lookup_{};
  // The same colours as the first pixel of a pair stored as one 64-bit
  // word, then as the second: one of each, OR-ed, is both pixels in memory
  // order. One array, so that one register reaches both halves.
  std::array<std::uint64_t, 2 * modex::colourCount> pairs_{};
  // The same colours as 256 reds, 256 greens and 256 blues.
  alignas(64) std::array<unsigned char, 3 * modex::colourCount> channels_{};
  ConversionPath path_;
  std::array<unsigned char, modex::registerBytes> registersSeen_{};
  bool built_ = false;
  unsigned long lookupBuilds_ = 0;
};

}  // namespace present

#endif
