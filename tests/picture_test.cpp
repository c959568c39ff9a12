// Indexed pictures from PCX files, the operations on their entries, and the
// choice of front end.
#include "picture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "block.h"
#include "pcxfile.h"
#include <tavrick/qubpal.h>
#include <tavrick/qubpcx.h>
#include "test_support.h"

namespace {

using qub::Colour;
using qub::IndexedPicture;

std::string fixture(const char* name) {
  return std::string(TAVRICK_TEST_DATA) + "/" + name;
}

TEST(PcxPicture, HoldsWhatTheConvertersImportReads) {
  for (const char* name :
       {"writers/pillow/7x5-odd.pcx", "writers/imagemagick/320x200-photo.pcx",
        "writers/netpbm/33x17-odd.pcx", "writers/pillow/40x30-grey.pcx"}) {
    SCOPED_TRACE(name);
    const std::string path = fixture(name);
    const auto picture = qub::readPcx(path.c_str());
    ASSERT_TRUE(picture) << picture.reason();
    pcxPicture* decoded = decodedPCXPic(path.c_str());
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(picture->width, qub::readWord(decoded->pictureData));
    EXPECT_EQ(picture->height, qub::readWord(decoded->pictureData + 2));
    ASSERT_EQ(picture->indices.size(),
              std::size_t{picture->width} * picture->height);
    EXPECT_EQ(std::memcmp(picture->indices.data(), decoded->pictureData + 4,
                          picture->indices.size()),
              0);
    releasePCXPic(decoded);

    qubPalette palette;
    palette.loadPCX(path.c_str());
    for (int i = 0; i < qub::paletteEntries; ++i)
      EXPECT_EQ(
          picture->palette.colours[i],
          (Colour{palette.paletteData[3 * i], palette.paletteData[3 * i + 1],
                  palette.paletteData[3 * i + 2]}))
          << i;
    EXPECT_TRUE(picture->note.empty());
    EXPECT_EQ(picture->transparent, (std::array<bool, 256>{}));

    const std::string bytes = tavrick_test::readFile(path);
    const auto fromMemory = qub::decodePicture(
        reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    ASSERT_TRUE(fromMemory) << fromMemory.reason();
    EXPECT_EQ(fromMemory->indices, picture->indices);
    EXPECT_EQ(fromMemory->palette, picture->palette);
  }
}

// A 4 x 2 PCX picture of one plane, its header changed by `edit`.
std::string smallPcx(void (*edit)(std::string&), bool withMarker = true) {
  std::string bytes(128, '\0');
  bytes[0] = 10;
  bytes[1] = 5;
  bytes[2] = 1;
  bytes[3] = 8;
  bytes[8] = 3;   // x2
  bytes[10] = 1;  // y2
  bytes[65] = 1;
  bytes[66] = 4;
  bytes += std::string("\x01\x02\x03\x04\x00\x00\xC1\xC8\x05", 9);
  if (edit != nullptr) edit(bytes);
  bytes += withMarker ? '\x0C' : '\x00';
  for (int i = 0; i < 768; ++i) bytes += static_cast<char>(i * 3);
  return bytes;
}

qub::Result<IndexedPicture> decodeBytes(const std::string& bytes) {
  return qub::decodePcx(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                        bytes.size());
}

TEST(PcxPicture, TakesOnePlaneOfBytesAndNotesAMissingMarker) {
  const auto picture = decodeBytes(smallPcx(nullptr));
  ASSERT_TRUE(picture) << picture.reason();
  EXPECT_EQ(picture->indices,
            (std::vector<std::uint8_t>{1, 2, 3, 4, 0, 0, 0xC8, 5}));
  EXPECT_TRUE(picture->used[0xC8]);
  EXPECT_FALSE(picture->used[6]);
  EXPECT_EQ(picture->palette.colours[1], (Colour{2, 3, 3}));  // 9 12 15 / 4

  const auto unmarked = decodeBytes(smallPcx(nullptr, false));
  ASSERT_TRUE(unmarked);
  EXPECT_NE(unmarked->note.find("no palette marker"), std::string::npos);

  struct Case {
    const char* what;
    void (*edit)(std::string&);
  };
  const Case refused[] = {
      {"4 bits per pixel", [](std::string& b) { b[3] = 4; }},
      {"three planes", [](std::string& b) { b[65] = 3; }},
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
    EXPECT_FALSE(result.reason().empty());
  }
}

TEST(PictureEntries, SwapKeepsTheLookAndMarksFollow) {
  IndexedPicture picture;
  picture.width = 3;
  picture.height = 1;
  picture.indices = {0, 5, 7};
  picture.palette.colours[5] = {1, 2, 3};
  picture.palette.colours[7] = {9, 9, 9};
  picture.transparent[5] = true;
  qub::markUsedEntries(picture);
  qub::swapEntries(picture, 5, 0);
  EXPECT_EQ(picture.indices, (std::vector<std::uint8_t>{5, 0, 7}));
  EXPECT_EQ(picture.palette.colours[0], (Colour{1, 2, 3}));
  EXPECT_EQ(picture.palette.colours[5], Colour{});
  EXPECT_TRUE(picture.transparent[0]);
  EXPECT_FALSE(picture.transparent[5]);
  EXPECT_TRUE(picture.used[0] && picture.used[5] && picture.used[7]);

  EXPECT_EQ(qub::entryOfColour(picture.palette, {9, 9, 9}), 7);
  EXPECT_EQ(qub::entryOfColour(picture.palette, Colour{}), 1)
      << "the lowest entry of that colour";
  qub::Palette few;
  few.count = 3;
  few.colours[4] = {1, 1, 1};
  EXPECT_FALSE(qub::entryOfColour(few, {1, 1, 1})) << "beyond the count";
}

}  // namespace
