// The exit statuses of the command-line tools (tavrick, qar, qubview and
// tavrick-game), one meaning each.
#ifndef TAVRICK_TOOLS_EXIT_STATUS_H
#define TAVRICK_TOOLS_EXIT_STATUS_H

#include <tavrick/result.h>

#include <string>

namespace tool {

inline constexpr int exitDone = 0;    // the work done, or help shown
inline constexpr int exitFailed = 1;  // a file or the data stopped the run
inline constexpr int exitUsage = 2;   // the command line was not understood

// "PROGRAM: SUBJECT: MESSAGE" (without a subject "PROGRAM: MESSAGE") on
// standard error, control characters escaped as printable() does, so that
// a name cannot forge lines; returns exitFailed.
int reportFailure(const char* program, const qub::Failure& failure);

// A command line that is not understood: its problem in the words of the
// usage error.
qub::Failure usageProblem(std::string text);

// "PROGRAM: MESSAGE (try 'PROGRAM --help')" on standard error, escaped as
// above; returns exitUsage.
int reportUsageError(const char* program, const qub::Failure& problem);

}  // namespace tool

#endif
