/*
 * Builds everything a tool says about its options from a span of entries: the getopt_long array,
 * the short-letter string, the aligned help lines, a roff section and a bash script. Each builder
 * walks the entries in table order and appends to a string or vector of its own, so calls share no
 * state. The two getopt builders take hidden entries as well, while the help, roff and completion
 * builders leave them out through shown(). generate() picks the roff or the bash builder by a word
 * and is the one function here that writes output.
 */
#include "option_table.h"

#include <cstdio>

namespace tool {
namespace {

bool shown(const OptionEntry& entry) { return !entry.hidden; }

// "-h", for an entry with a short form.
std::string shortFlag(const OptionEntry& entry) {
  std::string flag = "-";
  flag += entry.letter;
  return flag;
}

// "-h, --help", "--palette FILE".
std::string flagsOf(const OptionEntry& entry) {
  std::string flags;
  if (entry.letter) flags = shortFlag(entry) + ", ";
  flags += "--";
  flags += entry.name;
  if (entry.value) {
    flags += ' ';
    flags += entry.value;
  }
  return flags;
}

// Starts with one empty line, so the result is never empty and optionHelp may call front() even
// for "". A trailing '\n' gives a last empty line: "a\n" becomes "a" and "". `text` must not be
// null.
std::vector<std::string> linesOf(const char* text) {
  std::vector<std::string> lines(1);
  for (const char* c = text; *c; ++c) {
    if (*c == '\n')
      lines.emplace_back();
    else
      lines.back() += *c;
  }
  return lines;
}

// The file patterns bash-completion's _filedir takes (it adds the upper
// case itself).
std::string filePattern(Completes what, const CompletionShape& shape) {
  switch (what) {
    case Completes::picture:
      return "@(pcx|png)";
    case Completes::palette:
      return "@(" + shape.paletteExtensions + ")";
    case Completes::sprite:
      return "qub";
    case Completes::archive:
      return "qar";
    // offer() deals with the kinds that have no pattern before it calls this function, so a new
    // kind needs a case in one of the two switches.
    default:
      return "";
  }
}

// The shell words that offer `what` for the current word.
std::string offer(Completes what, const CompletionShape& shape) {
  switch (what) {
    case Completes::nothing:
      return "COMPREPLY=()";
    case Completes::directory:
      return "_filedir -d";
    case Completes::anyFile:
    case Completes::dm256:
      return "_filedir";
    default:
      // The single quotes keep the shell that runs the script from parsing the parentheses and
      // bars of "@(pcx|png)" itself.
      return "_filedir '" + filePattern(what, shape) + "'";
  }
}

std::string optionWords(OptionTable table) {
  std::string words;
  for (const OptionEntry& entry : table) {
    if (!shown(entry)) continue;
    if (!words.empty()) words += ' ';
    if (entry.letter) words += shortFlag(entry) + ' ';
    words += "--";
    words += entry.name;
  }
  return words;
}

std::string join(const std::vector<std::string>& words, const char* between) {
  std::string text;
  for (const std::string& word : words) {
    if (!text.empty()) text += between;
    text += word;
  }
  return text;
}

}  // namespace

std::vector<option> getoptOptions(OptionTable table) {
  std::vector<option> options;
  // The name pointer is stored, not its text, so the entries' strings must outlive the returned
  // vector. The null flag pointer makes getopt_long return entry.code instead of storing it.
  for (const OptionEntry& entry : table)
    options.push_back({entry.name, entry.argument, nullptr, entry.code});
  options.push_back({nullptr, 0, nullptr, 0});
  return options;
}

std::string getoptLetters(OptionTable table) {
  std::string letters = ":";
  for (const OptionEntry& entry : table) {
    // A 0 appended here would end the string getopt_long reads through c_str() and hide the
    // letters after it.
    if (!entry.letter) continue;
    letters += entry.letter;
    // The ':' after a letter tells getopt_long that a value follows. qar's table gives ":jh": j
    // and h take no value, and --wait has no letter.
    if (entry.argument == required_argument) letters += ':';
  }
  return letters;
}

std::string optionHelp(OptionTable table, int column) {
  std::string text;
  // `column` must not be negative: the cast would turn it into a huge length.
  const std::string indent(static_cast<std::size_t>(column), ' ');
  for (const OptionEntry& entry : table) {
    if (!shown(entry)) continue;
    std::string line = "  " + flagsOf(entry);
    const std::vector<std::string> help = linesOf(entry.help);
    // At least one space must stay between flags and text. With column 22, 21 characters still
    // fit, while 22 move the text to the next line; "  -j, --base-names" has 18 and is padded with
    // 4 spaces.
    if (static_cast<int>(line.size()) + 1 > column) {
      text += line + "\n";
      line = indent;
    } else {
      line.resize(static_cast<std::size_t>(column), ' ');
    }
    text += line + help.front() + "\n";
    for (std::size_t i = 1; i < help.size(); ++i)
      text += indent + help[i] + "\n";
  }
  return text;
}

std::string roffEscape(const std::string& text) {
  std::string out;
  // One pass over the input, so the backslashes the escapes add are not escaped again: "-j"
  // becomes "\-j".
  for (char c : text) {
    if (c == '\\')
      out += "\\e";
    else if (c == '-')
      out += "\\-";
    else
      out += c;
  }
  // A line starting with a dot or a quote would be taken for a request.
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
  return out;
}

std::string manOptions(OptionTable table) {
  std::string roff = ".SH OPTIONS\n";
  for (const OptionEntry& entry : table) {
    if (!shown(entry)) continue;
    roff += ".TP\n";
    // The font changes are joined on outside roffEscape, which would turn their backslashes into
    // printed ones.
    if (entry.letter) roff += "\\fB" + roffEscape(shortFlag(entry)) + "\\fR, ";
    roff += "\\fB" + roffEscape(std::string("--") + entry.name) + "\\fR";
    if (entry.value) roff += " \\fI" + roffEscape(entry.value) + "\\fR";
    roff += "\n";
    // Each line is escaped by itself, because the check for a leading dot or quote looks only at
    // the start of the string it is given.
    for (const std::string& line : linesOf(entry.help))
      roff += roffEscape(line) + "\n";
  }
  return roff;
}

std::string bashCompletion(OptionTable table, const CompletionShape& shape) {
  const std::string tool = shape.tool;
  std::string function = "_";
  function += tool;
  std::string script = "# bash completion for " + tool + ", made by " + tool +
                       " --generate bash\n";
  script += function + "() {\n";
  script += "  local cur prev words cword\n";
  script += "  _init_completion || return\n";
  script += "  case $prev in\n";
  for (const OptionEntry& entry : table) {
    // An arm is needed only where the word after the option is its value. For qar's --wait the arm
    // matches "--wait", sets COMPREPLY=() and returns, so nothing is offered for the seconds.
    if (!shown(entry) || entry.argument != required_argument) continue;
    script += "    ";
    if (entry.letter) script += shortFlag(entry) + "|";
    script += "--";
    script += entry.name;
    script += ")\n";
    script += "      " + offer(entry.completes, shape) + "\n      return ;;\n";
  }
  script += "  esac\n";
  // Comes after the case on $prev, so a value that starts with '-' is still completed as a value.
  // The return in this block keeps option words away from the operand code.
  script += "  if [[ $cur == -* ]]; then\n";
  script += "    COMPREPLY=($(compgen -W '" + optionWords(table) +
            "' -- \"$cur\"))\n";
  script += "    return\n  fi\n";
  if (!shape.commands.empty()) {
    // Operands without the options: the command, the archive, then its
    // members or files.
    script += "  local operands=() i\n";
    // Starts at 1 to pass over the tool's name and stops before the word being typed. For "qar
    // extract game" and a third word begun, the count is 2, which selects the last arm.
    script += "  for ((i = 1; i < cword; i++)); do\n";
    script += "    [[ ${words[i]} == -* ]] || operands+=(\"${words[i]}\")\n";
    script += "  done\n";
    script += "  case ${#operands[@]} in\n";
    script += "    0) COMPREPLY=($(compgen -W '" + join(shape.commands, " ") +
              "' -- \"$cur\")) ;;\n";
    script += "    1) _filedir qar ;;\n";
    script += "    *)\n      case ${operands[0]} in\n";
    // With no member commands the joined pattern would be empty, and a bare ")" is a syntax error
    // in bash.
    if (!shape.memberCommands.empty()) {
      script += "        " + join(shape.memberCommands, "|") + ")\n";
      // Splitting at newlines only keeps a member name with spaces in one piece. The list command
      // prints tab-separated fields, of which cut keeps the first, the name.
      script += "          local IFS=$'\\n'\n";
      script += "          COMPREPLY=($(compgen -W \"$(" +
                std::string(shape.tool) +
                " list \"${operands[1]}\" 2>/dev/null | cut -f1)\" -- "
                "\"$cur\")) ;;\n";
    }
    script += "        *) _filedir ;;\n      esac ;;\n  esac\n";
  } else {
    // `operands` is read only here, for a tool without sub-commands.
    script += "  " + offer(shape.operands, shape) + "\n";
  }
  script += "}\n";
  script += "complete -F " + function + " " + shape.tool + "\n";
  return script;
}

bool generate(const std::string& what, OptionTable table,
              const CompletionShape& shape) {
  std::string text;
  if (what == "man")
    text = manOptions(table);
  else if (what == "bash")
    text = bashCompletion(table, shape);
  else
    return false;
  // True means that the word was known, not that the write succeeded; qar's main checks the stream
  // afterwards with outputWritten().
  std::fputs(text.c_str(), stdout);
  return true;
}

}  // namespace tool
