// Where a game's screen goes in a window. A mode of W x H pixels keeps the
// 4:3 picture of the monitor it was made for unless the program asks for
// square pixels: at whole scale s, page column x covers window columns
// s x x .. s x x + s - 1, and page row y covers window rows
// floor(y x D / H) .. floor((y + 1) x D / H) - 1 of a picture D rows high,
// where D = s x 3/4 x W (rounded down) for the monitor's shape and s x H for
// square pixels. So 320 x 200 is shown with rows 1.2 times as tall as wide,
// as a VGA monitor showed it, and 320 x 240 with square pixels either way.
#ifndef TAVRICK_PRESENT_GEOMETRY_H
#define TAVRICK_PRESENT_GEOMETRY_H

#include <cstddef>
#include <cstdint>

#include "frame.h"

namespace present {

struct DisplayMode {
  int width = 320;
  int height = 240;
  bool squarePixels = false;
};

// The picture in a window: its whole scale, its size and its top-left
// corner (the rest of the window is black bars).
struct Placement {
  int scale = 1;
  int width = 0;
  int height = 0;
  int left = 0;
  int top = 0;
};

// The picture's height at whole scale `scale`.
int pictureHeight(const DisplayMode& mode, int scale);
// The first window row (from the picture's top) that page row `y` covers;
// row y covers rows firstRow(y) .. firstRow(y + 1) - 1.
int firstRow(const DisplayMode& mode, int scale, int y);
// The largest whole scale whose picture fits the window (at least 1),
// centred with black bars around it.
Placement placeInWindow(const DisplayMode& mode, int windowWidth,
                        int windowHeight);

// Builds the scaled picture: `source` holds mode.height rows of mode.width
// pixels (pitch mode.width); `out` receives placement.height rows of
// placement.width pixels, row r at out + r x `pitch`.
void scalePicture(const DisplayMode& mode, const Placement& placement,
                  const Pixel* source, Pixel* out, std::size_t pitch);

}  // namespace present

#endif
