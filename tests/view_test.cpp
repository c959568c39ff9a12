// The viewers' core: archives opened in any letter case and never made,
// the archive's own palette, the palette choice and its refusals, sprite
// files read and checked, and drawing in either form over a background.
#include "view.h"

#include <gtest/gtest.h>
#include <tavrick/icon.h>
#include <tavrick/modex.h>
#include <tavrick/qublib.h>
#include <tavrick/qubpal.h>
#include <tavrick/qubstatus.h>

#include <cerrno>
#include <string>
#include <vector>

#include "archive_fixture.h"
#include "pictures.h"
#include "spritefile.h"
#include "test_support.h"

namespace {

// The failure's message, or empty when the call was done.
std::string reasonOf(const qub::Outcome& outcome) {
  // Turning success into an empty string lets one EXPECT_EQ check the outcome and, when it fails,
  // print the reason that came back.
  return outcome ? "" : outcome.message();
}

using namespace tavrick_test;

// 768 register values, all `value`.
std::string registersOf(char value) { return std::string(768, value); }

// A palette that says where it came from: every register `value`.
bool allRegisters(const qubPalette& palette, unsigned char value) {
  for (const unsigned char got : palette.paletteData)
    if (got != value) return false;
  return true;
}

// Tests start from a known value in every register, so that afterwards they can tell colours a
// loader wrote from colours it left alone.
qubPalette filled(unsigned char value) {
  qubPalette palette;
  for (unsigned char& entry : palette.paletteData) entry = value;
  return palette;
}

// The kit draws on the current screen: one of the viewers' width for each
// test.
class OnViewScreen : public InScratchDir {
 protected:
  // The base fixture is set up first. What useScreen returns is kept for TearDown, and the screen
  // is made current before it is reset to the viewers' width.
  void SetUp() override {
    InScratchDir::SetUp();
    previous_ = modex::useScreen(&screen);
    screen.reset(view::screenWidth);
  }
  // Undoes SetUp in reverse order. `screen` is a member and dies with the fixture, so it must stop
  // being the current screen before then, or later drawing would reach a destroyed object.
  void TearDown() override {
    modex::useScreen(previous_);
    InScratchDir::TearDown();
  }

  modex::Screen screen;

 private:
  modex::Screen* previous_ = nullptr;
};

using ViewArchive = InScratchDir;
using ViewPalette = InScratchDir;
using ViewSprite = OnViewScreen;

TEST(MemberName, StopsAtTheTerminatorOrTheRecordsEnd) {
  struct Case {
    std::string field;  // the 15 bytes stored
    std::string name;
  };
  // Each field is exactly 15 bytes: "ship.qub" is 8 characters and 7 zeros fill the rest. The last
  // case passes its length because a string built from a plain literal would end at the zero and
  // lose the bytes after it.
  const std::vector<Case> cases = {
      {std::string("ship.qub") + std::string(7, '\0'), "ship.qub"},
      {std::string(15, '\0'), ""},
      // A record of older software with no terminator: all 15 bytes.
      {"abcdefghijklmno", "abcdefghijklmno"},
      // Bytes after the terminator are not part of the name.
      {std::string("a\0bcdefghijklmn", 15), "a"},
  };
  for (const Case& c : cases) {
    directoryEntry entry;
    // std::string::copy adds no terminator, so the 15-letter case really leaves the record without
    // one.
    c.field.copy(entry.filename, sizeof entry.filename);
    EXPECT_EQ(qubLib::memberName(entry), c.name) << c.name;
  }
}

TEST(EndsInAnyCase, ComparesTheEndingInAnyLetterCase) {
  EXPECT_TRUE(view::endsInAnyCase("GAME.QAR", ".qar"));
  EXPECT_TRUE(view::endsInAnyCase("game.Qar", ".qar"));
  // The edges of the length check: a name that is nothing but the ending matches, while "qar", one
  // character shorter than the ending, must be turned down without looking before its start.
  EXPECT_TRUE(view::endsInAnyCase(".qar", ".qar"));
  EXPECT_FALSE(view::endsInAnyCase("qar", ".qar"));
  EXPECT_FALSE(view::endsInAnyCase("game.qa", ".qar"));
  EXPECT_FALSE(view::endsInAnyCase("game.qarx", ".qar"));
}

TEST_F(ViewArchive, OpensAnArchiveWhoseEndingIsInCapitals) {
  writeFile("GAME.QAR", archiveOf({{"a.qub", "x"}}));
  // A name that already has the ending in any case is kept as typed, and only a bare name gets
  // ".qar" added. On a case-sensitive file system, changing the capitals would miss the file.
  EXPECT_EQ(view::archiveFileName("GAME.QAR"), "GAME.QAR");
  EXPECT_EQ(view::archiveFileName("game"), "game.qar");
  const auto opened = view::openArchive("GAME.QAR");
  ASSERT_TRUE(opened) << opened.message();
  EXPECT_EQ((*opened)->numberOfEntries, 1);
}

TEST_F(ViewArchive, AMissingArchiveIsRefusedAndNeverMade) {
  const auto opened = view::openArchive("missing");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.failure().status, qub::Status::sourceUnreadable);
  EXPECT_EQ(opened.message(), qub::message(qub::unreadableFile(ENOENT)));
  EXPECT_NE(opened.message().find("cannot be read"), std::string::npos)
      << opened.message();
  // Looking at the directory after the failed open shows that the attempt did not create the file.
  EXPECT_EQ(dir.entries(), std::vector<std::string>{});
}

