// The sprite core: width rounding, the unrolled layout, pixels, the collision
// map, PCX import and the sprite file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <tavrick/icon.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "block.h"
#include "pictures.h"
#include "test_support.h"

namespace {

using tavrick_test::bytesOf;
using tavrick_test::encodePcx;
using tavrick_test::expectedCollisionMap;
using tavrick_test::expectedRolled;
using tavrick_test::expectedSpriteFile;
using tavrick_test::expectedUnrolled;
using tavrick_test::Picture;
using tavrick_test::pictureOf;

// The sprite example used throughout: 5 x 2, colours 1 to 10.
const Picture fiveByTwo = pictureOf({{1, 2, 3, 4, 5}, {6, 7, 8, 9, 10}});

// The length comes from the sprite's own width and height, so both must already describe the
// block. For 5 x 2 it is 2 header bytes and 4 planes of 2 x 2 bytes, 18 in all.
std::string unrolledOf(const icon& sprite) {
  return bytesOf(sprite.unrolledPic,
                 qub::unrolledSize(sprite.width, sprite.height));
}

// The map has no length of its own: it is byteWidth bytes for each of height rows, so a test that
// sets up a map by hand must also set height before calling this.
std::string mapOf(const icon& sprite) {
  return bytesOf(sprite.collisionMap,
                 static_cast<std::size_t>(sprite.byteWidth) * sprite.height);
}

// Fills a new sprite with `picture` the way loadPCX does after decoding.
void fill(icon& sprite, const Picture& picture) {
  const std::string rolled = expectedRolled(picture);
  // unRollBlt stores width and height through its reference parameters, and makeCollisionMap then
  // works from them and the new picture, so the two calls cannot change places.
  sprite.unrolledPic = unRollBlt(rolled.data(), sprite.width, sprite.height);
  // A failed ASSERT here returns from fill only. The calling test goes on, with the failure
  // recorded.
  ASSERT_NE(sprite.unrolledPic, nullptr);
  ASSERT_EQ(sprite.makeCollisionMap(), 1);
}

// Gives a sprite a block standing for a compiled picture.
void makeFast(icon& sprite) {
  // The old picture pointer is overwritten without a release, so the sprite must hold no picture
  // when this is called. Width, height and the collision map stay as they are.
  sprite.flags = icon::fast;
  sprite.unrolledPic = reinterpret_cast<char*>(qub::allocateBlock(40));
  std::memset(sprite.unrolledPic, 0xC3, 40);
}

// Built on the first call and shared by the tests that loop over it. With the 5 and 320 wide
// pictures the widths cover every remainder of 4 and of 8, so each count of fill columns and of
// unused map bits occurs.
const std::vector<Picture>& variedPictures() {
  static const std::vector<Picture> pictures = [] {
    std::vector<Picture> list = {fiveByTwo};
    for (int width : {1, 2, 3, 4, 6, 7, 8, 9, 13, 17, 33, 37, 64, 71})
      for (int height : {1, 3})
        list.push_back(pictureOf(width, height, [](int x, int y) {
          // Colour 0 falls where x and y leave the same remainder by 4, which puts the holes of
          // successive rows in different planes. The other colours reach at most 1 + 70 + 32 =
          // 103, so none wraps round to 0.
          return (x * 5 + y * 3) % 4 == 0 ? 0 : 1 + x + 16 * y;
        }));
    // A large picture close to the one-block limit: 64,000 pixels and 2 header bytes.
    list.push_back(
        pictureOf(320, 200, [](int x, int y) { return (x ^ y) & 0xFF; }));
    return list;
  }();
  return pictures;
}

TEST(Widths, RoundUpToFourAndEight) {
  struct Case {
    int width, four, eight;
  };
  // Exact multiples stay as they are and 0 stays 0. The last case rounds 32767 up to 32768, which
  // a signed 16-bit result could not hold.
  const Case cases[] = {{0, 0, 0},   {1, 4, 8},       {3, 4, 8},
                        {4, 4, 8},   {5, 8, 8},       {8, 8, 8},
                        {9, 12, 16}, {319, 320, 320}, {32767, 32768, 32768}};
  for (const Case& c : cases) {
    EXPECT_EQ(widthFour(c.width), c.four) << c.width;
    EXPECT_EQ(widthEight(c.width), c.eight) << c.width;
  }
}

TEST(UnRollBlt, FiveByTwoExample) {
  const std::string rolled = expectedRolled(fiveByTwo);
  std::int16_t width = 0, height = 0;
  // The caller owns the block that unRollBlt returns, and the smart pointer releases it even when
  // an ASSERT leaves the test early.
  const std::unique_ptr<char[]> unrolled(
      unRollBlt(rolled.data(), width, height));
  ASSERT_NE(unrolled, nullptr);
  EXPECT_EQ(width, 5);
  EXPECT_EQ(height, 2);
  // Header first: 2 quads, height 2. Plane 0 holds columns 0 and 4 of both rows (1, 5, 6, 10).
  // Planes 1 to 3 hold columns 1 to 3, each followed by a 0 for fill columns 5 to 7.
  const unsigned char expected[18] = {0x02, 0x02, 0x01, 0x05, 0x06, 0x0A,
                                      0x02, 0x00, 0x07, 0x00, 0x03, 0x00,
                                      0x08, 0x00, 0x04, 0x00, 0x09, 0x00};
  EXPECT_EQ(bytesOf(unrolled.get(), 18), bytesOf(expected, 18));
}

TEST(UnRollBlt, PlanesMatchPixelPositions) {
  for (const Picture& picture : variedPictures()) {
    SCOPED_TRACE(testing::Message() << picture.width << "x" << picture.height);
    const std::string rolled = expectedRolled(picture);
    std::int16_t width = 0, height = 0;
    const std::unique_ptr<char[]> unrolled(
        unRollBlt(rolled.data(), width, height));
    ASSERT_NE(unrolled, nullptr);
    const std::string expected = expectedUnrolled(picture);
    EXPECT_EQ(bytesOf(unrolled.get(), expected.size()), expected);
  }
}

TEST(UnRollBlt, SizeLimits) {
  struct Case {
    int width, height;
    bool accepted;
  };
  // Three limits apply together: width4 / 4 and the height must each fit a byte, and 2 + width4 x
  // height must fit one block. 1020 x 65 passes the first two and fails the third.
  const Case cases[] = {
      {320, 200, true},   // 64,002 bytes
      {1020, 64, true},   // the widest header byte, 65,282 bytes
      {1020, 65, false},  // 66,302 bytes: over one block
      {1017, 1, true},    // width4 1020
      {1021, 1, false},   // width4 1024: quads would not fit its byte
      {1024, 1, false},   // the same
      {4, 255, true},     // the highest header byte
      {4, 256, false},    // height over its byte
      {257, 252, true},   // width4 260: 65,522 bytes
      {257, 253, false},  // 65,782 bytes although 257 x 253 fits
      {0, 0, true},       // empty
      {0, 255, true},     // no columns
      {-1, 1, false},     // width word 0xFFFF
      {1, -1, false},     // height word 0xFFFF
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    // A refused picture is given only its words, so reading a pixel of it
    // would be caught.
    const std::size_t pixels =
        c.accepted ? static_cast<std::size_t>(c.width) * c.height : 0;
    std::vector<char> rolled(4 + pixels, 7);
    // The cast turns -1 into 0xFFFF in the picture's size word, and the checks below expect it
    // back as -1 in the signed outputs.
    qub::writeWord(reinterpret_cast<unsigned char*>(rolled.data()),
                   static_cast<std::uint16_t>(c.width));
    qub::writeWord(reinterpret_cast<unsigned char*>(rolled.data()) + 2,
                   static_cast<std::uint16_t>(c.height));
    // No case uses 99, so an output that unRollBlt left unwritten would show. The size is expected
    // even when the picture is refused.
    std::int16_t width = 99, height = 99;
    const std::unique_ptr<char[]> unrolled(
        unRollBlt(rolled.data(), width, height));
    EXPECT_EQ(unrolled != nullptr, c.accepted);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
  }
}

TEST(UnRollBlt, NoBlockStillStoresTheSize) {
  const std::string rolled = expectedRolled(fiveByTwo);
  std::int16_t width = 0, height = 0;
  // Makes the first allocation from here on fail. The call with 0 ends this, and it comes before
  // the remaining checks so that they run with normal allocation.
  qub::failAllocation(1);
  EXPECT_EQ(unRollBlt(rolled.data(), width, height), nullptr);
  qub::failAllocation(0);
  EXPECT_EQ(width, 5);
  EXPECT_EQ(height, 2);
}

TEST(UnRollBlt, ThreeTwentyByTwoHundred) {
  Picture picture =
      pictureOf(320, 200, [](int x, int y) { return (x + y) % 7; });
  // The pattern gives (319 + 199) % 7 = 0 here, which getPixel also returns for a position outside
  // the picture. A distinct colour proves that the last pixel is really reached.
  picture.pixels.back() = 0xEE;  // (319, 199)
  icon sprite;
  fill(sprite, picture);
  // Plain char may be signed, and the height byte 0xC8 would then compare as -56 instead of 200.
  const auto* bytes =
      reinterpret_cast<const unsigned char*>(sprite.unrolledPic);
  EXPECT_EQ(bytes[0], 0x50);  // quads 80
  EXPECT_EQ(bytes[1], 0xC8);  // height 200
  EXPECT_EQ(qub::unrolledSize(sprite.width, sprite.height), 64002u);
  EXPECT_EQ(unrolledOf(sprite), expectedUnrolled(picture));
  // The last pixel is the last byte: 319 % 4 picks plane 3, so the offset is 2 + 3 x 80 x 200 +
  // 199 x 80 + 79 = 64001.
  EXPECT_EQ(bytes[64001], 0xEE);
  EXPECT_EQ(sprite.getPixel(319, 199), 0xEE);
}

TEST(GetPixel, ReadsEveryPixelAndZeroInFillColumns) {
  for (const Picture& picture : variedPictures()) {
    SCOPED_TRACE(testing::Message() << picture.width << "x" << picture.height);
    icon sprite;
    fill(sprite, picture);
    for (int y = 0; y < picture.height; ++y) {
      // The loop runs on to width4 because the fill columns are stored in the planes too. For
      // width 5, columns 5 to 7 must read as 0.
      for (int x = 0; x < widthFour(picture.width); ++x) {
        const int expected = x < picture.width ? picture.at(x, y) : 0;
        ASSERT_EQ(sprite.getPixel(x, y), expected) << x << "," << y;
      }
    }
  }
}

TEST(GetPixel, ZeroOutsideThePicture) {
  // With no colour 0 in the picture itself, a 0 can only mean that the position was turned down or
  // lies in a fill column.
  const Picture solid = pictureOf(5, 2, [](int, int) { return 9; });
  icon sprite;
  fill(sprite, solid);
  // Without a bound, (8, 0) would land on the byte of pixel (0, 1) and give 9. The row 1 << 30
  // times 2 quads would overflow a 32-bit int, so the range has to be checked before an offset is
  // computed.
  const int outside[][2] = {{-1, 0},
                            {0, -1},
                            {8, 0},
                            {0, 2},
                            {5, 2},
                            {8, 1},
                            {-2147483647 - 1, 0},
                            {1, 1 << 30}};
  for (const auto& at : outside)
    EXPECT_EQ(sprite.getPixel(at[0], at[1]), 0) << at[0] << "," << at[1];
  // The last pixel reads 9 while the header is intact, so the 0 expected after the header byte is
  // changed comes from that change.
  EXPECT_EQ(sprite.getPixel(4, 1), 9);

  // A quads byte that disagrees with the width is not trusted.
  sprite.unrolledPic[0] = 3;
  EXPECT_EQ(sprite.getPixel(4, 1), 0);
}

TEST(GetPixel, ZeroWithoutAPictureOrInTheFastForm) {
  icon empty;
  // The size is set by hand so that (0, 0) looks valid and only the absent picture can make the
  // result 0.
  empty.width = 5;
  empty.height = 2;
  EXPECT_EQ(empty.getPixel(0, 0), 0);
  icon compiled;
  makeFast(compiled);
  // The coordinates are within this size, so they give no reason for a 0. A byte read from the
  // block as a pixel would be 0xC3.
  compiled.width = 5;
  compiled.height = 2;
  EXPECT_EQ(compiled.getPixel(0, 0), 0);
  EXPECT_EQ(compiled.getPixel(1, 1), 0);
}

TEST(CollisionMap, FiveByTwoAndFourWide) {
  icon sprite;
  fill(sprite, fiveByTwo);
  EXPECT_EQ(sprite.byteWidth, 1);
  // The leftmost pixel is the highest bit. Five solid pixels give 11111000, which is 0xF8, and the
  // three unused low bits stay clear.
  EXPECT_EQ(mapOf(sprite), "\xF8\xF8");

  icon narrow;
  fill(narrow, pictureOf(4, 3, [](int, int) { return 200; }));
  EXPECT_EQ(narrow.byteWidth, 1);
  EXPECT_EQ(mapOf(narrow), "\xF0\xF0\xF0");
}

TEST(CollisionMap, FillColumnsStayClearWhateverTheyHold) {
  // A picture read from a file may carry colours in its fill columns; they
  // are not part of the sprite.
  for (int width : {5, 6, 7, 9, 13}) {
    const Picture picture =
        pictureOf(width, 3, [](int x, int y) { return 1 + x + y; });
    icon sprite;
    fill(sprite, picture);
    const int quads = widthFour(width) / 4;
    // Writes colour 7 straight into the fill columns of all 3 rows. For width 5, column 5 of row 0
    // is in plane 1, at offset 2 + 1 x 2 x 3 + 0 + 1 = 9.
    for (int x = width; x < widthFour(width); ++x)
      for (int y = 0; y < 3; ++y)
        sprite.unrolledPic[2 + (x % 4) * quads * 3 + y * quads + x / 4] = 7;
    // The map made by fill predates the altered columns, so it has to be built again. The expected
    // map comes from the picture, which knows nothing of the 7s.
    ASSERT_EQ(sprite.makeCollisionMap(), 1);
    EXPECT_EQ(mapOf(sprite), expectedCollisionMap(picture)) << width;
  }
}

TEST(CollisionMap, MatchesSolidPixels) {
  for (const Picture& picture : variedPictures()) {
    SCOPED_TRACE(testing::Message() << picture.width << "x" << picture.height);
    icon sprite;
    fill(sprite, picture);
    EXPECT_EQ(sprite.byteWidth, (picture.width + 7) / 8);
    EXPECT_EQ(mapOf(sprite), expectedCollisionMap(picture));
    // getCollisionBit gives 0 or 1, unlike setCollisionBit, which gives the bit's mask.
    for (int y = 0; y < picture.height; ++y)
      for (int x = 0; x < picture.width; ++x)
        ASSERT_EQ(sprite.getCollisionBit(x, y), picture.at(x, y) != 0 ? 1 : 0);
  }
}

TEST(CollisionMap, SetWPackedRowBytes) {
  struct Case {
    int xwid, byteWidth;
  };
  const Case cases[] = {{0, 0}, {1, 1},  {7, 1},  {8, 1},
                        {9, 2}, {16, 2}, {17, 3}, {320, 40}};
  for (const Case& c : cases) {
    icon sprite;
    EXPECT_EQ(sprite.setWPacked(c.xwid, 3), 1) << c.xwid;
    EXPECT_EQ(sprite.byteWidth, c.byteWidth) << c.xwid;
    // Even 0 columns, which need no bytes, must give a map pointer that is not null, because null
    // stands for no map.
    EXPECT_NE(sprite.collisionMap, nullptr);
  }
}

TEST(CollisionMap, SetWPackedFailureLeavesNoMapAndKeepsByteWidth) {
  icon sprite;
  fill(sprite, fiveByTwo);
  qub::failAllocation(1);
  // A width of 17 would need 3 bytes a row, but byteWidth stays 1 from the old picture while the
  // old map is gone. Code that uses the map must therefore test the pointer, not byteWidth.
  EXPECT_EQ(sprite.setWPacked(17, 2), 0);
  qub::failAllocation(0);
  EXPECT_EQ(sprite.collisionMap, nullptr);
  EXPECT_EQ(sprite.byteWidth, 1);
  EXPECT_EQ(sprite.getCollisionBit(0, 0), 0);

  EXPECT_EQ(sprite.setWPacked(-1, 2), 0);
  EXPECT_EQ(sprite.setWPacked(8, -2), 0);
  // 8 x 65536 pixels make a row of 65,536 bytes, so this single row is already too large.
  EXPECT_EQ(sprite.setWPacked(8 * 65536, 1), 0);  // over one block
  EXPECT_EQ(sprite.collisionMap, nullptr);
}

TEST(CollisionMap, SetAndGetBits) {
  icon sprite;
  ASSERT_EQ(sprite.setWPacked(16, 2), 1);
  // The four bytes are 2 rows of 2. They are cleared here so that the comparisons below start from
  // known contents.
  std::memset(sprite.collisionMap, 0, 4);
  sprite.height = 2;

  EXPECT_EQ(sprite.setCollisionBit(0, 0, on), 0x80);
  // Column 9 is bit 1 of the row's second byte, so the mask is 0x80 >> 1 = 0x40. That byte is the
  // map's fourth, and with column 15 added it becomes 0x41.
  EXPECT_EQ(sprite.setCollisionBit(9, 1, on), 0x40);
  EXPECT_EQ(sprite.setCollisionBit(15, 1, on), 0x01);
  // The explicit length is needed because the bytes include zeros, which would otherwise end the
  // string.
  EXPECT_EQ(mapOf(sprite), std::string("\x80\x00\x00\x41", 4));
  EXPECT_EQ(sprite.getCollisionBit(9, 1), 1);
  EXPECT_EQ(sprite.getCollisionBit(10, 1), 0);

  EXPECT_EQ(sprite.setCollisionBit(15, 1, off), 0x01);
  EXPECT_EQ(mapOf(sprite), std::string("\x80\x00\x00\x40", 4));

  // Any flag but on and off changes nothing and still gives the mask.
  for (int flag : {2, -1, 255}) {
    // Bit (0, 0) is set and bit (1, 0) is clear, so a stray flag treated as either on or off would
    // change one of them.
    EXPECT_EQ(sprite.setCollisionBit(0, 0, static_cast<booleanFlags>(flag)),
              0x80);
    EXPECT_EQ(sprite.setCollisionBit(1, 0, static_cast<booleanFlags>(flag)),
              0x40);
  }
  EXPECT_EQ(mapOf(sprite), std::string("\x80\x00\x00\x40", 4));
}

TEST(CollisionMap, OutsideTheMapNothingIsTouched) {
  icon sprite;
  ASSERT_EQ(sprite.setWPacked(16, 2), 1);
  std::memset(sprite.collisionMap, 0, 4);
  // The map's own rows bound it, even if height says more.
  sprite.height = 50;
  // An unchecked (16, 0) would hit the first byte of row 1. (3, 49) lies within height but far
  // beyond the two rows the map has.
  const int outside[][2] = {{-1, 0},
                            {0, -1},
                            {16, 0},
                            {0, 2},
                            {16, 1},
                            {3, 49},
                            {-2147483647 - 1, 0},
                            {0, 1 << 30}};
  for (const auto& at : outside) {
    SCOPED_TRACE(testing::Message() << at[0] << "," << at[1]);
    // The mask is returned even when nothing is written, and it depends on the low three bits of x
    // alone: -1 gives 0x01 and 16 gives 0x80. It is no sign that the bit was set.
    EXPECT_EQ(sprite.setCollisionBit(at[0], at[1], on), 0x80 >> (at[0] & 7));
    EXPECT_EQ(sprite.getCollisionBit(at[0], at[1]), 0);
  }
  EXPECT_EQ(bytesOf(sprite.collisionMap, 4), std::string(4, '\0'));

  icon noMap;
  noMap.width = 8;
  noMap.height = 1;
  // Size and row bytes would admit (3, 0), so only the null map pointer can stop the access.
  noMap.byteWidth = 1;
  EXPECT_EQ(noMap.setCollisionBit(3, 0, on), 0x10);
  EXPECT_EQ(noMap.getCollisionBit(3, 0), 0);
}

TEST(CollisionMap, NotBuiltWithoutAPicture) {
  icon sprite;
  fill(sprite, fiveByTwo);
  delete[] reinterpret_cast<unsigned char*>(sprite.unrolledPic);
  // Cleared so that nothing reads or releases the deleted block again.
  sprite.unrolledPic = nullptr;
  EXPECT_EQ(sprite.makeCollisionMap(), 0);
  // A map without its picture is dropped, not kept as it was. Only the fast form keeps an earlier
  // map.
  EXPECT_EQ(sprite.collisionMap, nullptr);
  EXPECT_EQ(sprite.getCollisionBit(0, 0), 0);
}

TEST(CollisionMap, KeptInTheFastForm) {
  icon sprite;
  fill(sprite, fiveByTwo);
  const unsigned char* const map = sprite.collisionMap;
  delete[] reinterpret_cast<unsigned char*>(sprite.unrolledPic);
  sprite.unrolledPic = nullptr;
  makeFast(sprite);
  EXPECT_EQ(sprite.makeCollisionMap(), 0);
  // The map cannot be rebuilt from a compiled picture, so the call reports 0 but leaves the
  // earlier map in place, at the same address.
  EXPECT_EQ(sprite.collisionMap, map);
  EXPECT_EQ(mapOf(sprite), "\xF8\xF8");
}

TEST(CollisionMap, NoBlockGivesZero) {
  icon sprite;
  fill(sprite, fiveByTwo);
  qub::failAllocation(1);
  EXPECT_EQ(sprite.makeCollisionMap(), 0);
  qub::failAllocation(0);
  // The old map is given up although no new one could be made, while the picture stays.
  EXPECT_EQ(sprite.collisionMap, nullptr);
  EXPECT_NE(sprite.unrolledPic, nullptr);
}

class Import : public ::testing::Test {
 protected:
  std::string write(const std::string& name, const std::string& bytes) {
    tavrick_test::writeFile(dir_.path(name), bytes);
    return dir_.path(name);
  }
  tavrick_test::ScratchDir dir_;
};

TEST_F(Import, FiveByTwoPicture) {
  const std::string file =
      write("five.pcx", encodePcx(fiveByTwo, std::string(768, '\x10')));
  icon sprite;
  char* const picture = sprite.loadPCX(file.c_str());
  ASSERT_NE(picture, nullptr);
  // The result is the sprite's own block, not a second copy, so the caller must not release it.
  EXPECT_EQ(picture, sprite.unrolledPic);
  EXPECT_EQ(sprite.width, 5);
  EXPECT_EQ(sprite.height, 2);
  EXPECT_EQ(sprite.flags, icon::normal);
  EXPECT_EQ(unrolledOf(sprite), expectedUnrolled(fiveByTwo));
  EXPECT_EQ(mapOf(sprite), "\xF8\xF8");
}

// A picture of odd width gains the padding column of its lines, in whatever
// colour the encoder wrote there: solid (and in the collision map) unless 0.
TEST_F(Import, OddWindowTakesTheLineLength) {
  for (const int padding : {0, 9}) {
    SCOPED_TRACE(padding);
    // The picture describes the stored lines, with column 7 as the padding. The other columns hold
    // at least 1, so colour 0 occurs only as padding.
    const Picture picture = pictureOf(
        8, 3, [&](int x, int y) { return x == 7 ? padding : 1 + x + y; });
    tavrick_test::PcxHeaderFields fields =
        tavrick_test::headerFieldsOf(picture);
    fields.x2 = 6;  // a window 7 pixels wide, stored in lines of 8
    const std::string file =
        write("odd.pcx", tavrick_test::pcxHeaderBytes(fields) +
                             tavrick_test::encodeRuns(picture.pixels));
    icon sprite;
    ASSERT_NE(sprite.loadPCX(file.c_str()), nullptr);
    EXPECT_EQ(sprite.width, 8);
    EXPECT_EQ(unrolledOf(sprite), expectedUnrolled(picture));
    EXPECT_EQ(sprite.getCollisionBit(7, 1), padding != 0 ? 1 : 0);
  }
}

TEST_F(Import, SecondImportReplacesPictureAndMap) {
  // Larger than the second picture in both directions, so a size left over from it would show: 20
  // columns need 3 map bytes a row, 5 need 1.
  const Picture wide =
      pictureOf(20, 6, [](int x, int y) { return (x + y) % 3; });
  const std::string first = write("first.pcx", encodePcx(wide));
  const std::string second = write("second.pcx", encodePcx(fiveByTwo));
  icon sprite;
  ASSERT_NE(sprite.loadPCX(first.c_str()), nullptr);
  EXPECT_EQ(sprite.byteWidth, 3);
  // The first picture and map are released (the sanitizer build reports a
  // leak otherwise); the sprite describes only the second picture.
  ASSERT_NE(sprite.loadPCX(second.c_str()), nullptr);
  EXPECT_EQ(sprite.width, 5);
  EXPECT_EQ(sprite.height, 2);
  EXPECT_EQ(sprite.byteWidth, 1);
  EXPECT_EQ(unrolledOf(sprite), expectedUnrolled(fiveByTwo));
  EXPECT_EQ(mapOf(sprite), "\xF8\xF8");
}

TEST_F(Import, FastSpriteBecomesNormal) {
  const std::string file = write("five.pcx", encodePcx(fiveByTwo));
  icon sprite;
  makeFast(sprite);
  ASSERT_NE(sprite.loadPCX(file.c_str()), nullptr);
  EXPECT_EQ(sprite.flags, icon::normal);
  // getPixel gives 0 for a fast sprite, so reading 10 shows that the flag and the picture were
  // both replaced.
  EXPECT_EQ(sprite.getPixel(4, 1), 10);
  EXPECT_EQ(mapOf(sprite), "\xF8\xF8");
}

// Pictures that decode but cannot be unrolled.
const std::vector<std::string> unrollRefused = {"too-wide-for-header-byte.pcx",
                                                "too-high-for-header-byte.pcx",
                                                "unrolled-over-one-block.pcx"};

TEST_F(Import, RefusedFileLeavesTheSpriteAsItWas) {
  const std::string good = write("good.pcx", encodePcx(fiveByTwo));
  std::vector<std::string> refused = {dir_.path("absent.pcx")};
  for (const auto& entry : std::filesystem::directory_iterator(
           std::string(TAVRICK_TEST_DATA) + "/bad")) {
    const std::string name = entry.path().filename().string();
    // These files are left out because they fail only after decoding, when the sprite has already
    // lost its old picture and taken the new size.
    if (std::find(unrollRefused.begin(), unrollRefused.end(), name) ==
        unrollRefused.end())
      refused.push_back(entry.path().string());
  }
  for (const std::string& name : refused) {
    SCOPED_TRACE(name);
    icon sprite;
    ASSERT_NE(sprite.loadPCX(good.c_str()), nullptr);
    char* const picture = sprite.unrolledPic;
    unsigned char* const map = sprite.collisionMap;
    EXPECT_EQ(sprite.loadPCX(name.c_str()), nullptr);
    // Comparing addresses shows that the old blocks were kept, not released and built again with
    // equal contents.
    EXPECT_EQ(sprite.unrolledPic, picture);
    EXPECT_EQ(sprite.collisionMap, map);
    EXPECT_EQ(sprite.width, 5);
    EXPECT_EQ(sprite.height, 2);
    EXPECT_EQ(mapOf(sprite), "\xF8\xF8");
  }
}

TEST_F(Import, PicturesTooLargeForTheHeaderBytesKeepTheirSizeAndNoPicture) {
  struct Case {
    const char* file;
    int width, height;
  };
  // 1022 rounds up to 1024, which is 256 quads and one too many for the byte. A height of 256
  // fails likewise, and 260 x 253 + 2 = 65,782 bytes is over one block.
  const Case cases[] = {{"too-wide-for-header-byte.pcx", 1022, 2},
                        {"too-high-for-header-byte.pcx", 4, 256},
                        {"unrolled-over-one-block.pcx", 257, 253}};
  // Keeps this table in step with the list of files that the previous test skips, so that a file
  // added there cannot go untested.
  ASSERT_EQ(std::size(cases), unrollRefused.size());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    icon sprite;
    const std::string path = std::string(TAVRICK_TEST_DATA) + "/bad/" + c.file;
    EXPECT_EQ(sprite.loadPCX(path.c_str()), nullptr);
    EXPECT_EQ(sprite.width, c.width);
    EXPECT_EQ(sprite.height, c.height);
    EXPECT_EQ(sprite.unrolledPic, nullptr);
    EXPECT_EQ(sprite.collisionMap, nullptr);
  }
}

