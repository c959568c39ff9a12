// The archive class under faults: damaged and random files, archives that
// cannot be opened, writes that fail part way through a rewrite, and a
// process killed while it adds a member.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <tavrick/qublib.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "archive_fixture.h"
#include "test_support.h"

namespace {

using namespace tavrick_test;
namespace fs = std::filesystem;

std::string badFile(const std::string& name) {
  return std::string(TAVRICK_TEST_DATA) + "/bad/" + name;
}

bool isTemporaryName(const std::string& name) {
  return name.rfind(".tavrick-", 0) == 0 && name.size() > 4 &&
         name.compare(name.size() - 4, 4, ".tmp") == 0;
}

// Runs every operation once on the archive `x` in the current directory.
// The file to add is `src`; the member looked for is a.qub.
void exerciseEveryOperation(qubLib& archive) {
  char member[] = "a.qub";
  archive.getIndex(member);
  archive.fileSize(member);
  delete[] archive.loadToMem(member);
  listingOf(archive);
  for (int position = 0; position < archive.numberOfEntries; ++position)
    archive.entryAt(position);
  archive.extractFile(member);
  archive.deleteFile(member);
  char source[] = "src";
  archive.addFile(source);
}

class Damaged : public InScratchDir {};

TEST_F(Damaged, ArchivesThatDoNotFitTheFormatShowNothingAndStayUntouched) {
  std::vector<Member> tooMany;
  for (int i = 0; i <= qubLib::maxMembers; ++i)
    tooMany.push_back({std::to_string(i), "x"});
  const struct {
    std::string fault;
    std::string bytes;
  } cases[] = {
      {"one-byte", readFile(badFile("one-byte.qar"))},
      {"negative-count", readFile(badFile("negative-count.qar"))},
      {"huge-count", readFile(badFile("huge-count.qar"))},
      {"data-past-directory", readFile(badFile("data-past-directory.qar"))},
      {"index-past-directory", readFile(badFile("index-past-directory.qar"))},
      {"size-wraps-around", readFile(badFile("size-wraps-around.qar"))},
      {"second-record-bad", readFile(badFile("second-record-bad.qar"))},
      {"overlapping-members", readFile(badFile("overlapping-members.qar"))},
      // A count above the records is read as earlier software left it only
      // when the records then describe the file exactly.
      {"count-above-gapped-members",
       readFile(badFile("count-above-gapped-members.qar"))},
      {"count-above-unfilled-name",
       readFile(badFile("count-above-unfilled-name.qar"))},
      {"count-above-members-out-of-order",
       readFile(badFile("count-above-members-out-of-order.qar"))},
      {"too-many-members", archiveOf(tooMany)},
  };
  writeFile("src", "source bytes");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    writeFile("x.qar", c.bytes);
    {
      char name[] = "x";
      qubLib archive(name);
      EXPECT_TRUE(archive.opened());
      EXPECT_TRUE(archive.damaged());
      EXPECT_EQ(archive.numberOfEntries, 0);
      EXPECT_EQ(archive.directoryIndex, 0);

      char member[] = "a.qub";
      const directoryEntry entry = archive.getIndex(member);
      EXPECT_EQ(std::uint32_t{entry.size}, 0u);
      EXPECT_EQ(archive.loadToMem(member), nullptr);
      EXPECT_EQ(listingOf(archive), "\n\n");
      EXPECT_EQ(std::uint32_t{archive.entryAt(0).size}, 0u);

      archive.extractFile(member);
      EXPECT_EQ(archive.lastOutcome(), qubLib::outcome::damagedArchive);
      EXPECT_EQ(archive.deleteFile(member), 1);
      EXPECT_EQ(archive.lastOutcome(), qubLib::outcome::damagedArchive);
      char source[] = "src";
      archive.addFile(source);
      EXPECT_EQ(archive.lastOutcome(), qubLib::outcome::damagedArchive);
    }
    EXPECT_EQ(readFile("x.qar"), c.bytes);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"src", "x.qar"}));

    const RunResult listed = run({QAR_BIN, "list", "x"}, dir.root());
    EXPECT_EQ(listed.status, 1);
    EXPECT_EQ(listed.out, "");
    EXPECT_EQ(listed.err, "qar: x.qar: damaged archive\n");
  }
}

