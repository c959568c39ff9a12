// The converter as a user runs it: messages, exit status, the output names
// and what is left on disk, plus the entry routine run in process while each
// of its allocations fails in turn.
#include "tavrick.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "block.h"
#include "pictures.h"
#include "tavrick_version.h"
#include "test_support.h"

namespace {

using tavrick_test::encodePcx;
using tavrick_test::expectedSpriteFile;
using tavrick_test::paletteOf;
using tavrick_test::Picture;
using tavrick_test::pictureOf;
using tavrick_test::readFile;
using tavrick_test::RunResult;
using tavrick_test::ScratchDir;
using tavrick_test::writeFile;

// Compared whole with standard output, newline included, so a second message or a missing line
// break there fails the tests that use it.
const char* const errorLine = "File not found or other error.\n";
// The help test takes these two lines as the start of a longer text, while a run without a picture
// must print them and nothing more on standard output.
const char* const usageLines =
    "tavrick -- .pcx to .qub and .qpl converter\n"
    "usage : tavrick spam.pcx\n";

// Row y holds the values 40y to 40y + 36 in steps of 3, so the 65 pixels all differ (the last, at
// (12, 4), is 36 + 160 = 196). A pixel that lands in the wrong column or row therefore changes the
// expected sprite.
const Picture picture =
    pictureOf(13, 5, [](int x, int y) { return (x * 3 + y * 40) % 256; });
// The values wrap past 255: 51 gives 255, and 52 gives 260 % 256 = 4. The palette thus covers both
// ends of the eight-bit range.
const std::string palette = paletteOf([](int i) { return (i * 5) % 256; });
// Built from the two constants above. Constants of one source file are initialised in the order
// they are defined, so these must stay below what they use.
const std::string pcxFile = encodePcx(picture, palette);
const std::string spriteFile = expectedSpriteFile(picture);
// The same values as `palette` cut to six bits by an integer division: 255 becomes 63, 250 becomes
// 62 and 4 becomes 1. The formula must change together with the one in `palette`.
const std::string paletteFile =
    paletteOf([](int i) { return ((i * 5) % 256) / 4; });

// Runs the built program as a child process in the scratch folder, so that relative names in
// `arguments` mean files there and the outputs can be found through `dir`.
RunResult tavrick(const std::vector<std::string>& arguments,
                  const ScratchDir& dir) {
  // The program's own path takes the place of argument 0; the test's arguments follow it
  // unchanged, an empty string included.
  std::vector<std::string> argv = {TAVRICK_BIN};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return tavrick_test::run(argv, dir.root());
}

// The converter's error line on standard output, and on standard error one
// line: `reason`, whole.
void expectError(const RunResult& result, const std::string& reason) {
  EXPECT_EQ(result.out, errorLine);
  // An exact comparison: the prefix, the reason and one line break. A reason that gains a word, or
  // a second line of output, fails here.
  EXPECT_EQ(result.err, "tavrick: " + reason + "\n");
  EXPECT_EQ(result.status, 1);
}

// The same when only the file the line is about is known ahead.
void expectErrorAbout(const RunResult& result, const std::string& name) {
  EXPECT_EQ(result.out, errorLine);
  // Searching backwards from position 0 can match at position 0 alone, so this tests that the text
  // starts with the prefix.
  EXPECT_EQ(result.err.rfind("tavrick: ", 0), 0u) << result.err;
  // The space before the name keeps a match from starting inside a longer word or path; the space
  // after "tavrick:" serves when the name comes first.
  EXPECT_NE(result.err.find(" " + name), std::string::npos) << result.err;
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1)
      << result.err;
  EXPECT_EQ(result.status, 1);
}

// Success is silent on both streams. A conversion that succeeds with a warning has to be checked
// by hand, as the palette marker test does.
void expectSuccess(const RunResult& result) {
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
}

// Naming no picture is not an error: the status is 0, the usage goes to standard output, and the
// pointer to the options goes to standard error, which keeps the two usage lines on standard
// output unchanged.
TEST(Tavrick, UsageWithoutArgument) {
  ScratchDir dir;
  // "--" alone names no picture either.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{}, {"--"}}) {
    const RunResult result = tavrick(arguments, dir);
    EXPECT_EQ(result.out,
              "tavrick -- .pcx to .qub and .qpl converter\n"
              "usage : tavrick spam.pcx\n");
    EXPECT_EQ(result.err,
              "tavrick: or tavrick [OPTIONS] PICTURE...; 'tavrick --help' "
              "tells the options\n");
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(dir.entries().empty());
  }
}

// Help wins over the picture named after it: ignored.pcx does not exist, yet the status is 0 and
// standard error stays empty.
TEST(Tavrick, HelpPrintsTheUsageAndMoreAndSucceeds) {
  for (const std::string flag : {"-h", "--help"}) {
    SCOPED_TRACE(flag);
    ScratchDir dir;
    const RunResult result = tavrick({flag, "ignored.pcx"}, dir);
    // A prefix test, since the help goes on after the usage lines. The two searches below sample
    // that longer text without fixing its wording.
    EXPECT_EQ(result.out.rfind(usageLines, 0), 0u) << result.out;
    EXPECT_NE(result.out.find("bytes per line"), std::string::npos);
    EXPECT_NE(result.out.find("--version"), std::string::npos);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(dir.entries().empty());
  }
}

