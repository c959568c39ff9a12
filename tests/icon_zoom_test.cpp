// The zoom table and zoomed copies of sprites.
#include <gtest/gtest.h>
#include <tavrick/icon.h>
#include <tavrick/modex.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "block.h"
#include "kit_support.h"
#include "pictures.h"

namespace {

using tavrick_test::bytesOf;
using tavrick_test::expectedUnrolled;
using tavrick_test::Picture;
using tavrick_test::pictureOf;

using Rows = std::vector<std::string>;

// The current table as rows of digits.
Rows tableRows() {
  Rows rows;
  for (int k = 0; k < icon::zoomTableWidth; ++k) {
    std::string row;
    for (int w = 0; w < icon::zoomTableWidth; ++w)
      row += icon::zoomTable[k][w] != 0 ? '1' : '0';
    rows.push_back(row);
  }
  return rows;
}

std::string spewedTable() {
  testing::internal::CaptureStdout();
  icon::spewZoomTable();
  return testing::internal::GetCapturedStdout();
}

// A number m x 2^e.
struct Binary {
  std::uint64_t mantissa;
  int exponent;
};

// p / q (both above 0, p / q below 2^24) rounded to 24 significant bits, to
// nearest with ties to even, as an IEEE single-precision division rounds it,
// by integer arithmetic alone.
Binary singleQuotient(std::uint64_t p, std::uint64_t q) {
  constexpr std::uint64_t low = std::uint64_t{1} << 23;
  int scale = 0;  // the quotient is p x 2^scale / q
  while (p < q * low) {
    p <<= 1;
    ++scale;
  }
  std::uint64_t quotient = p / q;
  const std::uint64_t twiceRest = 2 * (p % q);
  if (twiceRest > q || (twiceRest == q && (quotient & 1) != 0)) ++quotient;
  if (quotient == 2 * low) {
    quotient = low;
    --scale;
  }
  return {quotient, -scale};
}

// m x 2^e >= n, exactly.
bool atLeast(const Binary& value, std::uint64_t n) {
  if (value.exponent >= 0) return (value.mantissa << value.exponent) >= n;
  if (-value.exponent > 40) return false;  // below 2^-16, n is at least 1
  return value.mantissa >= (n << -value.exponent);
}

// Row k of the table for n: interval = n / (k + 1) and each position
// (w + 1) / interval rounded to single precision; an entry is 1 when the
// position is at least one more than the ones before it.
std::string ruleRow(int n, int k) {
  const Binary interval = singleQuotient(static_cast<std::uint64_t>(n),
                                         static_cast<std::uint64_t>(k) + 1);
  std::string row;
  std::uint64_t ones = 0;
  for (int w = 0; w < n; ++w) {
    // (w + 1) / (m x 2^e) = ((w + 1) / m) x 2^-e.
    Binary position =
        singleQuotient(static_cast<std::uint64_t>(w) + 1, interval.mantissa);
    position.exponent -= interval.exponent;
    const bool keep = atLeast(position, ones + 1);
    row += keep ? '1' : '0';
    ones += keep ? 1 : 0;
  }
  return row;
}

Rows ruleTable(int n) {
  Rows rows;
  for (int k = 0; k < n; ++k) rows.push_back(ruleRow(n, k));
  return rows;
}

int onesIn(const std::string& row) {
  return static_cast<int>(std::count(row.begin(), row.end(), '1'));
}

std::unique_ptr<icon> spriteOf(const Picture& picture) {
  auto sprite = std::make_unique<icon>();
  const std::string rolled = tavrick_test::expectedRolled(picture);
  sprite->unrolledPic = unRollBlt(rolled.data(), sprite->width, sprite->height);
  EXPECT_NE(sprite->unrolledPic, nullptr);
  return sprite;
}

// A source whose every pixel has its own colour (within 8 bits).
Picture numberedPicture(int width, int height) {
  return pictureOf(width, height,
                   [](int x, int y) { return 1 + (x + 17 * y) % 255; });
}

// The newWidth x newWidth picture whose pixel (x, y) is the source's pixel
// (kept[x], kept[y]), and colour 0 where the list has run out.
Picture keptPixels(const Picture& source, int newWidth,
                   const std::vector<int>& kept) {
  const int count = static_cast<int>(kept.size());
  return pictureOf(newWidth, newWidth, [&](int x, int y) {
    return x < count && y < count ? source.at(kept[x], kept[y]) : 0;
  });
}

// The source positions an n-position table row gives a copy of newWidth:
// position i repeated newWidth div n times, one time more where the row of
// the ones needed has a 1, one time less all round when n divides newWidth.
// A row one 1 short gives the last position the repeat it lacks.
std::vector<int> keptPositions(const std::string& row, int newWidth) {
  const int n = static_cast<int>(row.size());
  const int base = newWidth % n == 0 ? newWidth / n - 1 : newWidth / n;
  std::vector<int> kept;
  for (int i = 0; i < n; ++i)
    for (int c = 0; c < base + (row[i] == '1' ? 1 : 0); ++c) kept.push_back(i);
  if (static_cast<int>(kept.size()) == newWidth - 1) kept.push_back(n - 1);
  return kept;
}

// The table row a copy of newWidth from n positions uses.
int rowFor(int n, int newWidth) {
  return newWidth % n == 0 ? n - 1 : newWidth % n - 1;
}

std::vector<int> keptPositions(int n, int newWidth) {
  return keptPositions(ruleRow(n, rowFor(n, newWidth)), newWidth);
}

void expectCopy(icon* copy, int newWidth, const Picture& expected) {
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->width, newWidth);
  EXPECT_EQ(copy->height, newWidth);
  EXPECT_EQ(copy->flags, icon::normal);
  EXPECT_EQ(copy->collisionMap, nullptr);
  EXPECT_EQ(copy->byteWidth, 0);
  EXPECT_EQ(bytesOf(copy->unrolledPic, qub::unrolledSize(newWidth, newWidth)),
            expectedUnrolled(expected));
}

