// Sprites from sprite files: rollBlt, the compiled form, useData and load
// from disk and from archives, and what a refused or failed load leaves.
#include <gtest/gtest.h>
#include <tavrick/icon.h>
#include <tavrick/modex.h>
#include <tavrick/qublib.h>
#include <tavrick/qubstatus.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archive_fixture.h"
#include "block.h"
#include "pictures.h"
#include "spritefile.h"
#include "test_support.h"

namespace {

using tavrick_test::bytesOf;
using tavrick_test::expectedCollisionMap;
using tavrick_test::expectedRolled;
using tavrick_test::expectedSpriteFile;
using tavrick_test::expectedUnrolled;
using tavrick_test::Picture;
using tavrick_test::pictureOf;

// Five pixels need two groups of four columns, so each row carries three fill columns. The
// unrolled picture is 2 header bytes plus 4 planes x 2 quads x 2 rows, 18 bytes. The ten colours
// all differ and none is 0, so a pixel in the wrong place shows and the collision map is solid.
const Picture fiveByTwo = pictureOf({{1, 2, 3, 4, 5}, {6, 7, 8, 9, 10}});
// Starts with colour 0, so its map has a clear first bit. Its size differs from fiveByTwo in both
// directions, so a refused load that still took the new size would be noticed.
const Picture threeByOne = pictureOf({{0, 9, 9}});

using Block = std::unique_ptr<unsigned char[]>;

// A heap copy of exactly `bytes.size()` bytes, so the sanitizer sees any
// read past its end.
Block exactCopy(const std::string& bytes) {
  // An empty string gets a one-byte block that nothing is copied into, while callers still pass
  // the length 0.
  Block copy(new unsigned char[bytes.size() + (bytes.empty() ? 1 : 0)]);
  std::memcpy(copy.get(), bytes.data(), bytes.size());
  return copy;
}

// Takes over a block that the callee allocated and hands it to delete[] at the end of the scope.
// Null gives an empty Block, so callers can compare the result with nullptr.
Block owned(char* block) {
  return Block(reinterpret_cast<unsigned char*>(block));
}

// Only for the normal form. After a fast load unrolledPic holds compiled code, whose length has
// nothing to do with unrolledSize.
std::string unrolledOf(const icon& sprite) {
  return bytesOf(sprite.unrolledPic,
                 qub::unrolledSize(sprite.width, sprite.height));
}

// A sprite without a map gives a marker text, not an empty string, so it can't compare equal to
// the empty map of a sprite of width 0.
std::string mapOf(const icon& sprite) {
  if (sprite.collisionMap == nullptr) return "<no map>";
  return bytesOf(sprite.collisionMap,
                 static_cast<std::size_t>(sprite.byteWidth) * sprite.height);
}

// Pictures of many widths (fill columns 0 to 3) and heights, some colour 0.
const std::vector<Picture>& variedPictures() {
  // Built on the first call and shared by the tests that walk it, so it must stay const.
  static const std::vector<Picture> pictures = [] {
    std::vector<Picture> list = {fiveByTwo, threeByOne};
    // The remainders by four give every count of fill columns: 4 has none, 7 has one, 6 has two
    // and 9 has three. Widths 8 and 9 lie on either side of a full map byte.
    for (int width : {1, 2, 4, 6, 7, 8, 9, 17, 33, 64, 71})
      for (int height : {1, 3, 8})
        list.push_back(pictureOf(width, height, [](int x, int y) {
          // Colour 0 falls where x and y leave the same remainder by four, as at (0, 0) and (1,
          // 1), so the holes run diagonally through all planes. The largest other value is 1 + 70
          // + 16 * 7 = 183, which fits a byte and never wraps round to 0.
          return (x * 5 + y * 3) % 4 == 0 ? 0 : 1 + x + 16 * y;
        }));
    // A whole screen: 80 quads by 200 rows still fit the two header bytes. It is wider than 255,
    // so the tests of the compiled form have to skip it.
    list.push_back(
        pictureOf(320, 200, [](int x, int y) { return (x ^ y) & 0xFF; }));
    return list;
  }();
  return pictures;
}

// A fresh kit screen for each test, current while the test runs.
class KitScreen : public ::testing::Test {
 protected:
  // useScreen returns the screen that was current before. The destructor puts that one back while
  // screen_ still exists, since members are destroyed only after the destructor's body has run.
  KitScreen() { previous_ = modex::useScreen(&screen_); }
  ~KitScreen() override { modex::useScreen(previous_); }

  // The page's pixels in a rectangle, row by row.
  std::string pageRect(int x, int y, int width, int height,
                       std::uint16_t page = 0) const {
    // The order matches Picture::pixels, so the result can be compared directly with a string made
    // from a picture's pixels.
    std::string pixels;
    for (int row = 0; row < height; ++row)
      for (int column = 0; column < width; ++column)
        pixels += static_cast<char>(screen_.pixel(x + column, y + row, page));
    return pixels;
  }

  modex::Screen screen_;