// The expected number comes from the project's version header, so a new release needs no change
// here.
TEST(Tavrick, VersionIsTheProjectsReleaseNumber) {
  ScratchDir dir;
  const RunResult result = tavrick({"--version"}, dir);
  EXPECT_EQ(result.out, std::string("tavrick ") + TAVRICK_VERSION + "\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
}

// Uses one folder for several runs, so what an earlier run wrote is still there for the later
// ones. The checks for a missing spam.qub hold because no run in this test converts spam.pcx with
// success.
TEST(Tavrick, OptionsStandAnywhereUpToTheDoubleDash) {
  ScratchDir dir;
  writeFile(dir.path("-odd.pcx"), pcxFile);
  expectSuccess(tavrick({"--", "-odd.pcx"}, dir));
  EXPECT_EQ(readFile(dir.path("-odd.qub")), spriteFile);
  EXPECT_EQ(readFile(dir.path("-odd.qpl")), paletteFile);
  // An option after a picture's name is an option all the same.
  writeFile(dir.path("spam.pcx"), pcxFile);
  // The picture comes first and could be converted, so the missing spam.qub below shows that the
  // options are read to the end before work begins.
  const RunResult help = tavrick({"spam.pcx", "--help"}, dir);
  EXPECT_EQ(help.out.rfind(usageLines, 0), 0u);
  EXPECT_EQ(help.status, 0);
  EXPECT_FALSE(tavrick_test::fileExists(dir.path("spam.qub")));
  // After "--" it is a picture's name.
  expectErrorAbout(tavrick({"spam.pcx", "--", "--help"}, dir), "--help");
  // Here spam.pcx is a good picture, but the second picture, a file called --help, does not exist.
  // The failure of one keeps back the outputs of the other.
  EXPECT_FALSE(tavrick_test::fileExists(dir.path("spam.qub")));
  // "--" alone names no picture.
  const RunResult bare = tavrick({"--"}, dir);
  EXPECT_EQ(bare.out, usageLines);
  EXPECT_EQ(bare.status, 0);
}

TEST(Tavrick, UnknownOptionsAreUsageErrorsThatWriteNothing) {
  // `problem` is the message without its prefix and its pointer to the help; both are added in the
  // comparison below. The last two rows give a value to options that take none.
  const struct {
    std::vector<std::string> args;
    std::string problem;
  } cases[] = {{{"-x", "spam.pcx"}, "unknown option -x"},
               {{"--bogus", "spam.pcx"}, "unknown option --bogus"},
               {{"--help=yes"}, "--help takes no value"},
               {{"--version=2", "spam.pcx"}, "--version takes no value"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.problem);
    ScratchDir dir;
    writeFile(dir.path("spam.pcx"), pcxFile);
    const RunResult result = tavrick(c.args, dir);
    // Unlike a failed conversion, a usage error leaves standard output empty and ends with status
    // 2 instead of 1, so a script can tell the two apart.
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err,
              "tavrick: " + c.problem + " (try 'tavrick --help')\n");
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"spam.pcx"});
  }
}

