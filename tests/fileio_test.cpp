// File identity by name, and the replacement file: gathered writes, symbolic
// links, owner, group and mode, write protection, targets that are not regular
// files, batches of replacements, and the temporary file on SIGINT, SIGTERM and
// SIGHUP, in this process and in the converter and qar as processes.
#include "fileio.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "fileid.h"

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "pictures.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using tavrick_test::readFile;
using tavrick_test::ScratchDir;
using tavrick_test::writeFile;

// Drives the replacement file through real files, links, pipes and signals, and judges it by what
// is left on disk. A replacement is written to a temporary file beside the target, and commit puts
// it in place or, while a batch is alive, leaves it prepared until install. Most tests therefore
// check the target's content and then look for leftover names. Cases that need another user or
// that end by a signal run in a child process, which can report back only through its exit status
// or the signal that ended it.
const unsigned char* bytesOf(const std::string& text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

// The result of write is dropped; commit alone decides the answer. While a ReplacementBatch is
// alive, true means prepared and not yet in place.
bool replace(const std::string& target, const std::string& content) {
  qub::ReplacementFile file(target.c_str(), qub::Durability::atomicOnly);
  file.write(bytesOf(content), content.size());
  return file.commit();
}

// Uses lstat, so a symbolic link is reported as itself and not as the file it leads to. A missing
// path fails the test but still returns, with a zeroed status.
struct stat statusOf(const std::string& path) {
  struct stat status {};
#ifdef _WIN32
  // Windows has no links that the file layer knows.
  if (::stat(path.c_str(), &status) != 0) ADD_FAILURE() << "no " << path;
#else
  if (::lstat(path.c_str(), &status) != 0) ADD_FAILURE() << "no " << path;
#endif
  return status;
}

// The mask keeps the set-user-ID, set-group-ID and sticky bits along with the permissions, so an
// unexpected one fails a comparison.
unsigned modeOf(const std::string& path) {
  return statusOf(path).st_mode & 07777;
}

// The temporary files of replacements left in `directory`.
std::vector<std::string> temporaries(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) {
    const std::string name = entry.path().filename().string();
    // With position 0, rfind can match only at the start of the name. Subdirectories are not
    // searched.
    if (name.rfind(".tavrick-", 0) == 0) names.push_back(name);
  }
  return names;
}

#ifndef _WIN32
// Runs `body` in a forked child and returns its exit status, or minus the
// signal that ended it.
int inChild(const std::function<int()>& body) {
  const pid_t child = ::fork();
  // _exit leaves out exit handlers and the flushing of buffers copied from the parent, which would
  // otherwise print the parent's pending output twice. An exit status holds eight bits, hence the
  // mask.
  if (child == 0) ::_exit(body() & 0xFF);
  int status = 0;
  ::waitpid(child, &status, 0);
  return tavrick_test::exitOrSignal(status);
}
#endif

TEST(ReplacementFile, WritesOfEverySizeArriveWholeAndInOrder) {
  ScratchDir dir;
  const std::string target = dir.path("out.bin");
  // The pieces and single bytes below add up to 112301 bytes, fewer than the old 300000, so a
  // target overwritten in place would keep an old tail.
  writeFile(target, std::string(300000, 'o'));
  std::string expected;
  qub::ReplacementFile file(target.c_str(), qub::Durability::onDisk);
  int seed = 0;
  // An empty piece, sizes just around 4096 and one far above it; the single byte after each piece
  // shifts where the next one starts.
  for (const std::size_t size : {0, 1, 4095, 1, 4096, 4097, 100000, 3}) {
    std::string piece(size, '\0');
    // The seed runs on from piece to piece, so pieces that change places or go missing alter the
    // content and not just the length.
    for (char& c : piece) c = static_cast<char>(seed++ * 7);
    expected += piece;
    ASSERT_TRUE(file.write(bytesOf(piece), piece.size()));
    ASSERT_TRUE(file.writeByte(0xA5));
    expected += '\xA5';
  }
  // Everything is written by now, but until commit a reader of the target must still see the old
  // file.
  EXPECT_EQ(readFile(target), std::string(300000, 'o'));
  ASSERT_TRUE(file.commit());
  EXPECT_EQ(readFile(target), expected);
  EXPECT_TRUE(temporaries(dir.root()).empty());
}

TEST(ReplacementFile, SymbolicLinksAreFollowedToTheFileTheyName) {
#ifdef _WIN32
  GTEST_SKIP() << "symbolic links need a privilege to make on Windows, and the "
                  "file layer takes every name as it is";
#else
  ScratchDir dir;
  fs::create_directory(dir.path("real"));
  const std::string real = dir.path("real/data.bin");
  struct Link {
    const char* name;
    std::string pointsTo;
  };
  // The relative link counts from its own directory, not from the working directory. The chain
  // goes through the relative link, so two links must be resolved before the file is reached.
  const Link links[] = {
      {"absolute", real}, {"relative", "real/data.bin"}, {"chain", "relative"}};
  for (const Link& link : links)
    fs::create_symlink(link.pointsTo, dir.path(link.name));
  for (const Link& link : links) {
    SCOPED_TRACE(link.name);
    // Reset on each round, so the new content can only have come through the link being tried.
    writeFile(real, "old");
    ASSERT_TRUE(replace(dir.path(link.name), std::string("new ") + link.name));
    EXPECT_TRUE(fs::is_symlink(dir.path(link.name)));
    EXPECT_EQ(fs::read_symlink(dir.path(link.name)), link.pointsTo);
    EXPECT_EQ(readFile(real), std::string("new ") + link.name);
    // The temporary file could be left beside the link or beside the file it leads to, and
    // temporaries looks in one directory at a time.
    EXPECT_TRUE(temporaries(dir.root()).empty());
    EXPECT_TRUE(temporaries(dir.path("real")).empty());
  }
  // A link to a file not there yet creates that file.
  fs::create_symlink("real/created.bin", dir.path("dangling"));
  ASSERT_TRUE(replace(dir.path("dangling"), "made"));
  EXPECT_TRUE(fs::is_symlink(dir.path("dangling")));
  EXPECT_EQ(readFile(dir.path("real/created.bin")), "made");
#endif
}

