// File identity on POSIX: the device and inode numbers.
#include "fileid.h"

#include <sys/stat.h>

namespace qub {

// False also covers a null stream or a failed stat, so it does not prove the files differ.
bool sameFile(std::FILE* open, const char* path) {
  struct stat named {};
  struct stat opened {};
  // The null test must come first: fileno needs a valid stream.
  return open != nullptr && ::stat(path, &named) == 0 &&
         ::fstat(::fileno(open), &opened) == 0 &&
         named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
}

std::optional<FileIdentity> fileIdentity(const char* path) {
  struct stat named {};
  // stat follows symbolic links, so a dangling link has no identity.
  if (::stat(path, &named) != 0) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(named.st_dev),
                      static_cast<std::uint64_t>(named.st_ino)};
}

bool sameFile(const char* path, const char* other) {
  struct stat first {};
  struct stat second {};
  // Hard links to one inode compare equal.
  return ::stat(path, &first) == 0 && ::stat(other, &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

}  // namespace qub