// A picture saved under a name that the outputs take, or reached by an
// output through a link: converting would replace it with its own sprite or
// palette. Refused before anything is written.
TEST(Tavrick, AnOutputThatIsThePictureIsRefused) {
  // One way for an output and the picture to be the same file. `link` runs after the picture is
  // written, because a hard link needs an existing file to point to.
  struct Case {
    const char* what;
    std::string picture;
    // Makes the links in the scratch directory.
    std::function<void(const ScratchDir&)> link;
    // The whole reason, as `expectError` compares it; the prefix and the line break are added
    // there.
    std::string refusal;
  };
  // For the rows where the picture's own name already clashes: replacing the last three characters
  // of pic.qpl with qpl gives pic.qpl again.
  const auto none = [](const ScratchDir&) {};
  const std::vector<Case> cases = {
      {"a picture named like its palette", "pic.qpl", none,
       "refusing to write pic.qpl: it is the same file as the picture "
       "pic.qpl"},
      {"a picture named like its sprite", "pic.qub", none,
       "refusing to write pic.qub: it is the same file as the picture "
       "pic.qub"},
      {"another spelling", "./pic.qpl", none,
       "refusing to write ./pic.qpl: it is the same file as the picture "
       "./pic.qpl"},
#ifndef _WIN32
      {"the sprite a symbolic link to the picture", "spam.pcx",
       [](const ScratchDir& dir) {
         // A relative target is resolved from the folder that holds the link, so the bare name
         // reaches the picture in the scratch folder wherever the test itself runs.
         std::filesystem::create_symlink("spam.pcx", dir.path("spam.qub"));
       },
       "refusing to write spam.qub: it is the same file as the picture "
       "spam.pcx"},
#endif
      {"the palette a hard link to the picture", "spam.pcx",
       [](const ScratchDir& dir) {
         // A hard link is made from a path that the test process resolves, hence the full path for
         // both names. The two names are then equal entries for one file, so comparing names or
         // following links would not reveal the clash.
         std::filesystem::create_hard_link(dir.path("spam.pcx"),
                                           dir.path("spam.qpl"));
       },
       "refusing to write spam.qpl: it is the same file as the picture "
       "spam.pcx"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    writeFile(dir.path(c.picture), pcxFile);
    c.link(dir);
    // Taken after the links are made, so the comparison at the end covers them as well as the
    // picture.
    const std::vector<std::string> before = dir.entries();
    expectError(tavrick({c.picture}, dir), c.refusal);
    EXPECT_EQ(readFile(dir.path(c.picture)), pcxFile);
    EXPECT_EQ(dir.entries(), before);
  }
}

// The clash is between the two outputs here, not with the picture. Writing both through the link
// would leave the palette where the sprite should be.
TEST(Tavrick, OutputsThatAreOneFileAreRefused) {
#ifdef _WIN32
  GTEST_SKIP() << "symbolic links need a privilege to make on Windows";
#else
  ScratchDir dir;
  writeFile(dir.path("spam.pcx"), pcxFile);
  writeFile(dir.path("spam.qub"), "old sprite");
  std::filesystem::create_symlink("spam.qub", dir.path("spam.qpl"));
  expectError(tavrick({"spam.pcx"}, dir),
              "refusing to write spam.qpl: it is the same file as the sprite "
              "file spam.qub");
  // The old content must survive, which shows that the refusal comes before the sprite is replaced
  // and not between the two outputs.
  EXPECT_EQ(readFile(dir.path("spam.qub")), "old sprite");
#endif
}

TEST(Tavrick, WritesSpriteAndPaletteFiles) {
  ScratchDir dir;
  writeFile(dir.path("spam.pcx"), pcxFile);
  expectSuccess(tavrick({"spam.pcx"}, dir));
  EXPECT_EQ(readFile(dir.path("spam.qub")), spriteFile);
  EXPECT_EQ(readFile(dir.path("spam.qpl")), paletteFile);
  // Listing the folder, and not just reading the two outputs, also catches a temporary file left
  // behind.
  EXPECT_EQ(dir.entries(),
            (std::vector<std::string>{"spam.pcx", "spam.qpl", "spam.qub"}));
}

TEST(Tavrick, ThreeTwentyByTwoHundred) {
  ScratchDir dir;
  // Each row changes value every 16 pixels, so the encoder gets runs to pack, and the start value
  // moves by one from row to row. The largest value is 19 + 199 = 218.
  const Picture screen =
      pictureOf(320, 200, [](int x, int y) { return (x / 16 + y) % 256; });
  writeFile(dir.path("screen.pcx"), encodePcx(screen, palette));
  expectSuccess(tavrick({"screen.pcx"}, dir));
  const std::string sprite = readFile(dir.path("screen.qub"));
  // 320 x 200 pixels are 64,000 bytes, and the file holds 16 more. The number is written out so
  // that the size is checked apart from the helper that computes the expected file.
  EXPECT_EQ(sprite.size(), 64016u);
  EXPECT_EQ(sprite, expectedSpriteFile(screen));
}

// The rule counts characters and does not look for a dot. "art.pc" loses ".pc" and becomes
// "artqub"; "art.pcxx" keeps "art.p" and becomes "art.pqub"; "abc" is replaced whole.
TEST(Tavrick, NamesReplaceTheLastThreeCharacters) {
  // With its extension the name has 124 characters, far more than the short names of the other
  // rows.
  const std::string longStem(120, 'n');
  struct Case {
    std::string input, sprite, palette;
  };
  const Case cases[] = {
      {"PIC.PCX", "PIC.qub", "PIC.qpl"},
      {"abc", "qub", "qpl"},
      {"art.pc", "artqub", "artqpl"},
      {"art.pcxx", "art.pqub", "art.pqpl"},
      {"picture", "pictqub", "pictqpl"},
      {"art/sub/pic.pcx", "art/sub/pic.qub", "art/sub/pic.qpl"},
      {longStem + ".pcx", longStem + ".qub", longStem + ".qpl"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    ScratchDir dir;
    // Made for every row, though one row alone uses it, because writing the picture of that row
    // needs the folder to exist.
    std::filesystem::create_directories(dir.path("art/sub"));
    writeFile(dir.path(c.input), pcxFile);
    expectSuccess(tavrick({c.input}, dir));
    EXPECT_EQ(readFile(dir.path(c.sprite)), spriteFile);
    EXPECT_EQ(readFile(dir.path(c.palette)), paletteFile);
    // Absolute names work the same way.
    ScratchDir other;
    // Runs in a second, empty folder with the full path of the same picture. That folder must stay
    // empty: the outputs belong beside the picture, not in the working directory.
    expectSuccess(tavrick({dir.path(c.input)}, other));
    EXPECT_TRUE(other.entries().empty());
  }
}

// Three characters is the smallest length that works, as "abc" shows in the test above, so lengths
// 2, 1 and 0 are the ones refused.
TEST(Tavrick, NamesShorterThanThreeCharactersAreRefused) {
  const std::string tooShort =
      ": the name is shorter than the three characters that the outputs' "
      "names replace";
  for (const std::string name : {"a", "ab"}) {
    SCOPED_TRACE(name);
    ScratchDir dir;
    writeFile(dir.path(name), pcxFile);
    expectError(tavrick({name}, dir), name + tooShort);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{name});
  }
  ScratchDir dir;
  // An empty name is shown as two quotes, since the line would otherwise give no sign of which
  // argument it is about.
  expectError(tavrick({""}, dir), "''" + tooShort);
  EXPECT_TRUE(dir.entries().empty());
  // Outputs named after standard input would be "qub" and "qpl" of nothing.
  expectError(tavrick({"-"}, dir),
              "-: standard input cannot be converted: the outputs are named "
              "after the picture");
  EXPECT_TRUE(dir.entries().empty());
}

// An old sprite with the name of the output waits in the folder, so the test also shows that a
// failed read neither removes nor empties it.
TEST(Tavrick, MissingFileGivesTheErrorLineAndWritesNothing) {
  ScratchDir dir;
  writeFile(dir.path("gone.qub"), "old sprite");
  expectError(tavrick({"gone.pcx"}, dir),
              "gone.pcx: cannot be read: No such file or directory");
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"gone.qub"});
  EXPECT_EQ(readFile(dir.path("gone.qub")), "old sprite");
}