// A replacement is a new file: another hard link keeps the old one.
TEST(ReplacementFile, HardLinkKeepsTheOldFile) {
  ScratchDir dir;
  writeFile(dir.path("name"), "old");
  fs::create_hard_link(dir.path("name"), dir.path("other name"));
  for (const qub::Durability durability :
       {qub::Durability::atomicOnly, qub::Durability::onDisk}) {
    qub::ReplacementFile file(dir.path("name").c_str(), durability);
    // The unnamed string lives until the end of this statement, long enough for write to take its
    // bytes.
    file.write(bytesOf(std::string("new")), 3);
    ASSERT_TRUE(file.commit());
    EXPECT_EQ(readFile(dir.path("name")), "new");
    EXPECT_EQ(readFile(dir.path("other name")), "old");
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"name", "other name"}));
  }
}

// A new file is private until every byte is written: under a temporary name
// of mode 0600, or, for a target not there yet, under no name at all.
TEST(ReplacementFile, TemporaryFileIsPrivateUntilEveryByteIsWritten) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no POSIX modes or umask";
#else
  using Naming = qub::ReplacementFile::Naming;
  struct Case {
    const char* name;
    bool exists;
    unsigned targetMode;
    mode_t mask;
    Naming naming;
    unsigned finalMode;
  };
  const Case cases[] = {
      {"existing 0644", true, 0644, 022, Naming::unnamedWhereNew, 0644},
      {"existing 0600", true, 0600, 022, Naming::unnamedWhereNew, 0600},
      {"existing 0664, umask 077", true, 0664, 077, Naming::unnamedWhereNew,
       0664},
      {"new, umask 022", false, 0, 022, Naming::unnamedWhereNew, 0644},
      {"new, umask 027", false, 0, 027, Naming::unnamedWhereNew, 0640},
      {"new, named, umask 022", false, 0, 022, Naming::named, 0644},
      {"new, named, umask 027", false, 0, 027, Naming::named, 0640}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const std::string target = dir.path("out.bin");
    if (c.exists) {
      writeFile(target, "old");
      ASSERT_EQ(::chmod(target.c_str(), c.targetMode), 0);
    }
    const mode_t previous = ::umask(c.mask);
    {
      qub::ReplacementFile file(target.c_str(), qub::Durability::atomicOnly,
                                c.naming);
      const std::string data(10000, 'n');
      ASSERT_TRUE(file.write(bytesOf(data), data.size()));
      const std::vector<std::string> temporary = temporaries(dir.root());
      if (c.exists || c.naming == Naming::named) {
        ASSERT_EQ(temporary.size(), 1u);
        EXPECT_EQ(modeOf(dir.path(temporary[0])), 0600u);
      } else {
        EXPECT_EQ(dir.entries(), std::vector<std::string>{});
      }
      EXPECT_TRUE(file.commit());
    }
    ::umask(previous);
    EXPECT_EQ(modeOf(target), c.finalMode);
    EXPECT_EQ(readFile(target), std::string(10000, 'n'));
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"out.bin"});
  }
#endif
}

// Root sets the files up; the replacing runs as root, and as a user who is
// not the owner but a member of the file's group.
TEST(ReplacementFile, KeepsOwnerAndGroupWhereItMay) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no POSIX owners and groups";
#else
  if (::geteuid() != 0)
    GTEST_SKIP() << "files of another owner need root to set up";
  constexpr unsigned nobody = 65534;
  constexpr unsigned sharedGroup = 54321;
  ScratchDir dir;
  // The member is not root and needs write permission on the directory, both to create the
  // temporary file and to rename it over the target.
  ASSERT_EQ(::chmod(dir.root().c_str(), 0777), 0);
  const std::string target = dir.path("shared.bin");

  writeFile(target, "old");
  ASSERT_EQ(::chown(target.c_str(), nobody, sharedGroup), 0);
  ASSERT_TRUE(replace(target, "by root"));
  EXPECT_EQ(statusOf(target).st_uid, nobody);
  EXPECT_EQ(statusOf(target).st_gid, sharedGroup);

  // Second half: root owns the file and the mode lets the group write, so the member's right to
  // replace it comes from the group alone.
  ASSERT_EQ(::chown(target.c_str(), 0, sharedGroup), 0);
  ASSERT_EQ(::chmod(target.c_str(), 0664), 0);
  tavrick_test::Identity member;
  member.uid = member.gid = nobody;
  // The shared group is a supplementary one. The member's own group is a different one, so a new
  // file would not get the shared group by itself.
  member.groups = {sharedGroup};
  member.change = true;
  if (!tavrick_test::canBecome(member))
    GTEST_SKIP() << "this system does not let a child become uid " << nobody;
  EXPECT_EQ(tavrick_test::runAs(
                member, [&] { return replace(target, "by member") ? 0 : 1; }),
            0);
  EXPECT_EQ(readFile(target), "by member");
  // The owner cannot be given away; the group stays.
  EXPECT_EQ(statusOf(target).st_uid, nobody);
  // A process may hand its own file to a group it belongs to, which is why the group can be kept
  // although the owner cannot.
  EXPECT_EQ(statusOf(target).st_gid, sharedGroup);
  EXPECT_EQ(modeOf(target), 0664u);
