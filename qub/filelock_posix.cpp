// The lock on POSIX: an flock on the lock file.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "filelock.h"

namespace qub {

namespace {

bool sameFile(int fd, const std::string& path) {
  struct stat held {};
  struct stat named {};
  return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

}  // namespace

std::string lockFileName(const std::string& target) { return target + ".lock"; }

FileLock::~FileLock() {
  if (!held_) return;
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
  held_ = true;
  return attempt::taken;
}

}  // namespace qub
