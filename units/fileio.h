// File access shared by the units: an owning FILE handle, transfers in
// chunks of at most 32,000 bytes, and the replacement of a file as a whole.
#ifndef TAVRICK_UNITS_FILEIO_H
#define TAVRICK_UNITS_FILEIO_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace qub {

// Bulk transfers never move more than this in one read or write.
inline constexpr std::size_t chunkSize = 32000;

struct FileCloser {
  void operator()(std::FILE* file) const {
    if (file != nullptr) std::fclose(file);
  }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Opens a regular file for reading, creating it empty first when `create`
// is set and it is missing. Devices, pipes and directories are refused
// without waiting on them, so no read blocks or fails half way for reasons of
// the file's kind. Null on failure, with the reason in `error`.
File openRegularForReading(const char* name, bool create, int& error);

// Reads or writes `size` bytes in chunks; true when every byte moved.
bool readChunked(std::FILE* file, unsigned char* data, std::size_t size);
bool writeChunked(std::FILE* file, const unsigned char* data, std::size_t size);

// The length of an open file, leaving its position at the start; -1 when it
// cannot be told.
long long fileLength(std::FILE* file);

// The path a name finally refers to: symbolic links are followed, a
// relative link target taken from the link's directory, to the first name
// that is not a link (which may not exist yet). Replacing that path keeps
// the links pointing at the new file. A loop of links, or a link that
// cannot be read, gives the name itself.
std::string resolvedPath(const std::string& name);

// A whole file in memory. `data` is null when the file cannot be read whole
// or no buffer can be had.
struct LoadedFile {
  std::unique_ptr<unsigned char[]> data;
  std::size_t size = 0;
};
LoadedFile loadWholeFile(const char* filename);

// How far a replacement goes before the rename. Either way the target is
// the old file or the whole new one, never a mixture, for any reader and after
// the writing process dies.
enum class Durability {
  // Flushed to disk before the rename, and the directory after it, so the
  // replacement also survives a power failure. For files that hold the only
  // copy of their data (archives).
  onDisk,
  // Renamed as soon as written. For files made from data kept elsewhere
  // (converter outputs, extracted members), where an fsync would cost more
  // than the whole conversion.
  atomicOnly,
};

// Writes a new version of a file beside it and puts it in place with one
// rename, so the old file stays whole until the new one is complete. The
// temporary file is created exclusively under an unpredictable name in the
// target's directory; it never outlives the object unless committed.
class ReplacementFile {
 public:
  ReplacementFile(const char* target, Durability durability);
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  // False when the temporary file could not be created or a write failed.
  bool good() const { return file_ != nullptr && !failed_; }

  // Writes in chunks; a failure is remembered and makes commit() fail.
  bool write(const unsigned char* data, std::size_t size);
  bool writeByte(unsigned char byte);

  // Flushes the new file (to disk, for onDisk) and renames it over the
  // target. On failure
  // the temporary file is removed and the target is left as it was.
  bool commit();

 private:
  void discard();

  std::string target_;
  Durability durability_;
  std::string tempName_;
  std::FILE* file_ = nullptr;
  bool failed_ = false;
};

}  // namespace qub

#endif
