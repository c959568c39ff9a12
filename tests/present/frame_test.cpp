// The page conversion: every pixel of a view read through the registers, as
// the screen's own pixel() addresses it, and the lookup rebuilt only when the
// registers change.
#include "frame.h"

#include <gtest/gtest.h>
#include <tavrick/modex.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "kit_support.h"

namespace {

using tavrick_test::fillWithPattern;
using tavrick_test::FreshScreen;

struct Rgba {
  unsigned r, g, b, a;
};

Rgba bytesOf(present::Pixel pixel) {
  unsigned char b[4];
  std::memcpy(b, &pixel, sizeof b);
  return {b[0], b[1], b[2], b[3]};
}

TEST(PixelOf, WidensSixBitsSoThatSixtyThreeIsFullIntensity) {
  struct Case {
    unsigned value;
    unsigned widened;
  };
  // v x 255 / 63 rounded to the nearest.
  const Case cases[] = {{0, 0},    {1, 4},    {2, 8},    {21, 85},
                        {31, 125}, {32, 130}, {62, 251}, {63, 255},
                        {64, 0},   {127, 255}};  // only the low six bits count
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const Rgba red = bytesOf(present::pixelOf(c.value, 0, 0));
    EXPECT_EQ(red.r, c.widened);
    EXPECT_EQ(red.g, 0u);
    EXPECT_EQ(red.b, 0u);
    EXPECT_EQ(red.a, 255u);
    const Rgba blue = bytesOf(present::pixelOf(0, 0, c.value));
    EXPECT_EQ(blue.b, c.widened);
  }
}

// Distinct colours in every register, so a wrong index shows.
void fillRegisters() {
  for (unsigned c = 0; c < 256; ++c)
    x_set_rgb(static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c & 63),
              static_cast<std::uint8_t>((c >> 2) & 63),
              static_cast<std::uint8_t>((c * 7) & 63));
}

present::Pixel expectedPixel(const modex::Screen& screen, int x, int y,
                             std::uint16_t page) {
  const unsigned char colour = screen.pixel(x, y, page);
  const unsigned char* reg = screen.registers() + 3 * colour;
  return present::pixelOf(reg[0], reg[1], reg[2]);
}

using PageConverterTest = FreshScreen;

// Every path; `vectors` runs as `words` where the processor lacks them.
constexpr present::ConversionPath allPaths[] = {
    present::ConversionPath::plain, present::ConversionPath::words,
    present::ConversionPath::vectors};

TEST_F(PageConverterTest, ChoosingAPathKeepsToWhatTheProcessorRuns) {
  present::PageConverter converter;
  EXPECT_EQ(converter.path(), present::fastestPath());
  converter.usePath(present::ConversionPath::plain);
  EXPECT_EQ(converter.path(), present::ConversionPath::plain);
  converter.usePath(present::ConversionPath::vectors);
  EXPECT_EQ(converter.path(), present::fastestPath());
  converter.useVectors(false);
  EXPECT_EQ(converter.path(), present::ConversionPath::words);
}

TEST_F(PageConverterTest, EveryPixelOfTheViewComesThroughTheRegisters) {
  struct Case {
    unsigned logicalWidth;
    std::uint16_t page;
    int width;
    int height;
  };
  const Case cases[] = {
      {320, 0, 320, 240},      // the game's mode
      {320, 19200, 320, 200},  // the second page of 320 x 200
      {360, 0, 360, 240},      // 360 wide
      {640, 160, 320, 240},    // wider than shown, scrolled 640 pixels on
      {320, 65000, 320, 20},   // rows that wrap past the end of memory
      {320, 65530, 37, 3},     // a row that wraps inside itself, odd width
      {320, 0, 318, 5},        // a width that is not a multiple of 4
      {8, 3, 8, 2},            // the narrowest screen
  };
  for (const present::ConversionPath path : allPaths)
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message()
                   << c.logicalWidth << " page " << c.page << " " << c.width
                   << "x" << c.height << ", path " << static_cast<int>(path));
      ASSERT_TRUE(modexReset(c.logicalWidth));
      fillWithPattern(screen, c.logicalWidth + c.page);
      fillRegisters();
      present::PageConverter converter;
      converter.usePath(path);
      std::vector<present::Pixel> out(static_cast<std::size_t>(c.width) *
                                      c.height);
      converter.convert(screen, {c.page, c.width, c.height}, out.data(),
                        static_cast<std::size_t>(c.width));
      int wrong = 0;
      for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
          if (out[static_cast<std::size_t>(y) * c.width + x] !=
                  expectedPixel(screen, x, y, c.page) &&
              ++wrong <= 3)
            ADD_FAILURE() << "pixel " << x << "," << y;
      EXPECT_EQ(wrong, 0);
    }
}

