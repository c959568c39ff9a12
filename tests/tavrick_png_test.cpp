// The converter on PNG pictures: the sprite and palette an RGBA or indexed
// picture gives, which colour becomes index 0, and partial alpha.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tavrick_run.h"

namespace {

using namespace tavrick_test;

// A ship with a transparent surround, in three colours.
const std::vector<std::string> shipRows = {".rg.", "rrgb", "...."};

TEST(TavrickPng, ColoursTakeIndicesInTheOrderTheyFirstAppear) {
  const struct {
    const char* what;
    std::vector<std::string> rows;
    std::vector<std::string> sprite;
    std::vector<Six> palette;
  } cases[] = {
      {"transparent pixels take index 0",
       shipRows,
       {"0120", "1123", "0000"},
       {{}, red, green, blue}},
      // Index 0 is kept for transparency, black and unused.
      {"no transparent pixel", {"rg", "gr"}, {"12", "21"}, {{}, red, green}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    writeFile(dir.path("ship.png"), encodePng(pngOfRows(c.rows, colourOf)));
    expectConverted(runTavrick({"ship.png"}, dir));
    EXPECT_EQ(readFile(dir.path("ship.qub")), spriteOfRows(c.sprite));
    EXPECT_EQ(readFile(dir.path("ship.qpl")), qplOf(c.palette));
  }
}

// An indexed picture keeps its indices; the first entry that tRNS makes
// transparent changes places with entry 0, in the pixels and the palette.
TEST(TavrickPng, IndexedPictureSwapsItsTransparentEntryWithZero) {
  PngPicture picture;
  picture.width = 4;
  picture.height = 1;
  picture.colourType = pngIndexed;
  picture.samples = {1, 2, 3, 2};
  // Entries 0 to 3, eight-bit.
  picture.plte =
      std::string("\x08\x0c\x10", 3) + std::string("\xfc\x00\x00", 3) +
      std::string("\x00\xa0\x00", 3) + std::string("\x00\x00\x50", 3);
  picture.trns = std::string("\xff\xff\x00\xff", 4);
  ScratchDir dir;
  writeFile(dir.path("ship.png"), encodePng(picture));
  expectConverted(runTavrick({"ship.png"}, dir));
  EXPECT_EQ(readFile(dir.path("ship.qub")), spriteOfRows({"1030"}));
  EXPECT_EQ(readFile(dir.path("ship.qpl")),
            qplOf({{0, 40, 0}, {63, 0, 0}, {2, 3, 4}, {0, 0, 20}}));
  // The transparent entry's green stays entry 0's colour unless
  // --zero-colour sets another; the sprite is the same.
  expectConverted(runTavrick({"--zero-colour", "#000000", "ship.png"}, dir));
  EXPECT_EQ(readFile(dir.path("ship.qub")), spriteOfRows({"1030"}));
  EXPECT_EQ(readFile(dir.path("ship.qpl")),
            qplOf({{0, 0, 0}, {63, 0, 0}, {2, 3, 4}, {0, 0, 20}}));
}

// Index 0 of a picture with no transparent pixel is unused and black, so
// swapping a colour with it leaves that colour's entry black and unused.
TEST(TavrickPng, TransparentOptionChoosesIndexZero) {
  const struct {
    std::string option;
    std::vector<std::string> rows;
    std::vector<std::string> sprite;
    std::vector<Six> palette;
  } cases[] = {
      // The picture's own transparent pixels stay transparent; the colour
      // chosen joins them.
      {"2", shipRows, {"0100", "1103", "0000"}, {{}, red, green, blue}},
      {"#000050", shipRows, {"0120", "1120", "0000"}, {{}, red, green, blue}},
      // With none of its own, the chosen entry changes places with 0.
      {"2", {"rgb"}, {"103"}, {green, red, {}, blue}},
      {"#000050", {"rgb"}, {"120"}, {blue, red, green, {}}},
      // The corner is the transparent surround already.
      {"corner", shipRows, {"0120", "1123", "0000"}, {{}, red, green, blue}},
      {"corner", {"grr", "grg"}, {"022", "020"}, {green, {}, red}},
      {"0", {"grr", "grg"}, {"122", "121"}, {{}, green, red}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option);
    ScratchDir dir;
    writeFile(dir.path("ship.png"), encodePng(pngOfRows(c.rows, colourOf)));
    expectConverted(runTavrick({"--transparent", c.option, "ship.png"}, dir));
    EXPECT_EQ(readFile(dir.path("ship.qub")), spriteOfRows(c.sprite));
    EXPECT_EQ(readFile(dir.path("ship.qpl")), qplOf(c.palette));
  }
}

TEST(TavrickPng, TransparentColourThePictureLacksIsRefused) {
  ScratchDir dir;
  writeFile(dir.path("ship.png"), encodePng(pngOfRows(shipRows, colourOf)));
  expectRefused(runTavrick({"--transparent=#ffffff", "ship.png"}, dir),
                {"ship.png: ", "#ffffff"});
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"ship.png"});
}