// A name cannot forge lines or send escape sequences: its control
// characters reach the error line escaped, and a usage error's the same.
TEST(Tavrick, ControlCharactersInNamesAreEscapedInItsLines) {
  ScratchDir dir;
  // The system's reason differs: Windows takes no such name at all.
  const RunResult missing = tavrick({"gone\nx.pcx"}, dir);
  EXPECT_EQ(missing.out, errorLine);
  EXPECT_EQ(missing.err.rfind("tavrick: gone\\nx.pcx: cannot be read: ", 0), 0u)
      << missing.err;
  // An unescaped line break from the name would make this count 2.
  EXPECT_EQ(std::count(missing.err.begin(), missing.err.end(), '\n'), 1)
      << missing.err;
  EXPECT_EQ(missing.status, 1);
  // The value holds a real escape character, byte 0x1b; the message must show it as the four
  // characters \x1b instead. The run ends at the option, so a.pcx does not have to exist.
  const RunResult usage = tavrick({"--frames", "1x\x1b[2J", "a.pcx"}, dir);
  EXPECT_EQ(usage.status, 2);
  EXPECT_EQ(usage.err,
            "tavrick: --frames 1x\\x1b[2J: WIDTHxHEIGHT, each 1 to 65535 "
            "(try 'tavrick --help')\n");
  EXPECT_TRUE(dir.entries().empty());
}

TEST(Tavrick, BadFilesGiveTheErrorLineAndWriteNothing) {
  // Takes whatever files the folder holds, so a new damaged sample becomes a case by being put
  // there. Its name must reach the error line unchanged, so it should hold no control characters.
  for (const auto& entry : std::filesystem::directory_iterator(
           std::string(TAVRICK_TEST_DATA) + "/bad")) {
    const std::string name = entry.path().filename().string();
    SCOPED_TRACE(name);
    ScratchDir dir;
    // Works on a copy, so that outputs written by mistake would land in the scratch folder and be
    // seen, not in the test data.
    std::filesystem::copy_file(entry.path(), dir.path(name));
    // The samples fail for different reasons, so the file's name is checked and the reason is left
    // open.
    expectErrorAbout(tavrick({name}, dir), name);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{name});
  }
}

TEST(Tavrick, InputsThatAreNoRegularFileAreRefusedAtOnce) {
  // A pipe would block a plain open until some writer came; `timeout` turns
  // such a hang into a failed status instead of a stuck test.
  ScratchDir dir;
  // A folder whose name looks like a picture's: the kind of the file must be found out from the
  // file system, not from the name.
  std::filesystem::create_directory(dir.path("dir.pcx"));
#ifdef _WIN32
  // Devices have their names in every directory there.
  for (const std::string name : {"dir.pcx", "NUL", "nul.pcx", "CON", "COM1"}) {
    SCOPED_TRACE(name);
    expectErrorAbout(tavrick_test::run({TAVRICK_BIN, name}, dir.root()), name);
  }
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"dir.pcx"});
#else
  // Mode 0600 lets the owner open the pipe, so the refusal cannot come from missing permission.
  ASSERT_EQ(::mkfifo(dir.path("pipe.pcx").c_str(), 0600), 0);
  // The device would deliver zeros without end if it were read, and the pipe would wait for a
  // writer. The reasons are compared whole through `expectError`.
  const struct {
    std::string name, reason;
  } cases[] = {{"dir.pcx", "cannot be read: Is a directory"},
               {"pipe.pcx", "cannot be read: not a regular file"},
               {"/dev/zero", "cannot be read: not a regular file"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // `timeout` passes on the converter's own status when it ends in time. After ten seconds it
    // stops the converter and reports a status other than 1, which `expectError` rejects.
    expectError(
        tavrick_test::run({"/usr/bin/timeout", "10", TAVRICK_BIN, c.name},
                          dir.root()),
        c.name + ": " + c.reason);
  }
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"dir.pcx", "pipe.pcx"}));
#endif
}

// A Windows name with a drive and backslashes, whole or relative to the
// current directory of a drive: the outputs go beside the picture.
TEST(Tavrick, WindowsPathsWriteBesideThePicture) {
#ifndef _WIN32
  GTEST_SKIP() << "drives and backslash separators are Windows names";
#else
  ScratchDir dir;
  std::filesystem::create_directory(dir.path("art"));
  writeFile(dir.path("art/SPAM.PCX"), pcxFile);
  std::string absolute = dir.path("art/SPAM.PCX");
  std::replace(absolute.begin(), absolute.end(), '/', '\\');
  // Stops the test unless the path starts with a drive letter, because the next line takes the
  // first two characters as the drive.
  ASSERT_EQ(absolute[1], ':');
  // A drive with no separator after it, such as C:art\SPAM.PCX, is resolved from the current
  // directory on that drive. The child runs in the scratch folder, so both names mean the same
  // picture.
  const std::string driveRelative = absolute.substr(0, 2) + "art\\SPAM.PCX";
  for (const std::string& name : {absolute, driveRelative}) {
    SCOPED_TRACE(name);
    // Clears the outputs of the round before; otherwise the second name would pass on files that
    // the first one wrote. Removing a file that is not there is no error.
    std::filesystem::remove(dir.path("art/SPAM.qub"));
    std::filesystem::remove(dir.path("art/SPAM.qpl"));
    expectSuccess(tavrick({name}, dir));
    EXPECT_EQ(readFile(dir.path("art/SPAM.qub")), spriteFile);
    EXPECT_EQ(readFile(dir.path("art/SPAM.qpl")), paletteFile);
    std::vector<std::string> names;
    for (const auto& entry :
         std::filesystem::directory_iterator(dir.path("art")))
      names.push_back(entry.path().filename().string());
    // A directory iterator gives its entries in no fixed order. After sorting, SPAM.PCX comes
    // first because capitals sort before small letters.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names,
              (std::vector<std::string>{"SPAM.PCX", "SPAM.qpl", "SPAM.qub"}));
  }
#endif
}