// Runs first in this program: nothing has built a table yet.
TEST(ZoomTable, NoneBeforeTheFirstBuild) {
  EXPECT_EQ(icon::zoomTable, nullptr);
  EXPECT_EQ(icon::zoomTableWidth, 0);
  EXPECT_EQ(spewedTable(), "");
  const auto sprite = spriteOf(numberedPicture(8, 8));
  EXPECT_EQ(sprite->zoomedIcon(8), nullptr);
}

TEST(ZoomTable, SmallTablesAsGiven) {
  struct Case {
    int n;
    Rows rows;
  };
  const Case cases[] = {
      {1, {"1"}},
      {2, {"01", "11"}},
      {3, {"001", "011", "111"}},
      {4, {"0001", "0101", "0111", "1111"}},
      {5, {"00001", "00101", "01011", "01111", "11111"}},
      {6, {"000001", "001001", "010101", "011011", "011111", "111111"}},
      {8,
       {"00000001", "00010001", "00100101", "01010101", "01011011", "01110111",
        "01111110", "11111111"}},
  };
  for (const Case& c : cases) {
    ASSERT_NE(icon::setZoomTable(c.n), nullptr) << c.n;
    EXPECT_EQ(icon::zoomTableWidth, c.n);
    EXPECT_EQ(tableRows(), c.rows) << c.n;
    EXPECT_EQ(ruleTable(c.n), c.rows) << c.n;
  }
}

TEST(ZoomTable, SixteenHasFourShortRows) {
  ASSERT_NE(icon::setZoomTable(16), nullptr);
  const Rows rows = tableRows();
  ASSERT_EQ(rows.size(), 16u);
  EXPECT_EQ(rows[6], "0010101001010100");
  for (int k = 0; k < 16; ++k) {
    const bool shortRow = k == 6 || k == 12 || k == 13 || k == 14;
    EXPECT_EQ(onesIn(rows[k]), shortRow ? k : k + 1) << k;
  }
}