#endif
}

TEST(ReplacementFile, WriteProtectedTargetIsNotReplaced) {
  // Root is not held back by permission bits, so the refusal can only be seen as an ordinary user.
  const tavrick_test::Identity user = tavrick_test::unprivileged();
  if (!tavrick_test::canBecome(user))
    GTEST_SKIP() << "this system does not let a child drop root";
  ScratchDir dir;
  // Renaming over a file needs permission on the directory and not on the file. With the directory
  // open to everyone, only a check of the target itself can refuse the replacement.
  ASSERT_EQ(::chmod(dir.root().c_str(), 0777), 0);
  const std::string target = dir.path("locked.bin");
  writeFile(target, "protected");
  ASSERT_EQ(::chmod(target.c_str(), 0444), 0);
#ifndef _WIN32
  if (user.change) {
    // The user even owns the file, so the missing write bit is the only thing against the
    // replacement.
    ASSERT_EQ(::chown(target.c_str(), user.uid, user.gid), 0);
  }
#endif

  // The codes tell the failures apart: 1 for a constructor that did not refuse with EACCES, 2 for
  // a commit that went through, 3 for a commit that failed with another errno.
  const int result = tavrick_test::runAs(user, [&] {
    qub::ReplacementFile file(target.c_str(), qub::Durability::onDisk);
    if (file.good() || errno != EACCES || file.error() != EACCES) return 1;
    // Writing to a refused file must do no harm, and the commit after it must still report the
    // first reason.
    file.write(bytesOf(std::string("x")), 1);
    if (file.commit()) return 2;
    return errno == EACCES ? 0 : 3;
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(readFile(target), "protected");
  EXPECT_EQ(modeOf(target), 0444u);
  EXPECT_TRUE(temporaries(dir.root()).empty());

  // The same user replaces the file once it may write it.
  ASSERT_EQ(::chmod(target.c_str(), 0644), 0);
  // Shows that the mode caused the refusal above: the same user in the same directory now
  // succeeds.
  EXPECT_EQ(
      tavrick_test::runAs(user, [&] { return replace(target, "new") ? 0 : 1; }),
      0);
  EXPECT_EQ(readFile(target), "new");
}

TEST(ReplacementFile, PipeIsWrittenStraightNotReplaced) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no FIFOs";
#else
  ScratchDir dir;
  const std::string pipe = dir.path("pipe");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  // A reader is there first, so opening the pipe for writing does not wait.
  const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  ASSERT_TRUE(replace(pipe, "through the pipe"));
  char got[64] = {};
  // The writer has finished and closed its end, and the short text waits in the pipe, so one read
  // gets it all. A negative result is turned into an empty string below.
  const ssize_t length = ::read(reader, got, sizeof got);
  ::close(reader);
  EXPECT_EQ(std::string(got, length > 0 ? length : 0), "through the pipe");
  // Had the target been replaced by renaming, a regular file would now stand here.
  EXPECT_TRUE(S_ISFIFO(statusOf(pipe).st_mode));
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"pipe"});
#endif
}

// Asking whether two names are one file opens neither: a writer waiting on
// a named pipe is not let go by the question, so its bytes stay for the
// reader that follows.
TEST(FileIdentity, NamesAreComparedWithoutOpeningThem) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no FIFOs";
#else
  ScratchDir dir;
  const std::string pipe = dir.path("pipe");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  std::atomic<bool> opened{false};
  // Opening a pipe for writing waits until a reader opens it, so the flag stays false while nobody
  // has done so.
  std::thread writer([&] {
    const int fd = ::open(pipe.c_str(), O_WRONLY);
    opened = true;
    if (fd >= 0) ::close(fd);
  });
  // Gives the writer time to reach its open call before the question is asked.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(qub::sameFile(pipe.c_str(), pipe.c_str()));
  // If the comparison had opened the pipe, the writer would be released and have time to set the
  // flag before it is read.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(opened.load());
  // This open lets the writer go and has to come before join, which would otherwise wait forever.
  const int reader = ::open(pipe.c_str(), O_RDONLY);
  writer.join();
  if (reader >= 0) ::close(reader);
#endif
}

