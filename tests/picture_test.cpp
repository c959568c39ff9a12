// Indexed pictures from PCX files, the operations on their entries, and the
// choice of front end.
#include "picture.h"

#include <gtest/gtest.h>
#include <tavrick/qubpal.h>
#include <tavrick/qubpcx.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "block.h"
#include "pcxfile.h"
#include "test_support.h"

namespace {

using image::Colour;
using image::IndexedPicture;

std::string fixture(const char* name) {
  return std::string(TAVRICK_TEST_DATA) + "/" + name;
}

TEST(PcxPicture, HoldsWhatTheConvertersImportReads) {
  for (const char* name :
       {"writers/pillow/7x5-odd.pcx", "writers/imagemagick/320x200-photo.pcx",
        "writers/netpbm/33x17-odd.pcx", "writers/pillow/40x30-grey.pcx"}) {
    SCOPED_TRACE(name);
    const std::string path = fixture(name);
    const auto picture = image::readPcx(path.c_str());
    ASSERT_TRUE(picture) << picture.message();
    // The same file goes through the converter's own import, whose data begin with width and
    // height as two words. The pixels follow from byte 4.
    pcxPicture* decoded = decodedPCXPic(path.c_str());
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(picture->width, qub::readWord(decoded->pictureData));
    EXPECT_EQ(picture->height, qub::readWord(decoded->pictureData + 2));
    // The sizes must agree before memcmp runs, because it reads as many bytes from the import's
    // buffer as the picture has indices.
    ASSERT_EQ(picture->indices.size(),
              std::size_t{picture->width} * picture->height);
    EXPECT_EQ(std::memcmp(picture->indices.data(), decoded->pictureData + 4,
                          picture->indices.size()),
              0);
    releasePCXPic(decoded);

    // The import reads its palette separately from the pixels, as a flat array in which entry i
    // starts at 3 * i.
    qubPalette palette;
    palette.loadPCX(path.c_str());
    for (int i = 0; i < image::paletteEntries; ++i)
      EXPECT_EQ(
          picture->palette.colours[i],
          (Colour{palette.paletteData[3 * i], palette.paletteData[3 * i + 1],
                  palette.paletteData[3 * i + 2]}))
          << i;
    EXPECT_TRUE(picture->note.empty());
    EXPECT_EQ(picture->transparent, (std::array<bool, 256>{}));

    // decodePicture gets neither a file name nor a format, so it has to recognise PCX from the
    // bytes alone.
    const std::string bytes = tavrick_test::readFile(path);
    const auto fromMemory = image::decodePicture(
        reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    ASSERT_TRUE(fromMemory) << fromMemory.message();
    EXPECT_EQ(fromMemory->indices, picture->indices);
    EXPECT_EQ(fromMemory->palette, picture->palette);
  }
}

// A 4 x 2 PCX picture of one plane, its header changed by `edit`.
std::string smallPcx(void (*edit)(std::string&), bool withMarker = true) {
  // The header is 128 bytes, mostly zero. Corners are inclusive, so x2 = 3 and y2 = 1 give 4 x 2
  // pixels. Byte 3 holds the bits per pixel, byte 65 the planes and byte 66 the line length.
  std::string bytes(128, '\0');
  bytes[0] = 10;
  bytes[1] = 5;
  bytes[2] = 1;
  bytes[3] = 8;
  bytes[8] = 3;   // x2
  bytes[10] = 1;  // y2
  bytes[65] = 1;
  bytes[66] = 4;
  // A byte from 0xC0 up is a run whose low six bits are the length, so the value 0xC8 has to be
  // written as a run of one, C1 C8. The length 9 keeps the zeros in the literal from ending it.
  bytes += std::string("\x01\x02\x03\x04\x00\x00\xC1\xC8\x05", 9);
  // The edit runs before the marker and palette are added, so it can change the header without
  // disturbing the layout at the end of the file.
  if (edit != nullptr) edit(bytes);
  bytes += withMarker ? '\x0C' : '\x00';
  // The bytes wrap at 256. Entry 1 is made of bytes 3, 4 and 5 and so holds 9, 12, 15.
  for (int i = 0; i < 768; ++i) bytes += static_cast<char>(i * 3);
  return bytes;
}

qub::Result<IndexedPicture> decodeBytes(const std::string& bytes) {
  return image::decodePcx(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                          bytes.size());
}

TEST(PcxPicture, TakesOnePlaneOfBytesAndNotesAMissingMarker) {
  const auto picture = decodeBytes(smallPcx(nullptr));
  ASSERT_TRUE(picture) << picture.message();
  EXPECT_EQ(picture->indices,
            (std::vector<std::uint8_t>{1, 2, 3, 4, 0, 0, 0xC8, 5}));
  EXPECT_TRUE(picture->used[0xC8]);
  EXPECT_FALSE(picture->used[6]);
  EXPECT_EQ(picture->palette.colours[1], (Colour{2, 3, 3}));  // 9 12 15 / 4

  // A missing marker is not an error: the picture is still decoded, and only its note tells the
  // caller.
  const auto unmarked = decodeBytes(smallPcx(nullptr, false));
  ASSERT_TRUE(unmarked);
  EXPECT_NE(unmarked->note.find("no palette marker"), std::string::npos);

  struct Case {
    const char* what;
    void (*edit)(std::string&);
  };
  // The last case sets y2 to 0x7F7F, which makes 32,640 rows of 4 bytes, or 130,560 bytes. The
  // others break the combination of depth, planes and line length.
  const Case refused[] = {
      {"16 bits per pixel", [](std::string& b) { b[3] = 16; }},
      {"two planes of bytes", [](std::string& b) { b[65] = 2; }},
      {"2 bits in 2 planes",
       [](std::string& b) {
         b[3] = 2;
         b[65] = 2;
       }},
      {"no line length", [](std::string& b) { b[66] = 0; }},
      {"rows above one block",
       [](std::string& b) {
         b[10] = 0x7F;
         b[11] = 0x7F;
       }},
  };
  EXPECT_FALSE(decodeBytes(smallPcx(nullptr).substr(0, 100)))
      << "shorter than its header";
  for (const Case& c : refused) {
    SCOPED_TRACE(c.what);
    const auto result = decodeBytes(smallPcx(c.edit));
    ASSERT_FALSE(result);
    EXPECT_FALSE(result.message().empty());
  }
}

// ------------------------------------------------ PCX of fewer colours, 24
// bits

// A PCX file of `bits` x `planes`, window width x height, line length
// `bpl`, the header palette's entries 0.. as given (the rest zero), then
// `stream` as the encoded data.
struct LayoutPcx {
  // The cases fill this struct by position, so reordering the fields would change their meaning,
  // in places without a compile error because the leading ones are all integers.
  std::uint8_t bits = 1, planes = 1, version = 5;
  std::uint16_t width = 1, height = 1, bpl = 2;
  std::vector<Colour> headerColours;  // 8-bit values
  std::string stream;
};

std::string pcxOf(const LayoutPcx& pcx) {
  std::string bytes(128, '\0');
  bytes[0] = 10;
  bytes[1] = static_cast<char>(pcx.version);
  bytes[2] = 1;
  bytes[3] = static_cast<char>(pcx.bits);
  // A window of width 0 ends before it starts: x1 1, x2 0.
  if (pcx.width == 0) bytes[4] = 1;
  // The header stores the last column and not the width, hence the minus one. For width 0 that
  // would wrap to 65535, so x2 stays 0 and the x1 of 1 set above makes the window empty.
  qub::writeWord(
      reinterpret_cast<unsigned char*>(&bytes[8]),
      static_cast<std::uint16_t>(pcx.width == 0 ? 0 : pcx.width - 1));
  // A height of 0 would wrap here, so cases use at least one row.
  qub::writeWord(reinterpret_cast<unsigned char*>(&bytes[10]),
                 static_cast<std::uint16_t>(pcx.height - 1));
  // Three bytes per colour from byte 16 leave room for sixteen entries. More would run into the
  // plane count at byte 65.
  for (std::size_t i = 0; i < pcx.headerColours.size(); ++i) {
    bytes[16 + 3 * i] = static_cast<char>(pcx.headerColours[i].red);
    bytes[17 + 3 * i] = static_cast<char>(pcx.headerColours[i].green);
    bytes[18 + 3 * i] = static_cast<char>(pcx.headerColours[i].blue);
  }
  bytes[65] = static_cast<char>(pcx.planes);
  // This is the length of one plane's line, so a row takes `planes` times as many bytes in the
  // stream.
  qub::writeWord(reinterpret_cast<unsigned char*>(&bytes[66]), pcx.bpl);
  return bytes + pcx.stream;
}

// The library's own scaling is used, so these tests check which colours are taken and not how they
// are rounded.
Colour sixBits(Colour eight) {
  return {image::toSixBits(eight.red), image::toSixBits(eight.green),
          image::toSixBits(eight.blue)};
}

const std::vector<Colour> fourColours = {
    {255, 0, 0}, {0, 0, 255}, {0, 200, 0}, {100, 100, 100}};

// Each layout's bits in a small picture: the indices read back, and the
// header's colours taken (scaled to 6 bits) for as many entries as the
// layout has.
TEST(PcxLayouts, TakeTheirIndicesAndTheHeadersColours) {
  struct Case {
    const char* what;
    LayoutPcx pcx;
    std::vector<std::uint8_t> indices;
    int entries;
  };
  // Pixels start at the high bit: 0xB4 0x40 is 10110100 01, and the six bits left over are
  // padding. With planes, the first gives the lowest bit of the index: 0xA0 and 0x60 are 1010 and
  // 0110, which make 1, 2, 3, 0. In the last case C5 00 is five zero bytes, the fourth plane of
  // row one and all four of row two, so a run must be able to cross rows.
  const Case cases[] = {
      {"1 bit, a line padded past the window",
       {1, 1, 5, 10, 1, 2, fourColours, std::string("\xB4\x40", 2)},
       {1, 0, 1, 1, 0, 1, 0, 0, 0, 1},
       2},
      {"2 bits",
       {2, 1, 5, 5, 1, 2, fourColours, std::string("\x1B\xC1\xC0", 3)},
       {0, 1, 2, 3, 3},
       4},
      {"4 bits",
       {4, 1, 5, 3, 1, 2, fourColours, std::string("\x1F\xA0", 2)},
       {1, 15, 10},
       16},
      {"1 bit in 2 planes",
       {1, 2, 5, 4, 1, 2, fourColours, std::string("\xA0\x00\x60\x00", 4)},
       {1, 2, 3, 0},
       4},
      {"1 bit in 3 planes",
       {1, 3, 5, 4, 1, 2, fourColours,
        std::string("\x80\x00\x40\x00\x30\x00", 6)},
       {1, 2, 4, 4},
       8},
      {"1 bit in 4 planes, two rows, a run across the rows",
       {1, 4, 5, 2, 2, 1, fourColours, std::string("\x80\x40\x00\xC5\x00", 5)},
       {1, 2, 0, 0},
       16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto picture = decodeBytes(pcxOf(c.pcx));
    ASSERT_TRUE(picture) << picture.message();
    EXPECT_EQ(picture->width, c.pcx.width);
    EXPECT_EQ(picture->height, c.pcx.height);
    EXPECT_EQ(picture->indices, c.indices);
    EXPECT_EQ(picture->palette.count, c.entries);
    // Only four header colours are given, and a two-colour picture takes just the first two.
    for (int i = 0; i < std::min(4, c.entries); ++i)
      EXPECT_EQ(picture->palette.colours[i], sixBits(fourColours[i])) << i;
    for (std::uint8_t index : c.indices) EXPECT_TRUE(picture->used[index]);
    EXPECT_EQ(picture->transparent, (std::array<bool, 256>{}));
  }
}

// A header without colours: version 3 has none, and entries that are all
// one colour say nothing. Sixteen colours become the EGA's, two black and
// white.
TEST(PcxLayouts, AHeaderWithoutColoursTakesTheStandardOnes) {
  // Bits 0, 1 and 2 of the index add 42 to blue, green and red, and bit 3 adds 21 to all three.
  // Entry 6 is the exception: its green is 21, which makes it brown instead of dark yellow.
  const Colour ega[16] = {
      {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},
      {42, 0, 0},   {42, 0, 42},  {42, 21, 0},  {42, 42, 42},
      {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
      {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
  const std::string planes("\xA0\x00\x60\x00\x00\x00\x00\x00", 8);
  // The header does hold colours here, but version 3 means they must be ignored. The second
  // picture is version 5 with nothing but zeros in its header palette.
  LayoutPcx versionThree{1, 4, 3, 4, 1, 2, fourColours, planes};
  LayoutPcx allBlack{1, 4, 5, 4, 1, 2, {}, planes};
  for (const LayoutPcx& pcx : {versionThree, allBlack}) {
    const auto picture = decodeBytes(pcxOf(pcx));
    ASSERT_TRUE(picture) << picture.message();
    for (int i = 0; i < 16; ++i) EXPECT_EQ(picture->palette.colours[i], ega[i]);
  }
  // Two colours: the header's when its entries 0 and 1 differ.
  const std::string bits("\x80\x00", 2);
  // The third colour differs from the first two, but a two-colour picture can only use entries 0
  // and 1. These are equal, so black and white are taken.
  const std::vector<Colour> sameTwo = {{0, 0, 0}, {0, 0, 0}, {255, 255, 255}};
  for (const LayoutPcx& pcx :
       {LayoutPcx{1, 1, 5, 2, 1, 2, sameTwo, bits},
        LayoutPcx{1, 1, 3, 2, 1, 2, fourColours, bits}}) {
    const auto picture = decodeBytes(pcxOf(pcx));
    ASSERT_TRUE(picture) << picture.message();
    EXPECT_EQ(picture->palette.colours[0], (Colour{0, 0, 0}));
    EXPECT_EQ(picture->palette.colours[1], (Colour{63, 63, 63}));
  }
  // This is the opposite case: a version 5 header whose first two colours differ keeps them.
  const auto own = decodeBytes(pcxOf({1, 1, 5, 2, 1, 2, fourColours, bits}));
  ASSERT_TRUE(own);
  EXPECT_EQ(own->palette.colours[1], sixBits(fourColours[1]));
}

// 24 bits: the lines of red, green and blue of each row; colours numbered
// from 1 in the order they first appear after the reduction to 6 bits, 0
// kept for transparency, as an RGB PNG's are.
TEST(PcxLayouts, TwentyFourBitsAreTakenAsAnRgbPng) {
  // Each colour line is 4 bytes for 3 pixels, the last being padding. Red reads 10, 200, 201,
  // green 20, 0, 0 and blue 30, 0, 1. Divided by four, the pixels are (2, 5, 7), (50, 0, 0) and
  // (50, 0, 0), so the last two, different in 24 bits, share entry 2.
  const LayoutPcx pcx{8,
                      3,
                      5,
                      3,
                      1,
                      4,
                      {},
                      std::string("\x0A\xC1\xC8\xC1\xC9\x00"
                                  "\x14\x00\x00\x00"
                                  "\x1E\x00\x01\x00",
                                  14)};
  const auto picture = decodeBytes(pcxOf(pcx));
  ASSERT_TRUE(picture) << picture.message();
  EXPECT_EQ(picture->width, 3u);
  EXPECT_EQ(picture->indices, (std::vector<std::uint8_t>{1, 2, 2}));
  EXPECT_EQ(picture->palette.count, 3);
  EXPECT_EQ(picture->palette.colours[1], (Colour{2, 5, 7}));
  EXPECT_EQ(picture->palette.colours[2], (Colour{50, 0, 0}));
  EXPECT_FALSE(picture->used[0]);
  // Entry 0 is marked transparent although no pixel uses it; the two marks are independent of each
  // other.
  EXPECT_TRUE(picture->transparent[0]);
}

TEST(PcxLayouts, DamagedOrUnusableHeadersAreRefused) {
  struct Case {
    const char* what;
    LayoutPcx pcx;
    const char* reason;
  };
  // The first picture needs two rows of 2 bytes and gets 2 bytes in all. 0xC2 announces a run of
  // two without the value to repeat. Twenty pixels of one bit need 3 bytes, but the line length is
  // 2.
  const Case cases[] = {
      {"data end early",
       {4, 1, 5, 4, 2, 2, {}, std::string("\x12\x34", 2)},
       "data end early"},
      {"a run cut by the end",
       {1, 1, 5, 8, 1, 2, {}, std::string("\xC2", 1)},
       "data end early"},
      {"lines shorter than the window",
       {1, 1, 5, 20, 1, 2, {}, std::string(6, '\0')},
       "lines are shorter"},
      {"an empty window",
       {1, 1, 5, 0, 1, 2, {}, std::string(2, '\0')},
       "window is empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto picture = decodeBytes(pcxOf(c.pcx));
    ASSERT_FALSE(picture);
    EXPECT_NE(picture.message().find(c.reason), std::string::npos)
        << picture.message();
  }
}

// The caller's size rule sees the size the picture is taken at (a
// 256-colour picture's line length, the others' window) and refuses from
// the header alone: the data behind it are never read.
TEST(PcxLayouts, TheSizeRuleRefusesFromTheHeader) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> seen;
  image::DecodeOptions options;
  // The rule records each size it is asked about before refusing, so the list also shows that it
  // is called once per picture.
  options.declaredSize = [&seen](std::uint32_t width,
                                 std::uint32_t height) -> qub::Outcome {
    seen.emplace_back(width, height);
    return qub::Failure{qub::Status::badData, "too large for the test"};
  };
  // These 64 bytes cannot hold the 769 bytes of marker and palette a 256-colour file ends with.
  // Getting the rule's own message back therefore shows that it was asked first.
  const std::string garbage(64, '\xC0');
  std::string eightBit = smallPcx(nullptr).substr(0, 128) + garbage;
  eightBit[66] = 6;  // bpl wider than the window's 4
  const std::string fourBit = pcxOf({4, 1, 5, 1000, 300, 500, {}, garbage});
  // A window whose columns end before they start: the rows count all the
  // same, as the 256-colour import takes them.
  std::string columnsBackwards = eightBit;
  columnsBackwards[4] = 5;  // x1 5, x2 3
  for (const std::string& bytes : {eightBit, fourBit, columnsBackwards}) {
    const auto picture =
        image::decodePcx(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                         bytes.size(), options);
    ASSERT_FALSE(picture);
    EXPECT_EQ(picture.message(), "too large for the test");
  }
  // The 256-colour picture reports its line length of 6 and not the window's 4. The 4-bit one
  // reports its window of 1000, although its lines of 500 bytes are given too.
  EXPECT_EQ(seen, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{
                      {6, 2}, {1000, 300}, {6, 2}}));
  options.declaredSize = [](std::uint32_t, std::uint32_t) -> qub::Outcome {
    return qub::Done{};
  };
  // Both temporary strings live until the end of the full expression, so the pointer stays valid
  // during the call. They are built alike, so the length of one fits the other.
  EXPECT_TRUE(image::decodePcx(
      reinterpret_cast<const std::uint8_t*>(smallPcx(nullptr).data()),
      smallPcx(nullptr).size(), options));
}

TEST(PictureEntries, SwapKeepsTheLookAndMarksFollow) {
  IndexedPicture picture;
  picture.width = 3;
  picture.height = 1;
  picture.indices = {0, 5, 7};
  picture.palette.colours[5] = {1, 2, 3};
  picture.palette.colours[7] = {9, 9, 9};
  picture.transparent[5] = true;
  image::markUsedEntries(picture);
  // Indices, colours and transparency marks are exchanged together. Pixels 0 and 5 trade numbers,
  // pixel 7 is untouched, and each pixel keeps the colour it showed before.
  image::swapEntries(picture, 5, 0);
  EXPECT_EQ(picture.indices, (std::vector<std::uint8_t>{5, 0, 7}));
  EXPECT_EQ(picture.palette.colours[0], (Colour{1, 2, 3}));
  EXPECT_EQ(picture.palette.colours[5], Colour{});
  EXPECT_TRUE(picture.transparent[0]);
  EXPECT_FALSE(picture.transparent[5]);
  EXPECT_TRUE(picture.used[0] && picture.used[5] && picture.used[7]);

  EXPECT_EQ(image::entryOfColour(picture.palette, {9, 9, 9}), 7);
  // After the swap entry 0 holds (1, 2, 3), so the first entry still black is 1.
  EXPECT_EQ(image::entryOfColour(picture.palette, Colour{}), 1)
      << "the lowest entry of that colour";
  image::Palette few;
  few.count = 3;
  few.colours[4] = {1, 1, 1};
  EXPECT_FALSE(image::entryOfColour(few, {1, 1, 1})) << "beyond the count";
}

}  // namespace