 private:
  modex::Screen* previous_ = nullptr;
};

// --- rollBlt ---------------------------------------------------------------

TEST(RollBlt, FiveByTwoExampleDropsTheFillColumns) {
  const std::string unrolled = expectedUnrolled(fiveByTwo);
  ASSERT_EQ(unrolled.size(), 18u);
  std::int16_t width = 5, height = 2;
  const Block rolled = owned(rollBlt(unrolled.data(), width, height));
  ASSERT_NE(rolled, nullptr);
  // Two size words, low byte first, then the ten pixels row by row: 4 + 10 = 14 bytes. The length
  // is passed explicitly because the high bytes of the size words are zeros, which would end a
  // plain C string.
  EXPECT_EQ(bytesOf(rolled.get(), 14),
            std::string("\x05\x00\x02\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09"
                        "\x0A",
                        14));
  // The size stays the one asked for and is not rounded up to the eight columns that the planes
  // hold.
  EXPECT_EQ(width, 5);
  EXPECT_EQ(height, 2);
}

TEST(RollBlt, UndoesTheUnrollForEveryWidth) {
  for (const Picture& picture : variedPictures()) {
    SCOPED_TRACE(std::to_string(picture.width) + "x" +
                 std::to_string(picture.height));
    const Block unrolled = exactCopy(expectedUnrolled(picture));
    std::int16_t width = static_cast<std::int16_t>(picture.width);
    std::int16_t height = static_cast<std::int16_t>(picture.height);
    const Block rolled = owned(
        rollBlt(reinterpret_cast<const char*>(unrolled.get()), width, height));
    ASSERT_NE(rolled, nullptr);
    // Compares the size words as well as the pixels, hence the 4 in front of the pixel count.
    EXPECT_EQ(bytesOf(rolled.get(), 4 + picture.pixels.size()),
              expectedRolled(picture));
  }
}

// The size asked for and the picture's header bytes disagree: the rolled
// picture is exactly the size asked for, and what the picture does not hold
// is colour 0.
TEST(RollBlt, HeaderBytesThatDisagreeStayInsideBothBlocks) {
  const std::string unrolled = expectedUnrolled(fiveByTwo);  // quads 2, 2 rows
  // The picture holds 8 columns by 2 rows. 5 x 3 asks for a third row, which comes out as five
  // zeros. In 10 x 1, columns 5 to 7 are fill and 8 and 9 lie past the planes, so five zeros
  // follow the pixels. 3 x 1 takes the start of the first row, and 0 x 2 still gives a block, with
  // no pixels.
  const struct {
    std::int16_t width, height;
    std::string pixels;
  } cases[] = {
      {5, 3,
       std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A", 10) +
           std::string(5, '\0')},
      {10, 1, std::string("\x01\x02\x03\x04\x05\x00\x00\x00\x00\x00", 10)},
      {3, 1, "\x01\x02\x03"},
      {0, 2, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    // Both ends are guarded: the copy shows a read past the 18 bytes, and the rolled block a write
    // past its own size.
    const Block picture = exactCopy(unrolled);
    std::int16_t width = c.width, height = c.height;
    const Block rolled = owned(
        rollBlt(reinterpret_cast<const char*>(picture.get()), width, height));
    ASSERT_NE(rolled, nullptr);
    EXPECT_EQ(bytesOf(rolled.get() + 4, c.pixels.size()), c.pixels);
  }
  std::int16_t negative = -1, two = 2;
  EXPECT_EQ(rollBlt(unrolled.data(), negative, two), nullptr);
  // 1 makes the next allocation fail and 0 turns failing off again. The check between them is an
  // EXPECT, which does not leave the test, so the switch back is always reached and later tests
  // are not affected.
  qub::failAllocation(1);
  std::int16_t width = 5, height = 2;
  EXPECT_EQ(rollBlt(unrolled.data(), width, height), nullptr);
  qub::failAllocation(0);
}

// --- the sprite file check -------------------------------------------------

std::string withByte(std::string bytes, std::size_t offset, int value) {
  // The string is taken by value, so the caller's good file stays intact and can be the base of
  // the next case.
  bytes[offset] = static_cast<char>(value);
  return bytes;
}

// Writes the low byte first, as sprite files store their words: 400 becomes 0x90 0x01, and -3
// becomes 0xFD 0xFF.
std::string withWord(std::string bytes, std::size_t offset, int value) {
  bytes[offset] = static_cast<char>(value & 0xFF);
  bytes[offset + 1] = static_cast<char>((value >> 8) & 0xFF);
  return bytes;
}

// A sprite file of `width` x `height` whose header is consistent, with
// zero pixels.
std::string blankSpriteFile(int width, int height) {
  return expectedSpriteFile(
      pictureOf(width, height, [](int, int) { return 0; }));
}

// Offsets used below: the magic starts at 0, the width word is at 10, the height word at 12, the
// quads byte at 14, the height byte at 15 and the planes start at 16. The example is therefore 16
// + 16 = 32 bytes long.
TEST(SpriteFileCheck, TellsWhatIsWrongAndReadsNothingPastTheImage) {
  const std::string good = expectedSpriteFile(fiveByTwo);  // 32 bytes
  // 400 x 200: a consistent size whose picture needs 80,002 bytes.
  const std::string huge = withByte(
      withByte(withWord(withWord(good, 10, 400), 12, 200), 14, 100), 15, 200);
  // Offsets 11 and 13 are the high bytes of the size words, so setting their top bit makes the
  // size negative. Width 9 needs three quads where the header byte says two. The huge image is
  // itself only 32 bytes long, yet spriteTooLarge is expected and not spriteCutShort, so the size
  // limit has to be tested before the length.
  const struct {
    const char* name;
    std::string bytes;
    qub::Status status;
  } cases[] = {
      {"the example", good, qub::Status::done},
      {"other blanks after QARFILE", withByte(good, 8, 'x'), qub::Status::done},
      {"bytes after the picture", good + "more", qub::Status::done},
      {"width 0", blankSpriteFile(0, 3), qub::Status::done},
      {"empty", "", qub::Status::notSpriteFile},
      {"six letters", "QARFIL", qub::Status::notSpriteFile},
      {"wrong magic", withByte(good, 6, 'e'), qub::Status::notSpriteFile},
      {"magic only", good.substr(0, 10), qub::Status::spriteCutShort},
      {"no picture header", good.substr(0, 14), qub::Status::spriteCutShort},
      {"one byte short", good.substr(0, 31), qub::Status::spriteCutShort},
      {"negative width", withByte(good, 11, 0x80), qub::Status::spriteEmpty},
      {"negative height", withByte(good, 13, 0xFF), qub::Status::spriteEmpty},
      {"quads byte wrong", withByte(good, 14, 3), qub::Status::spriteHeader},
      {"height byte wrong", withByte(good, 15, 1), qub::Status::spriteHeader},
      {"height word larger than the planes", withWord(good, 12, 3),
       qub::Status::spriteHeader},
      {"width word wider than the planes", withWord(good, 10, 9),
       qub::Status::spriteHeader},
      {"quads over 255", withWord(withWord(good, 10, 1024), 12, 1),
       qub::Status::spriteHeader},
      {"larger than one block", huge, qub::Status::spriteTooLarge},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without the exact copy, a check that read the header of a shortened image could find stray
    // bytes behind it and pass unnoticed.
    const Block image = exactCopy(c.bytes);
    EXPECT_EQ(qub::checkSpriteImage(image.get(), c.bytes.size()), c.status);
  }
}

// --- loading in the normal form ---------------------------------------------

class Load : public KitScreen {
 protected:
  // Writing the same name again replaces the file, so loops can reuse one name. The returned path
  // is what load takes.
  std::string write(const std::string& name, const std::string& bytes) {
    const std::string path = dir_.path(name);
    tavrick_test::writeFile(path, bytes);
    return path;
  }
  // The path is taken by value because icon::load wants writable characters and can change them,
  // as the archive test shows. The change then stays in this copy.
  char* load(icon& sprite, std::string path, icon::flagType form,
             qubLib* archive = nullptr) {
    return sprite.load(path.data(), form, archive);
  }
  tavrick_test::ScratchDir dir_;
};

// A sprite filled from `picture` the way loadPCX fills one.
void fill(icon& sprite, const Picture& picture) {
  // The size comes from the words at the front of the rolled picture, and flags is not touched. An
  // ASSERT that fails here leaves only this function, not the test that called it.
  const std::string rolled = expectedRolled(picture);
  sprite.unrolledPic = unRollBlt(rolled.data(), sprite.width, sprite.height);
  ASSERT_NE(sprite.unrolledPic, nullptr);
  ASSERT_EQ(sprite.makeCollisionMap(), 1);
}

TEST_F(Load, SavedSpriteLoadsBackByteForByteWithTheSameMap) {
  for (const Picture& picture : variedPictures()) {
    SCOPED_TRACE(std::to_string(picture.width) + "x" +
                 std::to_string(picture.height));
    icon saved;
    fill(saved, picture);
    // One name serves all pictures, so each save has to replace the whole of the file before it,
    // also when the new picture is smaller.
    const std::string path = dir_.path("saved.qub");
    ASSERT_TRUE(saved.save(path.c_str()));
    icon loaded;
    char* const result = load(loaded, path, icon::normal);
    ASSERT_NE(result, nullptr);
    // The result is the sprite's own pointer and not a second block, so the caller must not
    // release it.
    EXPECT_EQ(result, loaded.unrolledPic);
    EXPECT_EQ(loaded.flags, icon::normal);
    EXPECT_EQ(loaded.width, saved.width);
    EXPECT_EQ(loaded.height, saved.height);
    EXPECT_EQ(unrolledOf(loaded), unrolledOf(saved));
    EXPECT_EQ(loaded.byteWidth, saved.byteWidth);
    EXPECT_EQ(mapOf(loaded), mapOf(saved));
  }
}

TEST_F(Load, UseDataReadsTheImageAndLeavesItAlone) {
  const std::string file = expectedSpriteFile(fiveByTwo);
  const Block image = exactCopy(file);
  // Both overloads run on the same image. The sprite is destroyed at the end of each pass and the
  // image only after the loop, so a sprite that released the image would be caught on the second
  // pass.
  for (const bool withLength : {false, true}) {
    icon sprite;
    char* const result =
        withLength ? sprite.useData(image.get(), file.size(), icon::normal)
                   : sprite.useData(image.get(), icon::normal);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(unrolledOf(sprite), expectedUnrolled(fiveByTwo));
    // One bit for each pixel, leftmost first: five pixels that are not 0 give 11111000, or 0xF8,
    // in both rows.
    EXPECT_EQ(mapOf(sprite), "\xF8\xF8");
    EXPECT_EQ(bytesOf(image.get(), file.size()), file);
  }
}

TEST_F(Load, SecondLoadReleasesTheFirstPictureAndMap) {
  const std::string first = write("first.qub", expectedSpriteFile(fiveByTwo));
  // Its first row and first column are colour 0, and nine columns need a second map byte, so no
  // part of the first sprite's map could pass for this one.
  const Picture other = pictureOf(9, 3, [](int x, int y) { return x * y; });
  const std::string second = write("second.qub", expectedSpriteFile(other));
  for (const icon::flagType form : {icon::normal, icon::fast}) {
    icon sprite;
    ASSERT_NE(load(sprite, first, form), nullptr);
    ASSERT_EQ(mapOf(sprite), "\xF8\xF8");
    // The sanitizer build reports the first blocks if they are not released.
    ASSERT_NE(load(sprite, second, form), nullptr);
    EXPECT_EQ(sprite.width, 9);
    EXPECT_EQ(sprite.height, 3);
    EXPECT_EQ(mapOf(sprite), expectedCollisionMap(other));
    // In the fast form unrolledPic is compiled code, so only the size and the map can be compared
    // with the file.
    if (form == icon::normal) {
      EXPECT_EQ(unrolledOf(sprite), expectedUnrolled(other));
    }
  }
}

// A sprite in a known state: 5 x 2 example, a map, a picture.
struct Before {
  // These values describe a sprite just after fill with fiveByTwo. Change them together with that
  // picture.
  std::int16_t width = 5, height = 2, byteWidth = 1;
  icon::flagType flags = icon::normal;
  std::string map = "\xF8\xF8";
};

// The picture is gone although the sprite had one, while the size, the form and the map still
// describe the old one. Code that draws after a failed load must therefore test unrolledPic and
// not the size.
void expectKeptFields(const icon& sprite, const Before& before) {
  EXPECT_EQ(sprite.unrolledPic, nullptr);
  EXPECT_EQ(sprite.width, before.width);
  EXPECT_EQ(sprite.height, before.height);
  EXPECT_EQ(sprite.flags, before.flags);
  EXPECT_EQ(sprite.byteWidth, before.byteWidth);
  EXPECT_EQ(mapOf(sprite), before.map);
}

// Files refused as a wrong magic is: no picture, every other field as it
// was, in both forms and through useData with the image's length.
TEST_F(Load, RefusedFilesKeepEveryOtherField) {
  // A 3 x 1 file is 20 bytes: 16 in front of the planes and one quad in each of four planes. The
  // sprites it is loaded into are 5 x 2, so any field taken over too early shows up.
  const std::string good = expectedSpriteFile(threeByOne);
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"wrong magic", withByte(good, 0, 'q')},
      {"empty", ""},
      {"header only", good.substr(0, 14)},
      {"picture cut short", good.substr(0, good.size() - 1)},
      {"plane header disagrees", withByte(good, 14, 2)},
      {"height word past the planes", withWord(good, 12, 2)},
      {"negative width", withWord(good, 10, -3)},
  };
  for (const auto& c : cases) {
    for (const icon::flagType form : {icon::normal, icon::fast}) {
      SCOPED_TRACE(std::string(c.name) + (form == icon::fast ? " fast" : ""));
      icon sprite;
      fill(sprite, fiveByTwo);
      EXPECT_EQ(load(sprite, write("bad.qub", c.bytes), form), nullptr);
      expectKeptFields(sprite, Before{});
      // The cases with a wrong magic and with no bytes stop here, having been tried through load
      // alone. The other five begin with a good magic and are also given to useData.
      if (c.bytes.size() < qub::spriteMagicTested ||
          !qub::hasSpriteMagic(
              reinterpret_cast<const unsigned char*>(c.bytes.data()),
              c.bytes.size()))
        continue;  // useData does not test the magic
      icon direct;
      fill(direct, fiveByTwo);
      const Block image = exactCopy(c.bytes);
      EXPECT_EQ(direct.useData(image.get(), c.bytes.size(), form), nullptr);
      expectKeptFields(direct, Before{});
    }
  }
}

