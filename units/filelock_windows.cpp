// The lock on Windows: the lock file opened with no sharing at all and
// deleted when its handle closes. Whoever has it open holds the lock; the
// system closes the handle of a holder that dies, and with it removes the
// file, so no lock file outlives its holder.
#include <windows.h>

#include <cerrno>

#include "filelock.h"
#include "windows_errno.h"

namespace qub {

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
    if (code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION)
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
