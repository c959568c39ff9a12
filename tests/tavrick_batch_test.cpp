// Many pictures in one run: an output folder, outputs two pictures would
// share, outputs that are inputs, a run that fails part way, the archive as
// the destination, and PCX pictures converted the same on every road.
#include <gtest/gtest.h>
#include <tavrick/qublib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "archive_fixture.h"
#include "block.h"
#include "tavrick.h"
#include "tavrick_run.h"

namespace {

using namespace tavrick_test;
namespace fs = std::filesystem;

// Opaque colours get their numbers in the order a row-by-row scan meets them, and 0 stands for
// transparent. The rows ".r" and "rg" therefore become "01" and "12", with red as entry 1 and
// green as entry 2 of the palette after the unused entry 0.
const std::string shipPng = encodePng(pngOfRows({".r", "rg"}, colourOf));
const std::string shipSprite = spriteOfRows({"01", "12"});
const std::string shipPalette = qplOf({{}, red, green});

const Picture rock = pictureOf({{3, 4, 5}});
// The remainder restarts the falling ramp every 256 values, so each value fits a byte: i = 255
// gives 0 and i = 256 gives 255 again.
const std::string rockPalette768 =
    paletteOf([](int i) { return 255 - i % 256; });
// Built from the two constants above, which must stay in front of it: objects of one source file
// are initialised in the order they are written.
const std::string rockPcx = encodePcx(rock, rockPalette768);
const std::string rockSprite = expectedSpriteFile(rock);
// The same ramp divided by 4, since the palette written out has levels 0 to 63 where the PCX has 0
// to 255: 255 becomes 63, and 3 becomes 0.
const std::string rockPalette =
    paletteOf([](int i) { return (255 - i % 256) / 4; });

// Walks the whole tree and gives names relative to its root with forward slashes, so one expected
// list serves on every platform. Folders are left out, and the names are sorted because the
// iterator promises no order.
std::vector<std::string> allFiles(const ScratchDir& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(dir.root()))
    if (!entry.is_directory())
      names.push_back(fs::relative(entry.path(), dir.root()).generic_string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(TavrickBatch, OutputFolderHoldsEveryOutput) {
  ScratchDir dir;
  fs::create_directories(dir.path("a"));
  fs::create_directories(dir.path("b/out"));
  writeFile(dir.path("a/ship.png"), shipPng);
  writeFile(dir.path("b/rock.pcx"), rockPcx);
  // The option stands between the two pictures and still applies to both, the one before it
  // included. The output folder also lies inside the folder of an input.
  expectConverted(
      runTavrick({"a/ship.png", "--output-dir", "b/out", "b/rock.pcx"}, dir));
  EXPECT_EQ(readFile(dir.path("b/out/ship.qub")), shipSprite);
  EXPECT_EQ(readFile(dir.path("b/out/ship.qpl")), shipPalette);
  EXPECT_EQ(readFile(dir.path("b/out/rock.qub")), rockSprite);
  EXPECT_EQ(readFile(dir.path("b/out/rock.qpl")), rockPalette);
  // The full listing shows that nothing was written beside the inputs and that no other file was
  // left behind.
  EXPECT_EQ(allFiles(dir),
            (std::vector<std::string>{"a/ship.png", "b/out/rock.qpl",
                                      "b/out/rock.qub", "b/out/ship.qpl",
                                      "b/out/ship.qub", "b/rock.pcx"}));

  // The output folder has to exist beforehand; a name that leads nowhere refuses the run.
  expectRefused(runTavrick({"--output-dir", "missing", "a/ship.png"}, dir),
                {"missing: "});
}

// Each case gives two pictures whose outputs would get the same name, so that the second would
// replace the first. One file spelled in two ways counts as two pictures here, and the message has
// to name both pictures and the output they share.
TEST(TavrickBatch, PicturesThatWouldMakeOneOutputAreRefusedNamingBoth) {
  const struct {
    std::vector<std::string> arguments;
    std::vector<std::string> about;
  } cases[] = {
      {{"ship.png", "ship.pcx"}, {"ship.png and ship.pcx", "ship.qub"}},
      {{"ship.png", "./ship.png"}, {"ship.png and ./ship.png", "ship.qub"}},
      {{"--output-dir", "out", "a/ship.png", "b/ship.png"},
       {"a/ship.png and b/ship.png", "out/ship.qub"}},
      // Member names are lower-cased.
      {{"--archive", "game.qar", "a/ship.png", "b/SHIP.png"},
       {"a/ship.png and b/SHIP.png", "SHIP.qub"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.about[0]);
    ScratchDir dir;
    for (const char* folder : {"a", "b", "out"})
      fs::create_directory(dir.path(folder));
    // Where the file system ignores case, b/ship.png and b/SHIP.png are one file. Both get the
    // same bytes, so the cases hold there too.
    for (const char* name :
         {"ship.png", "ship.pcx", "a/ship.png", "b/ship.png", "b/SHIP.png"})
      writeFile(dir.path(name),
                name == std::string("ship.pcx") ? rockPcx : shipPng);
    // Taken after the inputs are written, so that any name added or lost by the refused run shows
    // up as a difference.
    const std::vector<std::string> before = allFiles(dir);
    expectRefused(runTavrick(c.arguments, dir), c.about);
    EXPECT_EQ(allFiles(dir), before);
  }
}

TEST(TavrickBatch, OutputThatIsAPictureIsRefused) {
  TAVRICK_SKIP_ON_WINDOWS(windowsTakesNamesAsGiven);
  ScratchDir dir;
  fs::create_directory(dir.path("out"));
  writeFile(dir.path("ship.png"), shipPng);
  // A relative link target is resolved from the folder of the link, so "../ship.png" in out leads
  // to the picture itself. Writing through the link would overwrite the input.
  fs::create_symlink("../ship.png", dir.path("out/ship.qub"));
  const RunResult linked = runTavrick({"--output-dir", "out", "ship.png"}, dir);
  EXPECT_EQ(linked.out, conversionErrorLine);
  EXPECT_EQ(linked.err,
            "tavrick: refusing to write out/ship.qub: it is the same file as "
            "the picture ship.png\n");
  EXPECT_EQ(readFile(dir.path("ship.png")), shipPng);
  // The palette's own path is free, yet it must not appear either: one bad output refuses the
  // whole run.
  EXPECT_FALSE(fileExists(dir.path("out/ship.qpl")));

  // A hard link is the same file under another name.
  fs::remove(dir.path("out/ship.qub"));
  // A hard link has no target to follow, so comparing resolved paths would not find it; only the
  // identity of the file shows that both names are one. The remove before this took away the link,
  // not the picture.
  fs::create_hard_link(dir.path("ship.png"), dir.path("out/ship.qub"));
  expectRefused(runTavrick({"--output-dir", "out", "ship.png"}, dir),
                {"out/ship.qub", "ship.png"});
  EXPECT_EQ(readFile(dir.path("ship.png")), shipPng);
}

TEST(TavrickBatch, RunThatFailsPartWayChangesNothing) {
  ScratchDir dir;
  writeFile(dir.path("ship.png"), shipPng);
  writeFile(dir.path("rock.pcx"), rockPcx);
  writeFile(dir.path("ship.qub"), "old ship");
  // The closing IEND chunk of a PNG takes 12 bytes, so cutting 20 loses it and the last 8 bytes of
  // the chunk before it, while the start of the file stays intact.
  writeFile(dir.path("bad.png"), shipPng.substr(0, shipPng.size() - 20));
  // The bad picture comes last, when two good ones have gone before it. Their outputs must not be
  // in place by then: the old ship.qub keeps its content and no new name appears.
  expectRefused(runTavrick({"ship.png", "rock.pcx", "bad.png"}, dir),
                {"bad.png: "});
  EXPECT_EQ(readFile(dir.path("ship.qub")), "old ship");
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"bad.png", "rock.pcx",
                                                     "ship.png", "ship.qub"}));
}

