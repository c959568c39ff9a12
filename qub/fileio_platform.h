// What the portable part of the file layer (fileio_common.cpp) takes from
// the platform's part.
#ifndef TAVRICK_UNITS_FILEIO_PLATFORM_H
#define TAVRICK_UNITS_FILEIO_PLATFORM_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace qub {

// Writes every byte of the two pieces (the second may be empty), in one
// call where the system takes them whole; false, with errno set, when a
// write fails.
bool writeAll(int fd, const unsigned char* first, std::size_t firstSize,
              const unsigned char* second, std::size_t secondSize);

// Opens a file of any kind but a directory for reading, waiting for a named
// pipe's writer; `seekable` tells whether positions can be set in it (a file
// on a disk). -1, with the reason in `error`, on failure.
int openAnyForReading(const char* name, int& error, bool& seekable);
// Sets a seekable descriptor's position; false, with errno set, on failure.
bool seekTo(int fd, std::uint64_t offset);
// One read of at most `size` bytes, retried when a signal cuts it short:
// the count, 0 at the end, or -1 with errno set.
long long readSome(int fd, unsigned char* data, std::size_t size);

// A descriptor's close, and a stream reading from a descriptor (null, with
// errno set, when none can be had; the descriptor then stays open).
int closeDescriptor(int fd);
std::FILE* readingStream(int fd);

// Removes a file by name (a temporary file of this process); its failure is
// of no matter to the caller.
void removeFile(const std::string& path);
// Lets go of the signal guard of a temporary file that is renamed or
// removed, if it had one (POSIX); sets `slot` to -1.
void releaseGuard(int& slot);

// The highest descriptor a batch may keep open for an unnamed file (see
// ReplacementFile::createUnnamed), or -1 for none.
int descriptorCeiling();

// Removes the temporary file `path` when its lock can be taken (its writer
// is gone); true when it was removed.
bool removeIfAbandoned(const std::string& path);
// Removes a file that readers may still hold open, so that its name is free
// at once, also where the system keeps the name of an open file until it is
// closed: `prefix` starts a temporary name to move it to first.
void removeNow(const std::string& path, const std::string& prefix);

}  // namespace qub

#endif