// A sprite has no partial transparency: alpha between 0 and 255 is refused
// unless a threshold says which side of it a pixel falls on.
TEST(TavrickPng, PartialAlphaNeedsAThreshold) {
  const auto half = [](char letter) {
    Rgba colour = colourOf(letter == 'h' ? 'r' : letter);
    if (letter == 'h') colour.alpha = 128;
    return colour;
  };
  const PngPicture picture = pngOfRows({"hg"}, half);
  const struct {
    std::vector<std::string> options;
    std::vector<std::string> sprite;  // empty: refused
    std::vector<Six> palette;
  } cases[] = {
      {{}, {}, {}},
      {{"--alpha-threshold", "129"}, {"01"}, {{}, green}},
      {{"--alpha-threshold", "128"}, {"12"}, {{}, red, green}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options.empty() ? "no threshold" : c.options[1]);
    ScratchDir dir;
    writeFile(dir.path("ship.png"), encodePng(picture));
    std::vector<std::string> arguments = c.options;
    arguments.push_back("ship.png");
    const RunResult result = runTavrick(arguments, dir);
    if (c.sprite.empty()) {
      expectRefused(result, {"ship.png: ", "alpha"});
      EXPECT_EQ(dir.entries(), std::vector<std::string>{"ship.png"});
      continue;
    }
    expectConverted(result);
    EXPECT_EQ(readFile(dir.path("ship.qub")), spriteOfRows(c.sprite));
    EXPECT_EQ(readFile(dir.path("ship.qpl")), qplOf(c.palette));
  }
}

// The image library says what the picture holds; the converter adds the
// option that would take it, in the same line.
TEST(TavrickPng, RefusalsNameTheOptionThatWouldHelp) {
  PngPicture manyColours;
  manyColours.width = 256;
  manyColours.height = 1;
  for (int i = 0; i < 256; ++i) {
    const std::uint8_t colour[] = {static_cast<std::uint8_t>((i & 15) * 16),
                                   static_cast<std::uint8_t>((i >> 4) * 16), 0,
                                   255};
    manyColours.samples.insert(manyColours.samples.end(), colour, colour + 4);
  }
  const auto half = [](char letter) {
    Rgba colour = colourOf('r');
    if (letter == 'h') colour.alpha = 128;
    return colour;
  };
  const struct {
    const char* what;
    PngPicture picture;
    std::vector<std::string> options;
    std::string said;
  } cases[] = {
      {"partial alpha",
       pngOfRows({"hr"}, half),
       {},
       "has a pixel of partial alpha 128 at (0, 0); a sprite has no partial "
       "transparency (--alpha-threshold N makes alpha below N transparent)\n"},
      {"too many colours",
       manyColours,
       {},
       "has 256 opaque colours in 6-bit register values; a sprite takes at "
       "most 255 besides the transparent 0: map it onto a palette with "
       "--palette FILE --nearest, or reduce its colours in an editor\n"},
      {"colours not in the palette",
       pngOfRows({"rg"}, colourOf),
       {"--palette", "red.qpl"},
       "colour(s) not in the palette, the first (0, 40, 0) in 6-bit register "
       "values (entry 0 is kept for transparency); --nearest maps them to the "
       "nearest entry\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    writeFile(dir.path("red.qpl"), qplOf({{}, red}));
    writeFile(dir.path("ship.png"), encodePng(c.picture));
    std::vector<std::string> arguments = c.options;
    arguments.push_back("ship.png");
    const RunResult result = runTavrick(arguments, dir);
    expectRefused(result, {"tavrick: ship.png: ", c.said});
  }
}

TEST(TavrickPng, OptionValuesThatDoNotParseAreUsageErrors) {
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{"--alpha-threshold", "256"},
        {"--alpha-threshold", "-1"},
        {"--alpha-threshold=12a"},
        {"--transparent", "256"},
        {"--transparent", "#12345"},
        {"--transparent", "#12345g"},
        {"--transparent", "top-left"}}) {
    SCOPED_TRACE(options[0] + (options.size() > 1 ? " " + options[1] : ""));
    ScratchDir dir;
    writeFile(dir.path("ship.png"), encodePng(pngOfRows(shipRows, colourOf)));
    std::vector<std::string> arguments = options;
    arguments.push_back("ship.png");
    const std::string option = options[0].substr(0, options[0].find('='));
    expectUsageError(runTavrick(arguments, dir), option);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"ship.png"});
  }
}

// The help names every option the converter takes.
TEST(TavrickPng, HelpNamesEveryOption) {
  ScratchDir dir;
  const RunResult help = runTavrick({"--help"}, dir);
  EXPECT_EQ(help.status, 0);
  for (const char* option :
       {"--palette FILE", "--nearest", "--shared-palette OUT",
        "--alpha-threshold N", "--transparent", "--frames WxH", "--margin N",
        "--spacing N", "--output-dir DIR", "--archive",
        "--convert-palette IN OUT", "--zero-colour '#rrggbb'",
        // What is easy to miss: prefixes, and entry 0's colour.
        "any prefix that no other option", "becomes entry 0's"})
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
}

TEST(TavrickPng, DamagedPictureChangesNothing) {
  ScratchDir dir;
  std::string bytes = encodePng(pngOfRows(shipRows, colourOf));
  bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x55);
  writeFile(dir.path("ship.png"), bytes);
  writeFile(dir.path("ship.qub"), "old sprite");
  expectRefused(runTavrick({"ship.png"}, dir), {"ship.png: "});
  EXPECT_EQ(readFile(dir.path("ship.qub")), "old sprite");
  EXPECT_FALSE(fileExists(dir.path("ship.qpl")));
}

}  // namespace
