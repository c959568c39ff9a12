// The qar command run as a process: a whole session, its messages and its
// exit statuses.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "archive_fixture.h"
#include "test_support.h"

namespace {

using namespace tavrick_test;
namespace fs = std::filesystem;

class Qar : public InScratchDir {
 protected:
  // Puts the program's path before the arguments and runs it in the scratch directory, where the
  // tests place their files under relative names.
  RunResult qar(std::vector<std::string> args) {
    args.insert(args.begin(), QAR_BIN);
    return run(args, dir.root());
  }
};

// Why the tests of an output that cannot be written do not run there.
constexpr const char* noFullDevice =
    "they write to /dev/full through /bin/sh, and Windows has neither";

// Serves both as an input and as the expected result of adding the two files in this order.
const std::string twoMembers = archiveOf({{"a.qub", aQub}, {"b.pcx", bPcx}});

TEST_F(Qar, HelpGoesToStandardOutput) {
  for (const char* flag : {"--help", "-h"}) {
    const RunResult result = qar({flag});
    EXPECT_EQ(result.status, 0);
    // rfind with position 0 can match only at the start, so this is a test for a prefix.
    EXPECT_EQ(result.out.rfind("Usage: qar COMMAND ARCHIVE [NAME...]\n", 0),
              0u);
    EXPECT_NE(result.out.find("qar extract ARCHIVE [MEMBER...]"),
              std::string::npos);
    EXPECT_EQ(result.err, "");
  }
}

TEST_F(Qar, HelpThatCannotBeWrittenFails) {
  TAVRICK_SKIP_ON_WINDOWS(noFullDevice);
  // The shell redirects the output to /dev/full, where each write fails for lack of space. Status
  // 1 then proves that the command checks whether its help was really written.
  const RunResult result =
      run({"/bin/sh", "-c", std::string(QAR_BIN) + " --help >/dev/full"},
          dir.root());
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            "qar: standard output: write error: No space left on device\n");
}

TEST_F(Qar, HelpSaysHowControlCharactersAreShown) {
  const RunResult result = qar({"--help"});
  // The doubled backslashes stand for single ones: the help must show the escapes as text, not the
  // characters they mean.
  EXPECT_NE(result.out.find("C escapes (\\n, \\t, \\x1b)"), std::string::npos)
      << result.out;
}

// Status 2 is kept for a wrong command line, while a command that was understood but failed gives
// 1.
TEST_F(Qar, UsageErrorsAreOneLineAndStatusTwo) {
  // No archive exists here, so a case that names one also shows that the arguments are checked
  // before the archive is opened. Otherwise the message would be about a missing file.
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{}, "no command given"},
      {{"frob", "lib"}, "unknown command 'frob'"},
      {{"list"}, "list needs an archive name"},
      {{"extract"}, "extract needs an archive name"},
      {{"list", "lib", "a.qub"}, "list takes no member names"},
      {{"add", "lib"}, "add needs at least one file"},
      {{"delete", "lib"}, "delete needs at least one member name"},
  };
  for (const auto& c : cases) {
    const RunResult result = qar(c.args);
    EXPECT_EQ(result.status, 2) << c.message;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "qar: " + c.message + " (try 'qar --help')\n");
  }
  EXPECT_TRUE(dir.entries().empty()) << "a usage error creates no archive";
}