// Every allocation of an import in turn fails: the whole file, the decoder's
// record, the picture block, the unrolled picture, the collision map.
TEST_F(Import, EachFailedAllocation) {
  const Picture replacement =
      pictureOf(9, 3, [](int x, int y) { return x * y; });
  const std::string file = write("nine.pcx", encodePcx(replacement));
  for (unsigned long k = 1;; ++k) {
    SCOPED_TRACE(k);
    icon sprite;
    fill(sprite, fiveByTwo);
    char* const oldPicture = sprite.unrolledPic;
    // Counting starts afresh here, after fill has made its own allocations, so k refers to the
    // allocations of loadPCX alone.
    qub::failAllocation(k);
    char* const result = sprite.loadPCX(file.c_str());
    const bool failureReached = qub::allocationCount() >= k;
    qub::failAllocation(0);
    // Once k is larger than the number of allocations made, nothing failed and the import must
    // have succeeded, which ends the loop.
    if (!failureReached) {
      ASSERT_NE(result, nullptr);
      EXPECT_EQ(mapOf(sprite), expectedCollisionMap(replacement));
      // Five allocations succeed, so the sixth is the first not reached. If loadPCX comes to
      // allocate more or fewer times, the ranges of k below must change too.
      EXPECT_EQ(k, 6u);
      break;
    }
    if (k <= 3) {  // decoding failed: the sprite is as it was
      EXPECT_EQ(result, nullptr);
      EXPECT_EQ(sprite.unrolledPic, oldPicture);
      EXPECT_EQ(sprite.width, 5);
      EXPECT_EQ(sprite.height, 2);
      EXPECT_EQ(mapOf(sprite), "\xF8\xF8");
    } else if (k == 4) {  // no unrolled picture: new size, nothing else
      EXPECT_EQ(result, nullptr);
      EXPECT_EQ(sprite.unrolledPic, nullptr);
      EXPECT_EQ(sprite.collisionMap, nullptr);
      EXPECT_EQ(sprite.width, 9);
      EXPECT_EQ(sprite.height, 3);
    } else {  // no map: the picture stays installed
      // A missing map does not make the import fail: loadPCX still returns the picture, so a
      // caller who needs collisions has to check collisionMap as well.
      EXPECT_EQ(result, sprite.unrolledPic);
      EXPECT_EQ(unrolledOf(sprite), expectedUnrolled(replacement));
      EXPECT_EQ(sprite.collisionMap, nullptr);
    }
  }
}

