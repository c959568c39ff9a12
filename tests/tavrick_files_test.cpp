// The files a run reads and writes: no output of any option may be one of
// its inputs or another output, under any name; the shared palette's file
// beside the archive; palettes read from archive members; entry 0's colour.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "archive_fixture.h"
#include "tavrick_run.h"

namespace {

using namespace tavrick_test;
namespace fs = std::filesystem;

const std::string shipPng = encodePng(pngOfRows({".r", "rg"}, colourOf));
const std::string shipPalette = qplOf({{}, red, green});
const Picture rock = pictureOf({{3, 4, 5}});
const std::string rockPcx =
    encodePcx(rock, paletteOf([](int i) { return 255 - i % 256; }));

// Every file of the folder (links followed) and its bytes.
std::map<std::string, std::string> contentsOf(const ScratchDir& dir) {
  std::map<std::string, std::string> contents;
  for (const auto& entry : fs::recursive_directory_iterator(dir.root())) {
    const std::string name =
        fs::relative(entry.path(), dir.root()).generic_string();
    contents[name] = fs::is_regular_file(entry.path())
                         ? readFile(entry.path().string())
                         : std::string("(no file)");
  }
  return contents;
}

enum class linkKind { none, symbolic, hard };

struct Link {
  linkKind kind;
  std::string name;
  std::string target;  // relative to the folder
};

// Every option that writes, each with an output that is one of the run's
// inputs or another of its outputs, by name, by another spelling, through a
// symbolic link or as a hard link: refused before anything is written.
TEST(TavrickFiles, NoOutputOfAnyOptionReplacesAFileTheRunUses) {
  struct Case {
    const char* what;
    std::vector<Link> links;
    std::vector<std::string> arguments;
    std::string output, role, input;
  };
  const Case cases[] = {
      {"the palette converted into itself",
       {},
       {"--convert-palette", "ship.pcx", "ship.pcx"},
       "ship.pcx",
       "palette file",
       "ship.pcx"},
      {"the palette converted into another spelling of itself",
       {},
       {"--convert-palette", "game.qpl", "./game.qpl"},
       "./game.qpl",
       "palette file",
       "game.qpl"},
      {"the converted palette a symbolic link to its input",
       {{linkKind::symbolic, "game.gpl", "game.qpl"}},
       {"--convert-palette", "game.qpl", "game.gpl"},
       "game.gpl",
       "palette file",
       "game.qpl"},
      {"the converted palette a hard link to the archive it is read from",
       {{linkKind::hard, "out.qpl", "game.qar"}},
       {"--convert-palette", "game.qar:game.qpl", "out.qpl"},
       "out.qpl",
       "archive of the palette",
       "game.qar"},
      {"the shared palette a hard link to a picture",
       {{linkKind::hard, "shared.pcx", "rock.pcx"}},
       {"--shared-palette", "shared.pcx", "ship.png", "rock.pcx"},
       "shared.pcx",
       "picture",
       "rock.pcx"},
      {"the shared palette beside an archive a symbolic link to a picture",
       {{linkKind::symbolic, "shared.qpl", "ship.png"}},
       {"--shared-palette", "shared.qpl", "--archive", "new.qar", "ship.png"},
       "shared.qpl",
       "picture",
       "ship.png"},
      {"the shared palette beside an archive the archive itself",
       {{linkKind::symbolic, "shared.qpl", "game.qar"}},
       {"--archive", "game.qar", "--shared-palette", "shared.qpl", "ship.png"},
       "shared.qpl",
       "archive",
       "game.qar"},
      {"the archive a symbolic link to a picture",
       {{linkKind::symbolic, "pics.qar", "ship.pcx"}},
       {"--archive", "pics.qar", "ship.pcx"},
       "pics.qar",
       "picture",
       "ship.pcx"},
      {"the archive, named without its .qar, a hard link to the palette",
       {{linkKind::hard, "pal.qar", "game.qpl"}},
       {"--archive", "pal", "--palette", "game.qpl", "ship.png"},
       "pal.qar",
       "palette file",
       "game.qpl"},
      {"a sprite in the output folder a hard link to a picture",
       {{linkKind::hard, "out/ship.qub", "ship.png"}},
       {"--output-dir", "out", "ship.png"},
       "out/ship.qub",
       "picture",
       "ship.png"},
      {"a sprite in the output folder a symbolic link to the palette",
       {{linkKind::symbolic, "out/ship.qub", "../game.qpl"}},
       {"--output-dir", "out", "--palette", "game.qpl", "ship.png"},
       "out/ship.qub",
       "palette file",
       "game.qpl"},
      {"a sprite a symbolic link to the archive its palette is read from",
       {{linkKind::symbolic, "ship.qub", "game.qar"}},
       {"--palette", "game.qar:game.qpl", "ship.png"},
       "ship.qub",
       "archive of the palette",
       "game.qar"},
      {"one picture's sprite another picture",
       {{linkKind::symbolic, "ship.qub", "rock.pcx"}},
       {"ship.png", "rock.pcx"},
       "ship.qub",
       "picture",
       "rock.pcx"},
      {"the plain run's palette a symbolic link to its picture",
       {{linkKind::symbolic, "ship.qpl", "ship.pcx"}},
       {"ship.pcx"},
       "ship.qpl",
       "picture",
       "ship.pcx"},
      {"the plain run's palette a hard link to its sprite",
       {{linkKind::hard, "ship.qpl", "ship.qub"}},
       {"ship.pcx"},
       "ship.qpl",
       "sprite file",
       "ship.qub"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bool symbolic = false;
    for (const Link& link : c.links)
      symbolic |= link.kind == linkKind::symbolic;
    if (symbolic && hostIsWindows) continue;
    ScratchDir dir;
    fs::create_directory(dir.path("out"));
    writeFile(dir.path("ship.png"), shipPng);
    writeFile(dir.path("ship.pcx"), rockPcx);
    writeFile(dir.path("rock.pcx"), rockPcx);
    writeFile(dir.path("ship.qub"), "an old sprite");
    writeFile(dir.path("game.qpl"), shipPalette);
    writeFile(dir.path("game.qar"), archiveOf({{"game.qpl", shipPalette}}));
    for (const Link& link : c.links) {
      fs::remove(dir.path(link.name));
      if (link.kind == linkKind::symbolic)
        fs::create_symlink(link.target, dir.path(link.name));
      else
        fs::create_hard_link(dir.path(link.target), dir.path(link.name));
    }
    const auto before = contentsOf(dir);
    const RunResult result = runTavrick(c.arguments, dir);
    EXPECT_EQ(result.out, conversionErrorLine);
    EXPECT_EQ(result.err, "tavrick: refusing to write " + c.output +
                              ": it is the same file as the " + c.role + " " +
                              c.input + "\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(contentsOf(dir), before);
  }
}

// Two pictures whose outputs would reach one file not made yet, through a
// folder linked to another: refused as making the same output.
TEST(TavrickFiles, OutputsMeetingThroughALinkedFolderAreRefused) {
  TAVRICK_SKIP_ON_WINDOWS(windowsTakesNamesAsGiven);
  ScratchDir dir;
  fs::create_directory(dir.path("a"));
  fs::create_directory_symlink("a", dir.path("linked"));
  writeFile(dir.path("a/ship.png"), shipPng);
  writeFile(dir.path("a/ship.pcx"), rockPcx);
  expectRefused(runTavrick({"a/ship.png", "linked/ship.pcx"}, dir),
                {"a/ship.png and linked/ship.pcx", "would both make"});
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"a", "linked"}));
  // Nothing was written into the folder either.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path("a")),
                          fs::directory_iterator{}),
            2);
}

