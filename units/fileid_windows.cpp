// File identity on Windows: the volume's serial number and the file's index
// on that volume (the C runtime's st_ino is always 0 there).
#include <io.h>
#include <windows.h>

#include "fileid.h"

namespace qub {

namespace {

bool identityOf(HANDLE handle, BY_HANDLE_FILE_INFORMATION& identity) {
  return handle != INVALID_HANDLE_VALUE &&
         ::GetFileInformationByHandle(handle, &identity) != 0;
}

}  // namespace

bool sameFile(std::FILE* open, const char* path) {
  if (open == nullptr) return false;
  BY_HANDLE_FILE_INFORMATION opened{};
  const auto openHandle =
      reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(open)));
  if (!identityOf(openHandle, opened)) return false;
  // Opened for no access at all, only to ask for its identity; directories
  // open too, with backup semantics.
  const HANDLE named = ::CreateFileA(
      path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  BY_HANDLE_FILE_INFORMATION other{};
  const bool known = identityOf(named, other);
  if (named != INVALID_HANDLE_VALUE) ::CloseHandle(named);
  return known && opened.dwVolumeSerialNumber == other.dwVolumeSerialNumber &&
         opened.nFileIndexHigh == other.nFileIndexHigh &&
         opened.nFileIndexLow == other.nFileIndexLow;
}

}  // namespace qub
