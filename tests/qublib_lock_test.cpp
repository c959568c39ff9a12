// Changes of one archive by several processes at once: the lock that
// serialises them, the archive read afresh under it, and many qar processes
// adding and deleting at the same time.
#include <gtest/gtest.h>
#include <sys/stat.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <tavrick/qublib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "archive_fixture.h"
#include "fileio.h"
#include "filelock.h"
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

std::string twoMembersArchive() {
  return archiveOf({{"a.qub", aQub}, {"b.pcx", bPcx}});
}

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

// Where a replacement renames the old archive aside first, the name is
// missing for a moment while its writer holds the lock: an open then waits
// for the lock and finds the archive, never an archive that is not there.
TEST_F(Lock, OpenWaitsForAChangeUnderWayWhenTheNameIsMissing) {
  const std::string members = archiveOf({{"a.qub", aQub}});
  writeFile("lib.qar", members);
  const std::string backup = qub::backupName("lib.qar");
  for (const auto whenMissing :
       {qubLib::creation::onOpen, qubLib::creation::onFirstChange,
        qubLib::creation::never}) {
    SCOPED_TRACE(static_cast<int>(whenMissing));
    auto writer = std::make_unique<qub::FileLock>("lib.qar", milliseconds(0));
    ASSERT_TRUE(writer->held());
    fs::rename("lib.qar", backup);
    std::atomic<bool> started{false};
    int entries = -1;
    bool missing = true;
    std::thread reader([&] {
      started = true;
      char name[] = "lib";
      qubLib archive(name, whenMissing);
      entries = archive.numberOfEntries;
      missing = archive.missing() || !archive.opened();
    });
    while (!started) std::this_thread::yield();
    fs::rename(backup, "lib.qar");
    writer.reset();
    reader.join();
    EXPECT_FALSE(missing);
    EXPECT_EQ(entries, 1);
    EXPECT_EQ(readFile("lib.qar"), members);
  }
}

// A writer killed between the renames leaves the old archive under its
// backup name: the next open puts it back, and never makes an empty archive
// in its place. On POSIX a killed holder also leaves its lock file.
TEST_F(Lock, OpenPutsBackTheArchiveOfAWriterKilledBetweenItsRenames) {
  const std::string members = archiveOf({{"a.qub", aQub}});
  const std::string backup = qub::backupName("lib.qar");
  for (const auto whenMissing :
       {qubLib::creation::onOpen, qubLib::creation::onFirstChange,
        qubLib::creation::never}) {
    for (const bool lockFileLeft : {false, true}) {
      SCOPED_TRACE(testing::Message() << static_cast<int>(whenMissing)
                                      << (lockFileLeft ? " lock file" : ""));
      writeFile(backup, members);
      if (lockFileLeft && !hostIsWindows) writeFile("lib.qar.lock", "");
      {
        char name[] = "lib";
        qubLib archive(name, whenMissing);
        EXPECT_TRUE(archive.opened());
        EXPECT_FALSE(archive.missing());
        EXPECT_EQ(archive.numberOfEntries, 1);
        EXPECT_EQ(loaded(archive, "a.qub"), aQub);
        EXPECT_EQ(readFile("lib.qar"), members);
      }
      fs::remove("lib.qar");
      fs::remove("lib.qar.lock");
      EXPECT_TRUE(dir.entries().empty());
    }
  }
}

// A change under the lock mends the same way, and removes what killed
// changes of this archive left: a backup beside the archive, temporary
// copies.
TEST_F(Lock, ChangeMendsWhatKilledChangesLeft) {
  writeFile("lib.qar", archiveOf({{"a.qub", aQub}}));
  writeFile(qub::backupName("lib.qar"), "an older archive");
  const std::string abandoned =
      qub::temporaryPrefix("lib.qar") + "killedwriter.tmp";
  writeFile(abandoned, "a killed writer's copy");
  const std::string othersTemporary =
      qub::temporaryPrefix("other.qar") + "killedwriter.tmp";
  writeFile(othersTemporary, "another archive's copy");
  writeFile("b.pcx", bPcx);
  const RunResult added = run({QAR_BIN, "add", "lib", "b.pcx"}, dir.root());
  EXPECT_EQ(added.status, 0) << added.err;
  EXPECT_EQ(readFile("lib.qar"), twoMembersArchive());
  EXPECT_EQ(dir.entries(),
            (std::vector<std::string>{othersTemporary, "b.pcx", "lib.qar"}));
}

