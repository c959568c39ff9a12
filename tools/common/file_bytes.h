// Reading the bytes of a file, of standard input or of an archive member, at
// most as many as the reader can use, or the failure that stands for them.
#ifndef TAVRICK_TOOLS_COMMON_FILE_BYTES_H
#define TAVRICK_TOOLS_COMMON_FILE_BYTES_H

#include <tavrick/qublib.h>
#include <tavrick/result.h>

#include <cstddef>
#include <string>
#include <vector>

namespace tool {

// The name that stands for standard input.
inline constexpr const char* standardInputName = "-";

// True for standardInputName.
bool isStandardInput(const std::string& name);

// The refusal of a file or member that holds no byte.
qub::Failure emptyFile();

// Bytes read from a file or a member.
using Loaded = qub::Result<std::vector<unsigned char>>;

// A file on disk ("-": standard input), at most `limit` bytes of it; a pipe
// or a device is read as far as it goes up to the limit.
Loaded diskBytes(const std::string& name, std::size_t limit);

// A member's whole bytes; an empty member is refused.
Loaded memberBytes(qubLib& archive, const std::string& member);

}  // namespace tool

#endif