// The form without a length takes the image to be whole, but still refuses
// header bytes that disagree with the size words.
TEST_F(Load, UseDataWithoutALengthRefusesADisagreeingHeader) {
  const std::string good = expectedSpriteFile(threeByOne);
  // Each image is still the full 20 bytes long. A quads byte of 2 promises eight bytes of planes
  // where only four follow, so code that trusted it would read past the exact copy below.
  for (const std::string& bad :
       {withByte(good, 14, 2), withByte(good, 15, 0), withWord(good, 10, -3)}) {
    for (const icon::flagType form : {icon::normal, icon::fast}) {
      icon sprite;
      fill(sprite, fiveByTwo);
      const Block image = exactCopy(bad);
      EXPECT_EQ(sprite.useData(image.get(), form), nullptr);
      expectKeptFields(sprite, Before{});
    }
  }
}

TEST_F(Load, BadFilesOnDiskAreRefused) {
  // The build supplies TAVRICK_TEST_DATA, the directory that holds the test data.
  const std::string bad = std::string(TAVRICK_TEST_DATA) + "/bad/";
  for (const char* name :
       {"wrong-magic.qub", "picture-cut-short.qub", "shorter-than-header.qub",
        "plane-header-disagrees.qub", "height-over-header-byte.qub",
        "negative-width.qub"}) {
    SCOPED_TRACE(name);
    icon sprite;
    fill(sprite, fiveByTwo);
    EXPECT_EQ(load(sprite, bad + name, icon::normal), nullptr);
    expectKeptFields(sprite, Before{});
  }
}