class Save : public ::testing::Test {
 protected:
  // Must be declared before path_, whose initializer calls it, because members are initialized in
  // the order of their declaration.
  tavrick_test::ScratchDir dir_;
  std::string path_ = dir_.path("sprite.qub");
};

TEST_F(Save, SpriteFilesByteForByte) {
  const std::vector<Picture> pictures = {
      fiveByTwo,
      pictureOf(320, 200, [](int x, int y) { return (x * y) & 0xFF; })};
  for (const Picture& picture : pictures) {
    icon sprite;
    fill(sprite, picture);
    ASSERT_TRUE(sprite.save(path_.c_str()));
    EXPECT_EQ(tavrick_test::readFile(path_), expectedSpriteFile(picture));
  }
  // The file is 14 bytes longer than the unrolled picture: 18 + 14 = 32 here and 64,002 + 14 =
  // 64,016 for the large one. Both pictures went to the same name, so the file now holds the
  // second.
  EXPECT_EQ(expectedSpriteFile(fiveByTwo).size(), 32u);
  EXPECT_EQ(tavrick_test::readFile(path_).size(), 64016u);
  // The directory must hold the sprite file alone, with no helper file left beside it.
  EXPECT_EQ(dir_.entries(), std::vector<std::string>{"sprite.qub"});
}

