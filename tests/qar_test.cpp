// The qar command run as a process: a whole session, its messages and its
// exit statuses.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "archive_fixture.h"
#include "filelock.h"
#include "tavrick_version.h"
#include "test_support.h"

namespace {

using namespace tavrick_test;
namespace fs = std::filesystem;

// Each test starts the built program as a child process with the scratch directory as its working
// directory, then judges it by exit status, both output streams and the files left behind.
// Relative names in the tests and in the command lines therefore mean the same files. Statuses
// follow one rule: 0 for success, 1 for a failure, 2 for a usage error.
class Qar : public InScratchDir {
 protected:
  // The arguments are taken by value because the program's path is put in front of them; the const
  // tables that many tests loop over stay as they were. Tests that need a shell or another working
  // directory call run() themselves.
  RunResult qar(std::vector<std::string> args) {
    args.insert(args.begin(), QAR_BIN);
    return run(args, dir.root());
  }
};

// Why the tests of an output that cannot be written do not run there.
constexpr const char* noFullDevice =
    "they write to /dev/full through /bin/sh, and Windows has neither";

// The sound archive that many tests start from and compare against byte for byte. a.qub takes 10
// bytes at offset 0 and b.pcx takes 5 bytes at offset 10, which is where the numbers in the
// expected listings come from.
const std::string twoMembers = archiveOf({{"a.qub", aQub}, {"b.pcx", bPcx}});

TEST_F(Qar, HelpGoesToStandardOutput) {
  for (const char* flag : {"--help", "-h"}) {
    const RunResult result = qar({flag});
    EXPECT_EQ(result.status, 0);
    // rfind with position 0 can match nowhere but at the start, so this is a prefix test: the
    // usage line must be the very first output.
    EXPECT_EQ(result.out.rfind("Usage: qar COMMAND ARCHIVE [NAME...]\n", 0),
              0u);
    EXPECT_NE(result.out.find("qar extract ARCHIVE [MEMBER...]"),
              std::string::npos);
    EXPECT_EQ(result.err, "");
  }
}

TEST_F(Qar, HelpThatCannotBeWrittenFails) {
  TAVRICK_SKIP_ON_WINDOWS(noFullDevice);
  // The shell is needed for the redirection: writes to /dev/full fail for lack of space, while
  // standard error still reaches the test. The shell passes on the status of its last command, so
  // the status checked below is qar's own.
  const RunResult result =
      run({"/bin/sh", "-c", std::string(QAR_BIN) + " --help >/dev/full"},
          dir.root());
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            "qar: standard output: write error: No space left on device\n");
}

TEST_F(Qar, HelpStatesTheExitStatusRule) {
  const RunResult result = qar({"--help"});
  // Fragments are looked for instead of the whole text, so other help lines can change freely. The
  // first fragment spans a line break, so moving that break in the help makes this test fail.
  for (const char* part :
       {"Exit status: 0 when everything asked was done; 1 when something "
        "failed:\nthe archive is then as it was",
        "has said which files it wrote; 2 on a usage error.\n",
        "  --wait SECONDS      wait up to SECONDS"})
    EXPECT_NE(result.out.find(part), std::string::npos) << part;
}

TEST_F(Qar, HelpSaysHowControlCharactersAreShown) {
  const RunResult result = qar({"--help"});
  // The doubled backslashes stand for single ones: the help must show the escapes as readable
  // text, not print the control characters themselves.
  EXPECT_NE(result.out.find("C escapes (\\n, \\t, \\x1b)"), std::string::npos)
      << result.out;
}

TEST_F(Qar, UsageErrorsAreOneLineAndStatusTwo) {
  // The message holds just the middle of the expected line; the loop adds the 'qar: ' prefix and
  // the hint to try --help. The first case passes no arguments at all, so the program runs with
  // nothing but its own name.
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
  // Checked once after the loop, which is enough because nothing in it removes files: an archive
  // made by 'add lib' or 'delete lib' would still be here.
  EXPECT_TRUE(dir.entries().empty()) << "a usage error creates no archive";
}

