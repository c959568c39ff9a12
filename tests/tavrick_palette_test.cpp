// The converter's palettes: every picture onto a given palette (exact or
// nearest colours), one palette shared by all pictures, and palette files
// converted between formats.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tavrick_run.h"

namespace {

using namespace tavrick_test;

const Six white{63, 63, 63};
// Close to red and to black, in no palette below.
const Six reddish{60, 2, 2};
const Six nearBlack{1, 1, 1};

// The shared letters, and 'x' and 'y' for the colours above.
Rgba paletteTestColour(char letter) {
  if (letter == 'x') return opaque(reddish);
  if (letter == 'y') return opaque(nearBlack);
  return colourOf(letter);
}

// Entry 5 is black like entry 0, so an opaque black pixel has an entry of
// its own.
const std::string gamePalette = qplOf({black, red, green, blue, white, black});

void writePng(const ScratchDir& dir, const std::string& name,
              const std::vector<std::string>& rows) {
  writeFile(dir.path(name), encodePng(pngOfRows(rows, paletteTestColour)));
}

TEST(TavrickPalette, PicturesTakeTheGivenPaletteAndWriteNoneOfTheirOwn) {
  ScratchDir dir;
  writeFile(dir.path("game.qpl"), gamePalette);
  writePng(dir, "ship.png", {"rgb.", "bk.."});
  writePng(dir, "rock.png", {".gg", "rrr"});
  expectConverted(
      runTavrick({"--palette", "game.qpl", "ship.png", "rock.png"}, dir));
  EXPECT_EQ(readFile(dir.path("ship.qub")), spriteOfRows({"1230", "3500"}));
  EXPECT_EQ(readFile(dir.path("rock.qub")), spriteOfRows({"022", "111"}));
  EXPECT_EQ(dir.entries(),
            (std::vector<std::string>{"game.qpl", "rock.png", "rock.qub",
                                      "ship.png", "ship.qub"}));
}

TEST(TavrickPalette, ColourThePaletteLacksIsRefusedUnlessNearest) {
  ScratchDir dir;
  writeFile(dir.path("game.qpl"), gamePalette);
  writePng(dir, "ship.png", {"xy.r"});
  writePng(dir, "rock.png", {"rrr"});
  writeFile(dir.path("rock.qub"), "old rock");
  // The first picture would convert; the run changes nothing all the same.
  expectRefused(
      runTavrick({"--palette", "game.qpl", "rock.png", "ship.png"}, dir),
      {"ship.png: "});
  EXPECT_EQ(readFile(dir.path("rock.qub")), "old rock");
  EXPECT_FALSE(fileExists(dir.path("ship.qub")));

  // The nearest entries, never entry 0, and a note of how many moved.
  const RunResult nearest = runTavrick(
      {"--palette", "game.qpl", "--nearest", "rock.png", "ship.png"}, dir);
  EXPECT_EQ(nearest.status, 0);
  EXPECT_EQ(nearest.out, "");
  EXPECT_EQ(nearest.err,
            "tavrick: rock.png had 0 pixels moved to the nearest colours of "
            "game.qpl.\n"
            "tavrick: ship.png had 2 pixels moved to the nearest colours of "
            "game.qpl.\n");
  EXPECT_EQ(readFile(dir.path("ship.qub")), spriteOfRows({"1501"}));
  EXPECT_EQ(readFile(dir.path("rock.qub")), spriteOfRows({"111"}));
}

TEST(TavrickPalette, NearestNeedsAPalette) {
  ScratchDir dir;
  writePng(dir, "ship.png", {"rg"});
  expectUsageError(runTavrick({"--nearest", "ship.png"}, dir),
                   "--nearest needs --palette");
  expectRefused(runTavrick({"--palette", "missing.qpl", "ship.png"}, dir),
                {"missing.qpl: "});
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"ship.png"});
}