TEST_F(Load, MagicIsSevenLettersFollowedByAnything) {
  icon sprite;
  // Offset 7 is the first byte after the seven letters QARFILE. Changing it must not matter,
  // whereas changing offset 6 makes the file a wrong magic.
  const std::string file = withByte(expectedSpriteFile(fiveByTwo), 7, '!');
  EXPECT_NE(load(sprite, write("odd.qub", file), icon::normal), nullptr);
  EXPECT_EQ(unrolledOf(sprite), expectedUnrolled(fiveByTwo));
}

TEST_F(Load, MissingFileLeavesNoPicture) {
  icon sprite;
  fill(sprite, fiveByTwo);
  EXPECT_EQ(load(sprite, dir_.path("missing.qub"), icon::normal), nullptr);
  expectKeptFields(sprite, Before{});
  // A directory cannot be read as a sprite file either. The sprite has already lost its picture in
  // the load above, so here the null result is the real test.
  EXPECT_EQ(load(sprite, dir_.root(), icon::fast), nullptr);
  EXPECT_EQ(sprite.unrolledPic, nullptr);
}

TEST_F(Load, ReasonsForTheResult) {
  const std::string good = write("good.qub", expectedSpriteFile(fiveByTwo));
  const struct {
    std::string path;
    icon::flagType form;
    qub::Status status;
  } cases[] = {
      {good, icon::normal, qub::Status::done},
      {good, icon::fast, qub::Status::done},
      {dir_.path("none.qub"), icon::normal, qub::Status::sourceUnreadable},
      {write("magic.qub", "QARFIL"), icon::normal, qub::Status::notSpriteFile},
      {write("short.qub", expectedSpriteFile(fiveByTwo).substr(0, 20)),
       icon::fast, qub::Status::spriteCutShort},
      {write("wide.qub", blankSpriteFile(256, 1)), icon::fast,
       qub::Status::tooLargeForFastForm},
      {good, static_cast<icon::flagType>(2), qub::Status::unknownForm},
  };
  for (const auto& c : cases) {
    icon sprite;
    std::string path = c.path;
    // Starts as a value that none of the cases expects, so a load that forgot to set the status
    // would fail the comparison.
    qub::Status status = qub::Status::outOfMemory;
    char* const result = sprite.load(path.data(), c.form, nullptr, status);
    EXPECT_EQ(status, c.status) << c.path;
    EXPECT_EQ(result != nullptr, c.status == qub::Status::done) << c.path;
  }
}