TEST(ZoomTable, EveryWidthFollowsTheRuleExactly) {
  for (int n = 1; n <= 255; ++n) {
    SCOPED_TRACE(n);
    ASSERT_NE(icon::setZoomTable(n), nullptr);
    const Rows rows = tableRows();
    ASSERT_EQ(rows, ruleTable(n));
    EXPECT_EQ(rows[0], std::string(n - 1, '0') + "1");
    EXPECT_EQ(rows[n - 1], std::string(n, '1'));
    for (int k = 0; k < n; ++k) {
      const int ones = onesIn(rows[k]);
      EXPECT_TRUE(ones == k + 1 || ones == k) << k;
    }
  }
}

TEST(ZoomTable, SpewAfterSetZoomTableFour) {
  ASSERT_NE(icon::setZoomTable(4), nullptr);
  EXPECT_EQ(spewedTable(), "0001\n0101\n0111\n1111\n");
}

TEST(ZoomTable, WidthOutsideOneTo255LeavesNoTable) {
  for (int n : {0, -1, 256, 1000, -32768}) {
    ASSERT_NE(icon::setZoomTable(5), nullptr);
    EXPECT_EQ(icon::setZoomTable(n), nullptr) << n;
    EXPECT_EQ(icon::zoomTable, nullptr);
    EXPECT_EQ(icon::zoomTableWidth, 0);
    EXPECT_EQ(spewedTable(), "");
  }
}

// Every allocation of a build in turn fails: the row array, then each row.
// A failure leaves no table, neither the new nor the previous one, and leaks
// nothing (the sanitizer build checks).
TEST(ZoomTable, EachFailedAllocationLeavesNoTable) {
  const auto sprite = spriteOf(numberedPicture(8, 8));
  for (unsigned long k = 1;; ++k) {
    SCOPED_TRACE(k);
    ASSERT_NE(icon::setZoomTable(3), nullptr);
    qub::failAllocation(k);
    unsigned char** const table = icon::setZoomTable(5);
    const bool failureReached = qub::allocationCount() >= k;
    qub::failAllocation(0);
    if (!failureReached) {
      ASSERT_NE(table, nullptr);
      EXPECT_EQ(table, icon::zoomTable);
      EXPECT_EQ(tableRows(), ruleTable(5));
      EXPECT_EQ(k, 7u);
      break;
    }
    EXPECT_EQ(table, nullptr);
    EXPECT_EQ(icon::zoomTable, nullptr);
    EXPECT_EQ(icon::zoomTableWidth, 0);
    EXPECT_EQ(spewedTable(), "");
    EXPECT_EQ(sprite->zoomedIcon(5), nullptr);
  }
}

TEST(ZoomedIcon, WorkedExamples) {
  struct Case {
    int n, newWidth;
    std::vector<int> kept;  // source columns, and rows, in order
  };
  const Case cases[] = {
      {8, 8, {0, 1, 2, 3, 4, 5, 6, 7}},
      {8, 16, {0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7}},
      {8, 4, {1, 3, 5, 7}},
      // Row 6 keeps one too few: the last column and row take the repeat.
      {8, 7, {1, 2, 3, 4, 5, 6, 7}},
      {4, 6, {0, 1, 1, 2, 3, 3}},
      {1, 1, {0}},
      {1, 5, {0, 0, 0, 0, 0}},
      {1, 13, std::vector<int>(13, 0)},
      {8, 0, {}},
      {4, 0, {}},
  };
  const Picture source = numberedPicture(11, 10);
  const auto sprite = spriteOf(source);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.n << " to " << c.newWidth);
    ASSERT_NE(icon::setZoomTable(c.n), nullptr);
    const std::unique_ptr<icon> copy(sprite->zoomedIcon(c.newWidth));
    expectCopy(copy.get(), c.newWidth, keptPixels(source, c.newWidth, c.kept));
  }
}

TEST(ZoomedIcon, ZeroWidthCopyIsItsHeaderAlone) {
  ASSERT_NE(icon::setZoomTable(8), nullptr);
  const auto sprite = spriteOf(numberedPicture(8, 8));
  const std::unique_ptr<icon> copy(sprite->zoomedIcon(0));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(bytesOf(copy->unrolledPic, 2), std::string(2, '\0'));
  EXPECT_EQ(qub::unrolledSize(copy->width, copy->height), 2u);
}

