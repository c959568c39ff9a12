// The file layer on Windows: the functions of fileio.h over the Win32 file
// calls, with every file in binary mode.
//
// Replacing a file that others hold open: real Windows (10 version 1809 and
// later, on NTFS) takes the new file's rename with POSIX semantics, one step
// over the open file, so the name never goes missing. Wine (and older
// Windows, or FAT) refuses that rename and any rename over an open file;
// there the old file is renamed to its backup name, the new one renamed in
// and the backup removed. For the moment between those renames the name is
// missing: the archive's readers then wait for the lock its writer holds,
// and a writer killed in that moment leaves the backup, which the next
// holder of the lock puts back (repairInterruptedReplacement).
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "fileio.h"
#include "fileio_platform.h"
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

// Other processes may read, write, and rename or delete the file while it
// is open, as on POSIX: an archive being replaced must not block a reader,
// nor a reader the replacement.
constexpr DWORD shareAll =
    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A C runtime descriptor over a Win32 handle, in binary mode; the handle is
// closed on failure.
int descriptorOf(HANDLE handle, int flags) {
  const int fd =
      ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), flags | _O_BINARY);
  if (fd < 0) ::CloseHandle(handle);
  return fd;
}

HANDLE handleOf(int fd) {
  return reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
}

bool isDirectory(const char* name) {
  const DWORD attributes = ::GetFileAttributesA(name);
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

// Devices (CON, NUL, COM1, ...), pipes and directories are refused: only a
// handle that names a file on a disk is read.
int openRegularDescriptor(const char* name, bool create, int& error,
                          long long& length) {
  if (isDirectory(name)) {
    error = EISDIR;
    return -1;
  }
  HANDLE handle = ::CreateFileA(name, GENERIC_READ, shareAll, nullptr,
                                create ? OPEN_ALWAYS : OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    error = errnoOf(::GetLastError());
    return -1;
  }
  LARGE_INTEGER size{};
  if (::GetFileType(handle) != FILE_TYPE_DISK ||
      ::GetFileSizeEx(handle, &size) == 0) {
    ::CloseHandle(handle);
    error = EINVAL;
    return -1;
  }
  const int fd = descriptorOf(handle, _O_RDONLY);
  if (fd < 0) {
    error = errno;
    return -1;
  }
  length = size.QuadPart;
  return fd;
}

// Files, devices (CON, NUL, COM1, ...) and named pipes alike; only a file
// on a disk takes positions.
int openAnyForReading(const char* name, int& error, bool& seekable) {
  if (isDirectory(name)) {
    error = EISDIR;
    return -1;
  }
  HANDLE handle = ::CreateFileA(name, GENERIC_READ, shareAll, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    error = errnoOf(::GetLastError());
    return -1;
  }
  seekable = ::GetFileType(handle) == FILE_TYPE_DISK;
  const int fd = descriptorOf(handle, _O_RDONLY);
  if (fd < 0) error = errno;
  return fd;
}

bool seekTo(int fd, std::uint64_t offset) {
  if (offset > static_cast<std::uint64_t>(INT64_MAX)) {
    errno = EINVAL;
    return false;
  }
  return ::_lseeki64(fd, static_cast<long long>(offset), SEEK_SET) >= 0;
}

// A pipe whose writer has gone ends the reading like the end of a file.
long long readSome(int fd, unsigned char* data, std::size_t size) {
  const DWORD wanted =
      size < chunkSize ? static_cast<DWORD>(size) : DWORD{chunkSize};
  DWORD got = 0;
  if (::ReadFile(handleOf(fd), data, wanted, &got, nullptr) != 0) return got;
  const DWORD code = ::GetLastError();
  if (code == ERROR_BROKEN_PIPE || code == ERROR_HANDLE_EOF) return 0;
  errno = errnoOf(code);
  return -1;
}

int closeDescriptor(int fd) { return ::_close(fd); }

std::FILE* readingStream(int fd) { return ::_fdopen(fd, "rb"); }

// A read at an offset, as pread: through an OVERLAPPED position on the
// handle.
bool readAt(int fd, unsigned char* data, std::size_t size,
            std::uint64_t offset) {
  const HANDLE handle = handleOf(fd);
  while (size > 0) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    const DWORD wanted =
        size < chunkSize ? static_cast<DWORD>(size) : DWORD{chunkSize};
    DWORD got = 0;
    if (::ReadFile(handle, data, wanted, &got, &at) == 0 || got == 0)
      return false;
    data += got;
    size -= got;
    offset += got;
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

ResolvedName resolvedName(const std::string& name) {
  return {name, fileIdentity(name.c_str())};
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

// A name for a temporary file: `prefix` is the directory's prefix and the
// target's temporary prefix.
std::string temporaryName(const std::string& prefix) {
  return prefix + randomSuffix() + ".tmp";
}

std::string temporaryNameFor(const std::string& target) {
  return temporaryName(directoryPrefixOf(target) + temporaryPrefix(target));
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

// FILE_RENAME_INFO as Windows 10 1809 reads it for FileRenameInfoEx: flags
// where the older form has a BOOLEAN. The headers give neither the class
// nor the flags below Windows 10 RS1.
struct RenameInfoEx {
  DWORD flags;
  HANDLE rootDirectory;
  DWORD fileNameLength;
  WCHAR fileName[1];
};
constexpr auto fileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
constexpr DWORD renameReplaceIfExists = 0x1;
constexpr DWORD renamePosixSemantics = 0x2;

std::wstring fullWidePath(const std::string& name) {
  const int length =
      ::MultiByteToWideChar(CP_ACP, 0, name.c_str(), -1, nullptr, 0);
  if (length <= 0) return L"";
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_ACP, 0, name.c_str(), -1, wide.data(), length);
  const DWORD fullLength =
      ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (fullLength == 0) return L"";
  std::wstring full(fullLength, L'\0');
  const DWORD written =
      ::GetFullPathNameW(wide.c_str(), fullLength, full.data(), nullptr);
  if (written == 0 || written >= fullLength) return L"";
  full.resize(written);
  return full;
}

// The one-step replacement: the open new file renamed over `to` with POSIX
// semantics, which readers holding `to` open (sharing delete) do not block.
// 0 on success, else the Win32 error (ERROR_INVALID_PARAMETER or
// ERROR_NOT_SUPPORTED where the system lacks it).
DWORD renameWithPosixSemantics(HANDLE from, const std::string& to) {
  const std::wstring target = fullWidePath(to);
  if (target.empty()) return ERROR_INVALID_PARAMETER;
  const std::size_t nameBytes = target.size() * sizeof(WCHAR);
  std::vector<unsigned char> buffer(offsetof(RenameInfoEx, fileName) +
                                    nameBytes + sizeof(WCHAR));
  auto* info = reinterpret_cast<RenameInfoEx*>(buffer.data());
  info->flags = renameReplaceIfExists | renamePosixSemantics;
  info->rootDirectory = nullptr;
  info->fileNameLength = static_cast<DWORD>(nameBytes);
  std::memcpy(info->fileName, target.c_str(), nameBytes + sizeof(WCHAR));
  if (::SetFileInformationByHandle(from, fileRenameInfoEx, info,
                                   static_cast<DWORD>(buffer.size())) != 0)
    return 0;
  return ::GetLastError();
}

// Removes a file whose name may stay taken while readers hold it open: it
// is moved to a name of its own first, and goes when the last reader closes
// it.
void removeAside(const std::string& path, const std::string& aside) {
  if (::MoveFileExA(path.c_str(), aside.c_str(), 0) != 0)
    ::DeleteFileA(aside.c_str());
  else
    ::DeleteFileA(path.c_str());
}

// Renames `from` over `to`; 0 on success, else the Win32 error. `hold` is
// the new file's own handle, opened for deletion. Where the one-step
// rename is refused and `to` is open elsewhere (Windows refuses to rename
// over such a file, even one that lets it be deleted, but renames the file
// itself), the old file goes to its backup name first and the backup is
// removed after; readers of the old file read it on. A directory or a
// read-only file stays refused. When the new file cannot follow, the old one
// is renamed back; when that fails too, its error is returned and the
// backup stays for the next holder of the lock to restore.
DWORD replaceNamed(HANDLE hold, const std::string& from, const std::string& to,
                   DWORD flags) {
  if (hold != INVALID_HANDLE_VALUE && renameWithPosixSemantics(hold, to) == 0)
    return 0;
  if (::MoveFileExA(from.c_str(), to.c_str(), flags) != 0) return 0;
  const DWORD code = ::GetLastError();
  if (!isInUseError(code) || !isReplaceableFile(to)) return code;
  const std::string backup = backupName(to);
  const DWORD asideFlags = flags & MOVEFILE_WRITE_THROUGH;
  // A backup beside the file is a killed writer's, whose new file is in
  // place.
  if (::GetFileAttributesA(backup.c_str()) != INVALID_FILE_ATTRIBUTES)
    removeAside(backup, temporaryNameFor(to));
  if (::MoveFileExA(to.c_str(), backup.c_str(), asideFlags) == 0)
    return ::GetLastError();
  if (::MoveFileExA(from.c_str(), to.c_str(), flags) == 0) {
    const DWORD failure = ::GetLastError();
    if (::MoveFileExA(backup.c_str(), to.c_str(), asideFlags) == 0)
      return ::GetLastError();
    return failure;
  }
  removeAside(backup, temporaryNameFor(to));
  return 0;
}

// Writes every byte, in chunks the C runtime takes whole.
bool writeChunk(int fd, const unsigned char* data, std::size_t size) {
  while (size > 0) {
    const unsigned chunk =
        size < chunkSize ? static_cast<unsigned>(size) : unsigned{chunkSize};
    const int written = ::_write(fd, data, chunk);
    if (written <= 0) {
      if (written == 0) errno = EIO;
      return false;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace

bool writeAll(int fd, const unsigned char* first, std::size_t firstSize,
              const unsigned char* second, std::size_t secondSize) {
  return writeChunk(fd, first, firstSize) && writeChunk(fd, second, secondSize);
}

void removeFile(const std::string& path) { ::DeleteFileA(path.c_str()); }

// There are no unnamed files.
int descriptorCeiling() { return -1; }

// There are no signals to guard against.
void releaseGuard(int& slot) { slot = -1; }

// The write-through move returns once the new directory entry is on disk,
// which a directory sync gives on POSIX.
bool PreparedReplacement::install() {
  if (temporary.empty()) return true;
  const DWORD flags =
      MOVEFILE_REPLACE_EXISTING |
      (durability == Durability::onDisk ? MOVEFILE_WRITE_THROUGH : 0);
  const HANDLE held = hold >= 0 ? handleOf(hold) : INVALID_HANDLE_VALUE;
  const DWORD code = replaceNamed(held, temporary, target, flags);
  if (code != 0) {
    discard();
    errno = errnoOf(code);
    return false;
  }
  temporary.clear();
  discard();
  return true;
}

// Opening a writer's temporary file unshared fails while any handle of its
// writer is open, and a killed writer's handles are closed by the system.
bool removeIfAbandoned(const std::string& path) {
  const HANDLE handle = ::CreateFileA(
      path.c_str(), DELETE, 0, nullptr, OPEN_EXISTING,
      FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  ::CloseHandle(handle);
  return true;
}

void removeNow(const std::string& path, const std::string& prefix) {
  removeAside(path, temporaryName(directoryPrefixOf(path) + prefix));
}

// A device (CON, NUL, a pipe) takes the bytes itself; a read-only file is
// refused, as writing into it would be; a directory is refused.
// Every new file takes a temporary name: there are no unnamed files.
ReplacementFile::ReplacementFile(const char* target, Durability durability,
                                 Naming)
    : target_(resolvedPath(target)), durability_(durability) {
  const DWORD attributes = ::GetFileAttributesA(target_.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD code = ::GetLastError();
    if (code == ERROR_FILE_NOT_FOUND)
      createTemporary(directoryPrefixOf(target_));
    else
      fail(errnoOf(code));
    return;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    fail(EISDIR);
    return;
  }
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    fail(EACCES);
    return;
  }
  // Opened for writing, as a check that writing into it is allowed, and to
  // tell a device from a file.
  HANDLE handle = ::CreateFileA(target_.c_str(), GENERIC_WRITE, shareAll,
                                nullptr, OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE &&
      ::GetLastError() == ERROR_ACCESS_DENIED) {
    fail(EACCES);
    return;
  }
  if (handle != INVALID_HANDLE_VALUE &&
      ::GetFileType(handle) != FILE_TYPE_DISK) {
    fd_ = descriptorOf(handle, _O_WRONLY);
    if (fd_ < 0) fail(errno);
    return;
  }
  if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
  targetExists_ = true;
  createTemporary(directoryPrefixOf(target_));
}

// `directory` is a prefix that ends in its separator, or is empty.
void ReplacementFile::createTemporary(const std::string& directory) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = temporaryName(directory + temporaryPrefix(target_));
    // Shared like every file of the layer, so readers of the target are
    // not refused while the handle outlives the rename that installs it; a
    // cleaner's unshared open fails while it is open.
    HANDLE handle =
        ::CreateFileA(name.c_str(), GENERIC_WRITE | DELETE, shareAll, nullptr,
                      CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      const DWORD code = ::GetLastError();
      if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) continue;
      fail(errnoOf(code));
      return;
    }
    fd_ = descriptorOf(handle, _O_WRONLY);
    if (fd_ < 0) {
      fail(errno);
      ::DeleteFileA(name.c_str());
      return;
    }
    tempName_ = std::move(name);
    holdLock();
    return;
  }
  fail(EEXIST);
}

// A second handle of the new file, which keeps it open (and so locked
// against cleaners) after the writing descriptor is closed, and renames it.
void ReplacementFile::holdLock() {
  HANDLE duplicate = nullptr;
  const HANDLE process = ::GetCurrentProcess();
  if (::DuplicateHandle(process, handleOf(fd_), process, &duplicate, 0, FALSE,
                        DUPLICATE_SAME_ACCESS) != 0)
    hold_ = descriptorOf(duplicate, _O_RDONLY);
}

bool ReplacementFile::finishNewFile() {
  if (tempName_.empty() || durability_ != Durability::onDisk ||
      ::FlushFileBuffers(handleOf(fd_)) != 0)
    return true;
  errno = errnoOf(::GetLastError());
  return false;
}

}  // namespace qub
