// What the portable part of the file layer (fileio_common.cpp) takes from
// the platform's part.
#ifndef TAVRICK_UNITS_FILEIO_PLATFORM_H
#define TAVRICK_UNITS_FILEIO_PLATFORM_H

#include <cstddef>
#include <cstdio>

namespace qub {

// Writes every byte of the two pieces (the second may be empty), in one
// call where the system takes them whole; false, with errno set, when a
// write fails.
bool writeAll(int fd, const unsigned char* first, std::size_t firstSize,
              const unsigned char* second, std::size_t secondSize);

// A descriptor's close, and a stream reading from a descriptor (null, with
// errno set, when none can be had; the descriptor then stays open).
int closeDescriptor(int fd);
std::FILE* readingStream(int fd);

}  // namespace qub

#endif
