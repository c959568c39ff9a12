// Whether two ways to a file reach the same file, told by the file's
// identity on its volume rather than by its name.
#ifndef TAVRICK_UNITS_FILEID_H
#define TAVRICK_UNITS_FILEID_H

#include <compare>
#include <cstdint>
#include <cstdio>
#include <optional>

namespace qub {

// Where a file lies: its volume and its number on that volume. Names of one
// file, through links or other spellings, share it.
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  auto operator<=>(const FileIdentity&) const = default;
};

// The identity of the file `path` reaches, for comparing many names at
// once; nullopt when there is none or it cannot be examined. The file is not
// opened for reading, as below.
std::optional<FileIdentity> fileIdentity(const char* path);

// True when `path` names the file that `open` reads (through any link, hard
// link or other spelling of its name); false when it names another file,
// none, or either cannot be examined.
bool sameFile(std::FILE* open, const char* path);

// True when both names reach one file. Neither is opened for reading, so
// asking about a named pipe takes nothing from it and leaves its writer
// waiting for the real reader.
bool sameFile(const char* path, const char* other);

}  // namespace qub

#endif
