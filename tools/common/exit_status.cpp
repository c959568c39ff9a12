#include "exit_status.h"

#include <cstdio>
#include <string>

#include "tool_files.h"

namespace tool {

int reportFailure(const char* program, const qub::Failure& failure) {
  std::fprintf(stderr, "%s: %s\n", program,
               printable(qub::messageWithSubject(failure)).c_str());
  return exitFailed;
}

}  // namespace tool