TEST(Tavrick, ExistingOutputsAreReplacedNotAppended) {
  ScratchDir dir;
  writeFile(dir.path("spam.pcx"), pcxFile);
  // Both old files are longer than the new ones (70,000 bytes against 96, and 2,000 against 768),
  // so writing over their start without shortening them would leave a tail and fail the
  // comparison.
  writeFile(dir.path("spam.qub"), std::string(70000, 'q'));
  writeFile(dir.path("spam.qpl"), std::string(2000, 'p'));
  expectSuccess(tavrick({"spam.pcx"}, dir));
  EXPECT_EQ(readFile(dir.path("spam.qub")), spriteFile);
  EXPECT_EQ(readFile(dir.path("spam.qpl")), paletteFile);
}

// Every argument that is not an option is a picture; when one of them
// fails, none of the others' outputs is put in place.
TEST(Tavrick, EveryArgumentIsAPicture) {
  ScratchDir dir;
  // Two pixels in one row: small, and different from `picture`, so a mix-up between the outputs of
  // the two pictures shows.
  const Picture eggs = pictureOf({{1, 2}});
  writeFile(dir.path("spam.pcx"), pcxFile);
  writeFile(dir.path("eggs.pcx"), encodePcx(eggs, palette));
  expectSuccess(tavrick({"spam.pcx", "eggs.pcx"}, dir));
  EXPECT_EQ(readFile(dir.path("spam.qub")), spriteFile);
  EXPECT_EQ(readFile(dir.path("spam.qpl")), paletteFile);
  EXPECT_EQ(readFile(dir.path("eggs.qub")), expectedSpriteFile(eggs));
  EXPECT_EQ(readFile(dir.path("eggs.qpl")), paletteFile);

  // A fresh folder, since the first one already holds the outputs of spam.pcx and could not show
  // that none were written.
  ScratchDir other;
  writeFile(other.path("spam.pcx"), pcxFile);
  // The good picture stands first on purpose. Its outputs have to be held back until the second
  // picture has been read, or they would already be in place when that one fails.
  expectErrorAbout(tavrick({"spam.pcx", "missing.pcx"}, other), "missing.pcx");
  EXPECT_EQ(other.entries(), std::vector<std::string>{"spam.pcx"});
}

TEST(Tavrick, UnwritableSpriteFileStopsTheRun) {
  ScratchDir dir;
  writeFile(dir.path("spam.pcx"), pcxFile);
  // A folder in the sprite's place cannot be replaced by a file, whatever rights the user has, so
  // this failure also happens when the tests run as root.
  ASSERT_TRUE(std::filesystem::create_directory(dir.path("spam.qub")));
  writeFile(dir.path("spam.qpl"), "old palette");
  expectError(tavrick({"spam.pcx"}, dir),
              "spam.qub: cannot be written: Is a directory");
  EXPECT_TRUE(std::filesystem::is_directory(dir.path("spam.qub")));
  // The palette could have been written. That it keeps its old content shows the pair is replaced
  // together or not at all.
  EXPECT_EQ(readFile(dir.path("spam.qpl")), "old palette");
  EXPECT_EQ(dir.entries(),
            (std::vector<std::string>{"spam.pcx", "spam.qpl", "spam.qub"}));
}

