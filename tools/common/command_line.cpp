#include "command_line.h"

#include <getopt.h>

#include <cstdio>

#include "exit_status.h"
#include "tavrick_version.h"

namespace tool {

void restartOptions() {
  // 0 rather than 1: glibc and the BSD getopt of mingw-w64 both take it as
  // "initialise again", which also forgets a half-read cluster like -ab.
  optind = 0;
  opterr = 0;
}

// getopt_long leaves optopt 0 for a long option it does not know and the
// option's code for one whose value is missing or unwanted; the short
// options' codes are their letters. A long option's text is the argument it
// has just stepped over.
std::string lastOption(char** argv) {
  if (optopt == 0 || optopt >= firstLongOnly) {
    std::string text = argv[optind - 1];
    return text.substr(0, text.find('='));
  }
  return std::string("-") + static_cast<char>(optopt);
}

// A value given to a long option that takes none is '?' to glibc and ':'
// to the BSD getopt of mingw-w64; the "=" tells it apart everywhere.
qub::Failure optionProblem(int result, char** argv) {
  const std::string option = lastOption(argv);
  if (optopt == 0) return usageProblem("unknown option " + option);
  const bool longOption = optopt >= firstLongOnly;
  if (longOption &&
      std::string(argv[optind - 1]).find('=') != std::string::npos)
    return usageProblem(option + " takes no value");
  if (result == ':') return usageProblem(option + " needs a value");
  return usageProblem("unknown option " + option);
}

void printVersion(const char* name) {
  std::printf("%s %s\n", name, TAVRICK_VERSION);
}

}  // namespace tool