TEST(FileIdentity, EveryWayToOneFileIsThatFile) {
  ScratchDir dir;
  writeFile(dir.path("a"), "a");
  writeFile(dir.path("b"), "b");
  std::error_code ignored;
  // Where links cannot be made the error is dropped, and the loop below passes over the pairs that
  // need them.
  fs::create_hard_link(dir.path("a"), dir.path("hard"), ignored);
  fs::create_symlink("a", dir.path("soft"), ignored);
  // Two names count as one file only if the file exists: a missing name is not even the same as
  // itself.
  const struct {
    std::string first, second;
    bool same;
  } cases[] = {
      {dir.path("a"), dir.path("a"), true},
      {dir.path("a"), dir.path(".") + "/./a", true},
      {dir.path("a"), dir.path("hard"), true},
      {dir.path("a"), dir.path("soft"), true},
      {dir.path("a"), dir.path("b"), false},
      {dir.path("a"), dir.path("missing"), false},
      {dir.path("missing"), dir.path("missing"), false},
  };
  for (const auto& c : cases) {
    if (!fs::exists(c.second) && c.same) continue;  // links not allowed here
    SCOPED_TRACE(c.first + " / " + c.second);
    EXPECT_EQ(qub::sameFile(c.first.c_str(), c.second.c_str()), c.same);
  }
}

TEST(ReplacementFile, DeviceIsWrittenStraightNotReplaced) {
#ifdef _WIN32
  // NUL names the null device in every directory.
  ScratchDir dir;
  ASSERT_TRUE(replace(dir.path("nul"), "gone"));
  ASSERT_TRUE(replace(dir.path("NUL.txt"), "gone too"));
  EXPECT_TRUE(dir.entries().empty());
#else
  if (::geteuid() != 0) GTEST_SKIP() << "making a device node needs root";
  ScratchDir dir;
  const std::string device = dir.path("null");
  ASSERT_EQ(::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
  fs::create_symlink(device, dir.path("link"));
  ASSERT_TRUE(replace(device, "gone"));
  // The link must lead to the device, and both must still be there afterwards.
  ASSERT_TRUE(replace(dir.path("link"), "gone too"));
  EXPECT_TRUE(S_ISCHR(statusOf(device).st_mode));
  EXPECT_TRUE(fs::is_symlink(dir.path("link")));
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"link", "null"}));
#endif
}

TEST(ReplacementFile, DirectoryIsRefusedBeforeAnythingIsWritten) {
  ScratchDir dir;
  fs::create_directory(dir.path("sub"));
  qub::ReplacementFile file(dir.path("sub").c_str(),
                            qub::Durability::atomicOnly);
  // A rename onto a directory would fail only at the end, after all the writing, so the
  // constructor has to find it out and keep the reason for error().
  EXPECT_FALSE(file.good());
  EXPECT_EQ(file.error(), EISDIR);
  EXPECT_FALSE(file.commit());
  EXPECT_TRUE(fs::is_directory(dir.path("sub")));
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"sub"});
}

// A bounded read of a regular file: what lies from the offset, up to the
// size asked, and the reason when there is nothing to open.
TEST(ReadUpTo, RegularFileFromAnOffset) {
  ScratchDir dir;
  const std::string path = dir.path("data");
  writeFile(path, "0123456789");
  struct Case {
    std::uint64_t offset;
    std::size_t size;
    long long got;
    std::string bytes;
  };
  // The count is what is left, up to the size asked: from offset 8 of 10 bytes, a request for 4
  // gets 2. An offset at or past the end gives 0 and is no error.
  const Case cases[] = {{0, 4, 4, "0123"},         {3, 4, 4, "3456"},
                        {8, 4, 2, "89"},           {10, 4, 0, ""},
                        {5000, 4, 0, ""},          {0, 0, 0, ""},
                        {0, 100, 10, "0123456789"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.offset << " + " << c.size);
    // The buffer is longer than the data and filled with a marker, so a byte written past the
    // returned count shows. For the read of 2 bytes, 98 markers must remain.
    std::string into(100, '#');
    int error = 0;
    EXPECT_EQ(qub::readUpTo(path.c_str(), c.offset,
                            reinterpret_cast<unsigned char*>(into.data()),
                            c.size, error),
              c.got);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(into, c.bytes + std::string(100 - c.bytes.size(), '#'));
  }
  unsigned char into[4] = {};
  int error = 0;
  EXPECT_EQ(qub::readUpTo(dir.path("missing").c_str(), 0, into, 4, error), -1);
  EXPECT_EQ(error, ENOENT);
  // Cleared so that the ENOENT of the call before cannot be taken for this call's answer.
  error = 0;
  // On POSIX systems a directory can be opened for reading, so a successful open is not enough to
  // tell that there is a file to read.
  EXPECT_EQ(qub::readUpTo(dir.root().c_str(), 0, into, 4, error), -1);
  EXPECT_EQ(error, EISDIR);
}