// The faster paths against the plain one over every logical width the kit
// takes, from starts at every offset in a 16-byte block and from the starts
// round the last one whose rows still fit before the end of video memory,
// with tails of 0 to 3 pixels past the last whole column.
TEST_F(PageConverterTest, EveryPathGivesThePlainPixelsForEveryWidthAndStart) {
  constexpr int rows = 2;
  for (unsigned width = modex::minLogicalWidth; width <= modex::maxLogicalWidth;
       width += 8) {
    ASSERT_TRUE(modexReset(width));
    fillWithPattern(screen, width);
    fillRegisters();
    const std::uint32_t lastFitting =
        static_cast<std::uint32_t>(modex::planeSize) - width / 4 * rows;
    std::vector<std::uint32_t> starts;
    for (std::uint32_t s = 0; s < 16; ++s) starts.push_back(s);
    for (std::uint32_t s = lastFitting - 8; s <= lastFitting + 8; ++s)
      starts.push_back(s);
    for (const std::uint32_t start : starts) {
      const int viewWidth =
          static_cast<int>(width) - static_cast<int>(start % 4);
      const present::PageView view{static_cast<std::uint16_t>(start), viewWidth,
                                   rows};
      const std::size_t pixels = static_cast<std::size_t>(viewWidth) * rows;
      std::vector<present::Pixel> plain(pixels), other(pixels);
      present::PageConverter converter;
      converter.usePath(present::ConversionPath::plain);
      converter.convert(screen, view, plain.data(),
                        static_cast<std::size_t>(viewWidth));
      for (const present::ConversionPath path : allPaths) {
        converter.usePath(path);
        std::fill(other.begin(), other.end(), 0u);
        converter.convert(screen, view, other.data(),
                          static_cast<std::size_t>(viewWidth));
        if (other != plain) {
          ADD_FAILURE() << "logical width " << width << ", start " << start
                        << ", view width " << viewWidth << ": path "
                        << static_cast<int>(converter.path())
                        << " differs from the plain one";
          return;
        }
      }
    }
  }
}

TEST_F(PageConverterTest, VisibleShowsThePageTheScreenShows) {
  fillWithPattern(screen, 3);
  fillRegisters();
  modexShowPage(19200);
  present::PageConverter converter;
  std::vector<present::Pixel> out(320 * 240);
  converter.convertVisible(screen, 320, 240, out.data(), 320);
  EXPECT_EQ(out[0], expectedPixel(screen, 0, 0, 19200));
  EXPECT_EQ(out[320 * 239 + 319], expectedPixel(screen, 319, 239, 19200));
  EXPECT_NE(out[0], expectedPixel(screen, 0, 0, 0));
}

TEST_F(PageConverterTest, PitchLeavesThePixelsBetweenRowsAlone) {
  fillWithPattern(screen, 5);
  fillRegisters();
  present::PageConverter converter;
  constexpr std::size_t pitch = 13;
  const present::Pixel untouched = 0x12345678u;
  std::vector<present::Pixel> out(pitch * 4, untouched);
  converter.convert(screen, {0, 10, 4}, out.data(), pitch);
  for (int y = 0; y < 4; ++y) {
    EXPECT_EQ(out[y * pitch + 9], expectedPixel(screen, 9, y, 0));
    for (std::size_t x = 10; x < pitch; ++x)
      EXPECT_EQ(out[y * pitch + x], untouched);
  }
}

TEST_F(PageConverterTest, LookupIsRebuiltOnlyWhenTheRegistersChange) {
  screen.setPixel(0, 0, 0, 9);
  present::PageConverter converter;
  present::Pixel pixel = 0;
  const auto convertOne = [&] {
    converter.convert(screen, {0, 1, 1}, &pixel, 1);
  };
  convertOne();
  EXPECT_EQ(converter.lookupBuilds(), 1u);
  EXPECT_EQ(pixel, present::pixelOf(0, 0, 0));
  convertOne();
  EXPECT_EQ(converter.lookupBuilds(), 1u);
  x_set_rgb(9, 63, 0, 21);  // the colour shown
  convertOne();
  EXPECT_EQ(converter.lookupBuilds(), 2u);
  EXPECT_EQ(pixel, present::pixelOf(63, 0, 21));
  x_set_rgb(200, 1, 1, 1);  // a colour not on the page still counts
  convertOne();
  EXPECT_EQ(converter.lookupBuilds(), 3u);
  convertOne();
  EXPECT_EQ(converter.lookupBuilds(), 3u);
  EXPECT_EQ(pixel, present::pixelOf(63, 0, 21));
}

}  // namespace
