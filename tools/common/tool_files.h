// What the tools say about the files they read and write, and the one check
// that keeps a tool from writing over a file it reads.
#ifndef TAVRICK_TOOLS_COMMON_TOOL_FILES_H
#define TAVRICK_TOOLS_COMMON_TOOL_FILES_H

#include <tavrick/result.h>

#include <cstdio>
#include <string>

namespace tool {

// True when `output` names the file that `input` names, through a symbolic
// link, a hard link or another spelling of either path: writing it would
// destroy the input. False when either is missing. Neither is opened, so a
// named pipe keeps its bytes for the read that follows.
bool sameFile(const std::string& input, const std::string& output);

// The same for an output that is already open, such as standard output
// sent to a file.
bool sameFile(const std::string& input, std::FILE* output);

// "refusing to write OUTPUT: it is the same file as the ROLE INPUT", the
// one line each tool prints before it writes nothing.
std::string sameFileRefusal(const std::string& output, const char* role,
                            const std::string& input);

// Status::writeFailed with the system's reason for an errno from replacing
// `path`. A file that may be written but sits in a directory that may not is
// said so: it is replaced by a new file renamed into its place, which needs
// that directory.
qub::Failure cannotBeWritten(const std::string& path, int error);

// True for the bytes below 0x20 and 0x7F.
bool isControlCharacter(char c);

// A name as it may reach a terminal or a listing: control characters become
// C escapes, so a name can neither forge lines nor send escape sequences.
std::string printable(const std::string& name);

}  // namespace tool

#endif