TEST(ReplacementBatch, TargetsChangeTogetherOrNotAtAll) {
  struct Case {
    const char* name;
    bool secondIsDirectory;
    bool install;
  };
  const Case cases[] = {{"installed", false, true},
                        {"second cannot be written", true, true},
                        {"never installed", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const std::string first = dir.path("first");
    const std::string second = dir.path("second");
    writeFile(first, "old first");
    if (c.secondIsDirectory)
      fs::create_directory(second);
    else
      writeFile(second, "old second");
    {
      qub::ReplacementBatch batch;
      ASSERT_TRUE(replace(first, "new first"));
      // Prepared, not yet in place.
      EXPECT_EQ(readFile(first), "old first");
      const bool secondWritten = replace(second, "new second");
      EXPECT_EQ(secondWritten, !c.secondIsDirectory);
      if (c.install && secondWritten) {
        EXPECT_TRUE(batch.install());
      }
    }
    const bool changed = c.install && !c.secondIsDirectory;
    EXPECT_EQ(readFile(first), changed ? "new first" : "old first");
    if (!c.secondIsDirectory) {
      EXPECT_EQ(readFile(second), changed ? "new second" : "old second");
    }
    EXPECT_TRUE(temporaries(dir.root()).empty());
  }
}

// The names of a folder, read once it is asked about often: a name is free
// only when no entry could be it, whatever the file system folds.
TEST(FolderListing, FreeOnlyWhereNoEntryCouldBeTheName) {
#ifdef _WIN32
  GTEST_SKIP() << "on Windows a listing never vouches for a name (short "
                  "names reach files under names no listing shows)";
#else
  ScratchDir dir;
  fs::create_directory(dir.path("out"));
  writeFile(dir.path("out/taken.qub"), "taken");
  writeFile(dir.path("out/UPPER.QUB"), "upper");
  fs::create_symlink("nowhere", dir.path("out/dangling.qub"));
  fs::create_directory(dir.path("odd"));
  writeFile(dir.path("odd/caf\xc3\xa9.qub"), "beyond ASCII");
  struct Case {
    std::string name;
    bool free;
  };
  const Case cases[] = {
      {"out/new.qub", true},       {"out/taken.qub", false},
      {"out/TAKEN.QUB", false},    {"out/upper.qub", false},
      {"out/dangling.qub", false}, {"out/.", false},
      {"out/..", false},           {"out/caf\xc3\xa9.qub", false},
      {"odd/new.qub", false},      {"missing/new.qub", false}};
  qub::FolderListing listing;
  // Before a folder is asked about often, nothing is vouched for.
  EXPECT_FALSE(listing.surelyFree(dir.path("out") + "/first.qub"));
  for (int round = 0; round < 8; ++round)
    for (const Case& c : cases) listing.surelyFree(dir.path(c.name));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(listing.surelyFree(dir.path(c.name)), c.free);
  }
  // What it knows of a name: the file a link reaches, none for a free one.
  fs::create_symlink("taken.qub", dir.path("out/link.qub"));
  const qub::ResolvedName link = qub::resolvedName(dir.path("out/link.qub"));
  EXPECT_EQ(link.path, dir.path("out/taken.qub"));
  EXPECT_EQ(link.identity,
            qub::fileIdentity(dir.path("out/taken.qub").c_str()));
  EXPECT_FALSE(listing.resolved(dir.path("out/new.qub")).identity);
#endif
}

// A new target's file has no name until it is complete, and then the
// target's: inside a batch, none of the targets appears before install().
// Where a name appears meanwhile it is replaced as an existing target is
// (its mode kept, a link followed), or refused where that would be.
TEST(ReplacementFile, NewTargetAppearsWholeAndANameMadeMeanwhileIsReplaced) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no unnamed files: a new file waits under a "
                  "temporary name, and its rename replaces what appeared";
#else
  struct Case {
    const char* name;
    std::function<void(const std::string&)> makeMeanwhile;
    bool installed;
    unsigned mode;
  };
  const Case cases[] = {
      {"nothing made meanwhile", [](const std::string&) {}, true, 0644},
      {"a file made meanwhile",
       [](const std::string& target) {
         writeFile(target, "theirs");
         fs::permissions(target, fs::perms(0640));
       },
       true, 0640},
      {"a link made meanwhile",
       [](const std::string& target) {
         writeFile(target + ".real", "theirs");
         fs::create_symlink(fs::path(target).filename().string() + ".real",
                            target);
       },
       true, 0644},
      {"a folder made meanwhile",
       [](const std::string& target) { fs::create_directory(target); }, false,
       0755},
  };
  for (const bool listed : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (listed ? ", listed" : ""));
      ScratchDir dir;
      const std::string target = dir.path("new.qub");
      const mode_t previous = ::umask(022);
      qub::FolderListing listing;
      // A listing asked often enough to have read the folder before the
      // name appears: it still counts the name free.
      for (int i = 0; listed && i < 8; ++i) listing.surelyFree(target);
      bool installed = false;
      {
        qub::ReplacementBatch batch(listed ? &listing : nullptr);
        ASSERT_TRUE(replace(target, "ours"));
        EXPECT_EQ(dir.entries(), std::vector<std::string>{});
        c.makeMeanwhile(target);
        installed = batch.install();
      }
      ::umask(previous);
      EXPECT_EQ(installed, c.installed);
      if (c.installed) {
        EXPECT_EQ(readFile(target), "ours");
        EXPECT_EQ(modeOf(fs::canonical(target).string()), c.mode);
      } else {
        EXPECT_TRUE(fs::is_directory(target));
      }
      EXPECT_TRUE(temporaries(dir.root()).empty());
    }
  }
#endif
}