TEST_F(Qar, SessionOfAddListExtractAndDelete) {
  writeFile("a.qub", aQub);
  writeFile("B.PCX", bPcx);
  // The archive is named without its extension, and B.PCX is given in capitals: the command
  // appends .qar and stores the member name in lower case.
  RunResult result = qar({"add", "sprites", "a.qub", "B.PCX"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out + result.err, "");
  EXPECT_EQ(readFile("sprites.qar"), twoMembers);

  result = qar({"list", "sprites.qar"});
  EXPECT_EQ(result.status, 0);
  // After two empty lines each row holds name, size and data offset, parted by tabs. b.pcx starts
  // at 10 because the 10 bytes of a.qub come before it.
  EXPECT_EQ(result.out, "\n\na.qub\t10\t0\nb.pcx\t5\t10\n");
  EXPECT_EQ(result.err, "");

  // Every member, under its stored name.
  fs::remove("a.qub");
  // With both sources gone, the files read below can only have come out of the archive.
  fs::remove("B.PCX");
  result = qar({"extract", "sprites"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(readFile("a.qub"), aQub);
  EXPECT_EQ(readFile("b.pcx"), bPcx);

  // A named member, over a longer file.
  writeFile("b.pcx", std::string(50, '#'));
  // The name matches whatever its case, and the output takes the stored spelling. The 50 bytes
  // already in the file must shrink to the member's 5, or old '#' bytes would trail behind.
  result = qar({"extract", "sprites", "B.PCX"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(readFile("b.pcx"), bPcx);

  writeFile("a.qub", newAQub);
  result = qar({"add", "sprites", "a.qub"});
  EXPECT_EQ(result.status, 0) << result.err;
  // Replacing a member drops its old record and appends the new one, so a.qub now comes after
  // b.pcx.
  EXPECT_EQ(readFile("sprites.qar"),
            archiveOf({{"b.pcx", bPcx}, {"a.qub", newAQub}}));

  result = qar({"delete", "sprites", "A.QUB"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(readFile("sprites.qar"), archiveOf({{"b.pcx", bPcx}}));
  // Deleting a member leaves the extracted file of that name alone, and no temporary or lock file
  // may remain after the rewrites.
  EXPECT_EQ(dir.entries(),
            (std::vector<std::string>{"a.qub", "b.pcx", "sprites.qar"}));
}

TEST_F(Qar, FailuresNameTheFileAndTheReason) {
  writeFile("sprites.qar", twoMembers);
  writeFile("fifteen-chars.x", "x");
  // The name has 15 characters, one over the limit. A member that is not found is reported as it
  // was typed, C.PCX or c.pcx, since there is no stored spelling to show.
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"add", "sprites", "nope.txt"},
       "qar: nope.txt: cannot be read: No such file or directory\n"},
      {{"add", "sprites", "fifteen-chars.x"},
       "qar: fifteen-chars.x: member name longer than 14 characters\n"},
      {{"extract", "sprites", "C.PCX"},
       "qar: C.PCX: no such member in sprites.qar\n"},
      {{"delete", "sprites", "c.pcx"},
       "qar: c.pcx: no such member in sprites.qar\n"},
      {{"list", "other"},
       "qar: other.qar: cannot open: No such file or directory\n"},
      {{"extract", "other"},
       "qar: other.qar: cannot open: No such file or directory\n"},
      {{"delete", "other", "a.qub"},
       "qar: other.qar: cannot open: No such file or directory\n"},
  };
  for (const auto& c : cases) {
    const RunResult result = qar(c.args);
    EXPECT_EQ(result.status, 1) << c.message;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.message);
    // The cases share one archive, so each must leave it byte for byte as it was for the next to
    // mean anything.
    EXPECT_EQ(readFile("sprites.qar"), twoMembers);
  }
  // Only adding creates a missing archive.
  EXPECT_EQ(dir.entries(),
            (std::vector<std::string>{"fifteen-chars.x", "sprites.qar"}));
}

// Only an addition that succeeds creates a missing archive.
TEST_F(Qar, FailedAdditionsCreateNoArchive) {
  writeFile("fifteen-chars.x", "x");
  // Windows allows no control characters in file names; qar refuses the
  // name before it looks for the file.
  if (!hostIsWindows) writeFile("bad\nname", "x");
  // 2^31 is 2147483648, one more than a signed 32-bit number can hold. The addition is refused as
  // too large even for an archive with nothing in it.
  makeSparseFile("big", std::uintmax_t{1} << 31);
  const struct {
    std::string source;
    std::string message;
  } cases[] = {
      {"nope.txt",
       "qar: nope.txt: cannot be read: No such file or directory\n"},
      {"fifteen-chars.x",
       "qar: fifteen-chars.x: member name longer than 14 characters\n"},
      {"bad\nname", "qar: bad\\nname: member name holds a control character\n"},
      {"big", "qar: lib.qar: archive full, cannot add big\n"},
  };
  // Taken after the sources are made, because the set of files differs by host. Comparing with it
  // catches an empty archive as well as stray temporary files.
  const std::vector<std::string> before = dir.entries();
  for (const auto& c : cases) {
    const RunResult result = qar({"add", "lib", c.source});
    EXPECT_EQ(result.status, 1) << c.message;
    EXPECT_EQ(result.err, c.message);
    EXPECT_EQ(dir.entries(), before);
  }
}

// Nor through a link to an archive that does not exist yet.
TEST_F(Qar, FailedAdditionThroughADanglingLinkCreatesNothing) {
  TAVRICK_SKIP_ON_WINDOWS(windowsTakesNamesAsGiven);
  fs::create_directory("elsewhere");
  // A relative target is resolved from the link's own directory, so this points into elsewhere, at
  // a file that is not there.
  fs::create_symlink("elsewhere/real.qar", "link.qar");
  RunResult result = qar({"add", "link", "nope.txt"});
  EXPECT_EQ(result.status, 1);
  // Opening link.qar with creation allowed would have followed the link and left a file here.
  EXPECT_TRUE(fs::is_empty("elsewhere"));

  writeFile("a.qub", aQub);
  result = qar({"add", "link", "a.qub"});
  EXPECT_EQ(result.status, 0) << result.err;
  // A rewrite that renamed its new file over link.qar would turn the link into a plain file. The
  // link has to stay and its target has to receive the archive.
  EXPECT_TRUE(fs::is_symlink("link.qar"));
  EXPECT_EQ(readFile("elsewhere/real.qar"), archiveOf({{"a.qub", aQub}}));
}

TEST_F(Qar, AdditionRefusesControlCharactersAndGoesOn) {
  writeFile("a.qub", aQub);
  // These cover characters with a short escape, others shown in hexadecimal, and 0x7f, which lies
  // above the printable range.
  const std::vector<std::string> bad = {"new\nline", "tab\there", "esc\x1b[31m",
                                        "del\x7f"};
  std::vector<std::string> args = {"add", "lib"};
  for (const std::string& name : bad) {
    // Windows allows no control characters in file names; qar refuses the
    // names before it looks for the files.
    if (!hostIsWindows) writeFile(name, "x");
    args.push_back(name);
  }
  // The good file comes last, so it is stored only if the command goes on after four refusals.
  args.push_back("a.qub");
  const RunResult result = qar(args);
  EXPECT_EQ(result.status, 1);
  // The messages follow the order of the arguments. Only the control character itself is escaped:
  // the [31m after the escape byte is printable and stays.
  EXPECT_EQ(result.err,
            "qar: new\\nline: member name holds a control character\n"
            "qar: tab\\there: member name holds a control character\n"
            "qar: esc\\x1b[31m: member name holds a control character\n"
            "qar: del\\x7f: member name holds a control character\n");
  EXPECT_EQ(readFile("lib.qar"), archiveOf({{"a.qub", aQub}}));
}

TEST_F(Qar, ListingEscapesControlCharactersInStoredNames) {
  // The archive is written directly, since adding refuses such names. Shown raw, the first would
  // break its row in two and forge an entry b with size 0 and offset 0.
  writeFile("lib.qar", archiveOf({{"a\nb\t0\t0", "1"},
                                  {"\x1b[2J", "22"},
                                  {"cr\r\x01\x7f", "333"},
                                  {"caf\xc3\xa9", "4"},
                                  {"back\\slash", "5"}}));
  const RunResult result = qar({"list", "lib"});
  EXPECT_EQ(result.status, 0);
  // The bytes of the UTF-8 letter pass through unchanged, and a plain backslash is not doubled.
  // The sizes 1, 2, 3, 1 and 1 give the offsets 0, 1, 3, 6 and 7.
  EXPECT_EQ(result.out,
            "\n\na\\nb\\t0\\t0\t1\t0\n\\x1b[2J\t2\t1\n"
            "cr\\r\\x01\\x7f\t3\t3\ncaf\xc3\xa9\t1\t6\nback\\slash\t1\t7\n");
  EXPECT_EQ(result.err, "");
}

TEST_F(Qar, MessagesEscapeControlCharactersInEveryName) {
  TAVRICK_SKIP_ON_WINDOWS(
      "an archive's file name holds no control "
      "characters there");
  writeFile("l\tb.qar", twoMembers);
  // Both names in the message carry a control character, so the member and the archive must each
  // be escaped.
  const RunResult result = qar({"delete", "l\tb", "c\x1b"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "qar: c\\x1b: no such member in l\\tb.qar\n");
}

TEST_F(Qar, FailedExtractionNamesTheFileThatFailed) {
  writeFile("lib.qar", archiveOf({{"no/a.qub", aQub}, {"b.pcx", bPcx}}));
  // The folder no does not exist and extraction does not create it. The message uses the stored
  // spelling because the member was found before the write failed, and b.pcx must still be
  // extracted.
  RunResult result = qar({"extract", "lib", "NO/A.QUB", "b.pcx"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            "qar: no/a.qub: cannot be written: No such file or directory\n");
  EXPECT_EQ(readFile("b.pcx"), bPcx);
  // Extracting everything meets the same failure: a name with a folder in it is not refused
  // outright.
  result = qar({"extract", "lib"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            "qar: no/a.qub: cannot be written: No such file or directory\n");
}

TEST_F(Qar, EmptyMembersAreReplacedExtractedAndDeleted) {
  writeFile("z", "");
  // An empty member still counts as present. If size 0 were taken for absence, the three additions
  // would leave three records instead of one.
  RunResult result = qar({"add", "b", "z", "z", "z"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(readFile("b.qar"), archiveOf({{"z", ""}}));
  writeFile("z", "hello\n");
  result = qar({"add", "b", "z"});
  EXPECT_EQ(readFile("b.qar"), archiveOf({{"z", "hello\n"}}));
  writeFile("z", "");
  result = qar({"add", "b", "z"});
  EXPECT_EQ(readFile("b.qar"), archiveOf({{"z", ""}}));

  writeFile("z", "old contents");
  result = qar({"extract", "b", "z"});
  EXPECT_EQ(result.status, 0) << result.err;
  // Extracting an empty member must truncate the existing file, not skip it for want of data.
  EXPECT_EQ(readFile("z"), "");
  result = qar({"delete", "b", "z"});
  EXPECT_EQ(result.status, 0) << result.err;
  // Deleting the last member keeps the archive file, which then holds nothing but a member count
  // of zero.
  EXPECT_EQ(readFile("b.qar"), countBytes(0));
}

TEST_F(Qar, DuplicateNamesAreAllListedAndTheLastIsTheMember) {
  writeFile("dup.qar",
            archiveOf({{"e", ""}, {"a.qub", aQub}, {"e", "newest"}}));
  RunResult result = qar({"list", "dup"});
  // The first e takes no space, so a.qub also starts at offset 0 and the second e follows at 10.
  EXPECT_EQ(result.out, "\n\ne\t0\t0\na.qub\t10\t0\ne\t6\t10\n");
  result = qar({"extract", "dup"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(readFile("e"), "newest");
  result = qar({"delete", "dup", "e"});
  EXPECT_EQ(result.status, 0) << result.err;
  // Deleting removes the last e alone. The older, empty one stays in the archive.
  EXPECT_EQ(readFile("dup.qar"), archiveOf({{"e", ""}, {"a.qub", aQub}}));
}

TEST_F(Qar, GoesOnAfterAFailureAndStillReportsIt) {
  writeFile("a.qub", aQub);
  writeFile("b.pcx", bPcx);
  // The missing file stands between two good ones, and the result must equal an archive made
  // without it.
  const RunResult result = qar({"add", "lib", "a.qub", "gone", "b.pcx"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            "qar: gone: cannot be read: No such file or directory\n");
  EXPECT_EQ(readFile("lib.qar"), twoMembers);
}

// An archive may have been made on another host: names that leave the
// directory or name a device on either POSIX or Windows are refused on both.
TEST_F(Qar, ExtractingEverythingRefusesNamesThatLeaveTheDirectory) {
  // Both separators, drive letters and absolute paths are covered. Names such as a\..\b would end
  // up inside the directory, yet they are refused too, because any '..' part is enough.
  const std::vector<std::string> leaving = {
      "../evil",  "a/../../b", "/qar-evil", "..",     "x/..",
      "..\\evil", "a\\..\\b",  "\\evil",    "c:evil", "C:\\evil"};
  // Device names count in any case, before an extension, with a space before the dot, and as the
  // last part of a path with either separator.
  const std::vector<std::string> devices = {
      "con", "NUL.qub", "aux .pcx", "com1", "Lpt9.x", "sub/prn", "dir\\nul"};
  // Close to device names, but none.
  std::vector<std::string> safe = {"good", "console", "com10", "lpt", "nul_"};
#ifndef _WIN32
  // A file name on POSIX; on Windows a file in a folder that is not there.
  safe.push_back("fine\\name");
#endif
  // Members are stored in the order safe, leaving, devices. Messages come in archive order, so the
  // expected text below is built leaving first, then devices.
  std::vector<Member> members;
  for (const auto& group : {safe, leaving, devices})
    for (const std::string& name : group) members.push_back({name, "E"});
  members.push_back({"empty", ""});
  fs::create_directory("work");
  // The archive lies one level down, so that a member such as ../evil would land in the scratch
  // directory itself, where the check of its entries finds it.
  writeFile("work/lib.qar", archiveOf(members));

  const RunResult result = run({QAR_BIN, "extract", "lib"}, dir.path("work"));
  EXPECT_EQ(result.status, 1);
  std::string expected;
  for (const std::string& name : leaving)
    expected += "qar: " + name +
                ": refusing to extract: absolute path, drive or '..' in the "
                "name\n";
  for (const std::string& name : devices)
    expected += "qar: " + name +
                ": refusing to extract: a name that Windows keeps for a "
                "device\n";
  EXPECT_EQ(result.err, expected);
  for (const std::string& name : safe)
    EXPECT_EQ(readFile(dir.path("work/" + name)), "E") << name;
  // An absolute path would bypass the scratch directory, so this one is looked for at its own
  // place.
  EXPECT_FALSE(fileExists("/qar-evil"));
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"work"});
  // An empty member is extracted as an empty file.
  EXPECT_EQ(readFile(dir.path("work/empty")), "");
}

TEST_F(Qar, ExtractingEverythingNeverOverwritesTheArchive) {
  // The first member bears the archive's own file name, so writing it out would destroy the
  // archive while it is being read.
  const std::string selfNamed = archiveOf({{"lib.qar", "X"}, {"good", "G"}});
  writeFile("lib.qar", selfNamed);
  const RunResult result = qar({"extract", "lib"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            "qar: lib.qar: refusing to extract over the archive itself\n");
  EXPECT_EQ(readFile("lib.qar"), selfNamed);
  // The refusal concerns that member alone, and the one after it is still extracted.
  EXPECT_EQ(readFile("good"), "G");
}

TEST_F(Qar, MemberNamedOnTheCommandLineIsTheUsersChoice) {
  fs::create_directory("work");
  writeFile("work/lib.qar", archiveOf({{"../out", "O"}}));
  // The same kind of name is refused when everything is extracted. Here the user typed it, so the
  // file is written one level above work.
  const RunResult result =
      run({QAR_BIN, "extract", "lib", "../out"}, dir.path("work"));
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(readFile(dir.path("out")), "O");
}

// Without write permission, an open for both reading and writing would normally fail, so both
// commands must manage with reading alone.
TEST_F(Qar, ReadOnlyArchiveCanBeListedAndExtracted) {
  writeFile("sprites.qar", twoMembers);
  ::chmod(dir.path("sprites.qar").c_str(), 0444);
  RunResult result = qar({"list", "sprites"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "\n\na.qub\t10\t0\nb.pcx\t5\t10\n");
  result = qar({"extract", "sprites", "a.qub"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(readFile("a.qub"), aQub);
}

TEST_F(Qar, ListingThatCannotBeWrittenFails) {
  TAVRICK_SKIP_ON_WINDOWS(noFullDevice);
  writeFile("sprites.qar", twoMembers);
  // The archive itself reads without trouble and only the output fails. Status 0 would tell a
  // script that it had received a complete listing.
  const RunResult result =
      run({"/bin/sh", "-c", std::string(QAR_BIN) + " list sprites >/dev/full"},
          dir.root());
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            "qar: standard output: write error: No space left on device\n");
}

}  // namespace
