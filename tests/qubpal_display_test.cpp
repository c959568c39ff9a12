// The palette and the colour registers: get, put, setColor, and the
// palette's own rotate and fade.
#include <gtest/gtest.h>

#include <string>

#include "kit_support.h"
#include "modex.h"
#include "qubpal.h"

namespace {

using tavrick_test::FreshScreen;

// Byte i holds i mod 61 + 1: neighbouring entries differ, every byte is a
// register value and none is 0.
qubPalette numbered() {
  qubPalette palette;
  for (int i = 0; i < 768; ++i)
    palette.paletteData[i] = static_cast<unsigned char>(i % 61 + 1);
  return palette;
}

std::string entries(const unsigned char* bytes, int first, int count) {
  return std::string(reinterpret_cast<const char*>(bytes) + 3 * first,
                     static_cast<std::size_t>(3 * count));
}

std::string entries(const qubPalette& palette, int first, int count) {
  return entries(palette.paletteData, first, count);
}

// --- fade ------------------------------------------------------------------

TEST(Fade, AddsTheIntensityClampedToAByte) {
  struct Case {
    int intensity;
    unsigned char before, after;
  };
  const Case cases[] = {{10, 60, 70},    {10, 250, 255}, {10, 0, 10},
                        {-10, 5, 0},     {-10, 40, 30},  {0, 63, 63},
                        {127, 200, 255}, {-128, 100, 0}, {-128, 255, 127}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.intensity << " on " << +c.before);
    qubPalette palette = numbered();
    palette.paletteData[3 * 7 + 1] = c.before;
    palette.fade(static_cast<signed char>(c.intensity), 7, 1);
    EXPECT_EQ(palette.paletteData[3 * 7 + 1], c.after);
  }
}

TEST(Fade, ChangesOnlyTheRangeCutAtTheEndOfThePalette) {
  struct Case {
    unsigned start, count;
    int firstChanged, changed;
  };
  const Case cases[] = {{10, 5, 10, 5},      {0, 256, 0, 256},
                        {3, 0, 0, 0},        {250, 20, 250, 6},
                        {255, 1, 255, 1},    {256, 4, 0, 0},
                        {9000, 70000, 0, 0}, {0, 0xFFFFFFFFu, 0, 256}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.start << " + " << c.count);
    const qubPalette before = numbered();
    qubPalette palette = numbered();
    palette.fade(2, c.start, c.count);
    for (int e = 0; e < 256; ++e) {
      const bool inRange =
          e >= c.firstChanged && e < c.firstChanged + c.changed;
      for (int k = 0; k < 3; ++k)
        ASSERT_EQ(palette.paletteData[3 * e + k],
                  before.paletteData[3 * e + k] + (inRange ? 2 : 0))
            << "entry " << e;
    }
  }
}

// --- rotate ----------------------------------------------------------------