TEST_F(Load, UnknownFormTakesTheSizeAndKeepsTheMap) {
  // Neither normal nor fast. Unlike a damaged file, a sound file asked for in such a form does
  // change the sprite: size and form are taken over, and only the picture is missing.
  const auto form = static_cast<icon::flagType>(7);
  const Picture other = pictureOf(9, 3, [](int x, int) { return x; });
  icon sprite;
  fill(sprite, fiveByTwo);
  EXPECT_EQ(load(sprite, write("s.qub", expectedSpriteFile(other)), form),
            nullptr);
  EXPECT_EQ(sprite.unrolledPic, nullptr);
  EXPECT_EQ(sprite.flags, form);
  EXPECT_EQ(sprite.width, 9);
  EXPECT_EQ(sprite.height, 3);
  EXPECT_EQ(sprite.byteWidth, 1);
  // Only the pointer is tested. The kept map has 1 x 2 bytes, while mapOf would now read byteWidth
  // x height, 1 x 3.
  EXPECT_NE(sprite.collisionMap, nullptr);  // the old 5 x 2 map, untouched
}

// --- archives -------------------------------------------------------------

TEST_F(Load, ArchiveMembersLoadAsFilesDo) {
  const Picture ship = pictureOf(13, 4, [](int x, int y) { return x ^ y; });
  const std::string file = expectedSpriteFile(ship);
  write("ship.qub", file);
  // other.bin is present but is no sprite, and bad.qub holds the first 20 bytes of a longer file,
  // so the failures below cover a member that is absent, one that is refused for its magic and one
  // that is cut short.
  tavrick_test::writeFile(
      dir_.path("game.qar"),
      tavrick_test::archiveOf({{"other.bin", "not a sprite"},
                               {"ship.qub", file},
                               {"bad.qub", file.substr(0, 20)}}));
  std::string archiveName = dir_.path("game.qar");
  qubLib archive(archiveName.data());
  ASSERT_TRUE(archive.opened());
  for (const icon::flagType form : {icon::normal, icon::fast}) {
    icon fromDisk;
    ASSERT_NE(load(fromDisk, dir_.path("ship.qub"), form), nullptr);
    icon fromArchive;
    // An array and not a literal, because load turns the name to lower case in place before it
    // looks for the member.
    char name[] = "SHIP.Qub";
    ASSERT_NE(fromArchive.load(name, form, &archive), nullptr);
    EXPECT_STREQ(name, "ship.qub");
    EXPECT_EQ(fromArchive.width, 13);
    EXPECT_EQ(fromArchive.height, 4);
    EXPECT_EQ(mapOf(fromArchive), mapOf(fromDisk));
    if (form == icon::normal) {
      EXPECT_EQ(unrolledOf(fromArchive), expectedUnrolled(ship));
    }
    // The sprite keeps the map of the good load through all three failures; only the picture goes,
    // at the first of them.
    for (const char* bad : {"missing.qub", "other.bin", "bad.qub"}) {
      SCOPED_TRACE(bad);
      EXPECT_EQ(load(fromArchive, bad, form, &archive), nullptr);
      EXPECT_EQ(fromArchive.unrolledPic, nullptr);
      EXPECT_EQ(mapOf(fromArchive), mapOf(fromDisk));
    }
  }
  icon sprite;
  // Starts as done, so absent can only come from the load itself.
  qub::Status status = qub::Status::done;
  char missing[] = "missing.qub";
  EXPECT_EQ(sprite.load(missing, icon::normal, &archive, status), nullptr);
  EXPECT_EQ(status, qub::Status::absent);
}