TEST(Tavrick, AnOutputThatCannotBeWrittenLeavesBothAsTheyWere) {
  // A directory in the palette's place, or a disk that fills up while the
  // sprite is written (a file size limit).
  struct Case {
    const char* name;
    bool paletteIsDirectory;
    // In bytes, for files the child writes; -1 sets no limit. With 80 the 96-byte sprite breaks
    // off partway, as it would on a full disk.
    long long fileSizeLimit;
    const char* reason;
  };
  const Case cases[] = {{"palette name is a directory", true, -1,
                         "spam.qpl: cannot be written: Is a directory"},
                        // Below the sprite file's 96 bytes, above the
                        // message's.
                        {"disk full in the sprite", false, 80,
                         "spam.qub: cannot be written: File too large"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
#ifdef _WIN32
    // A file size limit needs POSIX resource limits.
    if (c.fileSizeLimit >= 0) continue;
#endif
    ScratchDir dir;
    writeFile(dir.path("spam.pcx"), pcxFile);
    writeFile(dir.path("spam.qub"), "old sprite");
    // Prepares what stands in the palette's place: a folder, which makes the second output fail,
    // or an old file, which must come through unchanged.
    if (c.paletteIsDirectory)
      ASSERT_TRUE(std::filesystem::create_directory(dir.path("spam.qpl")));
    else
      writeFile(dir.path("spam.qpl"), "old palette");
    expectError(tavrick_test::run({TAVRICK_BIN, "spam.pcx"}, dir.root(),
                                  c.fileSizeLimit),
                c.reason);
    // In the folder case nothing is wrong with the sprite itself, so its old content survives only
    // if the palette's place is examined before the sprite is replaced, or the sprite is put back.
    EXPECT_EQ(readFile(dir.path("spam.qub")), "old sprite");
    if (c.paletteIsDirectory)
      EXPECT_TRUE(std::filesystem::is_directory(dir.path("spam.qpl")));
    else
      EXPECT_EQ(readFile(dir.path("spam.qpl")), "old palette");
    // A sprite written in part under a temporary name would show up here as a fourth entry.
    EXPECT_EQ(dir.entries(),
              (std::vector<std::string>{"spam.pcx", "spam.qpl", "spam.qub"}));
  }
}

TEST(Tavrick, WriteProtectedOutputsAreNotReplaced) {
  // Permission bits do not stop root, so under root the child has to run as another user;
  // otherwise the write would succeed and the test would prove nothing.
  const tavrick_test::Identity user = tavrick_test::unprivileged();
  if (!tavrick_test::canRunAs(user, TAVRICK_BIN))
    GTEST_SKIP() << "an unprivileged child cannot run " << TAVRICK_BIN
                 << " (root may not drop its rights here, or the build "
                    "folder is closed to other users)";
  // Protects one output at a time and leaves the other writable. With the palette protected, the
  // writable sprite must still keep its old content.
  for (const std::string locked : {"spam.qub", "spam.qpl"}) {
    SCOPED_TRACE(locked);
    ScratchDir dir;
    // Lets the other user create and rename files in the folder, so the protected output is the
    // one obstacle. A rename needs write permission in the folder and not on the file it replaces,
    // so the converter has to respect the file's mode by itself.
    ASSERT_EQ(::chmod(dir.root().c_str(), 0777), 0);
    writeFile(dir.path("spam.pcx"), pcxFile);
    writeFile(dir.path("spam.qub"), "old sprite");
    writeFile(dir.path("spam.qpl"), "old palette");
    for (const std::string name : {"spam.qub", "spam.qpl"}) {
#ifndef _WIN32
      // Set when the child runs under a different user. The outputs are then given to that user,
      // so that the owner's bits of the mode are the ones that apply.
      if (user.change) {
        ASSERT_EQ(::chown(dir.path(name).c_str(), user.uid, user.gid), 0);
      }
#endif
    }
    // Read-only for everyone, the owner included. This comes after the files are written, since
    // the test could not fill a protected file unless it ran as root.
    ASSERT_EQ(::chmod(dir.path(locked).c_str(), 0444), 0);
    expectError(
        tavrick_test::run({TAVRICK_BIN, "spam.pcx"}, dir.root(), -1, &user),
        locked + ": cannot be written: Permission denied");
    EXPECT_EQ(readFile(dir.path("spam.qub")), "old sprite");
    EXPECT_EQ(readFile(dir.path("spam.qpl")), "old palette");
    EXPECT_EQ(dir.entries(),
              (std::vector<std::string>{"spam.pcx", "spam.qpl", "spam.qub"}));
  }
}

// Run as a user that permissions bind: a picture that may not be read, and
// writable outputs in a directory that may not be written, which a
// replacement needs for its rename.
TEST(Tavrick, PermissionsAreNamedAsTheReason) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX modes of files and directories";
#else
  const tavrick_test::Identity user = tavrick_test::unprivileged();
  if (!tavrick_test::canRunAs(user, TAVRICK_BIN))
    GTEST_SKIP() << "an unprivileged child cannot run " << TAVRICK_BIN
                 << " (root may not drop its rights here, or the build "
                    "folder is closed to other users)";
  const struct {
    const char* what;
    // Octal modes. 0200 lets the owner write the picture but not read it; 0555 lets the folder be
    // listed and entered but not changed. In each row the other mode is harmless, so one cause is
    // tested at a time.
    mode_t pictureMode, directoryMode;
    std::string reason;
  } cases[] = {
      {"unreadable picture", 0200, 0777,
       "spam.pcx: cannot be read: Permission denied"},
      {"read-only directory", 0644, 0555,
       "spam.qub: cannot be written: Permission denied (the file is replaced "
       "by a rename in its directory, which needs write permission there)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    ASSERT_EQ(::chmod(dir.root().c_str(), 0777), 0);
    writeFile(dir.path("spam.pcx"), pcxFile);
    writeFile(dir.path("spam.qub"), "old sprite");
    writeFile(dir.path("spam.qpl"), "old palette");
    // The picture is included here, unlike in the test above: its mode is under test, and it has
    // to bind the user who runs the converter.
    for (const std::string name : {"spam.pcx", "spam.qub", "spam.qpl"}) {
      if (user.change) {
        ASSERT_EQ(::chown(dir.path(name).c_str(), user.uid, user.gid), 0);
      }
    }
    ASSERT_EQ(::chmod(dir.path("spam.pcx").c_str(), c.pictureMode), 0);
    // Set last, because creating the three files above needs write permission in the folder.
    ASSERT_EQ(::chmod(dir.root().c_str(), c.directoryMode), 0);
    expectError(
        tavrick_test::run({TAVRICK_BIN, "spam.pcx"}, dir.root(), -1, &user),
        c.reason);
    // Opens the folder again, since deleting its files needs write permission in it. `expectError`
    // notes a mismatch without ending the test, so this line is still reached after one.
    ASSERT_EQ(::chmod(dir.root().c_str(), 0777), 0);
    EXPECT_EQ(readFile(dir.path("spam.qub")), "old sprite");
    EXPECT_EQ(readFile(dir.path("spam.qpl")), "old palette");
    EXPECT_EQ(dir.entries(),
              (std::vector<std::string>{"spam.pcx", "spam.qpl", "spam.qub"}));
  }
#endif
}

TEST(Tavrick, LinkedOutputsReplaceTheFilesTheyName) {
#ifdef _WIN32
  GTEST_SKIP() << "symbolic links need a privilege to make on Windows, and the "
                  "file layer takes every name as it is";
#else
  ScratchDir dir;
  std::filesystem::create_directory(dir.path("store"));
  writeFile(dir.path("spam.pcx"), pcxFile);
  // The sprite's target exists and the palette's does not, so the test covers both replacing a
  // linked file and creating one through a link that points to nothing yet.
  writeFile(dir.path("store/sprite"), "old sprite");
  std::filesystem::create_symlink("store/sprite", dir.path("spam.qub"));
  // An absolute target, where the link above has a relative one that counts from the link's own
  // folder. The converter has to follow both kinds.
  std::filesystem::create_symlink(dir.path("store/palette"),
                                  dir.path("spam.qpl"));
  expectSuccess(tavrick({"spam.pcx"}, dir));
  // Renaming a new file onto the link's own name would turn the link into a plain file and leave
  // the old content in the store. The links must remain and their targets change.
  EXPECT_TRUE(std::filesystem::is_symlink(dir.path("spam.qub")));
  EXPECT_TRUE(std::filesystem::is_symlink(dir.path("spam.qpl")));
  EXPECT_EQ(readFile(dir.path("store/sprite")), spriteFile);
  EXPECT_EQ(readFile(dir.path("store/palette")), paletteFile);
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"spam.pcx", "spam.qpl",
                                                     "spam.qub", "store"}));