TEST_F(ViewArchive, ADamagedArchiveIsRefusedAndLeftAlone) {
  const std::string damaged = "not an archive at all";
  writeFile("bad.qar", damaged);
  const auto opened = view::openArchive("bad.qar");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.failure().status, qub::Status::damagedArchive);
  EXPECT_EQ(opened.message(), qub::describe(qub::Status::damagedArchive));
  EXPECT_EQ(readFile("bad.qar"), damaged);
}

TEST_F(ViewArchive, TheArchivesOwnPaletteIsItsOneQplMemberInAnyCase) {
  struct Case {
    const char* what;
    std::vector<Member> members;
    std::string palette;
  };
  // Two different palette names leave no single palette to choose, but the same name stored twice
  // still counts as one. The ending must close the name, so "a.qpl.qub" is no palette.
  const std::vector<Case> cases = {
      {"none", {{"a.qub", "x"}}, ""},
      {"one, in capitals", {{"a.qub", "x"}, {"GAME.QPL", "p"}}, "GAME.QPL"},
      {"one, in lower case", {{"game.qpl", "p"}, {"a.qub", "x"}}, "game.qpl"},
      {"two", {{"a.qpl", "p"}, {"B.QPL", "q"}}, ""},
      {"one written twice", {{"a.qpl", "p"}, {"a.qpl", "q"}}, "a.qpl"},
      {"qpl inside a name", {{"a.qpl.qub", "x"}}, ""},
  };
  for (const Case& c : cases) {
    writeFile("game.qar", archiveOf(c.members));
    // Declared inside the loop, so the archive opened in one round is released before the next
    // round rewrites game.qar.
    auto opened = view::openArchive("game");
    ASSERT_TRUE(opened) << c.what;
    EXPECT_EQ(view::archivePaletteName(**opened), c.palette) << c.what;
  }
}

TEST_F(ViewPalette, TheGreyRampWhenNoneIsNamed) {
  qubPalette palette = filled(7);
  EXPECT_EQ(reasonOf(view::loadPalette({}, nullptr, palette)), "");
  for (int i = 0; i < modex::colourCount; ++i)
    for (int c = 0; c < 3; ++c)
      ASSERT_EQ(palette.paletteData[3 * i + c], i / 4) << i;
}

TEST_F(ViewPalette, TakesAQplADm256FileAMemberAndOtherFormats) {
  writeFile("nine.qpl", registersOf(9));
  // The registers follow 19 leading bytes. Those are 'x' (120), so a loader that failed to skip
  // them could not give the expected 10.
  writeFile("ten.dm", std::string(19, 'x') + registersOf(10));
  writeFile("game.qar", archiveOf({{"eleven.qpl", registersOf(11)}}));
  writeFile("grey.gpl", "GIMP Palette\n12 12 12\n");
  auto opened = view::openArchive("game");
  ASSERT_TRUE(opened);
  struct Case {
    view::PaletteChoice choice;
    qubLib* archive;
    unsigned char first;  // register 0's value
  };
  // Each choice fills only one of its two names, which is why joining them below gives the file's
  // name. A member is reached through an open archive or, with none given, by "archive:member".
  // The GIMP file's 8-bit 12 becomes the 6-bit 3.
  const std::vector<Case> cases = {
      {{"nine.qpl", ""}, nullptr, 9},
      {{"", "ten.dm"}, nullptr, 10},
      {{"eleven.qpl", ""}, opened->get(), 11},
      {{"game.qar:eleven.qpl", ""}, nullptr, 11},
      {{"grey.gpl", ""}, nullptr, 12 >> 2},
  };
  for (const Case& c : cases) {
    qubPalette palette = filled(0);
    const std::string name = c.choice.palette + c.choice.dm256;
    EXPECT_EQ(reasonOf(view::loadPalette(c.choice, c.archive, palette)), "")
        << name;
    EXPECT_EQ(palette.paletteData[0], c.first) << name;
  }
  // The table checks register 0 only, since grey.gpl defines a single colour; this checks that a
  // full .qpl fills all 768.
  qubPalette palette = filled(0);
  EXPECT_EQ(reasonOf(view::loadPalette({"nine.qpl", ""}, nullptr, palette)),
            "");
  EXPECT_TRUE(allRegisters(palette, 9));
}