TEST(ZoomedIcon, EverySizeRepeatsEachSourcePixelEvenly) {
  const Picture source = numberedPicture(66, 70);
  const auto sprite = spriteOf(source);
  for (int n : {1, 3, 8, 16, 64}) {
    ASSERT_NE(icon::setZoomTable(n), nullptr);
    const int step = n < 16 ? 1 : 5;
    for (int newWidth = 0; newWidth <= 255; newWidth += step) {
      SCOPED_TRACE(testing::Message() << n << " to " << newWidth);
      const std::vector<int> kept = keptPositions(n, newWidth);
      // Counts within one of each other, adding up to newWidth.
      std::vector<int> repeats(static_cast<std::size_t>(n), 0);
      for (int i : kept) ++repeats[static_cast<std::size_t>(i)];
      const auto [fewest, most] =
          std::minmax_element(repeats.begin(), repeats.end());
      EXPECT_LE(*most - *fewest, 1);
      EXPECT_EQ(static_cast<int>(kept.size()), newWidth);
      const std::unique_ptr<icon> copy(sprite->zoomedIcon(newWidth));
      expectCopy(copy.get(), newWidth, keptPixels(source, newWidth, kept));
    }
  }
}

// Pixel (x, y) of an unrolled picture, read straight from its planes.
unsigned char planarPixel(const char* picture, int x, int y) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(picture);
  const std::size_t quads = bytes[0];
  const std::size_t height = bytes[1];
  return bytes[2 + static_cast<std::size_t>(x % 4) * quads * height +
               static_cast<std::size_t>(y) * quads +
               static_cast<std::size_t>(x / 4)];
}

// The pairs of a table size N and a copy size w whose table row holds one 1
// fewer than it should: the copies the last source column and row make full.
TEST(ZoomTable, ShortRowsForEveryTableAndCopySize) {
  int shortPairs = 0;
  int shortPairsToSixtyFour = 0;
  for (int n = 1; n <= 255; ++n) {
    ASSERT_NE(icon::setZoomTable(n), nullptr);
    const Rows rows = tableRows();
    for (int newWidth = 1; newWidth <= 255; ++newWidth) {
      const int k = rowFor(n, newWidth);
      if (onesIn(rows[static_cast<std::size_t>(k)]) == k + 1) continue;
      ++shortPairs;
      shortPairsToSixtyFour += n <= 64 ? 1 : 0;
      // Its last entry is 0, so the extra repeat keeps the counts within one.
      EXPECT_EQ(rows[static_cast<std::size_t>(k)].back(), '0')
          << n << ", " << k;
    }
  }
  EXPECT_EQ(shortPairs, 3036);
  EXPECT_EQ(shortPairsToSixtyFour, 615);
}

// Table sizes first to last, so that the sizes are shared among test
// processes.
struct TableSizes {
  int first, last;
};

void PrintTo(const TableSizes& sizes, std::ostream* out) {
  *out << sizes.first << " to " << sizes.last;
}

class EveryCopySize : public testing::TestWithParam<TableSizes> {};