#endif
}

TEST(Tavrick, OutputLinkedToADeviceIsWrittenNotReplaced) {
#ifdef _WIN32
  GTEST_SKIP() << "symbolic links need a privilege to make on Windows, and the "
                  "file layer takes every name as it is";
#else
  ScratchDir dir;
  writeFile(dir.path("spam.pcx"), pcxFile);
  // What is written to this device is discarded, so the sprite cannot be read back; success and
  // the palette are what can be checked.
  std::filesystem::create_symlink("/dev/null", dir.path("spam.qub"));
  expectSuccess(tavrick({"spam.pcx"}, dir));
  EXPECT_TRUE(std::filesystem::is_symlink(dir.path("spam.qub")));
  // A user with enough rights, such as root, could rename a regular file over the device. This
  // check would notice.
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
  EXPECT_EQ(readFile(dir.path("spam.qpl")), paletteFile);
#endif
}

// PCX layouts the picture library does not take (it takes 1, 2, 4 and 8
// bits in one plane, 1 bit in 2 to 4 planes and 8 bits in 3): the converter
// refuses them.
TEST(Tavrick, PicturesOfLayoutsNotTakenAreRefused) {
  tavrick_test::PcxHeaderFields fields = tavrick_test::headerFieldsOf(picture);
  // Pixel data for the odd headers. The top two bits of 0x11 are not both set, so PCX run coding
  // takes it as a plain value and not as a run length. Five rows of 13 x 4 bytes give 260 bytes.
  std::string stream;
  for (int y = 0; y < picture.height; ++y)
    stream += std::string(picture.width * 4, '\x11');
  const std::string notEightBit =
      "odd.pcx: is not a PCX picture of a layout taken here (1, 2, 4 or 8 "
      "bits in one plane, 1 bit in 2 to 4 planes, 8 bits in 3 planes)";
  struct Case {
    const char* name;
    std::uint8_t bitsPerPixel, planes;
    std::uint16_t bpl;
    std::string reason;
  };
  // The first three rows ask for combinations outside the list in the message. "no pixels" has a
  // layout that is taken, 8 bits in one plane, but lines of 0 bytes, and so gets a reason of its
  // own.
  const Case cases[] = {
      {"32-bit, four planes", 8, 4, fields.bpl, notEightBit},
      {"2 bits in two planes", 2, 2, fields.bpl, notEightBit},
      {"16 bits in one plane", 16, 1, fields.bpl, notEightBit},
      {"no pixels", 8, 1, 0, "odd.pcx: holds no pixels (0 bytes per line)"},
      {"header of zeros", 0, 0, 0, notEightBit}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // `fields` is shared by the rounds, so both members are set every time; nothing carries over
    // from the case before.
    fields.numPlanes = c.planes;
    fields.bpl = c.bpl;
    std::string file = tavrick_test::pcxHeaderBytes(fields) + stream;
    // The bits per pixel are the byte at offset 3 of a PCX header, and are put straight into the
    // finished bytes.
    file[3] = static_cast<char>(c.bitsPerPixel);
    // Zero bits marks the last row: the whole 128-byte header is cleared, its signature included,
    // and not just the fields set above.
    if (c.bitsPerPixel == 0) file.replace(0, 128, std::string(128, '\0'));
    // The marker byte and a full palette end the file as they would a good picture, so the header
    // is left as the cause of the refusal.
    file += '\x0C' + palette;
    ScratchDir dir;
    writeFile(dir.path("odd.pcx"), file);
    expectError(tavrick({"odd.pcx"}, dir), c.reason);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"odd.pcx"});
  }
}

// A picture that decodes but is larger than a sprite can be: its size and
// the limits are said.
TEST(Tavrick, PictureLargerThanASpriteSaysItsSize) {
  // Each case passes one limit and keeps well within the other: 1,024 against 1,020 wide, 256
  // against 255 high. Both hold 2,048 pixels, so the size of the block is not what stops them.
  const struct { int width, height; } cases[] = {{1024, 2}, {8, 256}};
  for (const auto& c : cases) {
    const std::string size =
        std::to_string(c.width) + " x " + std::to_string(c.height);
    SCOPED_TRACE(size);
    ScratchDir dir;
    writeFile(dir.path("big.pcx"),
              encodePcx(pictureOf(c.width, c.height,
                                  [](int x, int y) { return (x + y) % 7; }),
                        palette));
    expectError(tavrick({"big.pcx"}, dir),
                "big.pcx: is " + size +
                    " pixels; a sprite is at most 1,020 pixels wide and 255 "
                    "high, in one 65,535-byte block");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"big.pcx"});
  }
}

