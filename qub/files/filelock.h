// An exclusive lock that serialises the rewrites of one file among
// processes. Readers never take it: a rewrite replaces the file whole, so a
// reader sees the old file or the new one.
#ifndef TAVRICK_UNITS_FILELOCK_H
#define TAVRICK_UNITS_FILELOCK_H

#include <chrono>
#include <string>

namespace qub {

// The lock file that guards the rewrites of `target`: beside it, named like
// it with ".lock" appended. The caller resolves symbolic links on POSIX; on
// Windows the name is the system's final path of the file (or of its
// directory, for a file not made yet), so a link, a short 8.3 name or
// another spelling of the path reaches the same lock.
std::string lockFileName(const std::string& target);

// Holds the lock file of `target` for the object's life. The lock file
// exists only while someone holds it: the holder removes it before letting
// go. On POSIX the lock is an flock, and a process killed while holding it
// leaves an empty file that the next holder takes over and removes. On
// Windows the lock is the file opened unshared and deleted on close, so the
// system removes it with the handle of a killed holder; a lock file that
// another program still holds open after its holder let go (pending
// deletion) is waited for like a holder.
class FileLock {
 public:
  // Waits at most `patience` for another holder to let go.
  FileLock(const std::string& target, std::chrono::milliseconds patience);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  bool held() const { return held_; }
  // Another process still held the lock when the patience ran out.
  bool timedOut() const { return timedOut_; }
  // The errno of a lock file that could not be opened or locked, or 0.
  int error() const { return error_; }

 private:
  enum class attempt { taken, busy, failed };
  attempt tryOnce();

  std::string path_;
#ifdef _WIN32
  void* handle_ = nullptr;  // the lock file's HANDLE
#else
  int fd_ = -1;
#endif
  bool held_ = false;
  bool timedOut_ = false;
  int error_ = 0;
};

}  // namespace qub

#endif
