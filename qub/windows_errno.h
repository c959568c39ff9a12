// The errno value that stands for a Win32 error code, so callers on Windows
// see the same reasons (ENOENT, EACCES, ...) as on POSIX.
#ifndef TAVRICK_UNITS_WINDOWS_ERRNO_H
#define TAVRICK_UNITS_WINDOWS_ERRNO_H

namespace qub {

int errnoOf(unsigned long win32Error);

}  // namespace qub

#endif
