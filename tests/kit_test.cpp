// The Mode X kit: screens and their addressing, planar and compiled drawing,
// rectangle copies and the colour registers, each checked against an
// independent model of video memory.
#include <gtest/gtest.h>
#include <tavrick/modex.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "kit_support.h"
#include "pictures.h"

namespace {

using tavrick_test::compiledPicture;
using tavrick_test::expectedUnrolled;
using tavrick_test::fillWithPattern;
using tavrick_test::FreshScreen;
using tavrick_test::linearBitmap;
using tavrick_test::Picture;
using tavrick_test::pictureOf;
using tavrick_test::VideoModel;

// The four planes lie one after another from memory(), so a single pass over 4 x planeSize bytes
// covers all of video memory, shown or not.
bool allZero(const modex::Screen& screen) {
  return std::all_of(screen.memory(), screen.memory() + 4 * modex::planeSize,
                     [](unsigned char b) { return b == 0; });
}

// --- Screens ---------------------------------------------------------------

using ScreenTest = FreshScreen;

// The fixture has already made its new screen the current one, so the kit's globals
// (ScrnLogicalPixelWidth, modexVisiblePage) must report that screen's state and not the state an
// earlier test left behind.
TEST_F(ScreenTest, StartsAtTheDefaultWidthCleared) {
  EXPECT_EQ(screen.logicalWidth(), modex::defaultLogicalWidth);
  EXPECT_EQ(ScrnLogicalPixelWidth, modex::defaultLogicalWidth);
  EXPECT_EQ(modexVisiblePage(), 0u);
  EXPECT_TRUE(allZero(screen));
}

TEST_F(ScreenTest, ResetAcceptsMultiplesOfEightFrom8To2040) {
  struct Case {
    unsigned width;
    bool accepted;
  };
  // 2048 is a multiple of eight but lies past the upper limit. 65536 + 320 would turn into the
  // valid 320 if the width were cut to 16 bits before the check.
  const Case cases[] = {{8, true},     {16, true},    {320, true},
                        {360, true},   {2040, true},  {0, false},
                        {4, false},    {12, false},   {321, false},
                        {2041, false}, {2048, false}, {65536 + 320, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    // Each case starts from a known 320-pixel screen. The pattern, the colour and the visible page
    // set next give a reset something to clear, and a refusal something to leave alone.
    ASSERT_TRUE(modexReset(320));
    fillWithPattern(screen, 7);
    x_set_rgb(5, 1, 2, 3);
    modexShowPage(0x4B00);
    const VideoModel before(screen);

    EXPECT_EQ(modexReset(c.width), c.accepted);
    if (c.accepted) {
      EXPECT_EQ(ScrnLogicalPixelWidth, c.width);
      EXPECT_EQ(modexVisiblePage(), 0u);
      // Byte 15 is the red part of register 5 (3 x 5), which x_set_rgb set to 1 above. An accepted
      // reset must clear the colour registers too.
      EXPECT_EQ(screen.registers()[15], 0);
      EXPECT_TRUE(allZero(screen));
    } else {
      // A refused width must change nothing: the row width, the visible page, the colours and
      // every byte of video memory stay as they were set up.
      EXPECT_EQ(ScrnLogicalPixelWidth, 320);
      EXPECT_EQ(modexVisiblePage(), 0x4B00u);
      EXPECT_EQ(screen.registers()[15], 1);
      EXPECT_EQ(before.differenceFrom(screen), "");
    }
  }
}

TEST(CurrentScreen, UseScreenSwitchesAndGivesBackThePrevious) {
  modex::Screen* const builtIn = &modex::currentScreen();
  modex::Screen first;
  modex::Screen second;
  // This reset happens while second is not current, so the width 640 may show in
  // ScrnLogicalPixelWidth only once second is installed.
  ASSERT_TRUE(second.reset(640));

  EXPECT_EQ(modex::useScreen(&first), builtIn);
  EXPECT_EQ(ScrnLogicalPixelWidth, 320);
  EXPECT_EQ(modex::useScreen(&second), &first);
  EXPECT_EQ(ScrnLogicalPixelWidth, 640);
  // The page goes to the current screen alone: second takes 77 while first, no longer current,
  // keeps 0.
  modexShowPage(77);
  EXPECT_EQ(second.visiblePage(), 77);
  EXPECT_EQ(first.visiblePage(), 0);
  // A null pointer selects the built-in screen. It also leaves that screen current for the tests
  // that follow.
  EXPECT_EQ(modex::useScreen(nullptr), &second);
  EXPECT_EQ(&modex::currentScreen(), builtIn);
}

TEST(CurrentScreen, AScreenThatGoesAwayLeavesTheBuiltInOneCurrent) {
  modex::Screen* const builtIn = &modex::currentScreen();
  {
    modex::Screen brief;
    // The screen is still current when its scope ends, so its destruction has to put the built-in
    // one back. Otherwise the current screen would be a dangling pointer.
    modex::useScreen(&brief);
  }
  EXPECT_EQ(&modex::currentScreen(), builtIn);
}

// Pixel positions reach every plane from either side of zero and every wrap
// of the 16-bit address.
TEST_F(ScreenTest, PixelsLieWhereTheVgaAddressesThem) {
  struct Case {
    unsigned width;
    int x, y;
    unsigned page;
    // The expected place is written out by hand. For x = -5 on page 100, the plane is -5 mod 4 = 3
    // and the column is (-5 - 3) / 4 = -2, which gives address 98. Rounding towards zero would
    // give column -1 instead.
    int plane;
    unsigned address;
  };
  // Positions outside the screen are not clipped; they run on through the 16-bit address. Pixel 7
  // on page 0xFFFF is column 1, and 65535 + 1 wraps to 0. Row 820 of 80 bytes starts at 65600,
  // which wraps to 64.
  const Case cases[] = {
      {320, 0, 0, 0, 0, 0},
      {320, 5, 2, 0, 1, 2 * 80 + 1},
      {320, 319, 199, 0x4000, 3, 0x4000 + 199 * 80 + 79},
      {320, -1, 0, 0, 3, 65535},
      {320, -4, 0, 100, 0, 99},
      {320, -5, 0, 100, 3, 98},
      {320, 0, -1, 0, 0, 65536 - 80},
      {320, 7, 0, 0xFFFF, 3, 0},
      {320, 3, 820, 0, 3, (820 * 80) % 65536},
      {8, 9, 3, 0, 1, 3 * 2 + 2},
      {2040, 2039, 1, 65535, 3, (65535 + 510 + 509) % 65536},
      {360, -32768, -32768, 0, 0,
       static_cast<unsigned>((-32768L * 90 - 8192) & 0xFFFF)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << ": " << c.x << ", " << c.y
                                    << " page " << c.page);
    ASSERT_TRUE(modexReset(c.width));
    screen.setPixel(c.x, c.y, static_cast<std::uint16_t>(c.page), 0xA5);
    // The byte is looked up directly, then read back through the kit, so an addressing error
    // shared by setPixel and modexPixel still shows.
    EXPECT_EQ(screen.plane(c.plane)[c.address], 0xA5);
    EXPECT_EQ(modexPixel(c.x, c.y, c.page), 0xA5);
    // This ties VideoModel to the same hand-written addresses. The later tests trust the model as
    // their reference, so it has to agree here first.
    EXPECT_EQ(VideoModel::indexOf(c.x, c.y, c.page, c.width),
              c.plane * modex::planeSize + c.address);
  }
}

// --- Test pictures ---------------------------------------------------------

enum class Shape {
  noise,
  checkers,
  columnsInPlane,
  solid,
  empty,
  ring,
  runs,
  alternateRows
};

// A picture of `shape`; colours are never 0 where a pixel is solid.
Picture shaped(Shape shape, int width, int height, std::mt19937& random) {
  // Colour 0 means a gap in masked and compiled drawing, so the range starts at 1. A solid pixel
  // that came out as 0 would change the shape.
  std::uniform_int_distribution<int> colour(1, 255);
  std::bernoulli_distribution half(0.5);
  // The run state lives outside the lambda because a run goes on from one call to the next.
  // Starting at 0 left and not solid, the first call draws a length and flips to solid, so the
  // picture begins with a solid run.
  int runLeft = 0;
  bool runSolid = false;
  return pictureOf(width, height, [&](int x, int y) {
    switch (shape) {
      case Shape::noise:
        return half(random) ? colour(random) : 0;
      case Shape::checkers:
        return (x + y) % 2 == 0 ? colour(random) : 0;
      // In row 0, pixels 0 to 3 are solid and 4 to 7 are gaps, so each plane sees solid, gap,
      // solid, gap in neighbouring bytes. Adding y swaps the order on the next row.
      case Shape::columnsInPlane:  // solid and empty bytes alternate per plane
        return (x / 4 + y) % 2 == 0 ? colour(random) : 0;
      case Shape::solid:
        return colour(random);
      case Shape::empty:
        return 0;
      case Shape::ring: {
        // Distances are doubled to stay whole numbers: a width of 4 gives dx = -3, -1, 1, 3 around
        // the centre, and a width of 5 gives -4, -2, 0, 2, 4.
        const int dx = 2 * x - width + 1;
        const int dy = 2 * y - height + 1;
        const int r = std::min(width, height) - 1;
        const int d = dx * dx + dy * dy;
        // The band between r - 2 and r is one pixel thick in doubled units. In a picture one pixel
        // wide r is 0, so d would have to be at most 0 and at least 4, and no pixel is drawn.
        return d <= r * r && d >= (r - 2) * (r - 2) ? colour(random) : 0;
      }
      case Shape::alternateRows:  // rows of gaps and solid rows in turn
        return y % 2 == 1 || (x / 4) % 2 == 0 ? colour(random) : 0;
      case Shape::runs:
        if (runLeft == 0) {
          runLeft = std::uniform_int_distribution<int>(1, 12)(random);
          runSolid = !runSolid;
        }
        --runLeft;
        return runSolid ? colour(random) : 0;
    }
    return 0;
  });
}

constexpr Shape allShapes[] = {
    Shape::noise, Shape::checkers, Shape::columnsInPlane,
    Shape::solid, Shape::empty,    Shape::ring,
    Shape::runs};

// --- Planar drawing --------------------------------------------------------

// What x_put_pbm (or, with `masked`, x_put_masked_pbm) must leave: each
// byte of the unrolled picture written to its pixel, planes 0 to 3, rows
// from the top, colour 0 left out when masked.
void drawIntoModel(VideoModel& model, const std::string& unrolled, int x, int y,
                   unsigned page, int rowPixels, bool masked) {
  // The cast keeps header bytes above 127 from reading as negative where char is signed. This
  // first byte counts bytes per row in one plane, not pixels.
  const int quads = static_cast<unsigned char>(unrolled[0]);
  const int height = static_cast<unsigned char>(unrolled[1]);
  std::size_t next = 2;
  // The order matters on narrow screens, where rows of one plane overlap and the later write must
  // win. Planes never overlap each other, since p fixes the plane a pixel falls in.
  for (int p = 0; p < 4; ++p)
    for (int row = 0; row < height; ++row)
      for (int c = 0; c < quads; ++c) {
        // With 2 bytes a row and 2 rows, plane 0 takes bytes 2 to 5 and plane 1 starts at 6. Byte
        // 7 is then plane 1, row 0, column 1, and belongs to pixel x + 4 + 1 = x + 5.
        const auto colour = static_cast<unsigned char>(unrolled[next++]);
        if (!masked || colour != 0)
          model.at(x + 4 * c + p, y + row, page, rowPixels) = colour;
      }
}

// Positions are held wider than the kit's 16-bit parameters and narrowed at the call, so the model
// works with the same signed values in plain int arithmetic.
struct Placement {
  int x, y;
  unsigned page;
};

using PlanarTest = FreshScreen;

TEST_F(PlanarTest, PlainAndMaskedDrawingWriteTheirPixelsAndNothingElse) {
  std::mt19937 random(11);
  // The x values leave every remainder modulo 4, also from below zero (-6 leaves 2). Some pages
  // push the address over the end: 0xFFF0 + 10 x 80 + 10 comes to 66330 and wraps to 794 on a
  // 320-pixel screen.
  const Placement placements[] = {
      {0, 0, 0},     {1, 0, 0},      {2, 3, 0},     {3, 5, 0x4B00},
      {-1, -1, 0},   {-6, 2, 19200}, {317, 190, 0}, {40, 10, 0xFFF0},
      {-3, -300, 5}, {1000, 900, 0}, {5, 2, 65535}, {-32768, 32767, 1234}};
  // At 8 pixels a row is only 2 bytes long, so the rows of a wider picture fall on top of each
  // other. At 2040 a row is 510 bytes.
  for (const unsigned width : {320u, 8u, 2040u}) {
    ASSERT_TRUE(modexReset(width));
    for (const Shape shape : allShapes)
      for (const Placement& at : placements) {
        const Picture picture =
            shaped(shape, 1 + random() % 70, 1 + random() % 40, random);
        const std::string unrolled = expectedUnrolled(picture);
        for (const bool masked : {false, true}) {
          SCOPED_TRACE(testing::Message()
                       << "width " << width << " picture " << picture.width
                       << "x" << picture.height << " at " << at.x << ", "
                       << at.y << " page " << at.page << " masked " << masked);
          fillWithPattern(screen, random());
          // The model must be copied after the pattern is laid and before the kit draws. It then
          // predicts the whole of video memory, and the comparison also catches stray writes
          // outside the picture.
          VideoModel model(screen);
          drawIntoModel(model, unrolled, at.x, at.y, at.page, width, masked);
          const auto draw = masked ? x_put_masked_pbm : x_put_pbm;
          draw(static_cast<std::int16_t>(at.x), static_cast<std::int16_t>(at.y),
               static_cast<std::uint16_t>(at.page), unrolled.data());
          ASSERT_EQ(model.differenceFrom(screen), "");
        }
      }
  }
}

TEST_F(PlanarTest, PicturesWithNoColumnsOrNoRowsDrawNothing) {
  fillWithPattern(screen, 21);
  const VideoModel before(screen);
  // Each literal is a bare header of row bytes and height. Nothing usable follows it, so a zero in
  // either byte has to end the drawing before any pixel is read.
  for (const char* picture : {"\x00\x05", "\x02\x00", "\x00\x00"}) {
    x_put_pbm(3, 3, 0xFFFF, picture);
    x_put_masked_pbm(-3, 3, 0, picture);
  }
  EXPECT_EQ(before.differenceFrom(screen), "");
}

// --- Compiled pictures -----------------------------------------------------

// For every picture and position the compiled picture draws exactly what
// the masked planar drawing draws, on screens wide and narrow (on an 8-pixel
// screen the rows of a wide picture overlap).
TEST(CompiledPicture, DrawsWhatTheMaskedPlanarDrawingDraws) {
  std::mt19937 random(2026);
  modex::Screen planar;
  modex::Screen compiled;
  modex::Screen* const previous = modex::useScreen(&planar);
  const unsigned widths[] = {320, 8, 2040, 360, 16};
  for (int round = 0; round < 160; ++round) {
    const unsigned width = widths[round % 5];
    // Five widths and seven shapes share no factor, so every pair comes up once in 35 rounds, and
    // at least four times in 160.
    const Shape shape = allShapes[round % std::size(allShapes)];
    // The first twelve rounds take widths 1 to 12 in turn, so the narrow ones are certain to be
    // tried; later rounds pick from 1 to 255.
    const int w = round < 12 ? 1 + round : 1 + static_cast<int>(random() % 255);
    // The height is capped so that the picture has at most 18717 pixels: a width of 255 allows 73
    // rows.
    const int h = std::min<int>(1 + random() % 255, 18717 / w);
    const Picture picture = shaped(shape, w, h, random);
    const std::string unrolled = expectedUnrolled(picture);
    // The row length is built into the compiled picture, so it has to match the width both screens
    // are reset to below.
    const std::vector<char> code = compiledPicture(picture, width / 4);
    ASSERT_TRUE(planar.reset(width));
    ASSERT_TRUE(compiled.reset(width));
    const int x0 = static_cast<int>(random() % 2400) - 300;
    const int y0 = static_cast<int>(random() % 600) - 200;
    const unsigned page =
        round % 3 == 0 ? 65536 - random() % 2000 : random() % 65536;
    // One compiled picture must serve all four column alignments, so the same code is drawn at
    // four neighbouring positions.
    for (int dx = 0; dx < 4; ++dx) {
      SCOPED_TRACE(testing::Message()
                   << "width " << width << " picture " << w << "x" << h
                   << " shape " << static_cast<int>(shape) << " at " << x0 + dx
                   << ", " << y0 << " page " << page);
      // Both screens get the same pattern, so they differ afterwards only if the two drawings
      // differ, gaps and surroundings included.
      const std::uint32_t pattern = random();
      fillWithPattern(planar, pattern);
      fillWithPattern(compiled, pattern);
      // The drawing functions take no screen and always work on the current one, so each draw
      // needs its own switch first.
      modex::useScreen(&planar);
      x_put_masked_pbm(static_cast<std::int16_t>(x0 + dx),
                       static_cast<std::int16_t>(y0),
                       static_cast<std::uint16_t>(page), unrolled.data());
      modex::useScreen(&compiled);
      x_put_cbitmap(static_cast<std::int16_t>(x0 + dx),
                    static_cast<std::int16_t>(y0),
                    static_cast<std::uint16_t>(page), code.data());
      ASSERT_EQ(VideoModel(planar).differenceFrom(compiled), "");
    }
  }
  modex::useScreen(previous);
}

// Bitmaps of every width, as high as a fast sprite may be, in the shapes
// that cost the most orders: the compiled picture fits the buffer reserved
// for it. compiledPicture's buffer is exactly that long, so a write past it
// also fails the sanitizer build.
TEST(CompiledPicture, FitsTheReservedBufferAtEverySize) {
  std::mt19937 random(5);
  double worstShare = 0;
  for (int w = 0; w <= 255; ++w) {
    // Width 0 is tested as well and must not reach the division. For widths up to 73 the limit of
    // 255 rows applies; from 74 on, the pixel count decides.
    const int tallest = w == 0 ? 255 : std::min(255, 18717 / w);
    for (const int h : {0, 1, 2, 3, tallest})
      for (const Shape shape : allShapes) {
        SCOPED_TRACE(testing::Message()
                     << w << "x" << h << " shape " << static_cast<int>(shape));
        const Picture picture = shaped(shape, w, h, random);
        // compiledPicture checks the reported length against its buffer before it trims the buffer
        // to that length, so an overlong result is reported from in there.
        const std::vector<char> code = compiledPicture(picture, 80);
        ASSERT_LE(code.size(), modex::compilerBufferBytes(w, h));
        if (w * h >= 64)
          worstShare =
              std::max(worstShare, static_cast<double>(code.size()) / (w * h));
      }
  }
  // Rows that change from one to the next in the costliest way come to more
  // than 2 bytes a pixel: the test reaches near the bound.
  EXPECT_GT(worstShare, 2.1);
}

TEST(CompiledPicture, TheFiveByTwoExampleFitsItsSixtyBytes) {
  const Picture fiveByTwo =
      tavrick_test::pictureOf({{1, 2, 3, 4, 5}, {6, 7, 8, 9, 10}});
  EXPECT_EQ(modex::compilerBufferBytes(5, 2), 60u);
  // The expected bytes are width 5, height 2, then the pixels row by row. Building the string from
  // a plain literal works only because none of its bytes is zero, which would end it early.
  EXPECT_EQ(linearBitmap(fiveByTwo),
            std::string("\x05\x02\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A"));
  EXPECT_LE(compiledPicture(fiveByTwo, 80).size(), 60u);
}

// A compiled picture keeps the row length it was made for: after a reset to
// another width it draws as on a screen of that row length, and never
// outside video memory.
TEST(CompiledPicture, KeepsItsRowLengthAfterAResetToAnotherWidth) {
  std::mt19937 random(9);
  modex::Screen wide;
  modex::Screen narrow;
  ASSERT_TRUE(wide.reset(2040));
  ASSERT_TRUE(narrow.reset(8));
  const Picture picture = shaped(Shape::noise, 255, 73, random);
  // The picture is compiled for rows of 510 bytes but drawn on a screen whose own rows are 2 bytes
  // long.
  const std::vector<char> code = compiledPicture(picture, 2040 / 4);
  const std::string unrolled = expectedUnrolled(picture);
  modex::Screen* const previous = modex::useScreen(&wide);
  // This draw crosses the end of memory several times over. Pixel -13 is plane 3, column -4, so
  // the first address is 65520 + 200 x 510 - 4 = 167516, which wraps to 36444.
  x_put_masked_pbm(-13, 200, 0xFFF0, unrolled.data());
  modex::useScreen(&narrow);
  x_put_cbitmap(-13, 200, 0xFFF0, code.data());
  modex::useScreen(previous);
  // Both screens start cleared, so two drawings that did nothing would also compare equal. This
  // rules that out.
  EXPECT_FALSE(allZero(narrow));
  EXPECT_EQ(VideoModel(wide).differenceFrom(narrow), "");
}

TEST(CompiledPicture, AnEmptyBitmapDrawsNothing) {
  modex::Screen screen;
  modex::Screen* const previous = modex::useScreen(&screen);
  // The sizes cover no pixels at all, no columns, no rows, and a full 9 by 9 picture of gaps. Each
  // still has to compile to something that can be called.
  for (const auto& size : {std::pair{0, 0}, {0, 9}, {9, 0}, {9, 9}}) {
    const Picture empty =
        pictureOf(size.first, size.second, [](int, int) { return 0; });
    // The temporary vector lives until the end of this statement, so its data stays valid for the
    // whole call.
    x_put_cbitmap(3, 3, 0, compiledPicture(empty, 80).data());
  }
  modex::useScreen(previous);
  EXPECT_TRUE(allZero(screen));
}

// --- Rectangle copies -------------------------------------------------------

struct RectCase {
  // The second corner is exclusive: columns sx1 to sx2 - 1 and rows sy1 to sy2 - 1 are copied,
  // with the first pixel landing at (dx, dy).
  int sx1, sy1, sx2, sy2, dx, dy;
  unsigned from, to;
  // Row lengths are in pixels and belong to the source and the destination separately. They need
  // not match each other or the screen's own width.
  int fromWidth, toWidth;
};

// What x_cp_vid_rect must leave: each pixel of the source rectangle, read
// before anything is written, at its place in the destination.
void copyInModel(VideoModel& model, const RectCase& c) {
  // Collecting all source pixels first makes overlapping copies well defined: the destination gets
  // the old pixels, never ones the copy has just written.
  std::vector<unsigned char> pixels;
  for (int y = c.sy1; y < c.sy2; ++y)
    for (int x = c.sx1; x < c.sx2; ++x)
      pixels.push_back(model.at(x, y, c.from, c.fromWidth));
  std::size_t next = 0;
  for (int y = c.sy1; y < c.sy2; ++y)
    for (int x = c.sx1; x < c.sx2; ++x)
      model.at(c.dx + x - c.sx1, c.dy + y - c.sy1, c.to, c.toWidth) =
          pixels[next++];
}

void copyRect(const RectCase& c) {
  x_cp_vid_rect(
      static_cast<std::int16_t>(c.sx1), static_cast<std::int16_t>(c.sy1),
      static_cast<std::int16_t>(c.sx2), static_cast<std::int16_t>(c.sy2),
      static_cast<std::int16_t>(c.dx), static_cast<std::int16_t>(c.dy),
      static_cast<std::uint16_t>(c.from), static_cast<std::uint16_t>(c.to),
      static_cast<std::int16_t>(c.fromWidth),
      static_cast<std::int16_t>(c.toWidth));
}

using RectTest = FreshScreen;

TEST_F(RectTest, CopiesThePixelsAskedForAtEveryColumnAlignment) {
  // The 16 cases pair every source alignment with every destination alignment. At 13 pixels wide,
  // one plane holds four pixels of each row and the others three, so the planes need different
  // byte counts.
  std::vector<RectCase> cases;
  for (int from = 0; from < 4; ++from)
    for (int to = 0; to < 4; ++to)
      cases.push_back(
          {8 + from, 4, 8 + from + 13, 11, 40 + to, 30, 0, 19200, 320, 320});
  // In the unequal case, pixel (2, 1) at 640 wide is plane 2, address 160. It goes to pixel (3, 4)
  // at 80 wide, which is plane 3, address 0x8000 + 4 x 20 = 32848.
  const RectCase more[] = {
      {0, 0, 320, 240, 0, 0, 19200, 0, 320, 320},       // a whole page
      {5, 3, 6, 4, 7, 9, 0, 100, 320, 320},             // one pixel
      {-7, -3, 9, 5, -2, -9, 0, 19200, 320, 320},       // negative positions
      {30, 2, 71, 19, 1, 1, 0xFFF0, 0xFFC0, 320, 320},  // wraps past 65,535
      {2, 1, 33, 12, 3, 4, 0, 0x8000, 640, 80},         // unequal row lengths
      {0, 0, 2000, 2, 5, 0, 0, 0x8000, 2040, 2040},  // wider than a plane row
      {8, 4, 60, 20, 12, 4, 0, 0, 320, 320},         // along its own rows
      {9, 3, 60, 30, 12, 10, 0, 0, 320, 320},  // down and right onto itself
      {9, 3, 60, 30, 10, 3, 0, 0, 320, 320},   // one column right, planes shift
      {9, 3, 60, 30, 9, 4, 0, 0, 320, 320},    // one row down
      {9, 10, 60, 30, 5, 3, 0, 0, 320, 320},   // up and left on its own page
  };
  cases.insert(cases.end(), std::begin(more), std::end(more));
  for (const RectCase& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.sx1 << "," << c.sy1 << " - " << c.sx2 << "," << c.sy2
                 << " to " << c.dx << "," << c.dy << " pages " << c.from << " "
                 << c.to);
    // The seed varies with the case. A negative sum simply wraps to a large unsigned number, and
    // fillWithPattern sets the lowest bit, so its generator never starts from zero.
    fillWithPattern(screen, static_cast<std::uint32_t>(c.sx1 * 31 + c.dx));
    VideoModel model(screen);
    copyInModel(model, c);
    copyRect(c);
    ASSERT_EQ(model.differenceFrom(screen), "");
  }
}

TEST_F(RectTest, EmptyRectanglesAndACopyOntoItselfChangeNothing) {
  // A rectangle that ends before it starts counts as empty. Its negative size must not be taken as
  // a huge unsigned count.
  const RectCase cases[] = {
      {10, 10, 10, 20, 0, 0, 0, 19200, 320, 320},  // no columns
      {10, 10, 20, 10, 0, 0, 0, 19200, 320, 320},  // no rows
      {20, 10, 10, 20, 0, 0, 0, 19200, 320, 320},  // ends before it starts
      {10, 20, 20, 10, 0, 0, 0, 19200, 320, 320},
      {3, 4, 90, 60, 3, 4, 0x4000, 0x4000, 320, 320},  // onto itself
  };
  // One pattern serves every case, because none of them may change a byte; the single comparison
  // at the end covers them all.
  fillWithPattern(screen, 3);
  const VideoModel before(screen);
  for (const RectCase& c : cases) copyRect(c);
  EXPECT_EQ(before.differenceFrom(screen), "");
}

// --- Colour registers ------------------------------------------------------

using RegisterTest = FreshScreen;

std::vector<unsigned char> rgbRamp(unsigned entries, unsigned char first) {
  std::vector<unsigned char> bytes(3 * entries);
  // Values count up by one per byte and wrap past 255, so a start of 0xFE gives FE FF 00 01 and so
  // on up to 09 for four entries.
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<unsigned char>(first + i);
  return bytes;
}

TEST_F(RegisterTest, KeepSixBitsAndWrapPastRegister255) {
  const std::vector<unsigned char> values = rgbRamp(4, 0xFE);
  x_put_pal_raw(values.data(), 4, 254);
  const unsigned char* const dac = screen.registers();
  // Registers 254, 255, 0, 1 hold FE FF 00 / 01 02 03 / ... in six bits.
  EXPECT_EQ(dac[3 * 254], 0xFE & 0x3F);
  EXPECT_EQ(dac[3 * 254 + 1], 0xFF & 0x3F);
  EXPECT_EQ(dac[3 * 255], 0x01);
  EXPECT_EQ(dac[0], 0x04);
  EXPECT_EQ(dac[3 * 1 + 2], 0x09);
  // Register 2 is the first one after the wrapped range, so it must still be 0 from the screen's
  // start.
  EXPECT_EQ(dac[3 * 2], 0);

  // The vector has room for one entry more than is asked for. 0xEE does not fit in six bits, so it
  // cannot be mistaken for a register's value.
  std::vector<unsigned char> read(3 * 4, 0xEE);
  x_get_pal_raw(read.data(), 3, 255);
  const std::vector<unsigned char> expected = {
      0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0xEE, 0xEE, 0xEE};
  EXPECT_EQ(read, expected);
}

TEST_F(RegisterTest, ZeroColoursMoveNothing) {
  const std::vector<unsigned char> values = rgbRamp(1, 9);
  x_put_pal_raw(values.data(), 0, 3);
  // Byte 9 is the first of register 3, the register named in the call, and the value offered for
  // it was also 9.
  EXPECT_EQ(screen.registers()[9], 0);
  std::vector<unsigned char> read = {0xEE};
  x_get_pal_raw(read.data(), 0, 3);
  EXPECT_EQ(read[0], 0xEE);
}

TEST_F(RegisterTest, SetRgbSetsOneRegisterInSixBits) {
  x_set_rgb(255, 0x41, 0x3F, 0xFF);
  const unsigned char* const dac = screen.registers();
  // Register 255 occupies bytes 765 to 767. 0x41 loses its seventh bit and becomes 0x01, while
  // 0xFF becomes 0x3F.
  EXPECT_EQ(dac[765], 0x01);
  EXPECT_EQ(dac[766], 0x3F);
  EXPECT_EQ(dac[767], 0x3F);
  // The neighbours stay clear: byte 764 is the last of register 254, and byte 0 is where a write
  // running past the end would wrap to.
  EXPECT_EQ(dac[764], 0);
  EXPECT_EQ(dac[0], 0);
}

TEST(RotatePalette, TurnsTheEntriesByOnePlace) {
  struct Case {
    // Only zero or not zero matters. Zero moves each entry up one place and brings the last to the
    // front; any other value, 1 and -5 alike, moves them down and puts the first at the end.
    std::int16_t direction;
    std::uint16_t count;
    std::string expected;
  };
  // Entries ABC DEF GHI, then a fourth that is never in the range.
  const Case cases[] = {
      {0, 3, "GHIABCDEFJKL"}, {1, 3, "DEFGHIABCJKL"}, {-5, 3, "DEFGHIABCJKL"},
      {0, 1, "ABCDEFGHIJKL"}, {1, 2, "DEFABCGHIJKL"}, {0, 0, "ABCDEFGHIJKL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.direction << " " << c.count);
    // The rotation works in place, so each case needs a new copy. Ranges of 0 or 1 entries must
    // come back unchanged.
    std::string entries = "ABCDEFGHIJKL";
    x_rot_pal_raw(reinterpret_cast<unsigned char*>(entries.data()), c.direction,
                  c.count);
    EXPECT_EQ(entries, c.expected);
  }
}

}  // namespace
