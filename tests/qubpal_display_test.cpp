// The palette and the colour registers: get, put, setColor, and the
// palette's own rotate and fade.
#include <gtest/gtest.h>
#include <tavrick/modex.h>
#include <tavrick/qubpal.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "kit_support.h"

namespace {

using tavrick_test::FreshScreen;

// Byte i holds i mod 61 + 1: neighbouring entries differ, every byte is a
// register value and none is 0.
qubPalette numbered() {
  // Entry e starts at byte 3e, so two entries are equal just when their numbers differ by a
  // multiple of 61. Ranges compared within fewer than 61 entries therefore tell every entry from
  // its neighbours.
  qubPalette palette;
  for (int i = 0; i < 768; ++i)
    palette.paletteData[i] = static_cast<unsigned char>(i % 61 + 1);
  return palette;
}

// Copies 3 x count bytes from byte 3 x first. The length is passed explicitly because a register
// value may be 0, which would end a C string early.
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
  // Both ends of the signed range are covered: 127 on 200 gives 327 and stops at 255, -128 on 100
  // gives -28 and stops at 0, while -128 on 255 fits and gives 127.
  const Case cases[] = {{10, 60, 70},    {10, 250, 255}, {10, 0, 10},
                        {-10, 5, 0},     {-10, 40, 30},  {0, 63, 63},
                        {127, 200, 255}, {-128, 100, 0}, {-128, 255, 127}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.intensity << " on " << +c.before);
    qubPalette palette = numbered();
    // Byte 22 is the middle value of entry 7, the one entry that the fade below covers.
    palette.paletteData[3 * 7 + 1] = c.before;
    palette.fade(static_cast<signed char>(c.intensity), 7, 1);
    EXPECT_EQ(palette.paletteData[3 * 7 + 1], c.after);
  }
}

TEST(Fade, ChangesOnlyTheRangeCutAtTheEndOfThePalette) {
  struct Case {
    // The first pair is passed to fade(); the second is the range of entries expected to change,
    // with a count of 0 where nothing may.
    unsigned start, count;
    int firstChanged, changed;
  };
  // A start of 250 leaves 256 - 250 = 6 entries of the 20 asked for. A start of 256 is already
  // past the last entry, and the largest unsigned count must still end at entry 255.
  const Case cases[] = {{10, 5, 10, 5},      {0, 256, 0, 256},
                        {3, 0, 0, 0},        {250, 20, 250, 6},
                        {255, 1, 255, 1},    {256, 4, 0, 0},
                        {9000, 70000, 0, 0}, {0, 0xFFFFFFFFu, 0, 256}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.start << " + " << c.count);
    const qubPalette before = numbered();
    qubPalette palette = numbered();
    // The numbered values reach 61 at most, so adding 2 gives at most 63 and no clamp hides a
    // wrong sum.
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
    // down moves each entry to the next higher number and brings the last one to the front, so ABC
    // becomes CAB. up does the reverse: ABC becomes BCA.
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
    // Names each of the first five entries by the original it now equals. An entry equal to none
    // of them adds no letter, so a damaged entry shows as a string that is too short.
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
  // The last entry of the range, 14, wraps to its start, and 10 to 13 each move one place up in
  // number.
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

  // Starting afresh undoes the swap above, so the three calls that must do nothing can be checked
  // together against the untouched copy.
  palette = numbered();
  palette.rotate(qubPalette::down, 256, 3);
  palette.rotate(qubPalette::down, 40, 0);
  palette.rotate(qubPalette::up, 70000, 70000);
  EXPECT_EQ(entries(palette, 0, 256), entries(before, 0, 256));
}

// --- get, put, setColor ------------------------------------------------------

using Registers = FreshScreen;

TEST_F(Registers, GetFillsEntriesFromZeroWithRegistersFromStartColor) {
  // Registers 16 and 17 are set directly, without a palette, so get() is tested independently of
  // put(). They must arrive in entries 0 and 1, not in 16 and 17.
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
  // The registers on both sides of the range are expected to be 0, which relies on the fixture
  // starting each test with cleared registers.
  EXPECT_EQ(entries(dac, 0, 16), std::string(48, '\0'));
  EXPECT_EQ(entries(dac, 18, 238), std::string(3 * 238, '\0'));
}