TEST_F(Save, ReplacesALongerFileWhole) {
  // Far longer than the 32 bytes of the new file, so writing over the start without cutting off
  // the rest would leave a tail of x.
  tavrick_test::writeFile(path_, std::string(5000, 'x'));
  icon sprite;
  fill(sprite, fiveByTwo);
  ASSERT_TRUE(sprite.save(path_.c_str()));
  EXPECT_EQ(tavrick_test::readFile(path_), expectedSpriteFile(fiveByTwo));
}

TEST_F(Save, FastSpriteOrNoPictureWritesNothing) {
  tavrick_test::writeFile(path_, "existing");
  icon compiled;
  makeFast(compiled);
  compiled.width = 5;
  compiled.height = 2;
  EXPECT_FALSE(compiled.save(path_.c_str()));
  icon empty;
  empty.width = 5;
  empty.height = 2;
  EXPECT_FALSE(empty.save(path_.c_str()));
  // Failure must not create an empty file either, and the directory listing below checks that.
  EXPECT_FALSE(empty.save(dir_.path("new.qub").c_str()));
  EXPECT_EQ(tavrick_test::readFile(path_), "existing");
  EXPECT_EQ(dir_.entries(), std::vector<std::string>{"sprite.qub"});
}

TEST_F(Save, UnwritableNameReportsFailureAndLeavesNoFile) {
  // A directory that already has the name keeps a file from being written there, and the failed
  // save must leave it standing.
  ASSERT_TRUE(std::filesystem::create_directory(path_));  // in its place
  icon sprite;
  fill(sprite, fiveByTwo);
  EXPECT_FALSE(sprite.save(path_.c_str()));
  EXPECT_TRUE(std::filesystem::is_directory(path_));
  // Here the parent directories do not exist, and save must fail without creating them.
  EXPECT_FALSE(sprite.save(dir_.path("missing/dir/x.qub").c_str()));
  EXPECT_EQ(dir_.entries(), std::vector<std::string>{"sprite.qub"});
}

}  // namespace