// A user without privileges links a new file under its name as well (older
// kernels let only the privileged link a descriptor itself).
TEST(ReplacementFile, UnprivilegedWriterMakesNewFilesWhole) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no unnamed files";
#endif
  const tavrick_test::Identity user = tavrick_test::unprivileged();
  if (!tavrick_test::canBecome(user))
    GTEST_SKIP() << "this system does not let a child drop root";
  ScratchDir dir;
  ASSERT_EQ(::chmod(dir.root().c_str(), 0777), 0);
  const std::string target = dir.path("new.qub");
  EXPECT_EQ(
      tavrick_test::runAs(user,
                          [&] {
                            qub::ReplacementBatch batch;
                            return replace(target, "made") &&
                                           temporaries(dir.root()).empty() &&
                                           batch.install()
                                       ? 0
                                       : 1;
                          }),
      0);
  EXPECT_EQ(readFile(target), "made");
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"new.qub"});
}

#ifndef _WIN32
// A batch keeps its unnamed files open until install(): where the process
// has too few descriptors to spare, the rest take temporary names, and every
// target still changes together.
TEST(ReplacementBatch, FewDescriptorsTurnNewFilesToTemporaryNames) {
  ScratchDir dir;
  constexpr int files = 150;
  const int result = inChild([&] {
    // Only the soft limit is lowered: valgrind refuses a change of the hard
    // one, which it keeps for itself.
    rlimit few{};
    if (::getrlimit(RLIMIT_NOFILE, &few) != 0) return 10;
    few.rlim_cur = 100;
    if (::setrlimit(RLIMIT_NOFILE, &few) != 0) return 10;
    qub::ReplacementBatch batch;
    for (int i = 0; i < files; ++i)
      if (!replace(dir.path(std::to_string(i) + ".bin"), std::to_string(i)))
        return 11;
    // The first wait unnamed, those past the descriptors spared under
    // temporary names.
    const std::size_t named = temporaries(dir.root()).size();
    if (named == 0 || named >= static_cast<std::size_t>(files)) return 12;
    for (const auto& name : dir.entries())
      if (name.rfind(".tavrick-", 0) != 0) return 13;
    return batch.install() ? 0 : 14;
  });
  EXPECT_EQ(result, 0);
  for (int i = 0; i < files; ++i)
    EXPECT_EQ(readFile(dir.path(std::to_string(i) + ".bin")),
              std::to_string(i));
  EXPECT_TRUE(temporaries(dir.root()).empty());
  EXPECT_EQ(dir.entries().size(), static_cast<std::size_t>(files));
}
#endif

// A killed writer's temporary file is removed by the next cleanup of its
// target; one whose writer is alive (still writing, or prepared in a batch
// and waiting for install()) and those of other targets stay.
TEST(AbandonedTemporaries, OnlyThoseOfDeadWritersOfTheTargetAreRemoved) {
  ScratchDir dir;
  const std::string target = dir.path("lib.qar");
  const std::string other = dir.path("other.qar");
  writeFile(target, "old");
  const std::string prefix = qub::temporaryPrefix(target);
  EXPECT_EQ(prefix.rfind(".tavrick-", 0), 0u);
  EXPECT_NE(prefix, qub::temporaryPrefix(other));
  // What a writer killed while writing leaves: its file, nobody holding it.
  const std::string killed = dir.path(prefix + "killedwriter.tmp");
  writeFile(killed, "partial copy");
  const std::string othersKilled =
      dir.path(qub::temporaryPrefix(other) + "killedwriter.tmp");
  writeFile(othersKilled, "another archive's");

  qub::ReplacementFile writing(target.c_str(), qub::Durability::onDisk);
  writing.write(bytesOf(std::string("writing")), 7);
  {
    qub::ReplacementBatch batch;
    qub::ReplacementFile prepared(target.c_str(), qub::Durability::onDisk);
    prepared.write(bytesOf(std::string("prepared")), 8);
    ASSERT_TRUE(prepared.commit());
    EXPECT_EQ(temporaries(dir.root()).size(), 4u);

    EXPECT_EQ(qub::removeAbandonedTemporaries(target), 1);
    EXPECT_FALSE(tavrick_test::fileExists(killed));
    EXPECT_TRUE(tavrick_test::fileExists(othersKilled));
    EXPECT_EQ(temporaries(dir.root()).size(), 3u);
    ASSERT_TRUE(batch.install());
  }
  EXPECT_EQ(readFile(target), "prepared");
  EXPECT_EQ(qub::removeAbandonedTemporaries(target), 0);
  ASSERT_TRUE(writing.commit());
  EXPECT_EQ(readFile(target), "writing");
  EXPECT_EQ(temporaries(dir.root()),
            std::vector<std::string>{qub::temporaryPrefix(other) +
                                     "killedwriter.tmp"});
}

// What a replacement killed between its two renames (possible where the old
// file is renamed aside first) leaves is mended: the backup alone is the old
// file and goes back under its name, a backup beside the new file goes.
TEST(InterruptedReplacement, BackupIsPutBackOrRemoved) {
  ScratchDir dir;
  const std::string target = dir.path("lib.qar");
  const std::string backup = qub::backupName(target);
  int error = 0;
  EXPECT_TRUE(qub::repairInterruptedReplacement(target, error));
  EXPECT_TRUE(dir.entries().empty());

  writeFile(backup, "old");
  EXPECT_TRUE(qub::repairInterruptedReplacement(target, error));
  EXPECT_EQ(readFile(target), "old");
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"lib.qar"});

  writeFile(backup, "older");
  EXPECT_TRUE(qub::repairInterruptedReplacement(target, error));
  EXPECT_EQ(readFile(target), "old");
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"lib.qar"});
  EXPECT_EQ(error, 0);
}