// Past 256 colours the range is cut at the palette's end; register numbers
// wrap from 255 to 0 as the DAC's do.
TEST_F(Registers, GetAndPutMoveAtMostTheWholePalette) {
  qubPalette source = numbered();
  // Of the 1000 colours asked for, 256 are moved: entries 0 to 55 go to registers 200 to 255, and
  // entries 56 to 255 go on to registers 0 to 199.
  source.put(200, 1000);
  const unsigned char* const dac = screen.registers();
  EXPECT_EQ(entries(dac, 200, 56), entries(source, 0, 56));
  EXPECT_EQ(entries(dac, 0, 200), entries(source, 56, 200));

  qubPalette copy;
  // Reading from the same start register follows the same wrap, so the entries come back in their
  // original order.
  copy.get(200, 70000);
  EXPECT_EQ(entries(copy, 0, 256), entries(source, 0, 256));
}

TEST_F(Registers, PutKeepsSixBitsOfEachValue) {
  qubPalette palette;
  // The top two bits are dropped, not clamped: 0x7F becomes 0x3F, but 0xC0 becomes 0, where a
  // clamp would give 0x3F. fadeToward() differs here, as it takes larger values as 63.
  palette.paletteData[0] = 0x7F;
  palette.paletteData[1] = 0xC0;
  palette.paletteData[2] = 0x3F;
  palette.put(3, 1);
  EXPECT_EQ(entries(screen.registers(), 3, 1), std::string("\x3F\x00\x3F", 3));
}

TEST_F(Registers, SetColorLeavesThePaletteSoPutRestoresTheRegister) {
  qubPalette palette = numbered();
  // This palette stays unmodified and serves as the reference for what register 9 held before
  // setColor().
  palette.put(0, 256);
  qubPalette changed = numbered();
  // Entry 9 holds 28, 29, 30, so the new colour 33, 34, 35 differs from it in every value and the
  // later put() has something to restore.
  changed.setColor(9, 33, 34, 35);
  EXPECT_EQ(entries(screen.registers(), 9, 1), std::string("\x21\x22\x23"));
  EXPECT_EQ(entries(changed, 0, 256), entries(palette, 0, 256));
  changed.put(0, 256);
  EXPECT_EQ(entries(screen.registers(), 9, 1), entries(palette, 9, 1));
}

// --- putEntries
// ----------------------------------------------------------------

// Each register not written keeps the marker 0x2A it was given.
TEST_F(Registers, PutEntriesPutsEachEntryAtItsOwnRegister) {
  struct Case {
    int start, count;
    int first, written;  // registers written: first to first + written - 1
  };
  // A negative start loses the entries before 0: -3 with 5 covers -3 to 1 and writes registers 0
  // and 1. Unlike put(), nothing wraps past 255. In the rows with the largest int, start + count
  // can exceed an int, as 1 + 2147483647 does.
  const Case cases[] = {
      {32, 8, 32, 8},          {0, 256, 0, 256},
      {255, 1, 255, 1},        {250, 20, 250, 6},
      {-3, 5, 0, 2},           {-10, 5, 0, 0},
      {40, 0, 0, 0},           {40, -4, 0, 0},
      {256, 3, 0, 0},          {-2147483647 - 1, 2147483647, 0, 0},
      {1, 2147483647, 1, 255}, {0, 2147483647, 0, 256},
  };
  const qubPalette palette = numbered();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.start << " + " << c.count);
    unsigned char* const dac = screen.registers();
    // Neighbouring bytes of the numbered palette differ, so no entry can look like three equal
    // markers, even though 0x2A itself occurs among its values.
    std::fill(dac, dac + modex::registerBytes, 0x2A);
    qubPalette(palette).putEntries(c.start, c.count);
    for (int r = 0; r < 256; ++r) {
      const bool written = r >= c.first && r < c.first + c.written;
      ASSERT_EQ(entries(dac, r, 1),
                written ? entries(palette, r, 1) : std::string(3, '\x2A'))
          << "register " << r;
    }
  }
}

