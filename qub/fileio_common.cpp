// The parts of the file layer that are the same on every platform: chunked
// transfers, the whole-file load, the gathering of writes and the batches of
// replacements. fileio.cpp (POSIX) and fileio_windows.cpp give the rest.
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>
#include <system_error>
#include <unordered_set>

#include "block.h"
#include "fileio.h"
#include "fileio_platform.h"

namespace qub {

namespace {

ReplacementBatch* currentBatch = nullptr;

}  // namespace

File openRegularForReading(const char* name, bool create, int& error) {
  long long ignored = 0;
  const int fd = openRegularDescriptor(name, create, error, ignored);
  if (fd < 0) return nullptr;
  std::FILE* file = readingStream(fd);
  if (file == nullptr) {
    error = errno;
    closeDescriptor(fd);
  }
  return File(file);
}

namespace {

// Reads until `size` bytes have come or the file ends; the count, or -1 when
// a read fails before anything came.
long long readAvailable(int fd, unsigned char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const std::size_t wanted =
        size - done < chunkSize ? size - done : chunkSize;
    const long long got = readSome(fd, data + done, wanted);
    if (got < 0 && done == 0) return -1;
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  return static_cast<long long>(done);
}

// Reads and drops a stream's first `count` bytes; false when it fails or
// ends before them.
bool skipBytes(int fd, std::uint64_t count) {
  unsigned char dropped[512];
  while (count > 0) {
    const std::size_t wanted = count < sizeof dropped
                                   ? static_cast<std::size_t>(count)
                                   : sizeof dropped;
    const long long got = readAvailable(fd, dropped, wanted);
    if (got < static_cast<long long>(wanted)) return false;
    count -= wanted;
  }
  return true;
}

}  // namespace

long long readUpTo(const char* name, std::uint64_t offset, unsigned char* data,
                   std::size_t size, int& error) {
  bool seekable = false;
  const Descriptor fd(openAnyForReading(name, error, seekable));
  if (fd.get() < 0) return -1;
  errno = 0;
  if (seekable ? !seekTo(fd.get(), offset) : !skipBytes(fd.get(), offset)) {
    // A stream that ends before the offset holds nothing there.
    if (errno == 0) return 0;
    error = errno;
    return -1;
  }
  const long long got = readAvailable(fd.get(), data, size);
  if (got < 0) error = errno;
  return got;
}

Descriptor::~Descriptor() {
  if (fd_ >= 0) closeDescriptor(fd_);
}

bool readChunked(std::FILE* file, unsigned char* data, std::size_t size) {
  while (size > 0) {
    const std::size_t chunk = size < chunkSize ? size : chunkSize;
    if (std::fread(data, 1, chunk, file) != chunk) return false;
    data += chunk;
    size -= chunk;
  }
  return true;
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

ReplacementFile::~ReplacementFile() { discard(); }

bool ReplacementFile::fail(int error) {
  if (error_ == 0) error_ = error != 0 ? error : EIO;
  errno = error_;
  return false;
}

bool ReplacementFile::write(const unsigned char* data, std::size_t size) {
  if (!good()) return fail(error_);
  if (size <= pendingCapacity - pendingSize_) {
    std::memcpy(pending_ + pendingSize_, data, size);
    pendingSize_ += size;
    return true;
  }
  const bool written = writeAll(fd_, pending_, pendingSize_, data, size);
  pendingSize_ = 0;
  return written || fail(errno);
}

bool ReplacementFile::writeByte(unsigned char byte) { return write(&byte, 1); }

bool ReplacementFile::flushPending() {
  const bool written = writeAll(fd_, pending_, pendingSize_, nullptr, 0);
  pendingSize_ = 0;
  return written || fail(errno);
}

namespace {

void closeHeld(int& fd) {
  if (fd >= 0) closeDescriptor(fd);
  fd = -1;
}

}  // namespace

bool ReplacementFile::prepare(PreparedReplacement& prepared) {
  if (!good() || !flushPending()) {
    discard();
    return fail(error_);
  }
  if (!finishNewFile()) {
    fail(errno);
    discard();
    return false;
  }
  // An unnamed file stays open: its descriptor is all there is to link.
  if (!unnamed_) {
    const int fd = fd_;
    fd_ = -1;
    if (closeDescriptor(fd) != 0) {
      fail(errno);
      discard();
      return false;
    }
  }
  prepared.temporary = std::move(tempName_);
  prepared.target = target_;
  prepared.durability = durability_;
  prepared.signalSlot = signalSlot_;
  prepared.hold = hold_;
  prepared.unnamed = unnamed_ ? fd_ : -1;
  tempName_.clear();
  signalSlot_ = -1;
  hold_ = -1;
  if (unnamed_) fd_ = -1;
  unnamed_ = false;
  return true;
}

void ReplacementFile::discard() {
  const int saved = errno;
  closeHeld(fd_);
  unnamed_ = false;
  if (!tempName_.empty()) removeFile(tempName_);
  tempName_.clear();
  releaseGuard(signalSlot_);
  closeHeld(hold_);
  errno = saved;
}

// A temporary file is removed while its hold is still open, so on Windows
// it goes when the hold closes.
void PreparedReplacement::discard() {
  if (!temporary.empty()) removeFile(temporary);
  temporary.clear();
  closeHeld(unnamed);
  releaseGuard(signalSlot);
  closeHeld(hold);
}

namespace {

// A name as every file system compares it, or nothing where that cannot be
// told here: its ASCII letters lower-cased, nothing beyond ASCII, and
// neither "." nor "..", which no listing holds.
std::optional<std::string> foldedName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  std::string folded = name;
  for (char& c : folded) {
    if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return folded;
}

// Reading a folder costs about what examining this many names does.
constexpr int questionsBeforeReading = 8;

}  // namespace

struct FolderListing::Folder {
  int questions = 0;
  bool read = false;
  // Whether every entry could be folded (see foldedName), so that a name
  // missing from `names` is surely free.
  bool complete = false;
  std::unordered_set<std::string> names;

  void readFrom(const std::string& directory) {
    read = true;
    std::error_code error;
    std::filesystem::directory_iterator entries(directory, error);
    for (; !error && entries != std::filesystem::directory_iterator();
         entries.increment(error)) {
      const auto folded = foldedName(entries->path().filename().string());
      if (!folded) return;
      names.insert(*folded);
    }
    complete = !error;
  }
};

FolderListing::FolderListing() = default;
FolderListing::~FolderListing() = default;

FolderListing::Folder& FolderListing::folderOf(const std::string& directory) {
  std::unique_ptr<Folder>& folder = folders_[directory];
  if (!folder) folder = std::make_unique<Folder>();
  return *folder;
}

bool FolderListing::surelyFree(const std::string& path) {
#ifdef _WIN32
  // Short names (GAMEAR~1.QAR) reach files no listing shows under them.
  static_cast<void>(path);
  return false;
#else
  // Split at the last separator by hand: a sheet asks about thousands of
  // names, and POSIX paths have the one separator.
  const std::size_t slash = path.find_last_of('/');
  const auto folded =
      foldedName(slash == std::string::npos ? path : path.substr(slash + 1));
  if (!folded) return false;
  const std::string directory = slash == std::string::npos ? "."
                                : slash == 0               ? "/"
                                             : path.substr(0, slash);
  Folder& folder = folderOf(directory);
  if (!folder.read && ++folder.questions >= questionsBeforeReading)
    folder.readFrom(directory);
  return folder.complete && folder.names.count(*folded) == 0;
#endif
}

const ResolvedName& FolderListing::resolved(const std::string& path) {
  const auto known = resolved_.find(path);
  if (known != resolved_.end()) return known->second;
  ResolvedName name =
      surelyFree(path) ? ResolvedName{path, std::nullopt} : resolvedName(path);
  return resolved_.emplace(path, std::move(name)).first->second;
}

bool ReplacementFile::commit() {
  PreparedReplacement prepared;
  if (!prepare(prepared)) return false;
  if (ReplacementBatch* const batch = currentBatch) {
    batch->prepared_.push_back(std::move(prepared));
    return true;
  }
  return prepared.install() || fail(errno);
}

ReplacementBatch::ReplacementBatch(FolderListing* listing)
    : listing_(listing),
      descriptorCeiling_(descriptorCeiling()),
      outer_(currentBatch) {
  currentBatch = this;
}

FolderListing* ReplacementFile::batchListing() {
  return currentBatch != nullptr ? currentBatch->listing_ : nullptr;
}

int ReplacementFile::unnamedCeiling() {
  return currentBatch != nullptr ? currentBatch->descriptorCeiling_
                                 : std::numeric_limits<int>::max();
}

ReplacementBatch::~ReplacementBatch() {
  for (PreparedReplacement& prepared : prepared_) prepared.discard();
  currentBatch = outer_;
}

std::string backupName(const std::string& target) {
  return target + ".tavrick-old";
}

bool nameTaken(const std::string& name) {
  std::error_code error;
  const auto status = std::filesystem::symlink_status(name, error);
  return status.type() != std::filesystem::file_type::not_found &&
         status.type() != std::filesystem::file_type::none;
}

bool repairInterruptedReplacement(const std::string& target, int& error) {
  const std::string backup = backupName(target);
  if (!nameTaken(backup)) return true;
  if (nameTaken(target)) {
    removeNow(backup, temporaryPrefix(target));
    return true;
  }
  if (std::rename(backup.c_str(), target.c_str()) == 0) return true;
  error = errno != 0 ? errno : EIO;
  return false;
}

namespace {

std::string directoryOfPath(const std::string& path) {
  const std::filesystem::path parent =
      std::filesystem::path(path).parent_path();
  return parent.empty() ? std::string(".") : parent.string();
}

// Eight hex digits of an FNV-1a hash of the file's own name, its ASCII
// letters lower-cased as Windows compares them: enough to tell the
// temporary files of one target from another's in a directory.
std::string tagOf(const std::string& target) {
  const std::string name = std::filesystem::path(target).filename().string();
  std::uint32_t hash = 2166136261u;
  for (char c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  }
  static const char digits[] = "0123456789abcdef";
  std::string tag;
  for (int shift = 28; shift >= 0; shift -= 4)
    tag += digits[(hash >> shift) & 15];
  return tag;
}

}  // namespace

std::string temporaryPrefix(const std::string& target) {
  return ".tavrick-" + tagOf(target) + "-";
}

std::string uncleanedTemporaryPrefix(const std::string& target) {
  return ".tavrick-" + tagOf(target) + ".";
}

int removeAbandonedTemporaries(const std::string& target) {
  const std::string prefix = temporaryPrefix(target);
  const std::string suffix = ".tmp";
  std::error_code error;
  std::filesystem::directory_iterator entries(directoryOfPath(target), error);
  int removed = 0;
  for (; !error && entries != std::filesystem::directory_iterator();
       entries.increment(error)) {
    const std::string name = entries->path().filename().string();
    if (name.size() > prefix.size() + suffix.size() &&
        name.compare(0, prefix.size(), prefix) == 0 &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0 &&
        removeIfAbandoned(entries->path().string()))
      ++removed;
  }
  return removed;
}

bool ReplacementBatch::install() {
  bool installed = true;
  int error = 0;
  for (PreparedReplacement& prepared : prepared_) {
    if (installed && !prepared.install()) {
      installed = false;
      error = errno;
    }
    prepared.discard();
  }
  prepared_.clear();
  if (!installed) errno = error;
  return installed;
}

}  // namespace qub