#ifdef _WIN32
// Windows has neither these signals nor strace: the cases are named here and
// skipped.
constexpr const char* noSignals =
    "Windows has no SIGHUP or POSIX signal handling, nor strace";
TEST(ReplacementFile, SignalRemovesTheTemporaryFileAndEndsTheProcess) {
  GTEST_SKIP() << noSignals;
}
TEST(ReplacementFile, ProgramsOwnSignalHandlingIsKept) {
  GTEST_SKIP() << noSignals;
}
TEST(Interrupted, ConverterRemovesItsTemporaryFiles) {
  GTEST_SKIP() << noSignals;
}
TEST(Interrupted, QarRemovesItsTemporaryArchive) { GTEST_SKIP() << noSignals; }
#else
const int interruptions[] = {SIGINT, SIGTERM, SIGHUP};

TEST(ReplacementFile, SignalRemovesTheTemporaryFileAndEndsTheProcess) {
  for (const int signalNumber : interruptions) {
    for (const bool inBatch : {false, true}) {
      SCOPED_TRACE(testing::Message() << "signal " << signalNumber
                                      << (inBatch ? " in a batch" : ""));
      ScratchDir dir;
      const std::string target = dir.path("out.bin");
      writeFile(target, "old");
      // The signal should end the child inside the body. If it does not, the body returns 0, which
      // cannot equal the negative signal number expected below.
      const int result = inChild([&] {
        const std::string data(5000, 'd');
        if (inBatch) {
          // Two prepared files wait for install().
          qub::ReplacementBatch batch;
          replace(target, data);
          // This target does not exist beforehand, so the directory listing also shows that an
          // interrupted batch creates nothing.
          replace(dir.path("other.bin"), data);
          ::raise(signalNumber);
          return 0;
        }
        qub::ReplacementFile file(target.c_str(), qub::Durability::onDisk);
        file.write(bytesOf(data), data.size());
        ::raise(signalNumber);
        return 0;
      });
      // The child must die of the signal itself and not exit with a code, so that its parent can
      // see it was interrupted.
      EXPECT_EQ(result, -signalNumber);
      EXPECT_EQ(readFile(target), "old");
      EXPECT_EQ(dir.entries(), std::vector<std::string>{"out.bin"});
    }
  }
}

// A batch replacing far more files than a handful: a signal leaves none of
// their temporary files, and every target as it was.
TEST(ReplacementBatch, SignalRemovesEveryTemporaryFileOfALargeBatch) {
  constexpr int files = 300;
  ScratchDir dir;
  for (int i = 0; i < files; ++i)
    writeFile(dir.path(std::to_string(i) + ".bin"), "old");
  const int result = inChild([&] {
    qub::ReplacementBatch batch;
    for (int i = 0; i < files; ++i)
      if (!replace(dir.path(std::to_string(i) + ".bin"), "new")) return 11;
    if (temporaries(dir.root()).size() != static_cast<std::size_t>(files))
      return 12;
    ::raise(SIGTERM);
    return 0;
  });
  EXPECT_EQ(result, -SIGTERM);
  EXPECT_TRUE(temporaries(dir.root()).empty());
  EXPECT_EQ(dir.entries().size(), static_cast<std::size_t>(files));
  for (int i = 0; i < files; ++i)
    EXPECT_EQ(readFile(dir.path(std::to_string(i) + ".bin")), "old");
}

// The type a signal handler may write to; volatile makes the check after raise read it again.
volatile std::sig_atomic_t handled = 0;
extern "C" void noteSignal(int) { handled = 1; }