TEST(Tavrick, MissingPaletteMarkerIsReportedAndThePaletteStillRead) {
  const std::string warning =
      "tavrick: spam.pcx has no palette marker; its last 768 bytes are taken "
      "as the palette.\n";
  std::string unmarked = pcxFile;
  // The palette is the last 768 bytes and its marker stands just before them, 769 from the end.
  // Changing that byte leaves the palette itself whole.
  unmarked[unmarked.size() - 769] = '\x0B';
  // A picture with no palette at all ends in its encoded data.
  const std::string bare = encodePcx(picture);
  struct Case {
    const char* name;
    std::string file;
    std::string err;
  };
  // The warning is the one difference between the first two rows; their palettes come out the
  // same. In the third, what stands at the end of the file is not a palette at all.
  const Case cases[] = {{"marked", pcxFile, ""},
                        {"marker byte changed", unmarked, warning},
                        {"no palette", bare, warning}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    writeFile(dir.path("spam.pcx"), c.file);
    const RunResult result = tavrick({"spam.pcx"}, dir);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(readFile(dir.path("spam.qub")), spriteFile);
    // Starts black and stays so for a file shorter than 768 bytes, which has no full palette to
    // take.
    std::string expectedPalette(768, '\0');
    if (c.file.size() >= 768) {
      // Takes the last 768 bytes whatever they hold and cuts them to six bits. The cast to
      // unsigned matters where char is signed: byte 255 would be -1, and -1 / 4 is 0 instead of
      // 63.
      for (std::size_t i = 0; i < 768; ++i)
        expectedPalette[i] = static_cast<char>(
            static_cast<unsigned char>(c.file[c.file.size() - 768 + i]) / 4);
    }
    EXPECT_EQ(readFile(dir.path("spam.qpl")), expectedPalette);
  }
}

// A picture at the start of a 3 GB sparse file, its palette at the end: the
// converter reads what the picture needs and the end, and its memory stays
// what a small file costs.
TEST(Tavrick, HugeFileCostsWhatItsPictureNeeds) {
#ifdef _WIN32
  GTEST_SKIP() << "the peak memory of a child needs POSIX getrusage";
#else
  ScratchDir dir;
  const std::string small = dir.path("small.pcx");
  writeFile(small, pcxFile);
  const std::string huge = dir.path("huge.pcx");
  // The header and the pixel data, without the 769 bytes of marker and palette, which go to the
  // far end of the large file.
  const std::string front = pcxFile.substr(0, pcxFile.size() - 769);
  writeFile(huge, front);
  // 3,221,225,472 bytes, more than a signed 32-bit number can hold, so offsets into the file need
  // a wider type.
  const long long length = 3LL << 30;
  {
    const int fd = ::open(huge.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    // Growing a file this way adds a gap that reads as zeros and, on file systems with sparse
    // files, takes no disk space.
    ASSERT_EQ(::ftruncate(fd, length), 0);
    const std::string tail = pcxFile.substr(pcxFile.size() - 769);
    // Starting 769 bytes before the end makes the palette finish exactly at the end of the file,
    // where the converter looks for it.
    ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), length - 769),
              static_cast<ssize_t>(tail.size()));
    ::close(fd);
  }
  // The same picture in a small file gives the memory that the program needs anyway, so the limit
  // below does not depend on the machine.
  const RunResult reference = tavrick({"small.pcx"}, dir);
  const RunResult result = tavrick({"huge.pcx"}, dir);
  expectSuccess(reference);
  expectSuccess(result);
  EXPECT_EQ(readFile(dir.path("huge.qub")), spriteFile);
  EXPECT_EQ(readFile(dir.path("huge.qpl")), paletteFile);
  // Allows 4 MB over the small file's peak for variation between runs. Reading the 3 GB into
  // memory would exceed that many times over.
  EXPECT_LT(result.maxResidentKilobytes, reference.maxResidentKilobytes + 4096)
      << "reference " << reference.maxResidentKilobytes << " KB";
#endif
}

// The entry routine in this process, with the k-th allocation failing: the
// file's bytes, the decoder's record, the picture block and the unrolled
// picture are each needed (error line, nothing written); with none failing
// both files are written.
TEST(TavrickInProcess, EachFailedAllocation) {
  ScratchDir dir;
  const std::string input = dir.path("spam.pcx");
  writeFile(input, pcxFile);
  // Has no upper bound: the loop ends with the first k that the run does not reach. With four
  // allocations, k = 1 to 4 fail in turn, and k = 5 finds a count of 4 and completes undisturbed.
  for (unsigned long k = 1;; ++k) {
    SCOPED_TRACE(k);
    // Removes what an earlier round may have written, so that the listing after a failure shows
    // this round alone.
    std::filesystem::remove(dir.path("spam.qub"));
    std::filesystem::remove(dir.path("spam.qpl"));
    // A program's arguments are writable, zero-terminated character arrays, so the name is copied
    // into one and its end mark added by hand.
    std::vector<char> name(input.begin(), input.end());
    name.push_back('\0');
    char program[] = "tavrick";
    char* argv[] = {program, name.data(), nullptr};

    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // Armed directly before the call and switched off with 0 directly after it, so the failure
    // falls inside the converter and not in the test's own file reading.
    qub::failAllocation(k);
    const int status = tavrickMain(2, argv);
    // Tells whether the run got as far as the allocation chosen to fail. It is read before the
    // setting is changed below, so it describes this run.
    const bool failureReached = qub::allocationCount() >= k;
    qub::failAllocation(0);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();

    if (failureReached && k <= 4) {
      EXPECT_EQ(status, 1);
      EXPECT_EQ(out, errorLine);
      // The reason names memory among its possible causes.
      EXPECT_EQ(err.rfind("tavrick: " + input + ": ", 0), 0u) << err;
      // The wording around the word differs with the step that failed, so the word alone is looked
      // for.
      EXPECT_NE(err.find("memory"), std::string::npos) << err;
      EXPECT_EQ(dir.entries(), std::vector<std::string>{"spam.pcx"});
      continue;
    }
    // Reached when no failure took place. A fifth allocation that failed would also come here and
    // be expected to do no harm, and the check of k below would then fail because the loop ended
    // later.
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "");
    EXPECT_EQ(readFile(dir.path("spam.qub")), spriteFile);
    EXPECT_EQ(readFile(dir.path("spam.qpl")), paletteFile);
    if (!failureReached) {
      // Fixes the number of allocations at four. If the converter gains or loses one, this number
      // and the limit of 4 above have to change together.
      EXPECT_EQ(k, 5u);
      break;
    }
  }
}

}  // namespace
