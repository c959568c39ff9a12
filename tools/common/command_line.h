// The command-line conventions the tools share: options parsed with
// getopt_long, --version from the project's one release number, and the one
// way to tell what getopt_long did not understand.
#ifndef TAVRICK_TOOLS_COMMON_COMMAND_LINE_H
#define TAVRICK_TOOLS_COMMON_COMMAND_LINE_H

#include <getopt.h>
#include <tavrick/result.h>

#include <string>

namespace tool {

// Long options that have no short form take values from here on, so that
// their codes never collide with a letter; a problem is then told apart by
// the code alone (see optionProblem).
inline constexpr int firstLongOnly = 256;

// The options every tool takes: --help (also -h) and --version. A tool's
// own long options take codes from firstToolOption on.
inline constexpr int helpOption = firstLongOnly;
inline constexpr int versionOption = firstLongOnly + 1;
inline constexpr int firstToolOption = firstLongOnly + 2;
inline constexpr option helpLongOption = {"help", no_argument, nullptr,
                                          helpOption};
inline constexpr option versionLongOption = {"version", no_argument, nullptr,
                                             versionOption};

// Makes the next getopt_long call start afresh at argv[1], with getopt's own
// messages off (each tool words its own). A program that parses more than
// once in one process, like a test running a tool's entry routine, needs it.
void restartOptions();

// The usage problem of what getopt_long returned '?' or ':' for, given the
// argument vector it worked on: "unknown option --zoom", "unknown option -z",
// "--palette needs a value". `result` is the value getopt_long returned.
qub::Failure optionProblem(int result, char** argv);

// The option text of the option getopt_long last complained about, as the
// user typed it without any "=value" ("--scale", "-s").
std::string lastOption(char** argv);

// "NAME VERSION\n" on standard output.
void printVersion(const char* name);

}  // namespace tool

#endif