// Colour cycling: the turned entries appear at their own registers, which
// put() with the same numbers does not do.
TEST_F(Registers, PutEntriesShowsARotatedRange) {
  qubPalette palette = numbered();
  const qubPalette before = numbered();
  palette.rotate(qubPalette::up, 32, 8);
  palette.putEntries(32, 8);
  const unsigned char* const dac = screen.registers();
  // Turning 32 to 39 up puts old entry 33 at 32, and so on to old 39 at 38, with old 32 at 39.
  EXPECT_EQ(entries(dac, 32, 7), entries(before, 33, 7));
  EXPECT_EQ(entries(dac, 39, 1), entries(before, 32, 1));
  // put() takes its entries from 0, so registers 32 to 39 now receive entries 0 to 7, which the
  // rotation did not touch.
  palette.put(32, 8);
  EXPECT_EQ(entries(dac, 32, 8), entries(before, 0, 8));
}

// --- fadeToward
// ----------------------------------------------------------------

// One value of entry 5's green faded from `from` to `to`.
unsigned char fadedValue(unsigned char from, unsigned char to, int step,
                         int steps) {
  qubPalette start = numbered();
  qubPalette target = numbered();
  // Byte 16 is 3 x 5 + 1. All other bytes are equal in both palettes.
  start.paletteData[16] = from;
  target.paletteData[16] = to;
  start.fadeToward(target, step, steps);
  // This is a free function without access to the fixture's screen, so it reads the current one.
  // It has to be called from a test whose fixture has set a screen up.
  return modex::currentScreen().registers()[16];
}

TEST_F(Registers, FadeTowardShowsTheRoundedPointOfTheWay) {
  struct Case {
    int from, to, step, steps, shown;
  };
  // Halves go towards the target, so direction matters: 0 to 63 at step 5 of 10 is 31.5 and shows
  // 32, while 63 to 0 shows 31. With the largest step counts, 63 x 1073741824 no longer fits a
  // 32-bit int.
  const Case cases[] = {
      {0, 63, 0, 10, 0},
      {0, 63, 10, 10, 63},
      {0, 63, 5, 10, 32},
      {63, 0, 5, 10, 31},
      {0, 63, 1, 10, 6},
      {0, 63, 9, 10, 57},
      {10, 20, 1, 4, 13},
      {20, 10, 1, 4, 17},
      {10, 20, 3, 4, 18},
      {0, 1, 1, 2, 1},
      {1, 0, 1, 2, 0},
      {0, 1, 1, 3, 0},
      {0, 3, 1, 2, 2},
      {3, 0, 1, 2, 1},
      {40, 40, 3, 7, 40},
      {0, 63, 1, 64, 1},
      {0, 63, 63, 64, 62},
      {0, 63, 32, 64, 32},
      // Values above the registers' range are taken as 63 first.
      {70, 0, 0, 10, 63},
      {255, 0, 5, 10, 31},
      {0, 200, 10, 10, 63},
      {0, 255, 5, 10, 32},
      {200, 255, 7, 9, 63},
      // Steps outside 0..steps, and no steps at all.
      {10, 50, -1, 4, 10},
      {10, 50, -2147483647 - 1, 4, 10},
      {10, 50, 5, 4, 50},
      {10, 50, 2147483647, 4, 50},
      {10, 50, 0, 0, 50},
      {10, 50, 3, 0, 50},
      {10, 50, 0, -5, 50},
      {10, 50, 1, 2147483647, 10},
      {10, 50, 2147483646, 2147483647, 50},
      {0, 63, 1073741824, 2147483647, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " to " << c.to << " step "
                                    << c.step << " of " << c.steps);
    EXPECT_EQ(+fadedValue(static_cast<unsigned char>(c.from),
                          static_cast<unsigned char>(c.to), c.step, c.steps),
              c.shown);
  }
}

