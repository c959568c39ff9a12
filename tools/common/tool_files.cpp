#include "tool_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "fileid.h"
#include "fileio.h"

namespace tool {

// Told from the names alone: opening a named pipe to ask would take its
// writer's bytes away from the read that follows.
bool sameFile(const std::string& input, const std::string& output) {
  return qub::sameFile(input.c_str(), output.c_str());
}

bool sameFile(const std::string& input, std::FILE* output) {
#ifdef _WIN32
  // The identity of an open stream is asked through its handle there; the
  // file layer compares names, or an open file with a name.
  static_cast<void>(input);
  static_cast<void>(output);
  return false;
#else
  // The descriptor's own entry names the open file, whatever it was opened
  // as.
  const std::string self = "/dev/fd/" + std::to_string(::fileno(output));
  return qub::sameFile(input.c_str(), self.c_str());
#endif
}

std::string sameFileRefusal(const std::string& output, const char* role,
                            const std::string& input) {
  return "refusing to write " + output + ": it is the same file as the " +
         role + " " + input;
}

namespace {

#ifndef _WIN32
std::string directoryOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// A writable file in a directory that is not: the replacement's new file
// cannot be made beside it.
bool onlyTheDirectoryRefuses(const std::string& path) {
  const std::string target = qub::resolvedPath(path);
  return ::access(target.c_str(), W_OK) == 0 &&
         ::access(directoryOf(target).c_str(), W_OK) != 0;
}
#endif

}  // namespace

qub::Failure cannotBeWritten(const std::string& path, int error) {
  std::string text = std::strerror(error);
#ifndef _WIN32
  if ((error == EACCES || error == EPERM) && onlyTheDirectoryRefuses(path))
    text +=
        " (the file is replaced by a rename in its directory, which needs "
        "write permission there)";
#else
  // A read-only directory does not keep a file from being made there.
  static_cast<void>(path);
#endif
  return qub::Failure{qub::Status::writeFailed, text};
}

bool isControlCharacter(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7F;
}

std::string printable(const std::string& name) {
  std::string shown;
  for (const char c : name) {
    if (c == '\n') {
      shown += "\\n";
    } else if (c == '\t') {
      shown += "\\t";
    } else if (c == '\r') {
      shown += "\\r";
    } else if (isControlCharacter(c)) {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\x%02x",
                    static_cast<unsigned>(static_cast<unsigned char>(c)));
      shown += escape;
    } else {
      shown += c;
    }
  }
  return shown;
}

}  // namespace tool