TEST_F(ViewPalette, ARefusedPaletteSaysWhyAndLeavesTheColours) {
  std::string bright = registersOf(10);
  // One past the 6-bit maximum of 63, placed at colour 100 so that a check of only the first
  // colours would miss it.
  bright[300] = 64;
  writeFile("short.qpl", std::string(700, '\0'));
  writeFile("bright.qpl", bright);
  writeFile("empty.qpl", "");
  // 719 bytes in all, leaving 700 after the 19 leading ones, which is short of the 768 needed.
  writeFile("short.dm", std::string(19 + 700, '\0'));
  writeFile("broken.gpl", "GIMP Palette\n12 34\n");
  const std::string notPalette = qub::describe(qub::Status::notPaletteFile);
  struct Case {
    view::PaletteChoice choice;
    std::string reason;  // empty: some reason, in the image library's words
  };
  const std::vector<Case> cases = {
      {{"short.qpl", ""}, notPalette},
      {{"bright.qpl", ""}, qub::describe(qub::Status::paletteRange)},
      {{"empty.qpl", ""}, "empty"},
      {{"", "short.dm"}, notPalette},
      {{"broken.gpl", ""}, ""},
  };
  for (const Case& c : cases) {
    qubPalette palette = filled(5);
    const std::string name = c.choice.palette + c.choice.dm256;
    const std::string reason =
        reasonOf(view::loadPalette(c.choice, nullptr, palette));
    if (c.reason.empty()) {
      EXPECT_NE(reason, "") << name;
    } else {
      EXPECT_EQ(reason, c.reason) << name;
    }
    // Holds for each refusal: a loader must check everything before it stores anything, or some
    // registers would no longer be 5.
    EXPECT_TRUE(allRegisters(palette, 5)) << name;
  }
  qubPalette palette = filled(5);
  EXPECT_NE(reasonOf(view::loadPalette({"missing.qpl", ""}, nullptr, palette))
                .find("cannot be read"),
            std::string::npos);
  EXPECT_NE(reasonOf(view::readPaletteFile("broken.gpl", palette)), "");
  EXPECT_TRUE(allRegisters(palette, 5));
}

TEST_F(ViewPalette, ReadsAnyFormatInTheConvertersWay) {
  writeFile("nine.qpl", registersOf(9));
  qubPalette palette = filled(0);
  EXPECT_EQ(reasonOf(view::readPaletteFile("nine.qpl", palette)), "");
  EXPECT_TRUE(allRegisters(palette, 9));
}

