// Helpers shared by the fuzz targets: a private scratch directory, writing
// an input to a file, and checks that end the run when the library breaks
// one of its own guarantees.
#ifndef TAVRICK_FUZZ_FUZZ_SUPPORT_H
#define TAVRICK_FUZZ_FUZZ_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace tavrick_fuzz {

// A directory of this process alone, on tmpfs when the machine has one (the
// library flushes every file it replaces to disk), removed at exit.
const std::string& scratchDirectory();
std::string scratchPath(const std::string& name);

// Replaces the file `path` with `size` bytes; aborts when it cannot.
void writeBytes(const std::string& path, const std::uint8_t* data,
                std::size_t size);

// The length of a regular file, or -1 when there is none.
long long fileLength(const std::string& path);

// Aborts with `what` on standard error when `condition` is false, so the
// fuzzer records the input as a fault.
void require(bool condition, const char* what);

// Sends standard output to /dev/null (the listings would flood the log).
void silenceStandardOutput();

}  // namespace tavrick_fuzz

#endif