// A sheet of many frames into a folder, as the run reads the folder once
// instead of examining each name: a late frame's name that is the picture
// itself (through a link or a hard link), or two frames through links to one
// new file, are still refused before anything is written; names beyond
// ASCII in the folder, or of another case, change nothing of that. Without
// traps every frame arrives and nothing else is left in the folder.
TEST(TavrickFiles, ManyFramesIntoAFolderAreCheckedEveryOne) {
  TAVRICK_SKIP_ON_WINDOWS(windowsTakesNamesAsGiven);
  // 24 frames of 1 x 1, each a pixel: more than the run examines one by
  // one before it reads the folder.
  const std::string sheetPng =
      encodePng(pngOfRows({"rgrgrgrg", "grgrgrgr", "rgrgrgrg"}, colourOf));
  struct Case {
    const char* what;
    std::function<void(const ScratchDir&)> trap;
    std::vector<std::string> refusal;  // empty: converted
  };
  const Case cases[] = {
      {"no trap", [](const ScratchDir&) {}, {}},
      {"a late frame hard-linked to the picture",
       [](const ScratchDir& dir) {
         fs::create_hard_link(dir.path("sheet.png"),
                              dir.path("out/sheet-20.qub"));
       },
       {"out/sheet-20.qub", "same file as the picture sheet.png"}},
      {"a late frame linked to the picture",
       [](const ScratchDir& dir) {
         fs::create_symlink("../sheet.png", dir.path("out/sheet-20.qub"));
       },
       {"out/sheet-20.qub", "same file as the picture sheet.png"}},
      {"a name beyond ASCII beside a hard-linked frame",
       [](const ScratchDir& dir) {
         writeFile(dir.path("out/caf\xc3\xa9.qub"), "other");
         fs::create_hard_link(dir.path("sheet.png"),
                              dir.path("out/sheet-21.qub"));
       },
       {"out/sheet-21.qub", "same file as the picture sheet.png"}},
      {"two late frames through links to one new file",
       [](const ScratchDir& dir) {
         fs::create_symlink("new.qub", dir.path("out/sheet-18.qub"));
         fs::create_symlink("new.qub", dir.path("out/sheet-22.qub"));
       },
       {"would both make out/sheet-22.qub"}},
      {"another case of a frame's name",
       [](const ScratchDir& dir) {
         writeFile(dir.path("out/SHEET-20.QUB"), "kept");
       },
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    fs::create_directory(dir.path("out"));
    writeFile(dir.path("sheet.png"), sheetPng);
    c.trap(dir);
    const auto before = contentsOf(dir);
    const RunResult result = runTavrick(
        {"--frames", "1x1", "--output-dir", "out", "sheet.png"}, dir);
    if (!c.refusal.empty()) {
      expectRefused(result, c.refusal);
      EXPECT_EQ(contentsOf(dir), before);
      continue;
    }
    expectConverted(result);
    for (int frame = 0; frame < 24; ++frame)
      EXPECT_EQ(
          readFile(dir.path("out/sheet-" + std::to_string(frame) + ".qub")),
          spriteOfRows({(frame / 8 + frame % 8) % 2 ? "2" : "1"}));
    EXPECT_EQ(readFile(dir.path("sheet.png")), sheetPng);
    const std::size_t others = before.size() - 2;  // out and sheet.png
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path("out")),
                            fs::directory_iterator{}),
              static_cast<std::ptrdiff_t>(24 + 1 + others));
  }
}

