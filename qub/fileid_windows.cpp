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

// Opened for no access at all, only to ask for its identity; directories
// open too, with backup semantics.
bool identityOf(const char* path, BY_HANDLE_FILE_INFORMATION& identity) {
  const HANDLE named = ::CreateFileA(
      path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  const bool known = identityOf(named, identity);
  if (named != INVALID_HANDLE_VALUE) ::CloseHandle(named);
  return known;
}

bool sameIdentity(const BY_HANDLE_FILE_INFORMATION& a,
                  const BY_HANDLE_FILE_INFORMATION& b) {
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
         a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}

}  // namespace

bool sameFile(std::FILE* open, const char* path) {
  if (open == nullptr) return false;
  BY_HANDLE_FILE_INFORMATION opened{};
  const auto openHandle =
      reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(open)));
  BY_HANDLE_FILE_INFORMATION other{};
  return identityOf(openHandle, opened) && identityOf(path, other) &&
         sameIdentity(opened, other);
}

std::optional<FileIdentity> fileIdentity(const char* path) {
  BY_HANDLE_FILE_INFORMATION identity{};
  if (!identityOf(path, identity)) return std::nullopt;
  return FileIdentity{
      identity.dwVolumeSerialNumber,
      (std::uint64_t{identity.nFileIndexHigh} << 32) | identity.nFileIndexLow};
}

bool sameFile(const char* path, const char* other) {
  BY_HANDLE_FILE_INFORMATION first{};
  BY_HANDLE_FILE_INFORMATION second{};
  return identityOf(path, first) && identityOf(other, second) &&
         sameIdentity(first, second);
}

}  // namespace qub
