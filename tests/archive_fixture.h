// Archive bytes written out by hand for the archive tests, the archive's
// operations on std::string names, and a fixture that runs each test inside
// its own scratch directory (member names are paths relative to the current
// directory).
#ifndef TAVRICK_TESTS_ARCHIVE_FIXTURE_H
#define TAVRICK_TESTS_ARCHIVE_FIXTURE_H

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <tavrick/qublib.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "block.h"
#include "test_support.h"

namespace tavrick_test {

inline std::string littleEndian(std::uint32_t value, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i)
    out += static_cast<char>((value >> (8 * i)) & 0xFF);
  return out;
}

// One 23-byte directory record; `name` is padded with zero bytes (or used
// as its first 15 bytes when longer).
inline std::string entryBytes(const std::string& name, std::uint32_t index,
                              std::uint32_t size) {
  std::string field = name.substr(0, 15);
  field.resize(15, '\0');
  return field + littleEndian(index, 4) + littleEndian(size, 4);
}

inline std::string countBytes(int count) {
  return littleEndian(static_cast<std::uint16_t>(count), 2);
}

struct Member {
  std::string name;
  std::string data;
};

// The archive holding `members` in this order, as adding them one after
// another from an empty archive leaves it.
inline std::string archiveOf(const std::vector<Member>& members) {
  std::string data;
  std::string directory;
  for (const Member& member : members) {
    directory +=
        entryBytes(member.name, static_cast<std::uint32_t>(data.size()),
                   static_cast<std::uint32_t>(member.data.size()));
    data += member.data;
  }
  return data + directory + countBytes(static_cast<int>(members.size()));
}

// `count` bytes of a pattern that differs from one member to the next.
inline std::string patternBytes(std::size_t count, unsigned seed) {
  std::string bytes(count, '\0');
  for (std::size_t i = 0; i < count; ++i)
    bytes[i] = static_cast<char>((i * 31 + seed * 7 + (i >> 8)) & 0xFF);
  return bytes;
}

// The members of the small example archives: a.qub (10 bytes), b.pcx (5
// bytes) and a longer a.qub (12 bytes) that replaces the first.
inline const std::string aQub = "0123456789";
inline const std::string bPcx = "VWXYZ";
inline const std::string newAQub = "abcdefghijkl";

// The operations on an archive with the names as std::string, and what they
// give as text.
inline std::string listingOf(qubLib& archive) {
  testing::internal::CaptureStdout();
  archive.listFiles();
  std::fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

// The loaded member's bytes, after checking the zero byte behind them.
inline std::string loaded(qubLib& archive, const std::string& member) {
  std::string name = member;
  const std::unique_ptr<unsigned char[]> buffer(archive.loadToMem(name.data()));
  if (!buffer) return "<null>";
  const std::size_t size = archive.fileSize(name.data());
  if (buffer[size] != 0) return "<no zero byte behind the data>";
  return std::string(reinterpret_cast<const char*>(buffer.get()), size);
}

inline void add(qubLib& archive, const std::string& file) {
  std::string name = file;
  archive.addFile(name.data());
}

inline int remove(qubLib& archive, const std::string& member) {
  std::string name = member;
  return archive.deleteFile(name.data());
}

// A file of `size` bytes that takes no room where the file system allows
// holes.
inline void makeSparseFile(const std::string& name, std::uintmax_t size) {
  writeFile(name, "");
  std::filesystem::resize_file(name, size);
}

// Ends the running test as skipped on Windows, naming the reason.
#define TAVRICK_SKIP_ON_WINDOWS(reason)                 \
  do {                                                  \
    if (tavrick_test::hostIsWindows)                    \
      GTEST_SKIP() << "not run on Windows: " << reason; \
  } while (false)

#ifdef _WIN32
inline constexpr bool hostIsWindows = true;
#else
inline constexpr bool hostIsWindows = false;
#endif

// Why the tests of symbolic links do not run there.
inline constexpr const char* windowsTakesNamesAsGiven =
    "symbolic links need a privilege to make on Windows, and the file layer "
    "takes every name as it is";

// A process started quietly (see startQuietly), to wait for or to kill.
class ChildProcess {
 public:
#ifdef _WIN32
  // The handle CreateProcess gave is kept: a child that ends at once could
  // no longer be opened by its id.
  ChildProcess(const std::vector<std::string>& argv, const std::string& cwd)
      : handle_(static_cast<HANDLE>(startQuietlyKeepingHandle(argv, cwd))) {}
  ~ChildProcess() {
    if (handle_ != nullptr) ::CloseHandle(handle_);
  }
  void kill() { ::TerminateProcess(handle_, killedStatus); }
  // Its exit status, or -1 when it was killed or cannot be told.
  int wait() {
    DWORD code = 0;
    if (handle_ == nullptr ||
        ::WaitForSingleObject(handle_, INFINITE) != WAIT_OBJECT_0 ||
        !::GetExitCodeProcess(handle_, &code) || code == killedStatus)
      return -1;
    return static_cast<int>(code);
  }

 private:
  static constexpr DWORD killedStatus = 0xDEAD;
  HANDLE handle_;
#else
  ChildProcess(const std::vector<std::string>& argv, const std::string& cwd)
      : id_(startQuietly(argv, cwd)) {}
  void kill() { ::kill(id_, SIGKILL); }
  int wait() {
    int status = 0;
    if (::waitpid(id_, &status, 0) != id_ || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }

 private:
  int id_;
#endif
 public:
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
};

// `wait` scaled for this host (see slowdown()).
inline std::chrono::milliseconds scaled(std::chrono::milliseconds wait) {
  return wait * slowdown();
}

// qar's --wait for tests that run many qar processes at once: the
// library's default lock wait, scaled.
inline std::string qarLockWaitSeconds() {
  return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(
                            scaled(qubLib::defaultLockWait))
                            .count());
}

// Why the tests of writes that fail part way do not run there.
inline constexpr const char* noFileSizeLimit =
    "they make writes fail with a file size limit (fork and RLIMIT_FSIZE), "
    "which Windows lacks";

#ifndef _WIN32
// Runs `operation` in a child process whose files may grow to `limit` bytes
// at most; its exit status is 0 when the operation reported a failed write
// of a file too large.
inline void expectFailedWriteUnderLimit(
    long long limit, const std::function<bool()>& operation) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit cap{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
    if (::setrlimit(RLIMIT_FSIZE, &cap) != 0) ::_exit(2);
    ::_exit(operation() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the failure was not reported";
}
#else
inline void expectFailedWriteUnderLimit(long long,
                                        const std::function<bool()>&) {
  FAIL() << noFileSizeLimit;
}
#endif

inline bool failedWithFileTooLarge(const qubLib& archive) {
  return archive.lastOutcome() == qubLib::outcome::writeFailed &&
         archive.lastError() == EFBIG;
}

class InScratchDir : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(dir.root());
  }
  void TearDown() override {
    qub::failAllocation(0);
    std::filesystem::current_path(previous_);
  }

  ScratchDir dir;

 private:
  std::filesystem::path previous_;
};

}  // namespace tavrick_test

#endif
