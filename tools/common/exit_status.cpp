/*
 * Words the tools' failures on standard error and hands back the matching exit status, so a caller
 * can report and return in one statement; usageProblem only builds a failure and prints nothing.
 */
#include "exit_status.h"

#include <cstdio>
#include <string>
#include <utility>

#include "tool_files.h"

namespace tool {

int reportFailure(const char* program, const qub::Failure& failure) {
  std::fprintf(stderr, "%s: %s\n", program,
               printable(qub::messageWithSubject(failure)).c_str());
  return exitFailed;
}

qub::Failure usageProblem(std::string text) {
  return qub::Failure{qub::Status::refused, std::move(text)};
}

int reportUsageError(const char* program, const qub::Failure& problem) {
  std::fprintf(stderr, "%s: %s (try '%s --help')\n", program,
               printable(qub::messageWithSubject(problem)).c_str(), program);
  return exitUsage;
}

}  // namespace tool