TEST(Rotate, TurnsTheRangeByOnePlace) {
  struct Case {
    qubPalette::direction direction;
    unsigned start, count;
    std::string expected;  // entries 0 to 4 (A to E) afterwards
  };
  const Case cases[] = {
      {qubPalette::down, 0, 3, "CABDE"}, {qubPalette::up, 0, 3, "BCADE"},
      {qubPalette::down, 1, 4, "AEBCD"}, {qubPalette::up, 1, 4, "ACDEB"},
      {qubPalette::down, 2, 1, "ABCDE"}, {qubPalette::down, 0, 0, "ABCDE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.direction << " " << c.start << " + " << c.count);
    qubPalette palette = numbered();
    const qubPalette before = numbered();
    palette.rotate(c.direction, c.start, c.count);
    std::string seen;
    for (int e = 0; e < 5; ++e)
      for (int f = 0; f < 5; ++f)
        if (entries(palette, e, 1) == entries(before, f, 1))
          seen += static_cast<char>('A' + f);
    EXPECT_EQ(seen, c.expected);
    EXPECT_EQ(entries(palette, 5, 251), entries(before, 5, 251));
  }
}

TEST(Rotate, TurnsOnlyEntriesTenToFourteen) {
  qubPalette palette = numbered();
  const qubPalette before = numbered();
  palette.rotate(qubPalette::down, 10, 5);
  EXPECT_EQ(entries(palette, 0, 10), entries(before, 0, 10));
  EXPECT_EQ(entries(palette, 10, 1), entries(before, 14, 1));
  EXPECT_EQ(entries(palette, 11, 4), entries(before, 10, 4));
  EXPECT_EQ(entries(palette, 15, 241), entries(before, 15, 241));
}

TEST(Rotate, ARangePastEntry255IsCutAndAnEmptyOneDoesNothing) {
  qubPalette palette = numbered();
  const qubPalette before = numbered();
  palette.rotate(qubPalette::up, 254, 5);  // entries 254 and 255 swap
  EXPECT_EQ(entries(palette, 0, 254), entries(before, 0, 254));
  EXPECT_EQ(entries(palette, 254, 1), entries(before, 255, 1));
  EXPECT_EQ(entries(palette, 255, 1), entries(before, 254, 1));

  palette = numbered();
  palette.rotate(qubPalette::down, 256, 3);
  palette.rotate(qubPalette::down, 40, 0);
  palette.rotate(qubPalette::up, 70000, 70000);
  EXPECT_EQ(entries(palette, 0, 256), entries(before, 0, 256));
}

// --- get, put, setColor ------------------------------------------------------

using Registers = FreshScreen;

TEST_F(Registers, GetFillsEntriesFromZeroWithRegistersFromStartColor) {
  x_set_rgb(16, 1, 2, 3);
  x_set_rgb(17, 4, 5, 6);
  qubPalette palette = numbered();
  const qubPalette before = numbered();
  palette.get(16, 2);
  EXPECT_EQ(entries(palette, 0, 2), std::string("\1\2\3\4\5\6"));
  EXPECT_EQ(entries(palette, 2, 254), entries(before, 2, 254));
}

TEST_F(Registers, PutWritesEntriesFromZeroToRegistersFromStartColor) {
  qubPalette palette = numbered();
  palette.put(16, 2);
  const unsigned char* const dac = screen.registers();
  EXPECT_EQ(entries(dac, 16, 2), entries(palette, 0, 2));
  EXPECT_EQ(entries(dac, 0, 16), std::string(48, '\0'));
  EXPECT_EQ(entries(dac, 18, 238), std::string(3 * 238, '\0'));
}

// Past 256 colours the range is cut at the palette's end; register numbers
// wrap from 255 to 0 as the DAC's do.
TEST_F(Registers, GetAndPutMoveAtMostTheWholePalette) {
  qubPalette source = numbered();
  source.put(200, 1000);
  const unsigned char* const dac = screen.registers();
  EXPECT_EQ(entries(dac, 200, 56), entries(source, 0, 56));
  EXPECT_EQ(entries(dac, 0, 200), entries(source, 56, 200));

  qubPalette copy;
  copy.get(200, 70000);
  EXPECT_EQ(entries(copy, 0, 256), entries(source, 0, 256));
}

TEST_F(Registers, PutKeepsSixBitsOfEachValue) {
  qubPalette palette;
  palette.paletteData[0] = 0x7F;
  palette.paletteData[1] = 0xC0;
  palette.paletteData[2] = 0x3F;
  palette.put(3, 1);
  EXPECT_EQ(entries(screen.registers(), 3, 1), std::string("\x3F\x00\x3F", 3));
}

TEST_F(Registers, SetColorLeavesThePaletteSoPutRestoresTheRegister) {
  qubPalette palette = numbered();
  palette.put(0, 256);
  qubPalette changed = numbered();
  changed.setColor(9, 33, 34, 35);
  EXPECT_EQ(entries(screen.registers(), 9, 1), std::string("\x21\x22\x23"));
  EXPECT_EQ(entries(changed, 0, 256), entries(palette, 0, 256));
  changed.put(0, 256);
  EXPECT_EQ(entries(screen.registers(), 9, 1), entries(palette, 9, 1));
}

}  // namespace
