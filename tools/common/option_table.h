// A tool's one option table: the getopt_long table, the OPTIONS lines of
// --help, the OPTIONS section of the manual page and the bash completion all
// come from it, so the three cannot disagree.
#ifndef TAVRICK_TOOLS_COMMON_OPTION_TABLE_H
#define TAVRICK_TOOLS_COMMON_OPTION_TABLE_H

#include <getopt.h>

#include <span>
#include <string>
#include <vector>

#include "command_line.h"

namespace tool {

// What the shell offers for an option's value or an operand.
enum class Completes {
  nothing,  // a number or a word: no offer
  anyFile,
  directory,
  picture,  // .pcx, .png
  palette,  // every palette file the image library reads
  sprite,   // .qub
  archive,  // .qar
  dm256,    // any file (DM256 palettes have no extension of their own)
};

struct OptionEntry {
  const char* name;   // the long name, without "--"
  char letter;        // the short form, 0 when there is none
  int argument;       // no_argument or required_argument
  const char* value;  // the value's name in the help ("FILE"), or nullptr
  const char* help;   // the help text, lines separated by '\n'
  int code;           // what getopt_long returns for it
  Completes completes = Completes::nothing;
  bool hidden = false;  // parsed, but neither shown nor completed
};

using OptionTable = std::span<const OptionEntry>;

// The entries every tool's table ends with: --help (also -h), --version
// and the hidden --generate WHAT, whose code each tool gives.
inline constexpr OptionEntry helpEntry = {
    "help", 'h', no_argument, nullptr, "show this text", helpOption};
inline constexpr OptionEntry versionEntry = {
    "version",    0, no_argument, nullptr, "show the release number",
    versionOption};
constexpr OptionEntry generateEntry(int code) {
  return {"generate",
          0,
          required_argument,
          "WHAT",
          "the manual page's options (man) or the bash completion (bash)",
          code,
          Completes::nothing,
          true};
}

// The table getopt_long takes, ending in its null entry.
std::vector<option> getoptOptions(OptionTable table);

// The short options for getopt_long, starting with ':' so that a missing
// value is told apart from an unknown option.
std::string getoptLetters(OptionTable table);

// The option lines of --help: "  -h, --help" padded to `column`, then the
// help text, its further lines indented to `column`; a name too long for the
// column puts the text on the next line.
std::string optionHelp(OptionTable table, int column);

// The OPTIONS section of a manual page, in roff (mandoc -Tlint clean).
std::string manOptions(OptionTable table);

// Text for roff: backslashes, leading dots and quotes, and hyphens made safe.
std::string roffEscape(const std::string& text);

// A bash completion function for `tool`: options from the table, values by
// what each option completes, operands as `operands` says. Sub-commands, when
// given, are offered first (qar); their archive operand completes archives,
// and `memberCommands` then complete the archive's member names.
struct CompletionShape {
  const char* tool = "";
  Completes operands = Completes::anyFile;
  // The palette files' extensions, "qpl|pcx|...": the image library's list.
  std::string paletteExtensions = "qpl";
  std::vector<std::string> commands;
  std::vector<std::string> memberCommands;
};
std::string bashCompletion(OptionTable table, const CompletionShape& shape);

// A tool's hidden --generate WHAT: "man" (the OPTIONS section) or "bash" (the
// completion), on standard output. False for any other WHAT.
bool generate(const std::string& what, OptionTable table,
              const CompletionShape& shape);

}  // namespace tool

#endif
