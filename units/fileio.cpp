/*
 * Implements the file layer over POSIX descriptors, with stdio streams on top for the transfers.
 * Loading a whole file chains the opening, length and chunked-read functions and hands out a
 * buffer only when each step succeeded. A replacement starts with the constructor creating the
 * temporary file, takes its bytes through the write methods, and takes effect in commit(). Its
 * state is the stream and the temporary name: a non-empty name means there is a file that
 * discard() must still unlink, which the destructor relies on.
 */
#include "fileio.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include "block.h"

namespace qub {

// Opens a regular file for reading, creating it empty first when asked to
// and it is missing. Devices, pipes and directories are refused, so a read
// never blocks or fails half way for reasons of the file's kind.
File openRegularForReading(const char* name, bool create, int& error) {
  // Without O_NONBLOCK, opening a FIFO that has no writer would wait here, before fstat could
  // refuse it; O_NOCTTY keeps a terminal from becoming the controlling one.
  const int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  int fd = ::open(name, flags);
  // No O_EXCL here: if another process creates the file between the two opens, that file is opened
  // as it is.
  if (fd < 0 && errno == ENOENT && create)
    fd = ::open(name, flags | O_CREAT, 0666);
  if (fd < 0) {
    error = errno;
    return nullptr;
  }
  struct stat status {};
  // Asked of the descriptor, not the name, so the file checked is the file read. If fstat itself
  // fails, the zeroed status gives EINVAL.
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    error = S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    return nullptr;
  }
  std::FILE* file = ::fdopen(fd, "rb");
  if (file == nullptr) {
    // Saved before close, which may change errno.
    error = errno;
    ::close(fd);
  }
  return File(file);
}

bool readChunked(std::FILE* file, unsigned char* data, std::size_t size) {
  // 70,000 bytes go as 32,000, 32,000 and 6,000; a size of 0 succeeds without a read. After a
  // short read the stream's position has moved and the buffer may be partly filled.
  while (size > 0) {
    const std::size_t chunk = size < chunkSize ? size : chunkSize;
    if (std::fread(data, 1, chunk, file) != chunk) return false;
    data += chunk;
    size -= chunk;
  }
  return true;
}

bool writeChunked(std::FILE* file, const unsigned char* data,
                  std::size_t size) {
  while (size > 0) {
    const std::size_t chunk = size < chunkSize ? size : chunkSize;
    if (std::fwrite(data, 1, chunk, file) != chunk) return false;
    data += chunk;
    size -= chunk;
  }
  return true;
}

long long fileLength(std::FILE* file) {
  if (std::fseek(file, 0, SEEK_END) != 0) return -1;
  const long length = std::ftell(file);
  if (length < 0 || std::fseek(file, 0, SEEK_SET) != 0) return -1;
  return length;
}

std::string resolvedPath(const std::string& name) {
  // The kernel's own limit on links followed in one lookup.
  constexpr int maxLinks = 40;
  std::string path = name;
  for (int hop = 0; hop < maxLinks; ++hop) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode))
      return path;
    // One byte more than lstat reported: readlink cuts a long target silently, so a completely
    // filled buffer means the link may have changed since, and the result is not used.
    std::string target(static_cast<std::size_t>(status.st_size) + 1, '\0');
    const ssize_t length =
        ::readlink(path.c_str(), target.data(), target.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= target.size())
      return name;
    target.resize(static_cast<std::size_t>(length));
    const auto slash = path.find_last_of('/');
    // A link "/a/b/link" to "../c" becomes "/a/b/../c"; a link name without a slash leaves its
    // target as it stands.
    if (target.front() != '/' && slash != std::string::npos)
      target = path.substr(0, slash + 1) + target;
    path = std::move(target);
  }
  return name;
}

LoadedFile loadWholeFile(const char* filename) {
  LoadedFile loaded;
  int ignored = 0;
  const File file = openRegularForReading(filename, false, ignored);
  if (!file) return loaded;
  // The reads are whole chunks already; stdio's buffer would only split them.
  std::setvbuf(file.get(), nullptr, _IONBF, 0);
  const long long length = fileLength(file.get());
  if (length < 0) return loaded;
  const auto size = static_cast<std::size_t>(length);
  std::unique_ptr<unsigned char[]> data(allocateBytes(size));
  if (!data || !readChunked(file.get(), data.get(), size)) return loaded;
  loaded.data = std::move(data);
  loaded.size = size;
  return loaded;
}

namespace {

// "a/b/pic" gives "a/b", "/pic" gives "/", and "pic" gives ".".
std::string directoryOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string randomSuffix() {
  static std::random_device seed;
  static std::mt19937_64 generator((static_cast<std::uint64_t>(seed()) << 32) ^
                                   seed());
  static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string suffix;
  for (int i = 0; i < 12; ++i) suffix += letters[generator() % 36];
  return suffix;
}

// The new file takes the mode of the file it replaces, so replacing never
// widens or narrows who may read it.
void copyModeOfTarget(int fd, const std::string& target) {
  // With no existing target, the mode that open set from 0666 and the umask stays.
  struct stat existing {};
  if (::stat(target.c_str(), &existing) == 0)
    ::fchmod(fd, existing.st_mode & 07777);
}

// Failures go unreported, since the rename has already taken place.
void syncDirectory(const std::string& directory) {
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

ReplacementFile::ReplacementFile(const char* target, Durability durability)
    : target_(target), durability_(durability) {
  const std::string directory = directoryOf(target_);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = directory + "/.tavrick-" + randomSuffix() + ".tmp";
    const int fd =
        ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    // O_EXCL makes a taken name fail with EEXIST, and only that leads to another try; other errors
    // leave file_ null, so good() is false.
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return;
    copyModeOfTarget(fd, target_);
    file_ = ::fdopen(fd, "wb");
    if (file_ == nullptr) {
      ::close(fd);
      ::unlink(name.c_str());
      return;
    }
    // Recorded only once the stream exists, so discard() never unlinks a file this object did not
    // create.
    tempName_ = std::move(name);
    return;
  }
}

ReplacementFile::~ReplacementFile() { discard(); }

bool ReplacementFile::write(const unsigned char* data, std::size_t size) {
  if (!good()) return false;
  if (!writeChunked(file_, data, size)) failed_ = true;
  return !failed_;
}

bool ReplacementFile::writeByte(unsigned char byte) {
  if (!good()) return false;
  if (std::fputc(byte, file_) == EOF) failed_ = true;
  return !failed_;
}

bool ReplacementFile::commit() {
  if (!good()) {
    discard();
    return false;
  }
  const bool onDisk = durability_ == Durability::onDisk;
  // fdatasync writes the data and the length, which is all a reader of the
  // new file needs; the times it leaves may come later.
  const bool flushed =
      std::fflush(file_) == 0 && (!onDisk || ::fdatasync(::fileno(file_)) == 0);
  // Closed even after a failed flush, to release the stream, and before the rename, because close
  // can still report a write error. Clearing file_ keeps discard() from closing it twice.
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  if (!flushed || !closed ||
      std::rename(tempName_.c_str(), target_.c_str()) != 0) {
    discard();
    return false;
  }
  // The temporary name is gone after the rename; forgetting it leaves the destructor nothing to
  // unlink.
  tempName_.clear();
  if (onDisk) syncDirectory(directoryOf(target_));
  return true;
}

void ReplacementFile::discard() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  if (!tempName_.empty()) ::unlink(tempName_.c_str());
  tempName_.clear();
}

}  // namespace qub