// --- the fast form ---------------------------------------------------------

TEST_F(Load, FiveByTwoCompilesTheTwelveByteBitmap) {
  // The kit's bitmap is a width byte, a height byte and the pixels row by row: 2 + 10 = 12 bytes.
  // It has no fill columns and no planes.
  const std::string bitmap("\x05\x02\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A",
                           12);
  EXPECT_EQ(modex::compilerBufferBytes(5, 2), 60u);
  // The kit writes within the 60 bytes reserved: a heap block of exactly
  // that size lets the sanitizer see any byte past them.
  const Block buffer(new unsigned char[60]);
  // The kit takes the line width in bytes of one plane, four pixels to a byte: 320 pixels give 80.
  // As an unsigned number, a negative result would become a large one and fail the test below.
  const auto length = static_cast<std::uint16_t>(
      x_compile_bitmap(ScrnLogicalPixelWidth >> 2, bitmap.data(),
                       reinterpret_cast<char*>(buffer.get())));
  // Has to be an ASSERT: the next line reads length bytes from a block of 60.
  ASSERT_LE(length, 60u);
  const std::string compiled = bytesOf(buffer.get(), length);

  const Block allocated =
      owned(AllocatedSprite(ScrnLogicalPixelWidth >> 2, bitmap.data()));
  ASSERT_NE(allocated, nullptr);
  EXPECT_EQ(bytesOf(allocated.get(), length), compiled);

  // useData hands the kit the same bitmap and keeps what it reports.
  icon sprite;
  const std::string file = expectedSpriteFile(fiveByTwo);
  const Block image = exactCopy(file);
  ASSERT_NE(sprite.useData(image.get(), file.size(), icon::fast), nullptr);
  EXPECT_EQ(sprite.flags, icon::fast);
  // Only the first length bytes are compared, since that is as much as the kit reported as code.
  EXPECT_EQ(bytesOf(sprite.unrolledPic, length), compiled);
  EXPECT_EQ(mapOf(sprite), "\xF8\xF8");
  EXPECT_EQ(bytesOf(image.get(), file.size()), file);
}

TEST_F(Load, CompiledPictureDrawsThePixelsOfTheFile) {
  // The logical width must be set before any load, because the compiled code has the step from one
  // row to the next built in.
  ASSERT_TRUE(screen_.reset(320));
  for (const Picture& picture : variedPictures()) {
    if (!qub::fitsFastForm(picture.width, picture.height)) continue;
    SCOPED_TRACE(std::to_string(picture.width) + "x" +
                 std::to_string(picture.height));
    icon sprite;
    ASSERT_NE(
        load(sprite, write("s.qub", expectedSpriteFile(picture)), icon::fast),
        nullptr);
    EXPECT_EQ(mapOf(sprite), expectedCollisionMap(picture));
    // The first four values put the left edge on each of the four planes in turn. 41 does so again
    // away from the screen's edge.
    for (int x : {0, 1, 2, 3, 41}) {
      // Each position starts from a clean background. 0xEE is 238, above any colour in the
      // pictures that are drawn here, so an untouched pixel cannot be taken for a drawn one.
      for (int p = 0; p < modex::planeCount; ++p)
        std::memset(screen_.plane(p), 0xEE, modex::planeSize);
      x_put_cbitmap(static_cast<std::int16_t>(x), 7, 0, sprite.unrolledPic);
      std::string expected =
          picture.pixels.empty()
              ? ""
              : std::string(picture.pixels.begin(), picture.pixels.end());
      // Colour 0 is transparent: the compiled code skips it and the background must show through.
      for (char& pixel : expected)
        if (pixel == 0) pixel = '\xEE';
      EXPECT_EQ(pageRect(x, 7, picture.width, picture.height), expected) << x;
    }
  }
}