class TavrickArchive : public InScratchDir {
 protected:
  void SetUp() override {
    // Runs first, because the relative names written below have to fall in the scratch folder.
    InScratchDir::SetUp();
    writeFile("ship.png", shipPng);
    writeFile("rock.pcx", rockPcx);
  }
};

TEST_F(TavrickArchive, OutputsBecomeMembersOfOneArchive) {
  const std::string before = archiveOf({{"old.qub", "old"}, {"ship.qub", "x"}});
  writeFile("game.qar", before);
  expectConverted(
      runTavrick({"--archive", "game.qar", "ship.png", "rock.pcx"}, dir));
  // The archives are compared byte for byte, so member order counts: old.qub stays, the old
  // ship.qub is replaced and not doubled, and the new members follow the order of the pictures,
  // each sprite before its palette.
  EXPECT_EQ(readFile("game.qar"), archiveOf({{"old.qub", "old"},
                                             {"ship.qub", shipSprite},
                                             {"ship.qpl", shipPalette},
                                             {"rock.qub", rockSprite},
                                             {"rock.qpl", rockPalette}}));
  EXPECT_EQ(dir.entries(),
            (std::vector<std::string>{"game.qar", "rock.pcx", "ship.png"}));
}

TEST_F(TavrickArchive, ArchiveNameEndsInQarInAnyCase) {
  expectConverted(runTavrick({"--archive", "GAME.QAR", "ship.png"}, dir));
  EXPECT_EQ(readFile("GAME.QAR"),
            archiveOf({{"ship.qub", shipSprite}, {"ship.qpl", shipPalette}}));
  // A name without the ending gets it added, while GAME.QAR above was taken as it stood.
  expectConverted(runTavrick({"--archive", "game", "rock.pcx"}, dir));
  EXPECT_EQ(readFile("game.qar"),
            archiveOf({{"rock.qub", rockSprite}, {"rock.qpl", rockPalette}}));
}