TEST_F(Lock, QarGivesUpOnAHeldLockWithExitOne) {
  const std::string before = archiveOf({{"a.qub", aQub}});
  writeFile("lib.qar", before);
  writeFile("c", "CCC");
  const qub::FileLock other("lib.qar", milliseconds(0));
  const RunResult added =
      run({QAR_BIN, "--wait", "1", "add", "lib", "c"}, dir.root());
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
// readers among them: every one succeeds, every member added and not deleted
// is there byte for byte, and no reader ever meets a damaged or missing
// archive. `holdOpen` keeps the archive open in this process throughout, as
// a reader would: on Windows the archive can then not simply be renamed
// over. Each qar waits for the others as long as the host needs.
void runConcurrentQars(const ScratchDir& dir, int added, int deleted,
                       int readers, bool holdOpen) {
  constexpr int kept = 10;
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

  char held[] = "lib";
  std::unique_ptr<qubLib> reader;
  if (holdOpen) reader = std::make_unique<qubLib>(held);
  const std::string wait = qarLockWaitSeconds();
  std::vector<std::unique_ptr<ChildProcess>> children;
  std::vector<std::string> commands;
  const auto start = [&](const std::string& command, const std::string& arg) {
    std::vector<std::string> args = {QAR_BIN, "--wait", wait, command, "lib"};
    if (!arg.empty()) args.push_back(arg);
    children.push_back(std::make_unique<ChildProcess>(args, dir.root()));
    commands.push_back(command + " " + arg);
  };
  for (int i = 0; i < added || i < deleted || i < readers; ++i) {
    if (i < added) start("add", numbered('m', i));
    if (i < deleted) start("delete", numbered('d', i));
    if (i < readers) start("list", "");
  }
  // Beside a held archive, this process also opens it through the library
  // as fast as it can while the changes run: none of those opens may find
  // no archive, though on wine the name is missing for a moment in each
  // replacement.
  std::atomic<bool> changing{true};
  int opens = 0;
  int foundNone = 0;
  std::thread poller([&] {
    if (!holdOpen) return;
    while (changing) {
      char polled[] = "lib";
      const qubLib archive(polled, qubLib::creation::never);
      ++opens;
      if (!archive.opened() || archive.damaged()) ++foundNone;
    }
  });
  for (std::size_t i = 0; i < children.size(); ++i)
    EXPECT_EQ(children[i]->wait(), 0) << "qar " << commands[i];
  changing = false;
  poller.join();
  EXPECT_EQ(foundNone, 0) << "of " << opens << " opens";
  reader.reset();

  char name[] = "lib";
  qubLib archive(name);
  ASSERT_FALSE(archive.damaged());
  EXPECT_EQ(archive.numberOfEntries, kept + added);
  // Compared whole, without printing members of up to 30 KB.
  for (int i = 0; i < kept; ++i)
    EXPECT_TRUE(loaded(archive, numbered('k', i)) == data('k', i)) << i;
  for (int i = 0; i < added; ++i)
    EXPECT_TRUE(loaded(archive, numbered('m', i)) == data('m', i)) << i;
  for (int i = 0; i < deleted; ++i)
    EXPECT_EQ(loaded(archive, numbered('d', i)).substr(0, 6), "<null>") << i;
  // No lock file and no temporary file is left.
  EXPECT_EQ(dir.entries().size(), static_cast<std::size_t>(added) + 1);
}

TEST_F(Lock, ConcurrentQarAddsAndDeletesLoseNothing) {
  runConcurrentQars(dir, 40, 20, 10, false);
}

// Thirty at once while the archive is held open: on Windows (and wine) every
// replacement then goes the way that renames the old archive aside first.
TEST_F(Lock, ConcurrentQarsBesideAHeldArchiveNeverFindItMissing) {
  runConcurrentQars(dir, 10, 10, 10, true);
}

// A lock file that another program holds open while it is being deleted
// refuses every open with "access denied" until that program closes it: the
// lock is taken by then, never failed for good.
TEST_F(Lock, LockFilePendingDeletionIsWaitedFor) {
#ifndef _WIN32
  GTEST_SKIP() << "a POSIX file's name goes at once when it is removed";
#else
  writeFile("lib.qar.lock", "");
  const HANDLE other =
      ::CreateFileA("lib.qar.lock", GENERIC_READ,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  ASSERT_NE(::DeleteFileA("lib.qar.lock"), 0);
  {
    // Where the system frees the name at once (POSIX semantics), the lock
    // is simply taken.
    const qub::FileLock lock("lib.qar", milliseconds(50));
    EXPECT_EQ(lock.error(), 0);
    EXPECT_TRUE(lock.held() || lock.timedOut());
  }
  ::CloseHandle(other);
  const qub::FileLock lock("lib.qar", milliseconds(0));
  EXPECT_TRUE(lock.held());
#endif
}

// A lock file whose name another spelling of the archive's path reaches is
// the same lock: on Windows the short 8.3 name of a long one.
TEST_F(Lock, OtherSpellingsOfTheArchivesNameReachTheSameLock) {
  writeFile("game archive.qar", archiveOf({{"a.qub", aQub}}));
  std::vector<std::string> spellings = {"./game archive.qar",
                                        dir.root() + "/game archive.qar"};
#ifdef _WIN32
  char shortName[MAX_PATH];
  const DWORD length =
      ::GetShortPathNameA("game archive.qar", shortName, sizeof shortName);
  if (length > 0 && length < sizeof shortName &&
      std::string(shortName) != "game archive.qar")
    spellings.push_back(shortName);
  spellings.push_back(".\\GAME ARCHIVE.QAR");
#endif
  const qub::FileLock held("game archive.qar", milliseconds(0));
  ASSERT_TRUE(held.held());
  for (const std::string& spelling : spellings) {
    SCOPED_TRACE(spelling);
    const qub::FileLock other(spelling, milliseconds(0));
    EXPECT_FALSE(other.held());
    EXPECT_TRUE(other.timedOut());
  }
}

}  // namespace