// The compiled picture is made for the logical width in force.
TEST_F(Load, CompiledPictureFollowsTheLogicalWidth) {
  // The colours run from 1 to 8 and never reach 0, so every pixel is drawn and the page needs no
  // background first.
  const Picture picture =
      pictureOf(6, 3, [](int x, int y) { return 1 + x + y; });
  const std::string path = write("s.qub", expectedSpriteFile(picture));
  // The three widths step 80, 94 and 510 bytes of a plane from row to row. A picture compiled for
  // another width would have its second and third rows in the wrong place, which is why it is
  // loaded again after each reset.
  for (const unsigned logicalWidth : {320u, 8u * 47, 2040u}) {
    ASSERT_TRUE(screen_.reset(logicalWidth));
    icon sprite;
    ASSERT_NE(load(sprite, path, icon::fast), nullptr);
    x_put_cbitmap(3, 2, 0, sprite.unrolledPic);
    EXPECT_EQ(pageRect(3, 2, 6, 3),
              std::string(picture.pixels.begin(), picture.pixels.end()))
        << logicalWidth;
  }
}

TEST_F(Load, FastFormLimitsRefuseBeforeCompiling) {
  // Two limits apart from each other: the width must fit a byte, and the buffer reserved for the
  // compiler must fit one block. 255 x 73 and 73 x 255 have the same 18,615 pixels and both pass,
  // while 137 x 137 is refused with sides far below 255. No pixels at all still gives a picture
  // that is not null.
  const struct {
    int width, height;
    bool compiled;
  } cases[] = {
      {255, 73, true},    // 18,615 pixels
      {73, 255, true},    //
      {255, 74, false},   // 18,870 pixels
      {137, 137, false},  // 18,769 pixels
      {256, 1, false},    // wider than the bitmap's width byte
      // (A sprite file cannot be higher than 255: its height byte.)
      {0, 5, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    const Picture picture = pictureOf(c.width, c.height, [](int x, int y) {
      return (x + y) % 3 == 0 ? 0 : 200;
    });
    const std::string file = expectedSpriteFile(picture);
    icon sprite;
    fill(sprite, fiveByTwo);
    char* const result = load(sprite, write("s.qub", file), icon::fast);
    EXPECT_EQ(result != nullptr, c.compiled);
    // A refusal for size comes after the file was found good, so the sprite already has the new
    // size, form and map, unlike after a damaged file.
    EXPECT_EQ(sprite.unrolledPic, result);
    EXPECT_EQ(sprite.flags, icon::fast);
    EXPECT_EQ(sprite.width, c.width);
    EXPECT_EQ(sprite.height, c.height);
    EXPECT_EQ(mapOf(sprite), expectedCollisionMap(picture));
    // The normal form has no such limits.
    icon normal;
    EXPECT_NE(load(normal, write("s.qub", file), icon::normal), nullptr);
  }
  // AllocatedSprite itself refuses a buffer over one block without asking
  // for one: 255 x 255 would need 227,612 bytes.
  const std::string bitmap = std::string("\xFF\xFF", 2) + std::string(65025, 1);
  // Besides turning failures off, this restarts the allocation count, so the 0 expected below
  // covers the AllocatedSprite call alone.
  qub::failAllocation(0);
  EXPECT_EQ(AllocatedSprite(80, bitmap.data()), nullptr);
  EXPECT_EQ(qub::allocationCount(), 0u);
}

// --- failed allocations ----------------------------------------------------

// What one step of a load leaves when its allocation fails.
enum class Left {
  asBefore,   // no picture; every other field as it was
  noPicture,  // the file's size and form, the map from the image
  unshrunk,   // the compiled picture in the block reserved for it
  noMap,      // the picture installed, no map
};

struct Walk {
  const char* name;
  // Its length is also a claim: a run in which nothing fails makes exactly this many allocations.
  // Adding or removing an allocation in a load means changing the lists below.
  std::vector<Left> steps;  // one for each allocation in turn
  std::function<char*(icon&)> run;
};

// k = 1, 2, ...: the k-th allocation fails, until a run asks for fewer
// than k and so succeeds.
void walkFailures(const Walk& walk, const Picture& picture) {
  // With the three steps of a normal load, k = 1, 2 and 3 each break one allocation, and at k = 4
  // the run asks for only three, succeeds and ends the loop.
  for (unsigned long k = 1;; ++k) {
    SCOPED_TRACE(std::string(walk.name) + " k=" + std::to_string(k));
    icon sprite;
    // Comes before failAllocation, so that the allocations made while filling the sprite neither
    // count nor fail.
    fill(sprite, fiveByTwo);
    qub::failAllocation(k);
    char* const result = walk.run(sprite);
    // Must be read before failAllocation(0), which restarts the count.
    const bool failureReached = qub::allocationCount() >= k;
    qub::failAllocation(0);
    if (!failureReached) {
      EXPECT_EQ(k, walk.steps.size() + 1);
      ASSERT_NE(result, nullptr);
      EXPECT_EQ(mapOf(sprite), expectedCollisionMap(picture));
      return;
    }
    // Stops a run that makes more allocations than listed, before the index below would leave the
    // vector.
    ASSERT_LE(k, walk.steps.size());
    switch (walk.steps[k - 1]) {
      case Left::asBefore:
        EXPECT_EQ(result, nullptr);
        expectKeptFields(sprite, Before{});
        break;
      case Left::noPicture:
        EXPECT_EQ(result, nullptr);
        EXPECT_EQ(sprite.unrolledPic, nullptr);
        EXPECT_EQ(sprite.width, picture.width);
        EXPECT_EQ(sprite.height, picture.height);
        // The map is still made from the image after the picture's allocation has failed, since
        // only the k-th allocation fails and later ones succeed.
        EXPECT_EQ(mapOf(sprite), expectedCollisionMap(picture));
        break;
      case Left::unshrunk:
        EXPECT_NE(result, nullptr);
        EXPECT_EQ(result, sprite.unrolledPic);
        EXPECT_EQ(mapOf(sprite), expectedCollisionMap(picture));
        break;
      case Left::noMap:
        EXPECT_NE(result, nullptr);
        EXPECT_EQ(result, sprite.unrolledPic);
        // The reverse of the case above: the picture can be used, but code that tests for
        // collisions must expect a null map.
        EXPECT_EQ(sprite.collisionMap, nullptr);
        break;
    }
  }
}

TEST_F(Load, EachFailedAllocation) {
  // A chequered 9 x 3 picture. Its size and map both differ from the 5 x 2 sprite it replaces, so
  // the old state and the new one cannot be confused.
  const Picture picture =
      pictureOf(9, 3, [](int x, int y) { return (x + y) % 2 ? 0 : x + 1; });
  const std::string file = expectedSpriteFile(picture);
  const std::string path = write("s.qub", file);
  tavrick_test::writeFile(dir_.path("a.qar"),
                          tavrick_test::archiveOf({{"s.qub", file}}));
  std::string archiveName = dir_.path("a.qar");
  qubLib archive(archiveName.data());
  // One image serves every pass of both useData walks, which works because useData neither changes
  // nor keeps it.
  const Block image = exactCopy(file);
  using L = Left;
  // The load walks start with a step that useData lacks, the memory for the file's image; until
  // that is read, nothing in the sprite but the picture may change. In the fast form
  // AllocatedSprite accounts for two steps: its buffer, without which there is no picture, and the
  // shrink, which can fail harmlessly. The map comes last.
  const Walk walks[] = {
      {"load normal",
       {L::asBefore, L::noPicture, L::noMap},
       [&](icon& s) { return load(s, path, icon::normal); }},
      {"load fast",
       {L::asBefore, L::noPicture, L::noPicture, L::unshrunk, L::noMap},
       [&](icon& s) { return load(s, path, icon::fast); }},
      {"load member fast",
       {L::asBefore, L::noPicture, L::noPicture, L::unshrunk, L::noMap},
       [&](icon& s) { return load(s, "s.qub", icon::fast, &archive); }},
      {"useData normal",
       {L::noPicture, L::noMap},
       [&](icon& s) {
         return s.useData(image.get(), file.size(), icon::normal);
       }},
      {"useData fast",
       {L::noPicture, L::noPicture, L::unshrunk, L::noMap},
       [&](icon& s) { return s.useData(image.get(), icon::fast); }},
  };
  // The lambdas hold references to the locals above, so the walks must run before this test
  // returns.
  for (const Walk& walk : walks) walkFailures(walk, picture);
}

TEST_F(Load, AllocatedSpriteFailures) {
  const std::string bitmap("\x05\x02\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A",
                           12);
  qub::failAllocation(0);
  const Block whole = owned(AllocatedSprite(80, bitmap.data()));
  ASSERT_NE(whole, nullptr);
  // The next two failures rely on this order: number 1 is the buffer and number 2 the shrink.
  ASSERT_EQ(qub::allocationCount(), 2u);  // the compiler's buffer, the shrink
  const Block buffer(new unsigned char[60]);
  // Compiled directly into a block of the reserved size, as the reference for both results below.
  const auto length = static_cast<std::uint16_t>(x_compile_bitmap(
      80, bitmap.data(), reinterpret_cast<char*>(buffer.get())));
  qub::failAllocation(1);
  EXPECT_EQ(AllocatedSprite(80, bitmap.data()), nullptr);
  // Without the shrink the reserved block holds the same compiled picture.
  qub::failAllocation(2);
  const Block unshrunk = owned(AllocatedSprite(80, bitmap.data()));
  // Turned off before the ASSERT, which could otherwise leave the test with failures still
  // switched on.
  qub::failAllocation(0);
  ASSERT_NE(unshrunk, nullptr);
  // Compares no more than length bytes, because the block after a successful shrink need not have
  // all 60.
  EXPECT_EQ(bytesOf(unshrunk.get(), length), bytesOf(buffer.get(), length));
  EXPECT_EQ(bytesOf(whole.get(), length), bytesOf(buffer.get(), length));
}

}  // namespace
