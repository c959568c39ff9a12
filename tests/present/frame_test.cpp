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

// Every path; one the processor lacks runs as the fastest below it.
constexpr present::ConversionPath allPaths[] = {
    present::ConversionPath::plain, present::ConversionPath::words,
    present::ConversionPath::vectors, present::ConversionPath::wideVectors};

TEST_F(PageConverterTest, ChoosingAPathKeepsToWhatTheProcessorRuns) {
  using present::ConversionPath;
  EXPECT_TRUE(present::runs(ConversionPath::plain));
  EXPECT_TRUE(present::runs(ConversionPath::words));
  EXPECT_TRUE(present::runs(present::fastestPath()));
  for (const ConversionPath faster : allPaths) {
    if (faster > present::fastestPath()) {
      EXPECT_FALSE(present::runs(faster)) << static_cast<int>(faster);
    }
  }
  present::PageConverter converter;
  EXPECT_EQ(converter.path(), present::fastestPath());
  for (const ConversionPath asked : allPaths) {
    SCOPED_TRACE(static_cast<int>(asked));
    converter.usePath(asked);
    ConversionPath expected = asked;
    while (!present::runs(expected))
      expected = static_cast<ConversionPath>(static_cast<int>(expected) - 1);
    EXPECT_EQ(converter.path(), expected);
  }
  converter.useVectors(false);
  EXPECT_EQ(converter.path(), ConversionPath::words);
  converter.useVectors(true);
  EXPECT_EQ(converter.path(), present::fastestPath());
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(_WIN32)
// An x86-64 build carries the vector paths and takes them where the
// processor has the instructions.
TEST(ConversionPath, TheVectorsRunWhereTheProcessorHasThem) {
  const bool avx2 =
      __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi");
  EXPECT_EQ(present::runs(present::ConversionPath::vectors), avx2);
  const bool vbmi = __builtin_cpu_supports("avx512f") &&
                    __builtin_cpu_supports("avx512bw") &&
                    __builtin_cpu_supports("avx512dq") &&
                    __builtin_cpu_supports("avx512vbmi");
  EXPECT_EQ(present::runs(present::ConversionPath::wideVectors), vbmi);
}
#endif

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

// The registers a palette case sets.
using Palette = void (*)();

void paletteOfOneColour() {
  for (unsigned c = 0; c < 256; ++c)
    x_set_rgb(static_cast<std::uint8_t>(c), 0, 0, 0);
  x_set_rgb(255, 63, 63, 63);  // only the last register stands out
}

void paletteAtFullIntensity() {
  for (unsigned c = 0; c < 256; ++c)
    x_set_rgb(static_cast<std::uint8_t>(c), 63, 63, 63);
  x_set_rgb(0, 0, 0, 0);
}

void paletteOfNoise() {
  std::uint32_t state = 2463534242u;
  for (unsigned c = 0; c < 256; ++c) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    // Values past 63 too: only their low six bits count.
    x_set_rgb(static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(state),
              static_cast<std::uint8_t>(state >> 8),
              static_cast<std::uint8_t>(state >> 16));
  }
}

// Every path against the plain one through palettes that show a swapped
// channel, a wrong register or a lookup left from the last palette, over
// the widths and starts where a vector step begins, ends or is cut short.
TEST_F(PageConverterTest, EveryPathGivesThePlainPixelsInEveryPalette) {
  struct Case {
    const char* name;
    Palette palette;
  };
  const Case palettes[] = {{"distinct", fillRegisters},
                           {"one colour", paletteOfOneColour},
                           {"full intensity", paletteAtFullIntensity},
                           {"noise", paletteOfNoise}};
  struct View {
    unsigned logicalWidth;
    int width;
  };
  const View views[] = {{320, 320}, {360, 360}, {640, 320}, {16, 16},
                        {8, 8},     {320, 31},  {320, 33},  {320, 130}};
  present::PageConverter converter;
  for (const View& v : views) {
    ASSERT_TRUE(modexReset(v.logicalWidth));
    fillWithPattern(screen, v.logicalWidth * 7);
    for (const Case& palette : palettes) {
      palette.palette();
      for (std::uint16_t start = 0; start < 40; start += 3) {
        constexpr int rows = 3;
        const present::PageView view{start, v.width, rows};
        const std::size_t pixels = static_cast<std::size_t>(v.width) * rows;
        std::vector<present::Pixel> plain(pixels), other(pixels);
        converter.usePath(present::ConversionPath::plain);
        converter.convert(screen, view, plain.data(),
                          static_cast<std::size_t>(v.width));
        for (const present::ConversionPath path : allPaths) {
          converter.usePath(path);
          std::fill(other.begin(), other.end(), 0u);
          converter.convert(screen, view, other.data(),
                            static_cast<std::size_t>(v.width));
          ASSERT_EQ(other, plain)
              << palette.name << " palette, logical width " << v.logicalWidth
              << ", view width " << v.width << ", start " << start << ": path "
              << static_cast<int>(converter.path());
        }
      }
    }
  }
}

// A game cycles a few colours every frame: each path shows the colours of
// the registers now, the ones that changed and the ones that did not, with
// one converter kept from frame to frame.
TEST_F(PageConverterTest, ColoursThatChangeBetweenFramesAreShownOnEveryPath) {
  fillWithPattern(screen, 11);
  fillRegisters();
  present::PageConverter converter;
  constexpr int width = 64, height = 4;
  std::vector<present::Pixel> out(width * height);
  for (const present::ConversionPath path : allPaths) {
    converter.usePath(path);
    for (int frame = 0; frame < 6; ++frame) {
      SCOPED_TRACE(testing::Message()
                   << "path " << static_cast<int>(path) << ", frame " << frame);
      // Eight registers move, the last eight in the last frame.
      const int first = frame == 5 ? 248 : 16 * frame;
      for (int c = first; c < first + 8; ++c)
        x_set_rgb(static_cast<std::uint8_t>(c),
                  static_cast<std::uint8_t>((c * 3 + frame) & 63),
                  static_cast<std::uint8_t>(frame * 9), 63);
      converter.convert(screen, {0, width, height}, out.data(), width);
      int wrong = 0;
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
          if (out[y * width + x] != expectedPixel(screen, x, y, 0)) ++wrong;
      EXPECT_EQ(wrong, 0);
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

// Views narrower than a row, and as wide (whose rows could otherwise run on
// as one), into rows with room between them.
TEST_F(PageConverterTest, PitchLeavesThePixelsBetweenRowsAlone) {
  struct Case {
    unsigned logicalWidth;
    int width;
  };
  const Case cases[] = {{320, 10}, {8, 8}, {40, 40}};
  for (const present::ConversionPath path : allPaths)
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.logicalWidth << " " << c.width
                                      << ", path " << static_cast<int>(path));
      ASSERT_TRUE(modexReset(c.logicalWidth));
      fillWithPattern(screen, 5);
      fillRegisters();
      present::PageConverter converter;
      converter.usePath(path);
      const std::size_t pitch = static_cast<std::size_t>(c.width) + 3;
      const present::Pixel untouched = 0x12345678u;
      std::vector<present::Pixel> out(pitch * 4, untouched);
      converter.convert(screen, {0, c.width, 4}, out.data(), pitch);
      for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < c.width; ++x)
          EXPECT_EQ(out[y * pitch + x], expectedPixel(screen, x, y, 0));
        for (std::size_t x = c.width; x < pitch; ++x)
          EXPECT_EQ(out[y * pitch + x], untouched);
      }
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
