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
  RunResult qar(std::vector<std::string> args) {
    args.insert(args.begin(), QAR_BIN);
    return run(args, dir.root());
  }
};

const std::string twoMembers = archiveOf({{"a.qub", aQub}, {"b.pcx", bPcx}});

TEST_F(Qar, HelpGoesToStandardOutput) {
  for (const char* flag : {"--help", "-h"}) {
    const RunResult result = qar({flag});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out.rfind("Usage: qar COMMAND ARCHIVE [NAME...]\n", 0),
              0u);
    EXPECT_NE(result.out.find("qar extract ARCHIVE [MEMBER...]"),
              std::string::npos);
    EXPECT_EQ(result.err, "");
  }
}

TEST_F(Qar, UsageErrorsAreOneLineAndStatusTwo) {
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
  RunResult result = qar({"add", "sprites", "a.qub", "B.PCX"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out + result.err, "");
  EXPECT_EQ(readFile("sprites.qar"), twoMembers);

  result = qar({"list", "sprites.qar"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "\n\na.qub\t10\t0\nb.pcx\t5\t10\n");
  EXPECT_EQ(result.err, "");

  // Every member, under its stored name.
  fs::remove("a.qub");
  fs::remove("B.PCX");
  result = qar({"extract", "sprites"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(readFile("a.qub"), aQub);
  EXPECT_EQ(readFile("b.pcx"), bPcx);

  // A named member, over a longer file.
  writeFile("b.pcx", std::string(50, '#'));
  result = qar({"extract", "sprites", "B.PCX"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(readFile("b.pcx"), bPcx);

  writeFile("a.qub", newAQub);
  result = qar({"add", "sprites", "a.qub"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(readFile("sprites.qar"),
            archiveOf({{"b.pcx", bPcx}, {"a.qub", newAQub}}));

  result = qar({"delete", "sprites", "A.QUB"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(readFile("sprites.qar"), archiveOf({{"b.pcx", bPcx}}));
  EXPECT_EQ(dir.entries(),
            (std::vector<std::string>{"a.qub", "b.pcx", "sprites.qar"}));
}

TEST_F(Qar, FailuresNameTheFileAndTheReason) {
  writeFile("sprites.qar", twoMembers);
  writeFile("fifteen-chars.x", "x");
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"add", "sprites", "nope.txt"},
       "qar: nope.txt: cannot read: No such file or directory\n"},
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
    EXPECT_EQ(readFile("sprites.qar"), twoMembers);
  }
  // Only adding creates a missing archive.
  EXPECT_EQ(dir.entries(),
            (std::vector<std::string>{"fifteen-chars.x", "sprites.qar"}));
}

TEST_F(Qar, GoesOnAfterAFailureAndStillReportsIt) {
  writeFile("a.qub", aQub);
  writeFile("b.pcx", bPcx);
  const RunResult result = qar({"add", "lib", "a.qub", "gone", "b.pcx"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "qar: gone: cannot read: No such file or directory\n");
  EXPECT_EQ(readFile("lib.qar"), twoMembers);
}

TEST_F(Qar, ExtractingEverythingRefusesNamesThatLeaveTheDirectory) {
  const std::vector<std::string> unsafe = {"../evil", "a/../../b", "/qar-evil",
                                           "..", "x/.."};
  std::vector<Member> members = {{"good", "G"}};
  for (const std::string& name : unsafe) members.push_back({name, "E"});
  members.push_back({"empty", ""});
  members.push_back({"sub/../last", "L"});
  members.push_back({"fine\\name", "F"});
  fs::create_directory("work");
  writeFile("work/lib.qar", archiveOf(members));

  const RunResult result = run({QAR_BIN, "extract", "lib"}, dir.path("work"));
  EXPECT_EQ(result.status, 1);
  std::string expected;
  for (const std::string& name : unsafe)
    expected += "qar: " + name +
                ": refusing to extract: absolute path or '..' in the name\n";
  expected +=
      "qar: sub/../last: refusing to extract: absolute path or '..' "
      "in the name\n";
  EXPECT_EQ(result.err, expected);
  EXPECT_EQ(readFile(dir.path("work/good")), "G");
  EXPECT_EQ(readFile(dir.path("work/fine\\name")), "F");
  EXPECT_FALSE(fileExists("/qar-evil"));
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"work"});
  // An empty member is extracted as an empty file.
  EXPECT_EQ(readFile(dir.path("work/empty")), "");
}

TEST_F(Qar, ExtractingEverythingNeverOverwritesTheArchive) {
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
  writeFile("work/lib.qar", archiveOf({{"../out", "O"}}));
  const RunResult result =
      run({QAR_BIN, "extract", "lib", "../out"}, dir.path("work"));
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(readFile(dir.path("out")), "O");
}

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
  writeFile("sprites.qar", twoMembers);
  const RunResult result =
      run({"/bin/sh", "-c", std::string(QAR_BIN) + " list sprites >/dev/full"},
          dir.root());
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            "qar: standard output: write error: No space left on device\n");
}

}  // namespace