TEST(ReplacementFile, ProgramsOwnSignalHandlingIsKept) {
  ScratchDir dir;
  const std::string target = dir.path("out.bin");
  const int result = inChild([&] {
    // Set before the file is constructed, because the file must find these choices in place and
    // leave them alone. Doing it in a child keeps them out of the test program.
    std::signal(SIGHUP, SIG_IGN);
    std::signal(SIGTERM, noteSignal);
    qub::ReplacementFile file(target.c_str(), qub::Durability::atomicOnly);
    file.write(bytesOf(std::string("kept")), 4);
    ::raise(SIGHUP);
    ::raise(SIGTERM);
    // The flag shows that the program's own handler ran; the commit shows that the temporary file
    // survived both signals.
    return handled == 1 && file.commit() ? 0 : 1;
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(readFile(target), "kept");
  EXPECT_TRUE(temporaries(dir.root()).empty());
}

// The converter and qar as processes, under strace, which holds every write
// back long enough to interrupt the program while its temporary file is
// there. strace ends as its program did.
class Interrupted : public ::testing::Test {
 protected:
  // A skip in SetUp keeps the test body from running.
  void SetUp() override {
    if (::access(strace_, X_OK) != 0)
      GTEST_SKIP() << "needs " << strace_ << " to hold a program mid-write";
    ScratchDir probe;
    // Having strace is not enough, since a container or a kernel setting may forbid tracing; a
    // trial run on a trivial program finds out.
    if (tavrick_test::run({strace_, "-o", "/dev/null", "/bin/true"},
                          probe.root())
            .status != 0)
      GTEST_SKIP() << "strace cannot trace here (ptrace not permitted)";
  }

  // Starts `argv` in `dir` with its writes held back, waits for a temporary
  // file to appear there (or the program to hold an unnamed one there) and
  // sends `signalNumber` to the program. Returns how strace ended.
  int interruptWhileWriting(const std::vector<std::string>& argv,
                            const std::string& dir, int signalNumber) {
    // The delay is in microseconds, so each write returns 0.3 seconds late. The two dashes end
    // strace's own options, and the program's arguments follow.
    std::vector<std::string> traced = {strace_,
                                       "-o",
                                       "/dev/null",
                                       "-e",
                                       "trace=write,writev",
                                       "-e",
                                       "inject=write,writev:delay_exit=300000",
                                       "--"};
    traced.insert(traced.end(), argv.begin(), argv.end());
    const int tracer = tavrick_test::startQuietly(traced, dir);
    const int program = waitForTemporary(tracer, dir);
    EXPECT_GT(program, 0) << "no temporary file appeared";
    // The signal goes to the program and not to strace. The check matters, as kill with process 0
    // would signal the whole process group, this test included.
    if (program > 0) ::kill(program, signalNumber);
    int status = 0;
    ::waitpid(tracer, &status, 0);
    return tavrick_test::exitOrSignal(status);
  }

 private:
  // The kernel lists the children of a thread in this file. Only the first is read, and 0 is
  // returned if there is none or the file cannot be read.
  static int childOf(int tracer) {
    std::ifstream children("/proc/" + std::to_string(tracer) + "/task/" +
                           std::to_string(tracer) + "/children");
    int child = 0;
    children >> child;
    return child;
  }

  // Whether `program` holds a file without a name in `dir`: the system
  // shows its descriptor as the folder, "#", a number and "(deleted)".
  static bool holdsUnnamedFile(int program, const std::string& dir) {
    if (program <= 0) return false;
    const std::string prefix = fs::canonical(dir).string() + "/#";
    std::error_code error;
    for (const auto& fd : fs::directory_iterator(
             "/proc/" + std::to_string(program) + "/fd", error)) {
      const std::string file = fs::read_symlink(fd.path(), error).string();
      if (!error && file.rfind(prefix, 0) == 0 &&
          file.find(" (deleted)") != std::string::npos)
        return true;
    }
    return false;
  }

  static int waitForTemporary(int tracer, const std::string& dir) {
    using namespace std::chrono;
    const auto deadline =
        steady_clock::now() + seconds(20) * tavrick_test::slowdown();
    while (steady_clock::now() < deadline) {
      const int program = childOf(tracer);
      if (!temporaries(dir).empty() || holdsUnnamedFile(program, dir))
        return program;
      std::this_thread::sleep_for(milliseconds(2));
    }
    return 0;
  }

  const char* strace_ = "/usr/bin/strace";
};

// With an old output beside the picture, and with none (new outputs have no
// name until complete): the old one is kept, no new one appears, nothing is
// left behind.
TEST_F(Interrupted, ConverterRemovesItsTemporaryFiles) {
  const std::string pcx = tavrick_test::encodePcx(
      tavrick_test::pictureOf(64, 40, [](int x, int y) { return x ^ y; }),
      std::string(768, '\x10'));
  for (const bool oldOutput : {true, false}) {
    for (const int signalNumber : interruptions) {
      SCOPED_TRACE(testing::Message() << signalNumber
                                      << (oldOutput ? " over an old output"
                                                    : " with no output yet"));
      ScratchDir dir;
      writeFile(dir.path("ship.pcx"), pcx);
      if (oldOutput) writeFile(dir.path("ship.qub"), "old sprite");
      EXPECT_EQ(interruptWhileWriting({TAVRICK_BIN, "ship.pcx"}, dir.root(),
                                      signalNumber),
                -signalNumber);
      if (oldOutput) {
        EXPECT_EQ(dir.entries(),
                  (std::vector<std::string>{"ship.pcx", "ship.qub"}));
        EXPECT_EQ(readFile(dir.path("ship.qub")), "old sprite");
      } else {
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"ship.pcx"});
      }
    }
  }
}

TEST_F(Interrupted, QarRemovesItsTemporaryArchive) {
  for (const int signalNumber : interruptions) {
    SCOPED_TRACE(signalNumber);
    ScratchDir dir;
    writeFile(dir.path("member"), std::string(200000, 'm'));
    // Run without strace, so a complete archive exists for the interrupted add to work on.
    ASSERT_EQ(tavrick_test::run({QAR_BIN, "add", "a.qar", "member"}, dir.root())
                  .status,
              0);
    // Kept to compare byte for byte: after the interruption the archive must hold the first member
    // alone, with no trace of the second.
    const std::string archive = readFile(dir.path("a.qar"));
    writeFile(dir.path("second"), std::string(100000, 's'));
    EXPECT_EQ(interruptWhileWriting({QAR_BIN, "add", "a.qar", "second"},
                                    dir.root(), signalNumber),
              -signalNumber);
    EXPECT_TRUE(temporaries(dir.root()).empty());
    EXPECT_EQ(readFile(dir.path("a.qar")), archive);
  }
}

#endif

}  // namespace