TEST_F(ViewSprite, ReadsAFileOrAMemberAndSaysWhyOneIsRefused) {
  const Picture picture = pictureOf({{1, 0, 2}, {0, 3, 0}});
  const std::string sprite = expectedSpriteFile(picture);
  writeFile("ship.qub", sprite);
  writeFile("game.qar", archiveOf({{"ship.qub", sprite}, {"none.qub", ""}}));
  // The width word 0xFFFD.
  std::string negative = sprite;
  // The width is stored low byte first, so FD then FF reads as 0xFFFD, which is 65533 unsigned and
  // 65533 - 65536 = -3 signed.
  negative[qub::spriteWidthOffset] = '\xFD';
  negative[qub::spriteWidthOffset + 1] = '\xFF';
  writeFile("negative.qub", negative);
  auto opened = view::openArchive("game");
  ASSERT_TRUE(opened);
  qubLib* const archive = opened->get();
  struct Case {
    std::string name;
    qubLib* archive;
    std::string reason;
  };
  // The same sprite is read once from disk and once as a member. nine.qpl is not written in this
  // test, so reading it fails.
  const std::vector<Case> cases = {
      {"ship.qub", nullptr, ""},
      {"ship.qub", archive, ""},
      {"none.qub", archive, "empty"},
      {"gone.qub", archive, qub::describe(qub::Status::absent)},
      {"nine.qpl", nullptr, "cannot be read"},
      {"negative.qub", nullptr,
       "has a negative width: its width word 0xFFFD is -3 as the signed "
       "16-bit number it is read as"},
  };
  for (const Case& c : cases) {
    icon shown;
    // install takes the result of the read, failed or not, so a read failure comes out as
    // install's own reason.
    const std::string reason = reasonOf(view::install(
        shown, view::spriteBytes(c.name, c.archive), icon::normal));
    // Only the start is compared, as more text may follow the expected words. For an expected
    // success that compares nothing with nothing, so the next check, that both are empty or
    // neither is, does the work.
    EXPECT_EQ(reason.substr(0, c.reason.size()), c.reason) << c.name;
    EXPECT_EQ(reason.empty(), c.reason.empty()) << c.name << ": " << reason;
    if (reason.empty()) {
      EXPECT_EQ(shown.width, 3) << c.name;
    }
  }
  EXPECT_EQ(view::subjectOf("ship.qub", "game.qar"), "ship.qub in game.qar");
  EXPECT_EQ(view::subjectOf("-", ""), "standard input");
}

TEST_F(ViewSprite, TheFastFormRefusesASpriteTooLargeForIt) {
  writeFile("wide.qub",
            expectedSpriteFile(pictureOf(256, 1, [](int, int) { return 1; })));
  icon shown;
  const view::Loaded bytes = view::spriteBytes("wide.qub", nullptr);
  EXPECT_EQ(reasonOf(view::install(shown, bytes, icon::fast)),
            qub::describe(qub::Status::tooLargeForFastForm));
  // The same bytes go into the same icon in the normal form, which shows that the refusal was
  // about the form and not the file, and that a refused icon can still be used.
  EXPECT_EQ(reasonOf(view::install(shown, bytes, icon::normal)), "");
}

TEST_F(ViewSprite, DrawsPlainOrMaskedOverTheBackgroundInEitherForm) {
  const Picture picture = pictureOf({{1, 0, 2}, {0, 3, 0}});
  writeFile("ship.qub", expectedSpriteFile(picture));
  const view::Loaded bytes = view::spriteBytes("ship.qub", nullptr);
  qubPalette palette = filled(6);
  struct Case {
    icon::flagType form;
    bool masked;
    unsigned char zeroShows;  // what a colour-0 pixel leaves on the page
  };
  // With background 9, the top row 1 0 2 must show as 1 0 2 when plain and as 1 9 2 when masked. 9
  // is not a colour of the sprite, so the two cannot be confused.
  const std::vector<Case> cases = {
      {icon::normal, false, 0},
      {icon::normal, true, 9},
      // The fast form is always masked.
      {icon::fast, false, 9},
      {icon::fast, true, 9},
  };
  for (const Case& c : cases) {
    icon shown;
    ASSERT_EQ(reasonOf(view::install(shown, bytes, c.form)), "");
    // All rounds share one screen, so draw must repaint the background each time: the first round
    // leaves 0 at (1, 0), where the second expects 9.
    view::draw(screen, shown, palette, {c.masked, 9});
    const std::string what =
        std::string(c.form == icon::fast ? "fast" : "normal") +
        (c.masked ? " masked" : " plain");
    for (int y = 0; y < picture.height; ++y)
      for (int x = 0; x < picture.width; ++x) {
        const unsigned char want =
            picture.at(x, y) == 0 ? c.zeroShows : picture.at(x, y);
        EXPECT_EQ(screen.pixel(x, y, 0), want) << what << " at " << x;
      }
    // Under the sprite and far from it: the background.
    EXPECT_EQ(screen.pixel(0, 2, 0), 9) << what;
    EXPECT_EQ(screen.pixel(1000, 200, 0), 9) << what;
    // The palette was filled with 6, so this shows that draw also loads the registers and does not
    // only set pixels.
    EXPECT_EQ(screen.registers()[0], 6) << what;
  }
}

}  // namespace