// Files of their own that merely look alike are no reason to refuse.
TEST(TavrickFiles, OutputsThatAreOtherFilesAreWritten) {
  ScratchDir dir;
  writeFile(dir.path("game.qpl"), shipPalette);
  expectConverted(
      runTavrick({"--convert-palette", "game.qpl", "game.gpl"}, dir));
  expectConverted(
      runTavrick({"--convert-palette", "game.gpl", "./copy.qpl"}, dir));
  EXPECT_EQ(readFile(dir.path("copy.qpl")), shipPalette);
}

// A sheet of two 2 x 2 frames, a ship of the same colours and one more.
const std::string explodePng = encodePng(pngOfRows({"rg.b", "gr.."}, colourOf));
// 'd', a blue a little lighter than 'b', is in no palette here.
const std::string enemyPng = encodePng(pngOfRows({"bd"}, [](char letter) {
  return letter == 'd' ? opaque({0, 0, 22}) : colourOf(letter);
}));
const std::string gamePalette = qplOf({{}, red, green, blue});

// Outputs that would reach one file not made yet under other spellings of
// its folder, or through links to it that dangle: refused before anything
// is written, as the second would take the first one's place.
TEST(TavrickFiles, OutputsMeetingUnderOtherNamesAreRefused) {
  TAVRICK_SKIP_ON_WINDOWS(windowsTakesNamesAsGiven);
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    std::vector<std::string> danglingLinks;  // in out/, to out/new.qub
    std::vector<std::string> refusal;
  };
  const Case cases[] = {
      {"a folder through ..",
       {"a/ship.png", "a/../a/ship.pcx"},
       {},
       {"a/ship.png and a/../a/ship.pcx", "would both make"}},
      {"a folder with a doubled separator",
       {"a/ship.png", "a//ship.pcx"},
       {},
       {"a/ship.png and a//ship.pcx", "would both make"}},
      {"the working folder, written and not",
       {"ship.png", "./ship.pcx"},
       {},
       {"ship.png and ./ship.pcx", "would both make"}},
      {"two frames through links to one new file",
       {"--frames", "2x2", "--output-dir", "out", "explode.png"},
       {"explode-0.qub", "explode-1.qub"},
       {"explode.png and explode.png", "would both make out/explode-1.qub"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    fs::create_directory(dir.path("a"));
    fs::create_directory(dir.path("out"));
    for (const char* folder : {"", "a/"}) {
      writeFile(dir.path(std::string(folder) + "ship.png"), shipPng);
      writeFile(dir.path(std::string(folder) + "ship.pcx"), rockPcx);
    }
    writeFile(dir.path("explode.png"), explodePng);
    for (const std::string& link : c.danglingLinks)
      fs::create_symlink("new.qub", dir.path("out/" + link));
    const auto before = contentsOf(dir);
    expectRefused(runTavrick(c.arguments, dir), c.refusal);
    EXPECT_EQ(contentsOf(dir), before);
  }
}

// The two lines of the converter's documentation that build a game's
// archive: the second reads the palette the first wrote.
TEST(TavrickFiles, SharedPaletteOfAnArchiveServesTheNextRun) {
  ScratchDir dir;
  writeFile(dir.path("explode.png"), explodePng);
  writeFile(dir.path("ship.png"), shipPng);
  writeFile(dir.path("enemy.png"), enemyPng);
  expectConverted(runTavrick({"--shared-palette", "game.qpl", "--archive",
                              "game.qar", "--frames", "2x2", "explode.png"},
                             dir));
  EXPECT_EQ(readFile(dir.path("game.qpl")), gamePalette);
  const RunResult second =
      runTavrick({"--palette", "game.qpl", "--nearest", "--archive", "game.qar",
                  "ship.png", "enemy.png"},
                 dir);
  EXPECT_EQ(second.out, "");
  EXPECT_EQ(second.err,
            "tavrick: ship.png had 0 pixels moved to the nearest colours of "
            "game.qpl.\n"
            "tavrick: enemy.png had 1 pixel moved to the nearest colours of "
            "game.qpl.\n");
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(readFile(dir.path("game.qar")),
            archiveOf({{"explode-0.qub", spriteOfRows({"12", "21"})},
                       {"explode-1.qub", spriteOfRows({"03", "00"})},
                       {"game.qpl", gamePalette},
                       {"ship.qub", spriteOfRows({"01", "12"})},
                       // The lighter blue is nearest to the blue.
                       {"enemy.qub", spriteOfRows({"33"})}}));
}

// GAME.QAR:game.qpl names a member when GAME.QAR is an archive; anything
// else with a colon is a file's name.
TEST(TavrickFiles, PaletteMayBeAnArchivesMember) {
  ScratchDir dir;
  writeFile(dir.path("ship.png"), shipPng);
  writeFile(dir.path("GAME.QAR"), archiveOf({{"game.qpl", gamePalette},
                                             {"game.gpl", "not a palette"}}));
  const std::string sprite = spriteOfRows({"01", "12"});
  struct Case {
    std::string palette;
    std::vector<std::string> refusal;  // empty when converted
  };
  const Case cases[] = {
      {"GAME.QAR:game.qpl", {}},
      // Member names in any case, as the archive takes them.
      {"GAME.QAR:GAME.QPL", {}},
      {"GAME.QAR:missing.qpl", {"GAME.QAR:missing.qpl: ", "no such member"}},
      {"GAME.QAR:game.gpl", {"GAME.QAR:game.gpl: ", "line 1"}},
      {"GAME.QAR:game.txt", {"GAME.QAR:game.txt: ", "palette file extension"}},
      // Not an archive: the whole text names a file.
      {"NONE.QAR:game.qpl", {"NONE.QAR:game.qpl: cannot be read"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.palette);
    fs::remove(dir.path("ship.qub"));
    const RunResult result =
        runTavrick({"--palette", c.palette, "ship.png"}, dir);
    if (c.refusal.empty()) {
      expectConverted(result);
      EXPECT_EQ(readFile(dir.path("ship.qub")), sprite);
    } else {
      expectRefused(result, c.refusal);
      EXPECT_FALSE(fileExists(dir.path("ship.qub")));
    }
  }
  // The member of the very archive the run adds to is read before the
  // archive is rewritten.
  expectConverted(runTavrick(
      {"--palette", "GAME.QAR:game.qpl", "--archive", "GAME.QAR", "ship.png"},
      dir));
  EXPECT_EQ(readFile(dir.path("GAME.QAR")),
            archiveOf({{"game.qpl", gamePalette},
                       {"game.gpl", "not a palette"},
                       {"ship.qub", sprite}}));
  if (hostIsWindows) return;
  // One letter before the colon is a drive, so "C:game.qpl" is a file
  // (here a file of that name), even beside an archive named C.qar.
  writeFile(dir.path("C.qar"), archiveOf({{"game.qpl", qplOf({})}}));
  writeFile(dir.path("C:game.qpl"), gamePalette);
  fs::remove(dir.path("ship.qub"));
  expectConverted(runTavrick({"--palette", "C:game.qpl", "ship.png"}, dir));
  EXPECT_EQ(readFile(dir.path("ship.qub")), sprite);
}

// --zero-colour colours entry 0 of every palette the run writes, and never
// the palette it reads.
TEST(TavrickFiles, ZeroColourSetsEntryZeroOfThePalettesWritten) {
  ScratchDir dir;
  writeFile(dir.path("ship.png"), shipPng);
  writeFile(dir.path("rock.pcx"), rockPcx);
  const Six magenta{63, 0, 63};
  expectConverted(
      runTavrick({"--zero-colour", "#ff00ff", "ship.png", "rock.pcx"}, dir));
  EXPECT_EQ(readFile(dir.path("ship.qpl")), qplOf({magenta, red, green}));
  std::string rockPalette = readFile(dir.path("rock.qpl"));
  EXPECT_EQ(rockPalette.substr(0, 3), std::string("\x3F\x00\x3F", 3));

  expectConverted(runTavrick({"--zero-colour", "#ff00ff", "--shared-palette",
                              "game.gpl", "--archive", "game.qar", "ship.png"},
                             dir));
  EXPECT_NE(readFile(dir.path("game.gpl")).find("255   0 255"),
            std::string::npos)
      << readFile(dir.path("game.gpl"));
  EXPECT_EQ(readFile(dir.path("game.qar")),
            archiveOf({{"ship.qub", spriteOfRows({"01", "12"})},
                       {"game.gpl", readFile(dir.path("game.gpl"))}}));

  expectUsageError(runTavrick({"--zero-colour", "#ff00ff", "--palette",
                               "ship.qpl", "ship.png"},
                              dir),
                   "--zero-colour colours the palettes written");
  for (const std::string value : {"ff00ff", "#ff00f", "#gg0000", "red"})
    expectUsageError(runTavrick({"--zero-colour", value, "ship.png"}, dir),
                     "--zero-colour " + value + ": ");
}

// Options that exclude or need each other are usage errors, as is a
// misspelt option; a unique prefix of a long option is the option.
TEST(TavrickFiles, OptionConflictsAreUsageErrors) {
  ScratchDir dir;
  writeFile(dir.path("ship.png"), shipPng);
  writeFile(dir.path("game.qpl"), shipPalette);
  const struct {
    std::vector<std::string> arguments;
    std::string problem;
  } cases[] = {
      {{"--palette", "game.qpl", "--shared-palette", "s.qpl", "ship.png"},
       "--palette and --shared-palette exclude each other"},
      {{"--nearest", "ship.png"}, "--nearest needs --palette"},
      {{"--archive", "g.qar", "--output-dir", ".", "ship.png"},
       "--archive and --output-dir exclude each other"},
      {{"--convert-palette", "game.qpl", "x.gpl", "--nearest"},
       "--convert-palette takes no other options"},
      {{"--convert-palette", "game.qpl", "x.gpl", "ship.png"},
       "--convert-palette takes no pictures"},
      {{"--s", "x.qpl", "ship.png"}, "unknown option --s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.problem);
    expectUsageError(runTavrick(c.arguments, dir), c.problem);
    EXPECT_EQ(dir.entries(),
              (std::vector<std::string>{"game.qpl", "ship.png"}));
  }
  expectConverted(
      runTavrick({"--shared", "s.qpl", "--out", ".", "ship.png"}, dir));
  EXPECT_EQ(readFile(dir.path("s.qpl")), shipPalette);
}

TEST(TavrickFiles, MissingOutputFolderIsSaidToBeMissing) {
  ScratchDir dir;
  writeFile(dir.path("ship.png"), shipPng);
  const RunResult result =
      runTavrick({"--output-dir", "nodir", "ship.png"}, dir);
  EXPECT_EQ(result.err,
            "tavrick: nodir: does not exist: the output folder must be made "
            "first\n");
  EXPECT_EQ(result.status, 1);
  expectRefused(runTavrick({"--output-dir", "ship.png", "ship.png"}, dir),
                {"ship.png: is not a folder"});
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"ship.png"});
}

}  // namespace