// Random files from a fixed seed, half of them ending in a count that fits
// their length. Whatever they hold, operations stay inside the file and its
// directory, and whatever is rewritten opens as a sound archive.
TEST_F(Damaged, RandomBytesNeverEscapeTheArchive) {
  std::mt19937 random(20240611);
  writeFile("src", "source bytes");
  const std::set<std::string> allowed = {"src", "x.qar", "a.qub"};
  int sound = 0;
  for (int round = 0; round < 300; ++round) {
    std::string bytes(random() % 400, '\0');
    for (char& byte : bytes) byte = static_cast<char>(random() & 0xFF);
    if (round % 2 == 0 && bytes.size() >= 2) {
      const auto fitting = static_cast<unsigned>((bytes.size() - 2) / 23 + 1);
      const std::string count =
          countBytes(static_cast<int>(random() % fitting));
      bytes.replace(bytes.size() - 2, 2, count);
    }
    writeFile("x.qar", bytes);
    bool wasDamaged = false;
    {
      char name[] = "x";
      qubLib archive(name);
      wasDamaged = archive.damaged();
      exerciseEveryOperation(archive);
      if (!wasDamaged) {
        ++sound;
        EXPECT_FALSE(archive.lastChangeFailed()) << "round " << round;
      }
    }
    if (wasDamaged) {
      EXPECT_EQ(readFile("x.qar"), bytes) << "round " << round;
    } else {
      char name[] = "x";
      qubLib reopened(name);
      EXPECT_FALSE(reopened.damaged()) << "round " << round;
      char source[] = "src";
      EXPECT_EQ(reopened.fileSize(source), 12u) << "round " << round;
    }
    for (const std::string& entry : dir.entries()) {
      EXPECT_TRUE(allowed.count(entry)) << entry << " in round " << round;
    }
  }
  // The seed gives sound archives too, so the rewrite path is exercised.
  EXPECT_GT(sound, 0);
}

class Unusable : public InScratchDir {};

TEST_F(Unusable, ArchiveThatCanBeNeitherOpenedNorCreated) {
  fs::create_directory("folder.qar");
  writeFile("src", "source bytes");
  const struct {
    const char* name;
    int error;
  } cases[] = {{"missing/x", ENOENT}, {"folder", EISDIR}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string name = c.name;
    qubLib archive(name.data());
    EXPECT_FALSE(archive.opened());
    EXPECT_EQ(archive.lastError(), c.error);
    char member[] = "a.qub";
    EXPECT_EQ(std::uint32_t{archive.getIndex(member).size}, 0u);
    EXPECT_EQ(archive.fileSize(member), 0u);
    EXPECT_EQ(archive.loadToMem(member), nullptr);
    EXPECT_EQ(listingOf(archive), "\n\n");
    archive.extractFile(member);
    EXPECT_EQ(archive.lastOutcome(), qubLib::outcome::unusable);
    EXPECT_EQ(archive.deleteFile(member), 1);
    char source[] = "src";
    archive.addFile(source);
    EXPECT_EQ(archive.lastOutcome(), qubLib::outcome::unusable);
    EXPECT_EQ(archive.lastError(), c.error);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"folder.qar", "src"}));
  }
  const RunResult added = run({QAR_BIN, "add", "missing/x", "src"}, dir.root());
  EXPECT_EQ(added.status, 1);
  EXPECT_EQ(added.err,
            "qar: missing/x.qar: cannot be opened or created: No such file or "
            "directory\n");
}

class FailingWrites : public InScratchDir {
 protected:
  const std::string big = patternBytes(120000, 1);
  const std::string other = patternBytes(90000, 2);
};

