// File identity on POSIX: the device and inode numbers.
#include "fileid.h"

#include <sys/stat.h>

namespace qub {

bool sameFile(std::FILE* open, const char* path) {
  struct stat named {};
  struct stat opened {};
  // The null check comes first because fileno needs a stream; stat follows links, so a symbolic
  // link compares as its target.
  return open != nullptr && ::stat(path, &named) == 0 &&
         ::fstat(::fileno(open), &opened) == 0 &&
         named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
}

}  // namespace qub
