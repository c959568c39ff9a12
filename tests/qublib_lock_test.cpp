// Changes of one archive by several processes at once: the lock that
// serialises them, the archive read afresh under it, and many qar processes
// adding and deleting at the same time.
#include <gtest/gtest.h>
#include <sys/stat.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "archive_fixture.h"
#include "filelock.h"
#include <tavrick/qublib.h>
#include "test_support.h"

namespace {

using namespace tavrick_test;
namespace fs = std::filesystem;
using std::chrono::milliseconds;

// "k3", "m12": a member name of a prefix and a number.
std::string numbered(char prefix, int i) {
  std::string name = std::to_string(i);
  name.insert(name.begin(), prefix);
  return name;
}

class Lock : public InScratchDir {};

TEST_F(Lock, IsExclusiveAndItsFileGoesWithIt) {
  {
    const qub::FileLock first("lib.qar", milliseconds(0));
    ASSERT_TRUE(first.held());
    EXPECT_TRUE(fileExists("lib.qar.lock"));
    const auto start = std::chrono::steady_clock::now();
    const qub::FileLock second("lib.qar", milliseconds(60));
    EXPECT_FALSE(second.held());
    EXPECT_TRUE(second.timedOut());
    EXPECT_EQ(second.error(), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(60));
  }
  EXPECT_TRUE(dir.entries().empty());
  const qub::FileLock again("lib.qar", milliseconds(0));
  EXPECT_TRUE(again.held());
}

TEST_F(Lock, LockFileLeftByAKilledHolderIsTakenOverAndRemoved) {
  writeFile("lib.qar.lock", "");
  {
    const qub::FileLock lock("lib.qar", milliseconds(0));
    EXPECT_TRUE(lock.held());
  }
  EXPECT_TRUE(dir.entries().empty());
}

TEST_F(Lock, IsNeverTakenThroughALinkOrAFifo) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no FIFOs, and " << windowsTakesNamesAsGiven;
#else
  writeFile("victim", "keep");
  fs::create_symlink("victim", "a.qar.lock");
  ASSERT_EQ(::mkfifo("b.qar.lock", 0600), 0);
  const struct {
    const char* target;
    int error;
  } cases[] = {{"a.qar", ELOOP}, {"b.qar", EINVAL}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const qub::FileLock lock(c.target, milliseconds(0));
    EXPECT_FALSE(lock.held());
    EXPECT_FALSE(lock.timedOut());
    EXPECT_EQ(lock.error(), c.error);
  }
  EXPECT_EQ(readFile("victim"), "keep");
  EXPECT_TRUE(fs::is_symlink("a.qar.lock"));
#endif
}

// "nul.lock" is the NUL device on Windows, in every directory: no lock is
// taken on a device. Elsewhere it is a file like any other.
TEST_F(Lock, IsNeverTakenOnAWindowsDevice) {
  const qub::FileLock lock("nul", milliseconds(0));
  EXPECT_EQ(lock.held(), !hostIsWindows);
  EXPECT_FALSE(lock.timedOut());
  if (hostIsWindows)
    EXPECT_NE(lock.error(), 0);
  else
    EXPECT_EQ(lock.error(), 0);
}

// A change waits for the lock a bounded time and then gives up, changing
// nothing; reading never waits.
TEST_F(Lock, ChangeUnderAnotherHoldersLockGivesUpAndReadsGoOn) {
  const std::string before = archiveOf({{"a.qub", aQub}, {"b.pcx", bPcx}});
  writeFile("lib.qar", before);
  writeFile("c", "CCC");
  const qub::FileLock other("lib.qar", milliseconds(0));
  ASSERT_TRUE(other.held());

  char name[] = "lib";
  qubLib archive(name);
  archive.setLockWait(milliseconds(50));
  add(archive, "c");
  EXPECT_EQ(archive.lastOutcome(), qubLib::outcome::busy);
  EXPECT_EQ(remove(archive, "a.qub"), 1);
  EXPECT_EQ(archive.lastOutcome(), qubLib::outcome::busy);
  EXPECT_EQ(readFile("lib.qar"), before);

  EXPECT_EQ(loaded(archive, "b.pcx"), bPcx);
  char member[] = "a.qub";
  archive.extractFile(member);
  EXPECT_FALSE(archive.lastChangeFailed());
  EXPECT_EQ(readFile("a.qub"), aQub);
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"a.qub", "c", "lib.qar",
                                                     "lib.qar.lock"}));
}

