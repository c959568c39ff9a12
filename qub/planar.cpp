#include "planar.h"

#include <algorithm>

#include "block.h"

namespace qub {

std::uint64_t unrolledSize(std::int64_t width, std::int64_t height) {
  if (width < 0 || height < 0) return UINT64_MAX;
  return 2 + static_cast<std::uint64_t>(roundUp(width, 4) * height);
}

std::uint64_t rolledSize(std::int64_t width, std::int64_t height) {
  if (width < 0 || height < 0) return UINT64_MAX;
  return 4 + static_cast<std::uint64_t>(width * height);
}

}  // namespace qub

namespace qub::planar {

bool unrollable(std::int64_t width, std::int64_t height) {
  if (width < 0 || height < 0) return false;
  if (roundUp(width, 4) / 4 > maxQuads || height > maxHeight) return false;
  return fitsBlock(unrolledSize(width, height));
}

// Plane p takes columns p, p + 4, ...; each plane row ends in fill bytes
// when the width is not a multiple of 4.
void unroll(const unsigned char* rows, int width, const Layout& layout,
            unsigned char* picture) {
  picture[0] = static_cast<unsigned char>(layout.quads);
  picture[1] = static_cast<unsigned char>(layout.height);
  for (int p = 0; p < planes; ++p) {
    const int columns = p < width ? (width - p + 3) / 4 : 0;
    const unsigned char* row = rows + p;
    for (int y = 0; y < layout.height; ++y, row += width) {
      unsigned char* const out = picture + layout.rowOffset(p, y);
      for (int c = 0; c < columns; ++c) out[c] = row[4 * c];
      std::fill(out + columns, out + layout.quads, 0);
    }
  }
}

// The picture's bytes are walked in their stored order; a picture whose
// header bytes describe fewer rows or columns than asked leaves the rest 0.
void roll(const unsigned char* picture, int width, int height,
          unsigned char* rows) {
  const Layout layout = layoutOf(picture);
  if (layout.height < height || 4 * layout.quads < width)
    std::fill(rows, rows + static_cast<std::size_t>(width) * height, 0);
  const int rowCount = std::min(layout.height, height);
  for (int p = 0; p < planes; ++p) {
    const int columns =
        p < width ? std::min((width - p + 3) / 4, layout.quads) : 0;
    for (int y = 0; y < rowCount; ++y) {
      const unsigned char* const in = picture + layout.rowOffset(p, y);
      unsigned char* const out = rows + static_cast<std::size_t>(y) * width + p;
      for (int c = 0; c < columns; ++c) out[4 * c] = in[c];
    }
  }
}

}  // namespace qub::planar