// The union of the pictures' colours in the order they first appear, over
// the pictures as given.
TEST(TavrickPalette, SharedPaletteIsBuiltFromEveryPicture) {
  ScratchDir dir;
  writePng(dir, "a.png", {"rg"});
  writePng(dir, "b.png", {"bg.r"});
  expectConverted(
      runTavrick({"--shared-palette", "game.qpl", "a.png", "b.png"}, dir));
  EXPECT_EQ(readFile(dir.path("game.qpl")), qplOf({black, red, green, blue}));
  EXPECT_EQ(readFile(dir.path("a.qub")), spriteOfRows({"12"}));
  EXPECT_EQ(readFile(dir.path("b.qub")), spriteOfRows({"3201"}));
  EXPECT_FALSE(fileExists(dir.path("a.qpl")));
  EXPECT_FALSE(fileExists(dir.path("b.qpl")));

  // Written in the format its name says, and read back the same.
  expectConverted(
      runTavrick({"--shared-palette", "game.gpl", "a.png", "b.png"}, dir));
  expectConverted(
      runTavrick({"--convert-palette", "game.gpl", "back.qpl"}, dir));
  EXPECT_EQ(readFile(dir.path("back.qpl")), qplOf({black, red, green, blue}));
}

TEST(TavrickPalette, SharedPaletteOfTooManyColoursIsRefusedWithTheCount) {
  ScratchDir dir;
  const auto spread = [](std::uint32_t first) {
    return rgbaPicture(200, 1, [first](std::uint32_t x, std::uint32_t) {
      const std::uint32_t i = first + x;
      return opaque({static_cast<std::uint8_t>(i % 64),
                     static_cast<std::uint8_t>(i / 64), 7});
    });
  };
  writeFile(dir.path("a.png"), encodePng(spread(0)));
  writeFile(dir.path("b.png"), encodePng(spread(200)));
  expectRefused(
      runTavrick({"--shared-palette", "game.qpl", "a.png", "b.png"}, dir),
      {"game.qpl: ", "400"});
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"a.png", "b.png"}));
  // Each alone fits.
  expectConverted(runTavrick({"--shared-palette", "game.qpl", "a.png"}, dir));
}

TEST(TavrickPalette, PaletteFilesConvertBetweenFormatsAndBack) {
  std::vector<Six> entries;
  for (int i = 0; i < 256; ++i)
    entries.push_back({static_cast<std::uint8_t>(i % 64),
                       static_cast<std::uint8_t>((i * 7) % 64),
                       static_cast<std::uint8_t>(63 - i % 64)});
  const std::string original = qplOf(entries);
  for (const char* format : {"gpl", "pal", "act", "hex", "png", "pcx"}) {
    SCOPED_TRACE(format);
    ScratchDir dir;
    writeFile(dir.path("game.qpl"), original);
    const std::string other = std::string("game.") + format;
    expectConverted(runTavrick({"--convert-palette", "game.qpl", other}, dir));
    expectConverted(runTavrick({"--convert-palette", other, "back.qpl"}, dir));
    EXPECT_EQ(readFile(dir.path("back.qpl")), original);
  }
}

TEST(TavrickPalette, PaletteFileConversionFailuresSayWhy) {
  ScratchDir dir;
  writeFile(dir.path("bad.gpl"), "GIMP Palette\n12 oops 7\n");
  writeFile(dir.path("game.qpl"), gamePalette);
  expectRefused(runTavrick({"--convert-palette", "bad.gpl", "out.qpl"}, dir),
                {"bad.gpl: ", "line 2"});
  expectRefused(runTavrick({"--convert-palette", "game.qpl", "out.txt"}, dir),
                {"out.txt: "});
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"bad.gpl", "game.qpl"}));

  const RunResult onePart = runTavrick({"--convert-palette", "game.qpl"}, dir);
  EXPECT_EQ(onePart.status, 2);
  EXPECT_EQ(onePart.err,
            "tavrick: --convert-palette needs two names (try 'tavrick "
            "--help')\n");
}

}  // namespace
