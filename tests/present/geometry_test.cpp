// The window geometry: the rows and columns each page pixel covers, the
// scale and bars chosen for a window, and the scaled picture itself.
#include "geometry.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using present::DisplayMode;

TEST(Geometry, PageRowsCoverTheRowsOfTheFormula) {
  struct Case {
    DisplayMode mode;
    int scale;
    int y;
    int first;  // first and last window row of page row y
    int last;
  };
  const DisplayMode vga200{320, 200, false};
  const DisplayMode vga240{320, 240, false};
  const DisplayMode wide{360, 240, false};
  const DisplayMode square200{320, 200, true};
  const Case cases[] = {
      // 320 x 200 at 4:3: D = 240 s, each row 1.2 s rows tall.
      {vga200, 1, 0, 0, 0},
      {vga200, 1, 4, 4, 5},
      {vga200, 1, 5, 6, 6},
      {vga200, 1, 199, 238, 239},
      {vga200, 2, 0, 0, 1},
      {vga200, 2, 2, 4, 6},
      {vga200, 2, 199, 477, 479},
      {vga200, 5, 1, 6, 11},
      // 320 x 240 is square at 4:3.
      {vga240, 1, 17, 17, 17},
      {vga240, 3, 5, 15, 17},
      // 360 x 240 at 4:3: D = 270 s.
      {wide, 1, 0, 0, 0},
      {wide, 1, 7, 7, 8},
      {wide, 2, 239, 537, 539},
      // Square pixels: s rows each.
      {square200, 2, 3, 6, 7},
      {square200, 1, 199, 199, 199},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mode.width << "x" << c.mode.height
                                    << (c.mode.squarePixels ? " square" : "")
                                    << " scale " << c.scale << " row " << c.y);
    EXPECT_EQ(present::firstRow(c.mode, c.scale, c.y), c.first);
    EXPECT_EQ(present::firstRow(c.mode, c.scale, c.y + 1) - 1, c.last);
  }
}

TEST(Geometry, PictureHeightKeepsTheMonitorShape) {
  EXPECT_EQ(present::pictureHeight({320, 200, false}, 1), 240);
  EXPECT_EQ(present::pictureHeight({320, 200, false}, 3), 720);
  EXPECT_EQ(present::pictureHeight({320, 200, true}, 3), 600);
  EXPECT_EQ(present::pictureHeight({360, 240, false}, 2), 540);
  EXPECT_EQ(present::pictureHeight({320, 400, false}, 1), 240);
}

TEST(Geometry, WindowGetsTheLargestWholeScaleCentred) {
  struct Case {
    DisplayMode mode;
    int windowWidth, windowHeight;
    present::Placement expected;
  };
  const DisplayMode vga200{320, 200, false};
  const DisplayMode vga240{320, 240, false};
  const Case cases[] = {
      {vga200, 640, 480, {2, 640, 480, 0, 0}},
      {vga200, 800, 600, {2, 640, 480, 80, 60}},    // bars all round
      {vga240, 1000, 500, {2, 640, 480, 180, 10}},  // bars left and right
      {vga240, 1920, 1080, {4, 1280, 960, 320, 60}},
      {vga240, 300, 200, {1, 320, 240, 0, 0}},  // never below 1
      {{360, 240, false}, 1080, 810, {3, 1080, 810, 0, 0}},
      {{320, 200, true}, 1280, 800, {4, 1280, 800, 0, 0}},
      {vga200, 959, 720, {2, 640, 480, 159, 120}},  // one column short of 3
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.windowWidth << "x" << c.windowHeight);
    const present::Placement p =
        present::placeInWindow(c.mode, c.windowWidth, c.windowHeight);
    EXPECT_EQ(p.scale, c.expected.scale);
    EXPECT_EQ(p.width, c.expected.width);
    EXPECT_EQ(p.height, c.expected.height);
    EXPECT_EQ(p.left, c.expected.left);
    EXPECT_EQ(p.top, c.expected.top);
  }
}

// Source pixel (x, y) is x + 1000 y, so any pixel tells where it came from.
std::vector<present::Pixel> numberedPicture(const DisplayMode& mode) {
  std::vector<present::Pixel> source(static_cast<std::size_t>(mode.width) *
                                     mode.height);
  for (int y = 0; y < mode.height; ++y)
    for (int x = 0; x < mode.width; ++x)
      source[static_cast<std::size_t>(y) * mode.width + x] =
          static_cast<present::Pixel>(x + 1000 * y);
  return source;
}

TEST(Geometry, ScaledPictureRepeatsColumnsAndRowsAsTheFormulaSays) {
  struct Case {
    DisplayMode mode;
    int scale;
    // Window rows and the page row each must show.
    std::vector<std::pair<int, int>> rows;
  };
  const Case cases[] = {
      {{320, 200, false}, 1, {{0, 0}, {4, 4}, {5, 4}, {6, 5}, {239, 199}}},
      {{320, 200, false},
       2,
       {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {479, 199}}},
      {{320, 240, false}, 3, {{0, 0}, {2, 0}, {3, 1}, {719, 239}}},
      {{16, 10, false}, 2, {{0, 0}, {1, 0}, {2, 1}, {4, 2}, {23, 9}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mode.width << "x" << c.mode.height
                                    << " scale " << c.scale);
    const present::Placement placement =
        present::placeInWindow(c.mode, c.mode.width * c.scale, 10000);
    ASSERT_EQ(placement.scale, c.scale);
    const std::size_t pitch = static_cast<std::size_t>(placement.width) + 3;
    const present::Pixel unwritten = 0xFFFFFFFFu;
    std::vector<present::Pixel> out(pitch * placement.height, unwritten);
    const std::vector<present::Pixel> source = numberedPicture(c.mode);
    present::scalePicture(c.mode, placement, source.data(), out.data(), pitch);
    for (const auto& [windowRow, pageRow] : c.rows)
      for (int x = 0; x < placement.width; x += 1) {
        const present::Pixel got = out[windowRow * pitch + x];
        if (got != static_cast<present::Pixel>(x / c.scale + 1000 * pageRow)) {
          ADD_FAILURE() << "window " << x << "," << windowRow << " shows "
                        << got;
          break;
        }
      }
    // Every pixel of the picture written, nothing past its width.
    for (int y = 0; y < placement.height; ++y) {
      for (int x = 0; x < placement.width; ++x)
        ASSERT_NE(out[y * pitch + x], unwritten) << x << "," << y;
      for (std::size_t x = placement.width; x < pitch; ++x)
        ASSERT_EQ(out[y * pitch + x], unwritten) << x << "," << y;
    }
  }
}

}  // namespace