TEST_F(FailingWrites, RewriteThatCannotBeWrittenLeavesTheArchiveAsItWas) {
  TAVRICK_SKIP_ON_WINDOWS(noFileSizeLimit);
  const struct {
    const char* what;
    std::string archive;
    std::function<bool(qubLib&)> operation;
  } cases[] = {
      {"adding", archiveOf({{"a.qub", aQub}, {"b.pcx", bPcx}}),
       [](qubLib& archive) {
         char name[] = "big";
         archive.addFile(name);
         return failedWithFileTooLarge(archive);
       }},
      {"replacing", archiveOf({{"big", "old"}, {"b.pcx", bPcx}}),
       [](qubLib& archive) {
         char name[] = "big";
         archive.addFile(name);
         return failedWithFileTooLarge(archive);
       }},
      {"deleting", archiveOf({{"a.qub", aQub}, {"x", big}, {"y", other}}),
       [](qubLib& archive) {
         char name[] = "a.qub";
         return archive.deleteFile(name) == 1 &&
                failedWithFileTooLarge(archive);
       }},
  };
  writeFile("big", big);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile("lib.qar", c.archive);
    expectFailedWriteUnderLimit(60000, [&] {
      char name[] = "lib";
      qubLib archive(name);
      return c.operation(archive);
    });
    EXPECT_EQ(readFile("lib.qar"), c.archive);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"big", "lib.qar"}));
  }
}

// The new archive is small enough to wait in the write buffer, so the write
// fails only as the replacement is completed, when the archive has been
// closed for the rename: the object opens the old archive again and goes on
// reading it.
TEST_F(FailingWrites, ArchiveFailingAtTheLastStepIsOpenedAgain) {
  TAVRICK_SKIP_ON_WINDOWS(noFileSizeLimit);
  const std::string before = archiveOf({{"a.qub", aQub}, {"b.pcx", bPcx}});
  writeFile("lib.qar", before);
  writeFile("c", std::string(100, 'c'));
  expectFailedWriteUnderLimit(70, [] {
    char name[] = "lib";
    qubLib archive(name);
    char source[] = "c";
    archive.addFile(source);
    return failedWithFileTooLarge(archive) && archive.opened() &&
           archive.numberOfEntries == 2 && loaded(archive, "b.pcx") == bPcx;
  });
  EXPECT_EQ(readFile("lib.qar"), before);
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"c", "lib.qar"}));
}

// Windows refuses to rename over a file that another process holds open
// without letting it be deleted: the change fails, the archive is left as
// it was and the object reads it on.
TEST_F(FailingWrites, RenameRefusedOnWindowsLeavesTheArchiveOpen) {
#ifndef _WIN32
  GTEST_SKIP() << "only Windows refuses to rename over an open file";
#else
  const std::string before = archiveOf({{"a.qub", aQub}, {"b.pcx", bPcx}});
  writeFile("lib.qar", before);
  writeFile("c", "CCC");
  const HANDLE holder =
      ::CreateFileA("lib.qar", GENERIC_READ, FILE_SHARE_READ, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  char name[] = "lib";
  qubLib archive(name);
  char source[] = "c";
  archive.addFile(source);
  EXPECT_EQ(archive.lastOutcome(), qubLib::outcome::writeFailed);
  EXPECT_EQ(archive.lastError(), EACCES);
  EXPECT_EQ(remove(archive, "a.qub"), 1);
  EXPECT_EQ(archive.lastOutcome(), qubLib::outcome::writeFailed);
  ::CloseHandle(holder);
  EXPECT_TRUE(archive.opened());
  EXPECT_EQ(archive.numberOfEntries, 2);
  EXPECT_EQ(loaded(archive, "b.pcx"), bPcx);
  EXPECT_EQ(readFile("lib.qar"), before);
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"c", "lib.qar"}));

  // Once nobody holds it, the same change goes through.
  archive.addFile(source);
  EXPECT_FALSE(archive.lastChangeFailed());
  EXPECT_EQ(loaded(archive, "c"), "CCC");
#endif
}

