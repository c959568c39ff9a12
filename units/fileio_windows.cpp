// The file layer on Windows: the functions of fileio.h over the Win32 file
// calls, with every file in binary mode.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <random>

#include "block.h"
#include "fileio.h"
#include "windows_errno.h"

namespace qub {

int errnoOf(unsigned long code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
      return EINVAL;
    default:
      return EIO;
  }
}

namespace {

// A stdio stream over a Win32 handle; the handle is closed on failure.
std::FILE* streamOf(HANDLE handle, int flags, const char* mode) {
  const int fd =
      ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), flags | _O_BINARY);
  if (fd < 0) {
    ::CloseHandle(handle);
    return nullptr;
  }
  std::FILE* file = ::_fdopen(fd, mode);
  if (file == nullptr) ::_close(fd);
  return file;
}

// Other processes may read, write, and rename or delete the file while it
// is open, as on POSIX: an archive being replaced must not block a reader,
// nor a reader the replacement.
constexpr DWORD shareAll =
    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

}  // namespace

// Devices (CON, NUL, COM1, ...), pipes and directories are refused: only a
// handle that names a file on a disk is read.
File openRegularForReading(const char* name, bool create, int& error) {
  const DWORD attributes = ::GetFileAttributesA(name);
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    error = EISDIR;
    return nullptr;
  }
  HANDLE handle = ::CreateFileA(name, GENERIC_READ, shareAll, nullptr,
                                create ? OPEN_ALWAYS : OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    error = errnoOf(::GetLastError());
    return nullptr;
  }
  if (::GetFileType(handle) != FILE_TYPE_DISK) {
    ::CloseHandle(handle);
    error = EINVAL;
    return nullptr;
  }
  std::FILE* file = streamOf(handle, _O_RDONLY, "rb");
  if (file == nullptr) error = errno;
  return File(file);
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
  if (::_fseeki64(file, 0, SEEK_END) != 0) return -1;
  const long long length = ::_ftelli64(file);
  if (length < 0 || ::_fseeki64(file, 0, SEEK_SET) != 0) return -1;
  return length;
}

// Symbolic links are rare on Windows and need a privilege to make; a name
// is taken as it is, and a replacement replaces a link itself.
std::string resolvedPath(const std::string& name) { return name; }

LoadedFile loadWholeFile(const char* filename) {
  LoadedFile loaded;
  int ignored = 0;
  const File file = openRegularForReading(filename, false, ignored);
  if (!file) return loaded;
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

// The directory part of a path with its separator, or the drive of a name
// such as "c:pic.qub", or nothing: a name in that directory is the prefix
// followed by the file's own name.
std::string directoryPrefixOf(const std::string& path) {
  const auto separator = path.find_last_of("/\\");
  if (separator != std::string::npos) return path.substr(0, separator + 1);
  if (path.size() >= 2 && path[1] == ':') return path.substr(0, 2);
  return "";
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

// A name for a temporary file in the directory that `prefix` gives.
std::string temporaryName(const std::string& prefix) {
  return prefix + ".tavrick-" + randomSuffix() + ".tmp";
}

bool isInUseError(DWORD code) {
  return code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION;
}

// A file that may be renamed aside to replace it: neither a directory nor
// read-only.
bool isReplaceableFile(const std::string& name) {
  const DWORD attributes = ::GetFileAttributesA(name.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) ==
             0;
}

// Renames `from` over `to`; 0 on success, else the Win32 error. Windows does
// not replace a file that a reader holds open, even one that lets it be
// deleted, but it renames such a file: the old one is moved aside first
// and removed after, and its readers read it on, as they do on POSIX. A
// directory or a read-only file stays refused. Only while both renames run is
// there no file under the name; the old one is then under a temporary name.
DWORD replaceNamed(const std::string& from, const std::string& to,
                   DWORD flags) {
  if (::MoveFileExA(from.c_str(), to.c_str(), flags) != 0) return 0;
  const DWORD code = ::GetLastError();
  if (!isInUseError(code) || !isReplaceableFile(to)) return code;
  const std::string aside = temporaryName(directoryPrefixOf(to));
  const DWORD asideFlags = flags & MOVEFILE_WRITE_THROUGH;
  if (::MoveFileExA(to.c_str(), aside.c_str(), asideFlags) == 0)
    return ::GetLastError();
  if (::MoveFileExA(from.c_str(), to.c_str(), flags) == 0) {
    const DWORD failure = ::GetLastError();
    ::MoveFileExA(aside.c_str(), to.c_str(), asideFlags);
    return failure;
  }
  // Removed once its last reader closes it.
  ::DeleteFileA(aside.c_str());
  return 0;
}

}  // namespace

ReplacementFile::ReplacementFile(const char* target, Durability durability)
    : target_(target), durability_(durability) {
  const std::string prefix = directoryPrefixOf(target_);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = temporaryName(prefix);
    HANDLE handle = ::CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      const DWORD code = ::GetLastError();
      if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) continue;
      errno = errnoOf(code);
      return;
    }
    file_ = streamOf(handle, _O_WRONLY, "wb");
    if (file_ == nullptr) {
      ::DeleteFileA(name.c_str());
      return;
    }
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
  HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(file_)));
  int error = 0;
  if (std::fflush(file_) != 0)
    error = errno;
  else if (onDisk && ::FlushFileBuffers(handle) == 0)
    error = errnoOf(::GetLastError());
  if (std::fclose(file_) != 0 && error == 0) error = errno;
  file_ = nullptr;
  // The write-through move returns once the new directory entry is on
  // disk, which a directory sync gives on POSIX.
  const DWORD moveFlags =
      MOVEFILE_REPLACE_EXISTING | (onDisk ? MOVEFILE_WRITE_THROUGH : 0);
  if (error == 0) {
    const DWORD code = replaceNamed(tempName_, target_, moveFlags);
    if (code != 0) error = errnoOf(code);
  }
  if (error != 0) {
    discard();
    errno = error;
    return false;
  }
  tempName_.clear();
  return true;
}

void ReplacementFile::discard() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  if (!tempName_.empty()) ::DeleteFileA(tempName_.c_str());
  tempName_.clear();
}

}  // namespace qub