// The shared palette goes in as a member under its file name, and to the
// file OUT names as well.
TEST_F(TavrickArchive, FramesAndASharedPaletteGoInToo) {
  writeFile("explode.png",
            encodePng(pngOfRows({"rg.", "g..", "..."}, colourOf)));
  const std::vector<std::string> arguments = {
      "--archive",        "game.qar",     "--frames",   "1x1",
      "--shared-palette", "art/game.qpl", "explode.png"};
  // OUT's folder is missing: refused before the archive is made.
  expectRefused(runTavrick(arguments, dir),
                {"art/game.qpl: cannot be written"});
  EXPECT_FALSE(fileExists("game.qar"));

  fs::create_directory("art");
  expectConverted(runTavrick(arguments, dir));
  // The 3x3 sheet is cut row by row into nine 1x1 frames: 1, 2, 0, 2 and then five blank ones. The
  // blank frames at the end are dropped, but frame 2 is kept because a filled one follows it. The
  // palette's member name is game.qpl, without the folder.
  EXPECT_EQ(readFile("game.qar"),
            archiveOf({{"explode-0.qub", spriteOfRows({"1"})},
                       {"explode-1.qub", spriteOfRows({"2"})},
                       {"explode-2.qub", spriteOfRows({"0"})},
                       {"explode-3.qub", spriteOfRows({"2"})},
                       {"game.qpl", qplOf({{}, red, green})}}));
  EXPECT_EQ(readFile("art/game.qpl"), qplOf({{}, red, green}));
}