TEST_F(Qar, SessionOfAddListExtractAndDelete) {
  writeFile("a.qub", aQub);
  writeFile("B.PCX", bPcx);
  // Two conversions are at work: the archive name 'sprites' gains .qar, and B.PCX is stored in
  // lower case as b.pcx. That is why the result can equal twoMembers.
  RunResult result = qar({"add", "sprites", "a.qub", "B.PCX"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out + result.err, "");
  EXPECT_EQ(readFile("sprites.qar"), twoMembers);

  result = qar({"list", "sprites.qar"});
  EXPECT_EQ(result.status, 0);
  // A listing begins with two empty lines, then gives name, size and data offset separated by
  // tabs. b.pcx starts at 10 because the 10 bytes of a.qub come before it.
  EXPECT_EQ(result.out, "\n\na.qub\t10\t0\nb.pcx\t5\t10\n");
  EXPECT_EQ(result.err, "");

  // Every member, under its stored name.
  fs::remove("a.qub");
  // With both source files gone, what is read back below can only have come from the archive.
  fs::remove("B.PCX");
  result = qar({"extract", "sprites"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(readFile("a.qub"), aQub);
  EXPECT_EQ(readFile("b.pcx"), bPcx);

  // A named member, over a longer file.
  writeFile("b.pcx", std::string(50, '#'));
  // The 50-byte file is longer than the 5-byte member, so a write that failed to cut the old file
  // short would leave '#' characters behind. The name also matches whatever its case.
  result = qar({"extract", "sprites", "B.PCX"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(readFile("b.pcx"), bPcx);

  writeFile("a.qub", newAQub);
  // Replacing a member drops the old one and puts the new one at the end. a.qub was first and is
  // now second, so b.pcx moves to offset 0.
  result = qar({"add", "sprites", "a.qub"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(readFile("sprites.qar"),
            archiveOf({{"b.pcx", bPcx}, {"a.qub", newAQub}}));

  result = qar({"delete", "sprites", "A.QUB"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(readFile("sprites.qar"), archiveOf({{"b.pcx", bPcx}}));
  // Comparing the whole directory also catches a temporary or lock file left behind by any command
  // of the session.
  EXPECT_EQ(dir.entries(),
            (std::vector<std::string>{"a.qub", "b.pcx", "sprites.qar"}));
}

TEST_F(Qar, FailuresNameTheFileAndTheReason) {
  writeFile("sprites.qar", twoMembers);
  writeFile("fifteen-chars.x", "x");
  // The long name has 15 characters, one over the limit. An absent member is reported as it was
  // typed, so C.PCX keeps its capitals, while the archive is named with its added extension.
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
    // The archive is not written again between cases, so checking it here, inside the loop, ties a
    // change to the command that made it.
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
  // The size is 2147483648 bytes, one more than a signed 32-bit number can hold. The shift is done
  // in uintmax_t because the result would not fit in an int; a sparse file gives that length
  // without filling the disk.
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
  // Taken once the source files exist, so a later difference can only be something qar left: an
  // archive, a temporary file or a lock file.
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
  // The target is relative to the link's own directory and real.qar is not there yet, so the link
  // dangles. Opening link.qar in a mode that creates files would make real.qar, which the
  // emptiness check after the failed command would show.
  fs::create_symlink("elsewhere/real.qar", "link.qar");
  RunResult result = qar({"add", "link", "nope.txt"});
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(fs::is_empty("elsewhere"));

  writeFile("a.qub", aQub);
  result = qar({"add", "link", "a.qub"});
  EXPECT_EQ(result.status, 0) << result.err;
  // The new archive has to arrive at the link's target. Renaming a finished file over link.qar
  // itself would turn the link into a plain file and leave elsewhere empty.
  EXPECT_TRUE(fs::is_symlink("link.qar"));
  EXPECT_EQ(readFile("elsewhere/real.qar"), archiveOf({{"a.qub", aQub}}));
}

// A control character in any name refuses the whole addition: every such
// name is reported, and nothing is added.
TEST_F(Qar, AdditionWithAControlCharacterAddsNothing) {
  writeFile("a.qub", aQub);
  // The names cover a newline, a tab, an escape sequence and 0x7f, which lies above the printable
  // characters and so would slip past a test for values below 0x20 alone.
  const std::vector<std::string> bad = {"new\nline", "tab\there", "esc\x1b[31m",
                                        "del\x7f"};
  // The acceptable a.qub comes first, so a program that added files as it checked them would
  // already have made lib.qar by the time it met a bad name.
  std::vector<std::string> args = {"add", "lib", "a.qub"};
  for (const std::string& name : bad) {
    // Windows allows no control characters in file names; qar refuses the
    // names before it looks for the files.
    if (!hostIsWindows) writeFile(name, "x");
    args.push_back(name);
  }
  const RunResult result = qar(args);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            "qar: new\\nline: member name holds a control character\n"
            "qar: tab\\there: member name holds a control character\n"
            "qar: esc\\x1b[31m: member name holds a control character\n"
            "qar: del\\x7f: member name holds a control character\n");
  EXPECT_FALSE(fileExists("lib.qar"));
}

TEST_F(Qar, ListingEscapesControlCharactersInStoredNames) {
  // The first name imitates listing columns: printed raw, its newline and tabs would look like a
  // row of their own. The sizes 1, 2, 3, 1 and 1 give the offsets 0, 1, 3, 6 and 7 in the expected
  // output.
  writeFile("lib.qar", archiveOf({{"a\nb\t0\t0", "1"},
                                  {"\x1b[2J", "22"},
                                  {"cr\r\x01\x7f", "333"},
                                  {"caf\xc3\xa9", "4"},
                                  {"back\\slash", "5"}}));
  const RunResult result = qar({"list", "lib"});
  EXPECT_EQ(result.status, 0);
  // Bytes above 0x7f pass through, so the UTF-8 name stays readable. A backslash is not doubled,
  // which means the listing cannot be turned back into names with certainty: a stored backslash
  // followed by n looks like an escaped newline.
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
  const RunResult result = qar({"delete", "l\tb", "c\x1b"});
  EXPECT_EQ(result.status, 1);
  // Both names in the message are escaped, the member's and the archive's, the latter after .qar
  // was added.
  EXPECT_EQ(result.err, "qar: c\\x1b: no such member in l\\tb.qar\n");
}

// Named members: every one is looked for before a file is written, and a
// failure while writing names the files written before it.
TEST_F(Qar, FailedExtractionNamesTheFileThatFailed) {
  writeFile("lib.qar", archiveOf({{"no/a.qub", aQub}, {"b.pcx", bPcx}}));
  // A file where the member's directory would be made.
  writeFile("no", "in the way");
  // b.pcx could be written and NO/A.QUB could not, yet the absent c is the one error reported,
  // since the lookup of the names comes before the first write.
  RunResult result = qar({"extract", "lib", "b.pcx", "NO/A.QUB", "c"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "qar: c: no such member in lib.qar\n");
  EXPECT_FALSE(fileExists("b.pcx"));

  // Named members are written in the order given. Here the failing one comes first, so the command
  // stops with nothing written and prints no line about earlier files.
  result = qar({"extract", "lib", "NO/A.QUB", "b.pcx"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            "qar: no/a.qub: cannot be written: no is not a directory\n");
  EXPECT_FALSE(fileExists("b.pcx"));

  // The reverse order writes b.pcx before the failure. That file stays, and the second message
  // tells the user about it.
  result = qar({"extract", "lib", "b.pcx", "NO/A.QUB"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            "qar: no/a.qub: cannot be written: no is not a directory\n"
            "qar: lib.qar: written before the failure: b.pcx\n");
  EXPECT_EQ(readFile("b.pcx"), bPcx);

  // Extracting everything writes every member it can.
  fs::remove("b.pcx");
  // Without names the failure does not end the run: no/a.qub is stored first and fails, and b.pcx
  // still follows. There is no 'written before' line in this mode.
  result = qar({"extract", "lib"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            "qar: no/a.qub: cannot be written: no is not a directory\n");
  EXPECT_EQ(readFile("no"), "in the way");
  EXPECT_EQ(readFile("b.pcx"), bPcx);
}

// Deleting is all or nothing: one absent name leaves every member there.
TEST_F(Qar, DeletionIsAllOrNothing) {
  // The second case lacks both c.pcx and d, but just the first absent name is reported. In the
  // third, A.QUB and a.qub are one member named twice; the repeat is no error, and deleting the
  // last member leaves an archive holding nothing but its count.
  const struct {
    std::vector<std::string> names;
    int status;
    std::string err;
    std::string after;
  } cases[] = {
      {{"a.qub", "c.pcx"},
       1,
       "qar: c.pcx: no such member in sprites.qar\n",
       twoMembers},
      {{"c.pcx", "a.qub", "d"},
       1,
       "qar: c.pcx: no such member in sprites.qar\n",
       twoMembers},
      {{"A.QUB", "a.qub", "b.pcx"}, 0, "", countBytes(0)},
      {{"b.pcx"}, 0, "", archiveOf({{"a.qub", aQub}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.names));
    // The archive is made anew for each case because the successful deletions change it.
    writeFile("sprites.qar", twoMembers);
    std::vector<std::string> args = {"delete", "sprites"};
    args.insert(args.end(), c.names.begin(), c.names.end());
    const RunResult result = qar(args);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(readFile("sprites.qar"), c.after);
  }
}

TEST_F(Qar, EmptyMembersAreReplacedExtractedAndDeleted) {
  writeFile("z", "");
  // The same file given three times becomes one member. The test then takes that member from empty
  // to 6 bytes and back, so a size of 0 must never be read as 'no such member', or a replacement
  // would add a second z.
  RunResult result = qar({"add", "b", "z", "z", "z"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(readFile("b.qar"), archiveOf({{"z", ""}}));
  writeFile("z", "hello\n");
  result = qar({"add", "b", "z"});
  EXPECT_EQ(readFile("b.qar"), archiveOf({{"z", "hello\n"}}));
  writeFile("z", "");
  result = qar({"add", "b", "z"});
  EXPECT_EQ(readFile("b.qar"), archiveOf({{"z", ""}}));

  // Extracting an empty member still has to write: the 12 old bytes must go, not be left because
  // there is no data to copy.
  writeFile("z", "old contents");
  result = qar({"extract", "b", "z"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(readFile("z"), "");
  result = qar({"delete", "b", "z"});
  EXPECT_EQ(result.status, 0) << result.err;
  // Deleting the last member leaves the archive file in place with a count of zero.
  EXPECT_EQ(readFile("b.qar"), countBytes(0));
}

TEST_F(Qar, DuplicateNamesAreAllListedAndTheLastIsTheMember) {
  // The two e members differ in size, so the results show which was used. The listing gives the
  // first e and a.qub the same offset, 0, because an empty member takes no room; the second e
  // starts at 10.
  writeFile("dup.qar",
            archiveOf({{"e", ""}, {"a.qub", aQub}, {"e", "newest"}}));
  RunResult result = qar({"list", "dup"});
  EXPECT_EQ(result.out, "\n\ne\t0\t0\na.qub\t10\t0\ne\t6\t10\n");
  result = qar({"extract", "dup"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(readFile("e"), "newest");
  // One delete removes just the last e. The older, empty one then becomes the member of that name.
  result = qar({"delete", "dup", "e"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(readFile("dup.qar"), archiveOf({{"e", ""}, {"a.qub", aQub}}));
}

// Adding is all or nothing: a file that cannot be added, wherever it stands
// in the list, leaves the archive as it was (or not made).
TEST_F(Qar, AdditionIsAllOrNothing) {
  writeFile("a.qub", newAQub);
  writeFile("c", "CCC");
  writeFile("fifteen-chars.x", "x");
  const struct {
    std::vector<std::string> files;
    std::string err;
  } cases[] = {
      {{"a.qub", "gone", "c"},
       "qar: gone: cannot be read: No such file or directory\n"},
      {{"c", "a.qub", "fifteen-chars.x"},
       "qar: fifteen-chars.x: member name longer than 14 characters\n"},
  };
  // The same failures are tried with and without an archive. The file is rewritten or removed at
  // the start of each case, so no case depends on what the one before it left.
  for (const bool exists : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::PrintToString(c.files));
      if (exists)
        writeFile("lib.qar", twoMembers);
      else
        fs::remove("lib.qar");
      std::vector<std::string> args = {"add", "lib"};
      args.insert(args.end(), c.files.begin(), c.files.end());
      const RunResult result = qar(args);
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(result.err, c.err);
      if (exists)
        EXPECT_EQ(readFile("lib.qar"), twoMembers);
      else
        EXPECT_FALSE(fileExists("lib.qar"));
    }
  }
}

// A wait for another process's change that is not a number of seconds is
// a usage error; --wait 0 gives up at once.
TEST_F(Qar, WaitTakesWholeSeconds) {
  // No lib.qar exists yet, so status 2 instead of 1 shows that the value is checked before the
  // archive is opened. An empty value is an error too, not zero, and 86401 is one past the upper
  // bound.
  for (const char* wait : {"-1", "x", "1.5", "", "86401"}) {
    SCOPED_TRACE(wait);
    const RunResult result = qar({"--wait", wait, "list", "lib"});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err,
              "qar: --wait takes a whole number of seconds from 0 to 86400 "
              "(try 'qar --help')\n");
  }
  writeFile("lib.qar", twoMembers);
  writeFile("c", "CCC");
  // This process holds the lock until the test ends, so the child must find it taken. The object
  // has to outlive the run below; as an unnamed temporary it would release the lock at once.
  const qub::FileLock other("lib.qar", std::chrono::milliseconds(0));
  const RunResult result = qar({"--wait=0", "add", "lib", "c"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(readFile("lib.qar"), twoMembers);
}

// An archive may have been made on another host: names that leave the
// directory or name a device on either POSIX or Windows are refused on both.
TEST_F(Qar, ExtractingEverythingRefusesNamesThatLeaveTheDirectory) {
  // A '..' part is enough for refusal, wherever the path ends up: 'a\..\b' would stay inside the
  // directory and 'x/..' would lead back to it, yet both are refused. 'c:evil' has no slash but
  // still names a drive.
  const std::vector<std::string> leaving = {
      "../evil",  "a/../../b", "/qar-evil", "..",     "x/..",
      "..\\evil", "a\\..\\b",  "\\evil",    "c:evil", "C:\\evil"};
  // Device names count in either case, with an extension, with a space before the dot, and as the
  // last part of a longer path with either separator.
  const std::vector<std::string> devices = {
      "con", "NUL.qub", "aux .pcx", "com1", "Lpt9.x", "sub/prn", "dir\\nul"};
  // Close to device names, but none.
  std::vector<std::string> safe = {"good", "console", "com10", "lpt", "nul_"};
#ifndef _WIN32
  // A file name on POSIX; on Windows a file in a folder that is not there.
  safe.push_back("fine\\name");
#endif
  std::vector<Member> members;
  // The groups are stored in this order, and the expected messages are built in the same order,
  // leaving before devices. Changing one means changing the other.
  for (const auto& group : {safe, leaving, devices})
    for (const std::string& name : group) members.push_back({name, "E"});
  members.push_back({"empty", ""});
  // The archive sits one level down, so '../evil' would land in the scratch directory, where the
  // check of its entries would find it.
  fs::create_directory("work");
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
  // Refused names make the status 1 but do not stop the run: the acceptable members around them
  // are still written.
  for (const std::string& name : safe)
    EXPECT_EQ(readFile(dir.path("work/" + name)), "E") << name;
  EXPECT_FALSE(fileExists("/qar-evil"));
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"work"});
  // An empty member is extracted as an empty file.
  EXPECT_EQ(readFile(dir.path("work/empty")), "");
}

TEST_F(Qar, ExtractingEverythingNeverOverwritesTheArchive) {
  // Extracting the first member would replace the archive with the single byte X while it is being
  // read. That member alone is refused, and the one after it comes out.
  const std::string selfNamed = archiveOf({{"lib.qar", "X"}, {"good", "G"}});
  writeFile("lib.qar", selfNamed);
  const RunResult result = qar({"extract", "lib"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            "qar: lib.qar: refusing to extract over the archive itself\n");
  EXPECT_EQ(readFile("lib.qar"), selfNamed);
  EXPECT_EQ(readFile("good"), "G");
}

TEST_F(Qar, MemberNamedOnTheCommandLineIsTheUsersChoice) {
  fs::create_directory("work");
  // Extracting everything refuses '../out', but typing the name is taken as consent. The file
  // lands beside the work directory, not in it.
  writeFile("work/lib.qar", archiveOf({{"../out", "O"}}));
  const RunResult result =
      run({QAR_BIN, "extract", "lib", "../out"}, dir.path("work"));
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(readFile(dir.path("out")), "O");
}

TEST_F(Qar, ReadOnlyArchiveCanBeListedAndExtracted) {
  writeFile("sprites.qar", twoMembers);
  ::chmod(dir.path("sprites.qar").c_str(), 0444);
  // Listing and extracting must not ask for write access, or an archive with mode 0444 could not
  // be opened.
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
  const RunResult result =
      run({"/bin/sh", "-c", std::string(QAR_BIN) + " list sprites >/dev/full"},
          dir.root());
  // A full disk has to show in the status; otherwise a cut-off listing saved to a file would pass
  // for a complete one.
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            "qar: standard output: write error: No space left on device\n");
}

TEST_F(Qar, VersionAndOptionsAnywhereBeforeTheDoubleDash) {
  const RunResult version = qar({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("qar ") + TAVRICK_VERSION + "\n");
  EXPECT_EQ(version.err, "");

  fs::create_directory("art");
  writeFile("art/a.qub", aQub);
  writeFile("-b.pcx", bPcx);
  // -j after the archive's name, and a file whose name starts with '-'.
  RunResult result = qar({"add", "lib", "-j", "art/a.qub", "--", "-b.pcx"});
  // Here -j still applies though it follows the archive name, so art/a.qub is stored as a.qub.
  // After the double dash, '-b.pcx' is a file name and not an option.
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(readFile("lib.qar"),
            archiveOf({{"a.qub", aQub}, {"-b.pcx", bPcx}}));

  // Both spellings of the base-names option give the same message, and it is refused whether it
  // stands before or after the command.
  const struct {
    std::vector<std::string> args;
    std::string message;
  } usage[] = {
      {{"--help=all"}, "--help takes no value"},
      {{"-x", "list", "lib"}, "unknown option -x"},
      {{"list", "lib", "--bogus"}, "unknown option --bogus"},
      {{"--base-names", "list", "lib"}, "-j (--base-names) is for add only"},
      {{"extract", "-j", "lib"}, "-j (--base-names) is for add only"},
  };
  for (const auto& c : usage) {
    result = qar(c.args);
    EXPECT_EQ(result.status, 2) << c.message;
    EXPECT_EQ(result.err, "qar: " + c.message + " (try 'qar --help')\n");
  }
}

// An archive from a DOS disk keeps its upper-case name.
TEST_F(Qar, ArchiveNamesEndingInQarInAnyCaseAreTakenAsTheyAre) {
  writeFile("GAME.QAR", twoMembers);
  writeFile("c", "C");
  RunResult result = qar({"list", "GAME.QAR"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "\n\na.qub\t10\t0\nb.pcx\t5\t10\n");
  result = qar({"add", "GAME.QAR", "c"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(readFile("GAME.QAR"),
            archiveOf({{"a.qub", aQub}, {"b.pcx", bPcx}, {"c", "C"}}));
  result = qar({"add", "New.Qar", "c"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(readFile("New.Qar"), archiveOf({{"c", "C"}}));
  // An extension added a second time, or a name changed to lower case, would show here as an extra
  // or differently spelled file.
  EXPECT_EQ(dir.entries(),
            (std::vector<std::string>{"GAME.QAR", "New.Qar", "c"}));
}

TEST_F(Qar, BaseNamesStoreTheLastPathPart) {
  fs::create_directories("art/sprites");
  writeFile("art/sprites/Ship.qub", aQub);
  writeFile("b.pcx", bPcx);
  // The same file twice, by two spellings, is added once.
  const RunResult result =
      qar({"add", "--base-names", "lib", "art/sprites/Ship.qub", "b.pcx",
           "art//sprites/Ship.qub"});
  // Giving one file twice is no conflict, unlike two different files that share a member name. The
  // spellings differ by a doubled slash, so the files themselves must be compared, not the
  // strings.
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(readFile("lib.qar"),
            archiveOf({{"ship.qub", aQub}, {"b.pcx", bPcx}}));
}

// A second file of the same member name would replace the first without a
// word: the whole addition is refused before anything changes.
TEST_F(Qar, TwoFilesOfOneMemberNameAreRefused) {
  fs::create_directories("art");
  fs::create_directories("old");
  writeFile("art/ship.qub", aQub);
  writeFile("old/Ship.qub", newAQub);
  writeFile("b.pcx", bPcx);
  // The type has a name because it is the element type of a vector, which can grow by a case that
  // does not apply on every platform.
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  std::vector<Case> cases = {
      {{"add", "-j", "lib", "b.pcx", "art/ship.qub", "old/Ship.qub"},
       "qar: art/ship.qub and old/Ship.qub: both would be stored as "
       "ship.qub; nothing added\n"},
  };
  if (!hostIsWindows) {
    // Two files there; one, named in two ways, on Windows.
    writeFile("B.PCX", "other");
    cases.push_back({{"add", "lib", "b.pcx", "B.PCX"},
                     "qar: b.pcx and B.PCX: both would be stored as b.pcx; "
                     "nothing added\n"});
  }
  // The pass without an archive must come first: nothing in the loop removes lib.qar once the
  // second pass has written it. That second archive already holds b.pcx, which could be replaced;
  // the conflict lies between the files given.
  for (const bool existing : {false, true}) {
    if (existing) writeFile("lib.qar", twoMembers);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.err);
      const RunResult result = qar(c.args);
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(result.err, c.err);
      if (existing)
        EXPECT_EQ(readFile("lib.qar"), twoMembers);
      else
        EXPECT_FALSE(fileExists("lib.qar"));
    }
  }
}

TEST_F(Qar, AddingTheArchiveToItselfIsRefused) {
  writeFile("lib.qar", twoMembers);
  writeFile("c", "C");
  // The second spelling shows that the files are compared, not their names; the message repeats
  // the name as typed. c comes first and must not be added either.
  for (const std::string name : {"lib.qar", "./lib.qar"}) {
    const RunResult result = qar({"add", "lib", "c", name});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err,
              "qar: refusing to write lib.qar: it is the same file as the "
              "file to add " +
                  name + "\n");
    EXPECT_EQ(readFile("lib.qar"), twoMembers);
  }
}

TEST_F(Qar, ExtractionMakesTheDirectoriesANameNeeds) {
  // Empty and '.' parts of a stored name are dropped, so 'x//./y' is written to x/y.
  writeFile("lib.qar", archiveOf({{"sprites/ship", "S"},
                                  {"sprites/a/b/c", "C"},
                                  {"top", "T"},
                                  {"x//./y", "Y"}}));
  RunResult result = qar({"extract", "lib"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(readFile("sprites/ship"), "S");
  EXPECT_EQ(readFile("sprites/a/b/c"), "C");
  EXPECT_EQ(readFile("top"), "T");
  EXPECT_EQ(readFile("x/y"), "Y");
  // Removing the tree makes the next command create all three levels again for one member. The
  // name typed in capitals matches, but the directories take the stored spelling.
  fs::remove_all("sprites");
  result = qar({"extract", "lib", "SPRITES/A/B/C"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(readFile("sprites/a/b/c"), "C");
  EXPECT_FALSE(fileExists("sprites/ship"));
  // An absent member makes no directory.
  result = qar({"extract", "lib", "gone/x"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "qar: gone/x: no such member in lib.qar\n");
  EXPECT_FALSE(fileExists("gone"));
}

// A symbolic link planted where a member's directory goes is not followed,
// wherever it points: the member is refused and nothing is written through
// the link.
TEST_F(Qar, ExtractionNeverFollowsALinkAmongTheDirectories) {
  TAVRICK_SKIP_ON_WINDOWS(windowsTakesNamesAsGiven);
  // A second scratch directory gives the links a target outside work, which can be checked for
  // stray files afterwards.
  ScratchDir outside;
  fs::create_directories("work/sub");
  fs::create_directory("work/inside");
  fs::create_directory_symlink(outside.root(), "work/out");
  fs::create_directory_symlink(outside.root(), "work/sub/deep");
  // This link stays within work and is refused all the same, so a check of where the final path
  // leads would not be enough.
  fs::create_directory_symlink("inside", "work/in");
  writeFile("work/lib.qar", archiveOf({{"out/evil", "E"},
                                       {"sub/deep/evil", "E"},
                                       {"in/x", "X"},
                                       {"good/g", "G"}}));
  // The message names the path up to the link, not the whole directory: for sub/deep/evil that is
  // sub/deep, as sub itself is a real directory.
  const auto refusal = [](const std::string& member, const std::string& link) {
    return "qar: " + member + ": refusing to extract: " + link +
           " is a symbolic link, which is not followed\n";
  };
  RunResult result = run({QAR_BIN, "extract", "lib"}, dir.path("work"));
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, refusal("out/evil", "out") +
                            refusal("sub/deep/evil", "sub/deep") +
                            refusal("in/x", "in"));
  EXPECT_EQ(readFile("work/good/g"), "G");
  // Named on the command line, the same.
  result = run({QAR_BIN, "extract", "lib", "OUT/EVIL"}, dir.path("work"));
  EXPECT_EQ(result.status, 1);
  // Naming a member allows '../out' in another test, but it does not allow a link among the
  // directories.
  EXPECT_EQ(result.err, refusal("out/evil", "out"));
  EXPECT_TRUE(outside.entries().empty());
  EXPECT_TRUE(fs::is_empty("work/inside"));
}

}  // namespace