TEST_F(FailingWrites, ExtractionThatCannotBeWrittenKeepsTheOldFile) {
  TAVRICK_SKIP_ON_WINDOWS(noFileSizeLimit);
  writeFile("lib.qar", archiveOf({{"a.qub", aQub}, {"big", big}}));
  writeFile("big", "old contents");
  expectFailedWriteUnderLimit(60000, [] {
    char name[] = "lib";
    qubLib archive(name);
    char member[] = "big";
    archive.extractFile(member);
    return failedWithFileTooLarge(archive);
  });
  EXPECT_EQ(readFile("big"), "old contents");
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"big", "lib.qar"}));
}

TEST_F(FailingWrites, QarReportsTheFailedRewrite) {
  TAVRICK_SKIP_ON_WINDOWS(noFileSizeLimit);
  const std::string before = archiveOf({{"a.qub", aQub}});
  writeFile("lib.qar", before);
  writeFile("big", big);
  const RunResult added =
      run({QAR_BIN, "add", "lib", "big"}, dir.root(), 60000);
  EXPECT_EQ(added.status, 1);
  EXPECT_EQ(added.err,
            "qar: lib.qar (big): cannot be written: File too large\n");
  EXPECT_EQ(readFile("lib.qar"), before);
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"big", "lib.qar"}));
}

// Killing `qar add` at any moment leaves either the old or the new archive;
// what a killed process can leave besides is a temporary file that no
// archive name matches and an empty lock file, and a later rewrite trips
// over neither.
class Killed : public InScratchDir {};

// Each round holds the archive open in this process while it is killed, as
// a reader would: on Windows the replacement then renames the old archive
// aside for a moment, and the library's open right after the kill must
// still find the old archive or the new one.
TEST_F(Killed, WhileAddingLeavesOldOrNewArchive) {
  const std::string large = patternBytes(3 * 1024 * 1024, 9);
  const std::string before = archiveOf({{"a.qub", aQub}, {"b.pcx", bPcx}});
  const std::string after =
      archiveOf({{"a.qub", aQub}, {"b.pcx", bPcx}, {"large", large}});
  writeFile("large", large);
  std::mt19937 random(77);
  int finished = 0;
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    writeFile("lib.qar", before);
    char held[] = "lib";
    const qubLib reader(held, qubLib::creation::never);
    ChildProcess child({QAR_BIN, "add", "lib", "large"}, dir.root());
    // A program starts far more slowly under wine.
    const unsigned window = hostIsWindows ? 1500000 : 20000;
    std::this_thread::sleep_for(std::chrono::microseconds(random() % window));
    child.kill();
    if (child.wait() >= 0) ++finished;

    char name[] = "lib";
    qubLib archive(name, qubLib::creation::never);
    ASSERT_TRUE(archive.opened()) << "no archive after the kill";
    EXPECT_FALSE(archive.damaged());
    EXPECT_TRUE(archive.numberOfEntries == 2 || archive.numberOfEntries == 3)
        << archive.numberOfEntries;
    const std::string now = readFile("lib.qar");
    EXPECT_TRUE(now == before || now == after) << now.size() << " bytes";
  }
  int leftOver = 0;
  for (const std::string& entry : dir.entries()) {
    // A run killed while it held the lock leaves its empty lock file; on
    // Windows one killed right after its new archive came in, the backup.
    if (entry != "lib.qar" && entry != "large" && entry != "lib.qar.lock" &&
        entry != "lib.qar.tavrick-old") {
      EXPECT_TRUE(isTemporaryName(entry)) << entry;
      ++leftOver;
    }
  }
  std::cout << finished << " of 30 runs finished before the kill; " << leftOver
            << " temporary files left by killed runs\n";
  writeFile("lib.qar", before);
  const RunResult added = run({QAR_BIN, "add", "lib", "large"}, dir.root());
  EXPECT_EQ(added.status, 0) << added.err;
  EXPECT_EQ(readFile("lib.qar"), after);
  // The next change removes the lock file and the killed runs' temporary
  // files.
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"large", "lib.qar"}));
}

}  // namespace