// Every copy size for every table size: the copy is full (no empty last
// column or row, however the table row rounds), the repeat counts stay
// within one of each other and follow the table, and the fill columns past
// newWidth are colour 0. The first and last rows and columns are compared
// pixel by pixel; the tests above compare whole copies.
TEST_P(EveryCopySize, GivesAFullCopy) {
  // No colour 0 in the source, and neighbouring positions differ.
  const Picture source =
      pictureOf(255, 255, [](int x, int y) { return 1 + (x + y) % 255; });
  const auto sprite = spriteOf(source);
  for (int n = GetParam().first; n <= GetParam().last; ++n) {
    ASSERT_NE(icon::setZoomTable(n), nullptr);
    const Rows rows = tableRows();
    for (int newWidth = 0; newWidth <= 255; ++newWidth) {
      SCOPED_TRACE(testing::Message() << n << " to " << newWidth);
      const std::vector<int> kept = keptPositions(
          rows[static_cast<std::size_t>(rowFor(n, newWidth))], newWidth);
      ASSERT_EQ(static_cast<int>(kept.size()), newWidth);
      std::vector<int> repeats(static_cast<std::size_t>(n), 0);
      for (int i : kept) ++repeats[static_cast<std::size_t>(i)];
      const auto [fewest, most] =
          std::minmax_element(repeats.begin(), repeats.end());
      ASSERT_LE(*most - *fewest, 1);

      const std::unique_ptr<icon> copy(sprite->zoomedIcon(newWidth));
      ASSERT_NE(copy, nullptr);
      ASSERT_EQ(copy->width, newWidth);
      const auto* header =
          reinterpret_cast<const unsigned char*>(copy->unrolledPic);
      const int width4 = widthFour(newWidth);
      ASSERT_EQ(header[0], width4 / 4);
      ASSERT_EQ(header[1], newWidth);
      if (newWidth == 0) continue;
      const auto expected = [&](int x, int y) {
        return x < newWidth ? source.at(kept[x], kept[y]) : 0;
      };
      for (const int y : {0, newWidth - 1})
        for (int x = 0; x < width4; ++x)
          ASSERT_EQ(planarPixel(copy->unrolledPic, x, y), expected(x, y))
              << x << ", " << y;
      for (const int x : {0, newWidth - 1})
        for (int y = 0; y < newWidth; ++y)
          ASSERT_EQ(planarPixel(copy->unrolledPic, x, y), expected(x, y))
              << x << ", " << y;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    ZoomedIcon, EveryCopySize,
    testing::Values(TableSizes{1, 32}, TableSizes{33, 64}, TableSizes{65, 96},
                    TableSizes{97, 128}, TableSizes{129, 160},
                    TableSizes{161, 192}, TableSizes{193, 224},
                    TableSizes{225, 255}),
    [](const testing::TestParamInfo<TableSizes>& info) {
      return "Tables" + std::to_string(info.param.first) + "To" +
             std::to_string(info.param.last);
    });

// The table may use every column up to width4: the fill columns are colour 0.
TEST(ZoomedIcon, TableAsWideAsWidthFourReadsTheFillColumns) {
  const Picture source = numberedPicture(5, 8);
  const auto sprite = spriteOf(source);
  ASSERT_NE(icon::setZoomTable(8), nullptr);
  const std::unique_ptr<icon> copy(sprite->zoomedIcon(8));
  expectCopy(copy.get(), 8, pictureOf(8, 8, [&](int x, int y) {
               return x < 5 ? source.at(x, y) : 0;
             }));
}

TEST(ZoomedIcon, UnusableSourceTableOrSizeGivesNull) {
  ASSERT_NE(icon::setZoomTable(8), nullptr);
  const auto fits = spriteOf(numberedPicture(8, 8));
  EXPECT_NE(std::unique_ptr<icon>(fits->zoomedIcon(8)), nullptr);
  for (int newWidth : {-1, 256, 1000, -32768})
    EXPECT_EQ(fits->zoomedIcon(newWidth), nullptr) << newWidth;

  const auto narrow = spriteOf(numberedPicture(4, 8));  // width4 4 < 8
  EXPECT_EQ(narrow->zoomedIcon(8), nullptr);
  const auto low = spriteOf(numberedPicture(8, 7));  // height 7 < 8
  EXPECT_EQ(low->zoomedIcon(8), nullptr);

  icon noPicture;
  noPicture.width = 8;
  noPicture.height = 8;
  EXPECT_EQ(noPicture.zoomedIcon(8), nullptr);

  // A compiled picture has no pixels to read.
  const auto compiled = spriteOf(numberedPicture(8, 8));
  compiled->flags = icon::fast;
  EXPECT_EQ(compiled->zoomedIcon(8), nullptr);

  // Header bytes that disagree with the record would lead outside the block.
  const auto badQuads = spriteOf(numberedPicture(8, 8));
  badQuads->unrolledPic[0] = 3;
  EXPECT_EQ(badQuads->zoomedIcon(8), nullptr);
  const auto badHeight = spriteOf(numberedPicture(8, 8));
  badHeight->unrolledPic[1] = 9;
  EXPECT_EQ(badHeight->zoomedIcon(8), nullptr);

  // No table at all.
  EXPECT_EQ(icon::setZoomTable(0), nullptr);
  EXPECT_EQ(fits->zoomedIcon(8), nullptr);
}

// The table is a public member: a row altered to keep more than its share
// must not make the copy overrun its rows.
TEST(ZoomedIcon, AlteredTableRowIsRefused) {
  ASSERT_NE(icon::setZoomTable(8), nullptr);
  const auto sprite = spriteOf(numberedPicture(8, 8));
  icon::zoomTable[3][0] = 1;  // row 3 now keeps 5 of 8
  EXPECT_EQ(sprite->zoomedIcon(4), nullptr);
  icon::zoomTable[3][0] = 0;
  EXPECT_NE(std::unique_ptr<icon>(sprite->zoomedIcon(4)), nullptr);
}

// The copy's picture, then its record: a failed record releases the picture
// (the sanitizer build reports a leak otherwise).
TEST(ZoomedIcon, EachFailedAllocation) {
  const Picture source = numberedPicture(4, 4);
  const auto sprite = spriteOf(source);
  ASSERT_NE(icon::setZoomTable(4), nullptr);
  for (unsigned long k = 1;; ++k) {
    SCOPED_TRACE(k);
    qub::failAllocation(k);
    const std::unique_ptr<icon> copy(sprite->zoomedIcon(6));
    const bool failureReached = qub::allocationCount() >= k;
    qub::failAllocation(0);
    if (!failureReached) {
      expectCopy(copy.get(), 6, keptPixels(source, 6, {0, 1, 1, 2, 3, 3}));
      EXPECT_EQ(k, 3u);
      break;
    }
    EXPECT_EQ(copy, nullptr);
    EXPECT_NE(icon::zoomTable, nullptr);  // the table is not touched
  }
}

class ShowZoomed : public tavrick_test::FreshScreen {
 protected:
  ShowZoomed() { tavrick_test::fillWithPattern(screen, 7); }

  static constexpr unsigned page = 320 * 240 / 4;
  // A source with colour 0 among its pixels.
  const Picture source = pictureOf(
      11, 10, [](int x, int y) { return (x + 2 * y) % 5 == 0 ? 0 : x + y; });
};

// The copy drawn masked: its colour 0 pixels, fill columns and rows among
// them, leave the page as it was.
TEST_F(ShowZoomed, DrawsTheCopyMaskedAndDiscardsIt) {
  struct Case {
    int n, newWidth;
    std::vector<int> kept;
    int x, y;
  };
  const Case cases[] = {
      {4, 6, {0, 1, 1, 2, 3, 3}, 13, 7},
      {8, 7, {1, 2, 3, 4, 5, 6, 7}, 2, 30},
      {8, 16, {0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7}, 301, 0},
      {1, 3, {0, 0, 0}, -1, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.n << " to " << c.newWidth);
    const auto sprite = spriteOf(source);
    ASSERT_NE(icon::setZoomTable(c.n), nullptr);
    tavrick_test::VideoModel model(screen);
    const Picture copy = keptPixels(source, c.newWidth, c.kept);
    for (int y = 0; y < c.newWidth; ++y)
      for (int x = 0; x < c.newWidth; ++x)
        if (copy.at(x, y) != 0)
          model.at(c.x + x, c.y + y, page, 320) = copy.at(x, y);
    sprite->showZoomed(c.x, c.y, page, c.newWidth);
    EXPECT_EQ(model.differenceFrom(screen), "");
  }
}

TEST_F(ShowZoomed, NoCopyDrawsNothing) {
  const tavrick_test::VideoModel untouched(screen);
  const auto sprite = spriteOf(source);
  ASSERT_NE(icon::setZoomTable(8), nullptr);
  sprite->showZoomed(0, 0, page, 256);
  sprite->showZoomed(0, 0, page, -1);
  const auto low = spriteOf(numberedPicture(8, 7));
  low->showZoomed(0, 0, page, 8);
  sprite->flags = icon::fast;
  sprite->showZoomed(0, 0, page, 8);
  sprite->flags = icon::normal;
  EXPECT_EQ(icon::setZoomTable(0), nullptr);
  sprite->showZoomed(0, 0, page, 8);
  EXPECT_EQ(untouched.differenceFrom(screen), "");
}

}  // namespace
