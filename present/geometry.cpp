/*
 * Computes how large a mode's picture is and where it sits in a window, then enlarges the pixels
 * to match. Both the placement and the scaling take their heights from pictureHeight, so the rows
 * scalePicture writes add up to the placement's height.
 */
#include "geometry.h"

#include <algorithm>
#include <cstring>

namespace present {

int pictureHeight(const DisplayMode& mode, int scale) {
  if (mode.squarePixels) return scale * mode.height;
  return scale * 3 * mode.width / 4;
}

int firstRow(const DisplayMode& mode, int scale, int y) {
  if (mode.height <= 0) return 0;
  const long long rows = pictureHeight(mode, scale);
  // For 320 x 200 at scale 1 (240 rows), page row 4 starts at 960 / 200 = 4 and row 5 at 6, so row
  // 4 is shown twice.
  return static_cast<int>(static_cast<long long>(y) * rows / mode.height);
}

Placement placeInWindow(const DisplayMode& mode, int windowWidth,
                        int windowHeight) {
  Placement placement;
  // Heights at scale s are s x 3/4 x W rounded down, not a multiple of the
  // height at 1, so the largest fitting scale is found by trying the next.
  while (mode.width * (placement.scale + 1) <= windowWidth &&
         pictureHeight(mode, placement.scale + 1) <= windowHeight)
    ++placement.scale;
  placement.width = placement.scale * mode.width;
  placement.height = pictureHeight(mode, placement.scale);
  // A window smaller than the picture at scale 1 would give a negative offset; the picture then
  // starts at the corner.
  placement.left = std::max(0, (windowWidth - placement.width) / 2);
  placement.top = std::max(0, (windowHeight - placement.height) / 2);
  return placement;
}

namespace {

void widenRow(const Pixel* source, int width, int scale, Pixel* out) {
  for (int x = 0; x < width; ++x) {
    std::fill_n(out, scale, source[x]);
    out += scale;
  }
}

}  // namespace

void scalePicture(const DisplayMode& mode, const Placement& placement,
                  const Pixel* source, Pixel* out, std::size_t pitch) {
  const std::size_t rowBytes =
      static_cast<std::size_t>(placement.width) * sizeof(Pixel);
  for (int y = 0; y < mode.height; ++y) {
    const int first = firstRow(mode, placement.scale, y);
    const int last = firstRow(mode, placement.scale, y + 1);
    // A picture with fewer rows than the page leaves some page rows none: at 400 rows shown in
    // 240, row 0 covers nothing.
    if (first >= last) continue;
    Pixel* row = out + static_cast<std::size_t>(first) * pitch;
    widenRow(source + static_cast<std::size_t>(y) * mode.width, mode.width,
             placement.scale, row);
    for (int r = first + 1; r < last; ++r)
      std::memcpy(out + static_cast<std::size_t>(r) * pitch, row, rowBytes);
  }
}

}  // namespace present