// Every step of every pair of register values, for a few step counts: within
// the two ends, the exact ends at step 0 and at the last step, never moving
// back, and each the nearest value to the exact point, halves towards the
// target.
TEST_F(Registers, FadeTowardStaysBetweenTheEndsForEveryPairOfValues) {
  constexpr int pairs = 64 * 64;
  // Each round packs 768 pairs into one palette, so six rounds cover all 4096. The last starts at
  // 3840 and wraps to pair 0 after 256 bytes, repeating some pairs harmlessly.
  for (int firstPair = 0; firstPair < pairs; firstPair += 768) {
    qubPalette start;
    qubPalette target;
    for (int i = 0; i < 768; ++i) {
      const int pair = (firstPair + i) % pairs;
      // The pair number is split into two values from 0 to 63: pair 200 fades from 3 to 8.
      start.paletteData[i] = static_cast<unsigned char>(pair / 64);
      target.paletteData[i] = static_cast<unsigned char>(pair % 64);
    }
    for (int steps : {1, 2, 7, 64}) {
      // Before the first step the start itself counts as shown, so step 0 is also held to not
      // moving away from the target.
      std::string previous = entries(start, 0, 256);
      for (int step = 0; step <= steps; ++step) {
        SCOPED_TRACE(testing::Message()
                     << firstPair << ": " << step << " of " << steps);
        start.fadeToward(target, step, steps);
        const unsigned char* const dac = screen.registers();
        for (int i = 0; i < 768; ++i) {
          const int a = start.paletteData[i];
          const int b = target.paletteData[i];
          const int shown = dac[i];
          ASSERT_GE(shown, std::min(a, b)) << i;
          ASSERT_LE(shown, std::max(a, b)) << i;
          // shown - (a + (b - a) x step / steps), times 2 x steps.
          const int twiceError = 2 * ((shown - a) * steps - (b - a) * step);
          ASSERT_LE(std::abs(twiceError), steps) << a << " to " << b;
          // A tie must have gone towards the target, so the error has the sign of b - a. The
          // doubled error is even, so ties occur with 2 and 64 steps but not with 1 or 7.
          if (std::abs(twiceError) == steps) {
            ASSERT_EQ(twiceError > 0, b > a) << a << " to " << b;
          }
          const int before =
              static_cast<unsigned char>(previous[static_cast<std::size_t>(i)]);
          // Compares distances to the target instead of values, so one check serves both rising
          // and falling fades.
          ASSERT_LE(std::abs(shown - b), std::abs(before - b)) << i;
        }
        if (step == 0) {
          EXPECT_EQ(entries(dac, 0, 256), entries(start, 0, 256));
        }
        if (step == steps) {
          EXPECT_EQ(entries(dac, 0, 256), entries(target, 0, 256));
        }
        previous = entries(dac, 0, 256);
      }
    }
  }
}

TEST_F(Registers, FadeTowardLeavesBothPalettesUnchanged) {
  const qubPalette start = numbered();
  // A default palette is expected to be all 0, as the last check shows. Fading in both directions
  // uses each palette once as the start and once as the target.
  qubPalette black;
  start.fadeToward(black, 1, 2);
  black.fadeToward(start, 1, 2);
  EXPECT_EQ(entries(start, 0, 256), entries(numbered(), 0, 256));
  EXPECT_EQ(entries(black, 0, 256), std::string(768, '\0'));
}

// A palette faded in and out against itself: every step shows it whole.
TEST_F(Registers, FadeTowardItselfShowsItAtEveryStep) {
  const qubPalette palette = numbered();
  // Steps -1 and 5 lie outside 0 to 4 and are held to the ends. Here the palette is both start and
  // target, so every step must show the same values.
  for (int step = -1; step <= 5; ++step) {
    palette.fadeToward(palette, step, 4);
    EXPECT_EQ(entries(screen.registers(), 0, 256), entries(palette, 0, 256))
        << step;
  }
}

}  // namespace
