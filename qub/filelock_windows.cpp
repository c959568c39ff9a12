// The lock on Windows: the lock file opened with no sharing at all and
// deleted when its handle closes. Whoever has it open holds the lock; the
// system closes the handle of a holder that dies, and with it removes the
// file, so no lock file outlives its holder.
#include <windows.h>

#include <cerrno>
#include <string>

#include "filelock.h"
#include "windows_errno.h"

namespace qub {

namespace {

// The final path of an open file or directory, in the system's code page,
// without the "\\?\" that the system puts in front; empty when it cannot be
// had or told in that code page.
std::string finalPathOf(HANDLE handle) {
  const DWORD needed =
      ::GetFinalPathNameByHandleW(handle, nullptr, 0, FILE_NAME_NORMALIZED);
  if (needed == 0) return "";
  std::wstring path(needed, L'\0');
  const DWORD length = ::GetFinalPathNameByHandleW(handle, path.data(), needed,
                                                   FILE_NAME_NORMALIZED);
  if (length == 0 || length >= needed) return "";
  path.resize(length);
  if (path.rfind(L"\\\\?\\UNC\\", 0) == 0)
    path = L"\\\\" + path.substr(8);
  else if (path.rfind(L"\\\\?\\", 0) == 0)
    path = path.substr(4);
  BOOL lossy = FALSE;
  const int size = ::WideCharToMultiByte(CP_ACP, 0, path.c_str(), -1, nullptr,
                                         0, nullptr, &lossy);
  if (size <= 0 || lossy) return "";
  std::string narrow(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_ACP, 0, path.c_str(), -1, narrow.data(), size,
                        nullptr, nullptr);
  narrow.resize(static_cast<std::size_t>(size - 1));
  return narrow;
}

// Opened for no access, only to ask for its final path; `found` tells
// whether anything has the name. A device (NUL, CON) has no path on a disk.
std::string finalPathOf(const std::string& name, bool& found) {
  const HANDLE handle = ::CreateFileA(
      name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  found = handle != INVALID_HANDLE_VALUE;
  if (!found) return "";
  std::string path =
      ::GetFileType(handle) == FILE_TYPE_DISK ? finalPathOf(handle) : "";
  ::CloseHandle(handle);
  return path;
}

// The file's final path, or its directory's and its own name when it does
// not exist yet, or the name as given (also for a device).
std::string resolvedTarget(const std::string& target) {
  bool found = false;
  std::string path = finalPathOf(target, found);
  if (!path.empty()) return path;
  if (found) return target;
  const auto separator = target.find_last_of("/\\");
  const std::string directory =
      separator == std::string::npos ? "." : target.substr(0, separator + 1);
  path = finalPathOf(directory, found);
  if (path.empty()) return target;
  const std::string name =
      separator == std::string::npos ? target : target.substr(separator + 1);
  return path + (path.back() == '\\' ? "" : "\\") + name;
}

// A lock file being deleted refuses new opens with "access denied" until
// the last handle of it, maybe another program's, is closed: it is still
// taken. A read-only file or folder refuses them too, and for good.
bool isPendingDeletion(const std::string& path, DWORD code) {
  if (code != ERROR_ACCESS_DENIED) return false;
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) ==
             0;
}

}  // namespace

std::string lockFileName(const std::string& target) {
  return resolvedTarget(target) + ".lock";
}

FileLock::~FileLock() {
  if (held_) ::CloseHandle(static_cast<HANDLE>(handle_));
}

FileLock::attempt FileLock::tryOnce() {
  // A link put in the lock file's place is opened, and deleted, itself.
  HANDLE handle = ::CreateFileA(
      path_.c_str(), GENERIC_READ | DELETE, 0, nullptr, OPEN_ALWAYS,
      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE |
          FILE_FLAG_OPEN_REPARSE_POINT,
      nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD code = ::GetLastError();
    if (code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION ||
        isPendingDeletion(path_, code))
      return attempt::busy;
    error_ = errnoOf(code);
    return attempt::failed;
  }
  if (::GetFileType(handle) != FILE_TYPE_DISK) {
    ::CloseHandle(handle);
    error_ = EINVAL;
    return attempt::failed;
  }
  handle_ = handle;
  held_ = true;
  return attempt::taken;
}

}  // namespace qub
