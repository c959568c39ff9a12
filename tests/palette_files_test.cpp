// Palette files of other programs: the format by extension, round trips
// through every format, the text formats' syntax and their faults by line.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "picture.h"
#include "test_support.h"

namespace {

using image::Colour;
using image::Palette;
using image::PaletteFormat;

// The length comes from the string and not from a terminating zero, so binary palettes with zero
// bytes pass through whole.
qub::Result<Palette> parse(PaletteFormat format, const std::string& bytes) {
  return image::parsePalette(
      format, reinterpret_cast<const std::uint8_t*>(bytes.data()),
      bytes.size());
}

std::string text(const std::vector<std::uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// `count` entries that use the whole 6-bit range of each channel.
Palette rangePalette(int count) {
  Palette palette;
  // Entry 1 is (1, 12, 62). All three formulas repeat after 64 steps, so entry 64 equals entry 0
  // and a full palette holds each colour four times. A format that merged equal colours or sorted
  // them would fail the round trip.
  for (int i = 0; i < count; ++i)
    palette.colours[i] = {static_cast<std::uint8_t>(i % 64),
                          static_cast<std::uint8_t>((i * 7 + 5) % 64),
                          static_cast<std::uint8_t>(63 - i % 64)};
  palette.count = count;
  return palette;
}

// These formats read back with 256 entries whatever count was written, so the round trip has to
// expect a different count for them than for the others.
bool writesEveryEntry(PaletteFormat format) {
  return format == PaletteFormat::qpl || format == PaletteFormat::pcx ||
         format == PaletteFormat::png;
}

TEST(PaletteFormatOf, TheExtensionInAnyCaseNamesTheFormat) {
  struct Case {
    const char* name;
    std::optional<PaletteFormat> format;
  };
  // The last cases are the edges: no dot at all, an unknown extension, a dot that belongs to a
  // directory and not to the file name, and a dot with nothing behind it.
  const Case cases[] = {
      {"game.qpl", PaletteFormat::qpl},
      {"ART.PCX", PaletteFormat::pcx},
      {"a/b.Png", PaletteFormat::png},
      {"gimp.gpl", PaletteFormat::gpl},
      {"dos.PAL", PaletteFormat::pal},
      {"adobe.act", PaletteFormat::act},
      {"lospec.hex", PaletteFormat::hex},
      {"palette", std::nullopt},
      {"picture.bmp", std::nullopt},
      {"dir.gpl/palette", std::nullopt},
      {"name.", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(image::paletteFormatOf(c.name), c.format) << c.name;
}

TEST(PaletteFiles, EveryFormatReadsBackWhatItWrote) {
  const struct {
    const char* name;
    PaletteFormat format;
  } files[] = {{"p.qpl", PaletteFormat::qpl}, {"p.pcx", PaletteFormat::pcx},
               {"p.png", PaletteFormat::png}, {"p.gpl", PaletteFormat::gpl},
               {"p.pal", PaletteFormat::pal}, {"p.act", PaletteFormat::act},
               {"p.hex", PaletteFormat::hex}};
  tavrick_test::ScratchDir dir;
  for (const auto& file : files) {
    if (file.format == PaletteFormat::png && !image::pngSupported()) continue;
    // The counts fall from 256 to 1 and each write goes to the same path, so a shorter file
    // replaces a longer one. Bytes left over from the earlier palette would show up in the
    // comparison.
    for (const int count : {256, 16, 1}) {
      SCOPED_TRACE(testing::Message() << file.name << ", " << count);
      const Palette palette = rangePalette(count);
      const std::string path = dir.path(file.name);
      const auto written = image::writePaletteFile(path.c_str(), palette);
      // A failed write ends the test here, because reading afterwards could find the file of the
      // previous count and hide the failure.
      ASSERT_TRUE(written) << written.message();
      const auto read = image::readPaletteFile(path.c_str());
      ASSERT_TRUE(read) << read.message();
      Palette expected = palette;
      // Only the count is adjusted. The colours expected beyond it are the ones a fresh Palette
      // has, since rangePalette leaves them alone.
      if (writesEveryEntry(file.format)) expected.count = 256;
      EXPECT_EQ(*read, expected);
    }
  }
}

TEST(PaletteFiles, TextFormatsAreWrittenAsTheirProgramsWriteThem) {
  Palette palette;
  // Six-bit values widen to the full 8-bit range: 63 becomes 255, 1 becomes 4, and 10, 20, 30
  // become 40, 81, 121. Multiplying by four would give 252 for 63 and 80 for 20, so white would no
  // longer be full white.
  palette.colours[0] = {63, 0, 1};
  palette.colours[1] = {10, 20, 30};
  palette.count = 2;
  EXPECT_EQ(text(*image::encodePalette(PaletteFormat::gpl, palette)),
            "GIMP Palette\nName: tavrick\nColumns: 16\n#\n"
            "255   0   4\tIndex 0\n 40  81 121\tIndex 1\n");
  EXPECT_EQ(text(*image::encodePalette(PaletteFormat::pal, palette)),
            "JASC-PAL\r\n0100\r\n2\r\n255 0 4\r\n40 81 121\r\n");
  EXPECT_EQ(text(*image::encodePalette(PaletteFormat::hex, palette)),
            "ff0004\n285179\n");
  const auto act = *image::encodePalette(PaletteFormat::act, palette);
  // 256 entries of three bytes make 768, and a palette with fewer colours gets four more bytes.
  // The first two hold the count, high byte first, here 0 and 2.
  ASSERT_EQ(act.size(), 772u);
  EXPECT_EQ(act[0], 255);
  EXPECT_EQ(act[3], 40);
  EXPECT_EQ(act[6], 0) << "entries beyond the count are black";
  EXPECT_EQ((std::vector<std::uint8_t>(act.begin() + 768, act.end())),
            (std::vector<std::uint8_t>{0, 2, 0xFF, 0xFF}));
  // A full palette needs no count, so the four trailing bytes are left out and the size alone
  // tells the two forms apart.
  palette.count = 256;
  EXPECT_EQ(image::encodePalette(PaletteFormat::act, palette)->size(), 768u);
  // This format keeps the six-bit values as they are, three bytes an entry, without the widening
  // the others get.
  const auto qpl = *image::encodePalette(PaletteFormat::qpl, palette);
  ASSERT_EQ(qpl.size(), 768u);
  EXPECT_EQ((std::vector<std::uint8_t>(qpl.begin(), qpl.begin() + 6)),
            (std::vector<std::uint8_t>{63, 0, 1, 10, 20, 30}));
}

TEST(PaletteFiles, TextFormatsTakeWhatEditorsWrite) {
  struct Case {
    const char* what;
    PaletteFormat format;
    std::string bytes;
    std::vector<Colour> colours;
  };
  // Expected colours are the 8-bit values divided by four with the remainder dropped: 255, 128, 3
  // give 63, 32, 0, and hex 0a0B0c, which is 10, 11, 12, gives 2, 2, 3. The fourth value of a
  // JASC-PAL line is accepted and has no effect on the colour.
  const Case cases[] = {
      {"GIMP, names, comments, CR LF, byte order mark",
       PaletteFormat::gpl,
       "\xEF\xBB\xBFGIMP Palette\r\nName: Endesga\r\nColumns: 8\r\n# made "
       "by hand\r\n\r\n  255 128   3\tOrange juice\r\n0 0 0\r\n",
       {{63, 32, 0}, {0, 0, 0}}},
      {"GIMP, no line end at the end",
       PaletteFormat::gpl,
       "GIMP Palette\n4 8 12",
       {{1, 2, 3}}},
      {"JASC-PAL with alpha",
       PaletteFormat::pal,
       "JASC-PAL\n0100\n2\n255 255 255 255\n4 8 12\n",
       {{63, 63, 63}, {1, 2, 3}}},
      {"JASC-PAL, old Mac line ends",
       PaletteFormat::pal,
       "JASC-PAL\r0100\r1\r64 64 64\r",
       {{16, 16, 16}}},
      {"hex, with and without #, any case",
       PaletteFormat::hex,
       "#FF8000\n\n0a0B0c\r\n",
       {{63, 32, 0}, {2, 2, 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto palette = parse(c.format, c.bytes);
    ASSERT_TRUE(palette) << palette.message();
    ASSERT_EQ(palette->count, static_cast<int>(c.colours.size()));
    for (std::size_t i = 0; i < c.colours.size(); ++i)
      EXPECT_EQ(palette->colours[i], c.colours[i]) << i;
  }
}

std::string lines(int count, const std::string& line) {
  std::string all;
  for (int i = 0; i < count; ++i) all += line;
  return all;
}

TEST(PaletteFiles, MalformedFilesAreRefusedNamingLineAndReason) {
  struct Case {
    const char* what;
    PaletteFormat format;
    std::string bytes;
    // This is a piece of the message and not the whole, so the wording around it may change
    // without breaking the case.
    const char* reason;
  };
  const Case cases[] = {
      {"GIMP signature", PaletteFormat::gpl, "GIMP palette\n1 2 3\n",
       "line 1 is not \"GIMP Palette\""},
      {"GIMP value above 255", PaletteFormat::gpl,
       "GIMP Palette\n#\n1 2 3\n\n12 256 4\n", "line 5: expected red, green"},
      {"GIMP two values", PaletteFormat::gpl, "GIMP Palette\n1 2\n",
       "line 2: expected red"},
      {"GIMP sign", PaletteFormat::gpl, "GIMP Palette\n-1 2 3\n", "line 2:"},
      {"GIMP glued name", PaletteFormat::gpl, "GIMP Palette\n1 2 3x\n",
       "line 2:"},
      {"GIMP 257 colours", PaletteFormat::gpl,
       std::string("GIMP Palette\n") + lines(257, "1 2 3\n"),
       "line 258: more than 256"},
      {"GIMP no colour", PaletteFormat::gpl, "GIMP Palette\nName: x\n",
       "holds no colour"},
      {"JASC version", PaletteFormat::pal, "JASC-PAL\n0200\n1\n1 2 3\n",
       "line 2: expected the version"},
      {"JASC no count", PaletteFormat::pal, "JASC-PAL\n0100\n", "line 2:"},
      {"JASC count 0", PaletteFormat::pal, "JASC-PAL\n0100\n0\n",
       "line 3: expected the number of colours"},
      {"JASC count 257", PaletteFormat::pal, "JASC-PAL\n0100\n257\n",
       "line 3:"},
      {"JASC cut short", PaletteFormat::pal,
       "JASC-PAL\n0100\n3\n1 2 3\n4 5 6\n",
       "the palette ends after 2 of its 3 colours"},
      {"JASC bad colour", PaletteFormat::pal,
       "JASC-PAL\n0100\n2\n1 2 3\n4 x 6\n", "line 5: expected red"},
      {"JASC too many", PaletteFormat::pal, "JASC-PAL\n0100\n1\n1 2 3\n4 5 6\n",
       "line 5: more colours than the 1 line 3 gives"},
      {"hex five digits", PaletteFormat::hex, "ff0000\nff000\n",
       "line 2: expected six hex digits"},
      {"hex letters", PaletteFormat::hex, "gg0000\n", "line 1:"},
      {"hex empty", PaletteFormat::hex, "\n\n", "holds no colour"},
      {"hex 257", PaletteFormat::hex, lines(257, "123456\n"), "line 257:"},
      {"qpl short", PaletteFormat::qpl, std::string(767, '\0'),
       "(it holds 767 bytes)"},
      {"qpl above 63", PaletteFormat::qpl,
       std::string(700, '\0') + '\x40' + std::string(67, '\0'),
       "the value 64 at byte 700"},
      {"raw pal size", PaletteFormat::pal, std::string(769, '\0'),
       "neither a JASC-PAL text palette nor a raw palette"},
      {"act size", PaletteFormat::act, std::string(770, '\0'), "768 or 772"},
      {"act count 0", PaletteFormat::act, std::string(772, '\0'),
       "gives 0 as its number of colours"},
      {"pcx without marker", PaletteFormat::pcx, std::string(1000, '\0'),
       "no 256-colour palette"},
      {"pcx too short", PaletteFormat::pcx,
       std::string(1, '\x0C') + std::string(768, '\0'),
       "no 256-colour palette"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto palette = parse(c.format, c.bytes);
    // The check must end the test on success, since message() is read next and belongs to a
    // failure.
    ASSERT_FALSE(palette);
    EXPECT_NE(palette.message().find(c.reason), std::string::npos)
        << palette.message();
  }
}

TEST(PaletteFiles, ARawDosPaletteIsSixBitWhenNoByteExceeds63) {
  // Byte 3 is the red of entry 1. With 63 as the largest byte the file counts as six-bit and the
  // value is taken unchanged.
  std::string six(768, '\0');
  six[3] = 63;
  const auto asStored = parse(PaletteFormat::pal, six);
  ASSERT_TRUE(asStored);
  EXPECT_EQ(asStored->colours[1], (Colour{63, 0, 0}));
  std::string eight = six;
  // A single byte above 63 switches the whole file to 8-bit. Byte 5, the blue of entry 1, becomes
  // 64 / 4 = 16, and the red that was 63 before now becomes 63 / 4 = 15.
  eight[5] = 64;
  const auto divided = parse(PaletteFormat::pal, eight);
  ASSERT_TRUE(divided);
  EXPECT_EQ(divided->colours[1], (Colour{15, 0, 16}));
}

TEST(PaletteFiles, AnActWithACountHasThatManyColours) {
  std::string act(768, '\0');
  // 0xFC is 252, and 252 / 4 = 63.
  act[0] = '\xFC';
  // The length 4 is needed because the literal begins with a zero byte, at which the plain
  // constructor would stop and append nothing. The bytes 0 and 3 are the count, high byte first.
  act += std::string("\x00\x03\xFF\xFF", 4);
  const auto palette = parse(PaletteFormat::act, act);
  ASSERT_TRUE(palette) << palette.message();
  EXPECT_EQ(palette->count, 3);
  EXPECT_EQ(palette->colours[0], (Colour{63, 0, 0}));
}

TEST(PaletteFiles, APcxPaletteIsASixteenBySixteenPictureOfItsColours) {
  const Palette palette = rangePalette(256);
  const auto bytes = image::encodePalette(PaletteFormat::pcx, palette);
  ASSERT_TRUE(bytes);
  const auto picture = image::decodePcx(bytes->data(), bytes->size());
  ASSERT_TRUE(picture) << picture.message();
  EXPECT_EQ(picture->width, 16u);
  EXPECT_EQ(picture->height, 16u);
  // Pixel i must hold index i even though rangePalette repeats its colours. Indices found by
  // looking up the colour would give 0 for pixel 64.
  for (int i = 0; i < 256; ++i) ASSERT_EQ(picture->indices[i], i) << i;
  EXPECT_EQ(picture->palette, palette);
  EXPECT_TRUE(picture->note.empty());
}

TEST(PaletteFiles, APngPaletteIsASixteenBySixteenPictureOfItsColours) {
  if (!image::pngSupported()) GTEST_SKIP() << "built without libpng";
  const Palette palette = rangePalette(256);
  const auto bytes = image::encodePalette(PaletteFormat::png, palette);
  ASSERT_TRUE(bytes);
  const auto picture = image::decodePng(bytes->data(), bytes->size());
  ASSERT_TRUE(picture) << picture.message();
  EXPECT_EQ(picture->width, 16u);
  EXPECT_EQ(picture->height, 16u);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(picture->indices[i], i) << i;
  EXPECT_EQ(picture->palette, palette);
}

TEST(PaletteFiles, WritingFailsWithoutChangingAnything) {
  tavrick_test::ScratchDir dir;
  const Palette palette = rangePalette(4);
  const auto unknown =
      image::writePaletteFile(dir.path("palette.txt").c_str(), palette);
  ASSERT_FALSE(unknown);
  EXPECT_NE(unknown.message().find("no palette file extension"),
            std::string::npos);
  // The directory does not exist, and the empty listing below shows that the writer does not
  // create it. The same check covers the refused extension: neither attempt leaves a file behind,
  // not even a partial one.
  const auto nowhere =
      image::writePaletteFile(dir.path("missing/palette.gpl").c_str(), palette);
  ASSERT_FALSE(nowhere);
  EXPECT_NE(nowhere.message().find("cannot be written"), std::string::npos);
  EXPECT_TRUE(dir.entries().empty());

  // A supported extension is used here, so the failure comes from opening the file and not from
  // choosing the format.
  const auto missing = image::readPaletteFile(dir.path("none.gpl").c_str());
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.message().find("cannot be read"), std::string::npos);
}

TEST(PaletteFiles, WithoutLibpngPngPalettesAreRefusedSayingSo) {
  // This is the counterpart of the PNG test above: one of the two is skipped in any build,
  // depending on whether libpng is there.
  if (image::pngSupported()) GTEST_SKIP() << "built with libpng";
  const auto written =
      image::encodePalette(PaletteFormat::png, rangePalette(256));
  ASSERT_FALSE(written);
  EXPECT_EQ(written.message(), image::pngUnsupportedReason);
}

}  // namespace