TEST_F(TavrickArchive, RefusedRunsLeaveTheArchiveAsItWas) {
  const std::string before = archiveOf({{"old.qub", "old"}});
  writeFile("a-long-sprite.png", shipPng);
  writeFile("bad.png", "not a picture at all");
  // In both cases a good picture goes first, so the run has something it could have stored before
  // it fails. The first case fails on the member name alone: a-long-sprite.qub has 17 characters,
  // above the limit of 14 that the message states.
  const struct {
    std::vector<std::string> arguments;
    std::vector<std::string> about;
  } cases[] = {
      {{"ship.png", "a-long-sprite.png"},
       {"a-long-sprite.png: ", "a-long-sprite.qub", "14 characters"}},
      {{"ship.png", "bad.png"}, {"bad.png: "}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.about[0]);
    // Written anew for each case, so that damage done by one case cannot carry over into the next.
    writeFile("game.qar", before);
    std::vector<std::string> arguments = {"--archive", "game.qar"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    expectRefused(runTavrick(arguments, dir), c.about);
    EXPECT_EQ(readFile("game.qar"), before);
  }
  writeFile("game.qar", before);
  expectUsageError(
      runTavrick({"--archive", "game.qar", "ship.png", "--output-dir", "."},
                 dir),
      "--archive and --output-dir exclude each other");
  EXPECT_EQ(readFile("game.qar"), before);
  // A missing archive is not made by a run that fails.
  fs::remove("game.qar");
  expectRefused(runTavrick({"--archive", "game.qar", "bad.png"}, dir),
                {"bad.png: "});
  EXPECT_FALSE(fileExists("game.qar"));
}

// The run in process while each of its allocations fails in turn: it fails
// with the error line and leaves the archive and the folder as they were, or
// makes every output.
TEST_F(TavrickArchive, FailedAllocationChangesNothingOrGivesEverything) {
  const std::string before = archiveOf({{"old.qub", "old"}});
  const std::string after = archiveOf({{"old.qub", "old"},
                                       {"ship.qub", shipSprite},
                                       {"ship.qpl", shipPalette},
                                       {"rock.qub", rockSprite},
                                       {"rock.qpl", rockPalette}});
  const std::vector<std::string> files = {"game.qar", "rock.pcx", "ship.png"};
  std::vector<std::string> arguments = {"tavrick", "--archive", "game.qar",
                                        "ship.png", "rock.pcx"};
  // These pointers lead into the strings of arguments, which must not be changed or resized while
  // argv is in use. The closing null follows the convention for main and is not counted in the
  // argument count.
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  bool failed = false;
  // Moves the failure one allocation further each round and ends with the first run that succeeds
  // without reaching it. If a run made 5 allocations, rounds 1 to 5 would each fail one and round
  // 6 would end the loop.
  for (unsigned long k = 1;; ++k) {
    SCOPED_TRACE("allocation " + std::to_string(k) + " fails");
    writeFile("game.qar", before);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // Set only after the archive is written and the capture has begun, so that the failure falls
    // in the run and not in the test's preparations.
    qub::failAllocation(k);
    const int status =
        tavrickMain(static_cast<int>(arguments.size()), argv.data());
    // Asked before failAllocation is called again, so that the count still speaks of this run. The
    // reset then comes ahead of the test's own reading and comparing.
    const bool failureReached = qub::allocationCount() >= k;
    qub::failAllocation(0);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(dir.entries(), files);
    // A failed run must have met the injected failure; failing without it would be an error of
    // another kind. The archive must hold its old bytes, and the listing above has already shown
    // that no stray file remains.
    if (status != 0) {
      failed = true;
      EXPECT_TRUE(failureReached);
      EXPECT_EQ(status, 1);
      EXPECT_EQ(out, conversionErrorLine);
      EXPECT_EQ(readFile("game.qar"), before);
      continue;
    }
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "");
    EXPECT_EQ(readFile("game.qar"), after);
    // A run can succeed although an allocation failed, if it managed without that memory. Its
    // outputs must then be complete, and the search goes on with the next allocation.
    if (!failureReached) break;
  }
  // The sprite blocks are allocations a run cannot do without.
  EXPECT_TRUE(failed);
}

// A PCX picture gives the same files, note and status alone and without
// options (the converter as it always was) as among the options of a batch
// run, for every picture of the writers' corpus and the example.
TEST(TavrickBatch, PcxConvertsTheSameOnEveryRoad) {
  std::vector<fs::path> pictures = {fs::path(TAVRICK_TEST_DATA) /
                                    "../../examples/ship.pcx"};
  for (const auto& entry : fs::recursive_directory_iterator(
           fs::path(TAVRICK_TEST_DATA) / "writers"))
    if (entry.path().extension() == ".pcx") pictures.push_back(entry.path());
  // Guards against a comparison that passes because it found hardly any pictures: at least 31 are
  // needed, the example included.
  ASSERT_GT(pictures.size(), 30u);
  for (const fs::path& picture : pictures) {
    SCOPED_TRACE(picture.string());
    ScratchDir alone;
    ScratchDir batch;
    // Both copies bear the same name in folders of their own, so that messages naming the picture
    // can be compared word for word.
    fs::copy_file(picture, alone.path("pic.pcx"));
    fs::copy_file(picture, batch.path("pic.pcx"));
    fs::create_directory(batch.path("out"));
    const RunResult plain = runTavrick({"pic.pcx"}, alone);
    const RunResult options =
        runTavrick({"--output-dir", "out", "pic.pcx"}, batch);
    EXPECT_EQ(plain.status, options.status);
    EXPECT_EQ(plain.out, options.out);
    // When both runs fail there are no outputs to read; only the status and the standard output
    // have to agree, and the error text is left uncompared.
    if (plain.status != 0) continue;
    EXPECT_EQ(plain.err, options.err);
    EXPECT_EQ(readFile(alone.path("pic.qub")),
              readFile(batch.path("out/pic.qub")));
    EXPECT_EQ(readFile(alone.path("pic.qpl")),
              readFile(batch.path("out/pic.qpl")));
  }
}

}  // namespace
