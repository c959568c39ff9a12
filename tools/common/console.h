// Standard output and standard error as the tools write them: text with
// plain "\n" line ends on every host, so a listing or a message is the same
// bytes on Windows as elsewhere.
#ifndef TAVRICK_TOOL_CONSOLE_H
#define TAVRICK_TOOL_CONSOLE_H

#include <cstdio>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace tool {

// On Windows the C runtime opens both in text mode, which writes every
// "\n" as CR LF; they are put in binary mode. Elsewhere nothing changes.
inline void writeConsoleAsBinary() {
#ifdef _WIN32
  ::_setmode(::_fileno(stdout), _O_BINARY);
  ::_setmode(::_fileno(stderr), _O_BINARY);
#endif
}

}  // namespace tool

#endif