// Two objects opened on the same archive: each change starts from the
// archive as the other left it, not as it was when the object opened it.
TEST_F(Lock, EachChangeRereadsTheArchiveFirst) {
  writeFile("lib.qar", archiveOf({{"a.qub", aQub}}));
  writeFile("b.pcx", bPcx);
  writeFile("c", "CCC");
  {
    char name[] = "lib";
    qubLib first(name);
    qubLib second(name);

    add(first, "b.pcx");
    add(second, "c");
    EXPECT_EQ(readFile("lib.qar"),
              archiveOf({{"a.qub", aQub}, {"b.pcx", bPcx}, {"c", "CCC"}}));
    EXPECT_EQ(remove(first, "c"), 0);
    EXPECT_EQ(remove(second, "a.qub"), 0);
    EXPECT_EQ(readFile("lib.qar"), archiveOf({{"b.pcx", bPcx}}));
    EXPECT_EQ(second.numberOfEntries, 1);
    // The first object still reads the archive it opened, which another
    // object has since replaced: still a file under a temporary name on
    // Windows, and on POSIX one without a name.
    EXPECT_EQ(loaded(first, "c"), "<null>");
    EXPECT_EQ(loaded(first, "a.qub"), aQub);
  }
  // Once nobody reads it, it is gone.
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"b.pcx", "c", "lib.qar"}));
}

TEST_F(Lock, ThroughALinkTheTargetIsLocked) {
  TAVRICK_SKIP_ON_WINDOWS(windowsTakesNamesAsGiven);
  fs::create_directory("real");
  writeFile("real/arc.qar", archiveOf({{"a.qub", aQub}}));
  fs::create_symlink("real/arc.qar", "link.qar");
  writeFile("c", "CCC");
  char name[] = "link";
  qubLib archive(name);
  archive.setLockWait(milliseconds(0));
  {
    const qub::FileLock target("real/arc.qar", milliseconds(0));
    add(archive, "c");
    EXPECT_EQ(archive.lastOutcome(), qubLib::outcome::busy);
  }
  add(archive, "c");
  EXPECT_FALSE(archive.lastChangeFailed());
  EXPECT_TRUE(fs::is_symlink("link.qar"));
  EXPECT_EQ(readFile("real/arc.qar"),
            archiveOf({{"a.qub", aQub}, {"c", "CCC"}}));
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"c", "link.qar", "real"}));
}

TEST_F(Lock, QarGivesUpOnAHeldLockWithExitOne) {
  const std::string before = archiveOf({{"a.qub", aQub}});
  writeFile("lib.qar", before);
  writeFile("c", "CCC");
  const qub::FileLock other("lib.qar", milliseconds(0));
  const RunResult added = run({QAR_BIN, "add", "lib", "c"}, dir.root());
  EXPECT_EQ(added.status, 1);
  EXPECT_EQ(added.err,
            "qar: lib.qar (c): busy: another process kept changing the "
            "archive\n");
  EXPECT_EQ(readFile("lib.qar"), before);
  const RunResult listed = run({QAR_BIN, "list", "lib"}, dir.root());
  EXPECT_EQ(listed.status, 0);
  EXPECT_EQ(listed.out, "\n\na.qub\t10\t0\n");
}

// Many qar processes at once, each adding or deleting its own members, with
// readers among them: every member added and not deleted is there byte for
// byte, and no reader ever meets a damaged archive.
TEST_F(Lock, ConcurrentQarAddsAndDeletesLoseNothing) {
  constexpr int kept = 10;
  constexpr int deleted = 20;
  constexpr int added = 40;
  constexpr int readers = 10;
  const auto data = [](char prefix, int i) {
    // Some empty, the others of different lengths up to 30 KB.
    const std::size_t size =
        i % 7 == 3 ? 0 : static_cast<std::size_t>(i * 997 % 30000 + 1);
    return patternBytes(size, static_cast<unsigned>(prefix * 100 + i));
  };
  std::vector<Member> initial;
  for (int i = 0; i < kept; ++i)
    initial.push_back({numbered('k', i), data('k', i)});
  for (int i = 0; i < deleted; ++i)
    initial.push_back({numbered('d', i), data('d', i)});
  writeFile("lib.qar", archiveOf(initial));
  for (int i = 0; i < added; ++i) writeFile(numbered('m', i), data('m', i));

  std::vector<std::unique_ptr<ChildProcess>> children;
  const auto start = [&](const std::vector<std::string>& args) {
    children.push_back(
        std::make_unique<ChildProcess>(startQuietly(args, dir.root())));
  };
  for (int i = 0; i < added || i < deleted || i < readers; ++i) {
    if (i < added) start({QAR_BIN, "add", "lib", numbered('m', i)});
    if (i < deleted) start({QAR_BIN, "delete", "lib", numbered('d', i)});
    if (i < readers) start({QAR_BIN, "list", "lib"});
  }
  for (const auto& child : children) EXPECT_EQ(child->wait(), 0);

  char name[] = "lib";
  qubLib archive(name);
  ASSERT_FALSE(archive.damaged());
  EXPECT_EQ(archive.numberOfEntries, kept + added);
  for (int i = 0; i < kept; ++i)
    EXPECT_EQ(loaded(archive, numbered('k', i)), data('k', i)) << i;
  for (int i = 0; i < added; ++i)
    EXPECT_EQ(loaded(archive, numbered('m', i)), data('m', i)) << i;
  for (int i = 0; i < deleted; ++i)
    EXPECT_EQ(loaded(archive, numbered('d', i)), "<null>") << i;
  // No lock file and no temporary file is left.
  EXPECT_EQ(dir.entries().size(), static_cast<std::size_t>(added) + 1);
}

}  // namespace
