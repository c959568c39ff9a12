#include "filelock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

namespace qub {

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// Waiting starts short, for the common case of a small archive's rewrite,
// and grows to this between attempts.
constexpr milliseconds longestPause{20};

bool sameFile(int fd, const std::string& path) {
  struct stat held {};
  struct stat named {};
  return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

}  // namespace

std::string lockFileName(const std::string& target) { return target + ".lock"; }

FileLock::FileLock(const std::string& target, milliseconds patience)
    : path_(lockFileName(target)) {
  const auto deadline = steady_clock::now() + patience;
  milliseconds pause{1};
  for (;;) {
    const attempt result = tryOnce();
    if (result != attempt::busy) return;
    const auto now = steady_clock::now();
    if (now >= deadline) {
      timedOut_ = true;
      return;
    }
    std::this_thread::sleep_for(
        std::min<steady_clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, longestPause);
  }
}

FileLock::~FileLock() {
  if (fd_ < 0) return;
  // Removed while still held, so whoever opens the name next gets a fresh
  // lock file, and whoever opened the old one sees it is gone.
  ::unlink(path_.c_str());
  ::close(fd_);
}

FileLock::attempt FileLock::tryOnce() {
  // Never through a link, never waiting on a FIFO put in its place.
  const int fd = ::open(
      path_.c_str(),
      O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
      0666);
  if (fd < 0) {
    error_ = errno;
    return attempt::failed;
  }
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    error_ = EINVAL;
    ::close(fd);
    return attempt::failed;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int reason = errno;
    ::close(fd);
    if (reason == EWOULDBLOCK || reason == EINTR) return attempt::busy;
    error_ = reason;
    return attempt::failed;
  }
  // The last holder removed the file between our open and our lock: the
  // lock is on a file nobody else will open again.
  if (!sameFile(fd, path_)) {
    ::close(fd);
    return attempt::busy;
  }
  fd_ = fd;
  return attempt::taken;
}

}  // namespace qub
