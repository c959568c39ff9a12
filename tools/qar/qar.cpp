// qar: lists, builds and unpacks .qar archives from the command line. Every
// archive operation is the library's own; this file only parses arguments
// and turns results into messages and exit statuses.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "console.h"
#include "qublib.h"

namespace {

constexpr int exitSuccess = 0;
constexpr int exitFailure = 1;
constexpr int exitUsage = 2;

constexpr const char* helpText =
    "Usage: qar COMMAND ARCHIVE [NAME...]\n"
    "Lists, builds and unpacks .qar archives.\n"
    "\n"
    "  qar list ARCHIVE                 show each member: name, size, "
    "position\n"
    "  qar add ARCHIVE FILE...          add files; a member of the same name\n"
    "                                   is replaced\n"
    "  qar extract ARCHIVE [MEMBER...]  write members to files of their names\n"
    "                                   (every member when none is named)\n"
    "  qar delete ARCHIVE MEMBER...     remove members\n"
    "  qar --help                       show this text\n"
    "\n"
    "ARCHIVE gets \".qar\" appended unless it ends in \".qar\"; the first "
    "add\n"
    "that succeeds creates a missing archive. A member's name is the file's\n"
    "path as given, in lower case, at most 14 characters, with no control\n"
    "characters. list shows control characters in names an archive already\n"
    "holds as C escapes (\\n, \\t, \\x1b).\n"
    "\n"
    "Exit status: 0 on success, 1 when an operation failed, 2 on a usage "
    "error.\n";

bool isControlCharacter(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7F;
}

bool holdsControlCharacter(const std::string& name) {
  for (const char c : name)
    if (isControlCharacter(c)) return true;
  return false;
}

// A name as it may reach a terminal or a listing: control characters become
// C escapes, so a name can neither forge lines nor send escape sequences.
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

void complain(const std::string& subject, const std::string& reason) {
  std::fprintf(stderr, "qar: %s: %s\n", printable(subject).c_str(),
               printable(reason).c_str());
}

int usageError(const std::string& reason) {
  std::fprintf(stderr, "qar: %s (try 'qar --help')\n",
               printable(reason).c_str());
  return exitUsage;
}

std::string withReason(const char* what, int error) {
  if (error == 0) return what;
  return std::string(what) + ": " + std::strerror(error);
}

// Standard output is checked once, after everything was written to it.
int outputWritten() {
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    complain("standard output", withReason("write error", errno));
    return exitFailure;
  }
  return exitSuccess;
}

std::string nameOf(const directoryEntry& entry) {
  return std::string(entry.filename,
                     strnlen(entry.filename, sizeof entry.filename));
}

// The archive as a whole cannot be used; the same lines whether opening
// found it so or an operation did.
void reportDamaged(const qubLib& archive) {
  complain(archive.libFilename, qub::describe(qubLib::outcome::damagedArchive));
}

void reportUnusable(const qubLib& archive) {
  complain(archive.libFilename,
           withReason(qub::describe(qubLib::outcome::unusable),
                      archive.lastError()));
}

// The file an operation writes: the archive for add and delete, the member's
// own file for extract.
enum class writes { archive, member };

// One line for an operation on `given` that did not succeed; `name` is the
// same name as the library left it, lower-cased.
void reportFailure(const qubLib& archive, const std::string& given,
                   const std::string& name, writes written) {
  const qubLib::outcome outcome = archive.lastOutcome();
  const int error = archive.lastError();
  const std::string reason = qub::describe(outcome);
  const std::string change = archive.libFilename + " (" + given + ")";
  switch (outcome) {
    case qubLib::outcome::done:
      return;
    case qubLib::outcome::absent:
      return complain(given, reason + " in " + archive.libFilename);
    case qubLib::outcome::archiveFull:
      return complain(archive.libFilename, reason + ", cannot add " + given);
    case qubLib::outcome::damagedArchive:
      return reportDamaged(archive);
    case qubLib::outcome::unusable:
      return reportUnusable(archive);
    case qubLib::outcome::busy:
      return complain(change, reason);
    case qubLib::outcome::writeFailed:
      return complain(written == writes::member ? name : change,
                      withReason(reason.c_str(), error));
    default:
      return complain(given, withReason(reason.c_str(), error));
  }
}

// The parts of a path, split at both separators: an archive may come from
// or go to Windows, where '\\' separates them too.
std::vector<std::string> pathParts(const std::string& name) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t separator = name.find_first_of("/\\", start);
    parts.push_back(name.substr(start, separator - start));
    if (separator == std::string::npos) return parts;
    start = separator + 1;
  }
}

bool isAsciiLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// "c:name" and "c:\name" are on drive C whatever the current directory.
bool startsWithDrive(const std::string& name) {
  return name.size() >= 2 && isAsciiLetter(name[0]) && name[1] == ':';
}

// CON, PRN, AUX, NUL, COM1 to COM9 and LPT1 to LPT9 name devices in every
// directory on Windows, also with an extension ("nul.qub") or spaces after
// them: writing to one writes to the device, or hangs on it.
bool isWindowsDeviceName(const std::string& part) {
  std::string base = part.substr(0, part.find('.'));
  tolower(base.data());
  base.erase(base.find_last_not_of(' ') + 1);
  if (base == "con" || base == "prn" || base == "aux" || base == "nul")
    return true;
  return base.size() == 4 &&
         (base.compare(0, 3, "com") == 0 || base.compare(0, 3, "lpt") == 0) &&
         base[3] >= '1' && base[3] <= '9';
}

// Names taken from an archive are outside input: they must not reach out of
// the current directory, on this host or on any other, nor name a device.
// Empty when `name` is safe to write, otherwise why it is not.
std::string unsafeBecause(const std::string& name) {
  const std::vector<std::string> parts = pathParts(name);
  const bool climbs =
      std::find(parts.begin(), parts.end(), "..") != parts.end();
  if (name.empty() || parts.front().empty() || startsWithDrive(name) || climbs)
    return "absolute path, drive or '..' in the name";
  if (std::any_of(parts.begin(), parts.end(), isWindowsDeviceName))
    return "a name that Windows keeps for a device";
  return "";
}

// Applies `operation` to one name, reporting a failure; false when it failed.
template <class Operation>
bool applyTo(qubLib& archive, const std::string& given, writes written,
             Operation operation) {
  std::string name = given;  // lower-cased in place by the library
  operation(archive, name.data());
  if (!archive.lastChangeFailed()) return true;
  reportFailure(archive, given, name, written);
  return false;
}

// Applies `operation` to each name in turn, reporting every failure and
// going on with the next name.
template <class Operation>
int applyToEach(qubLib& archive, const std::vector<std::string>& names,
                writes written, Operation operation) {
  int status = exitSuccess;
  for (const std::string& given : names)
    if (!applyTo(archive, given, written, operation)) status = exitFailure;
  return status;
}

int addMembers(qubLib& archive, const std::vector<std::string>& files) {
  int status = exitSuccess;
  for (const std::string& file : files) {
    if (holdsControlCharacter(file)) {
      complain(file, "member name holds a control character");
      status = exitFailure;
    } else if (!applyTo(archive, file, writes::archive,
                        [](qubLib& lib, char* name) { lib.addFile(name); })) {
      status = exitFailure;
    }
  }
  return status;
}

int deleteMembers(qubLib& archive, const std::vector<std::string>& members) {
  return applyToEach(archive, members, writes::archive,
                     [](qubLib& lib, char* name) { lib.deleteFile(name); });
}

int extractMembers(qubLib& archive, const std::vector<std::string>& members) {
  return applyToEach(archive, members, writes::member,
                     [](qubLib& lib, char* name) { lib.extractFile(name); });
}

// Every member under its stored name, once for a name that several records
// carry (the last of them is the member), refusing names that would write
// outside the current directory.
int extractAll(qubLib& archive) {
  std::vector<std::string> names;
  std::set<std::string> seen;
  int status = exitSuccess;
  for (int position = 0; position < archive.numberOfEntries; ++position) {
    const std::string name = nameOf(archive.entryAt(position));
    if (!seen.insert(name).second) continue;
    const std::string unsafe = unsafeBecause(name);
    if (!unsafe.empty()) {
      complain(name, "refusing to extract: " + unsafe);
      status = exitFailure;
      continue;
    }
    names.push_back(name);
  }
  if (extractMembers(archive, names) != exitSuccess) status = exitFailure;
  return status;
}

// The library's listing, with names made printable.
int listMembers(qubLib& archive) {
  std::fputs("\n\n", stdout);
  for (int position = 0; position < archive.numberOfEntries; ++position) {
    const directoryEntry entry = archive.entryAt(position);
    std::printf("%s\t%lu\t%lu\n", printable(nameOf(entry)).c_str(),
                static_cast<unsigned long>(entry.size),
                static_cast<unsigned long>(entry.index));
  }
  return outputWritten();
}

int runCommand(const std::string& command, const std::string& archiveName,
               const std::vector<std::string>& names) {
  // Only an addition that succeeds creates a missing archive: a failed one,
  // or a mistyped name given to the other commands, leaves nothing behind.
  std::string name = archiveName;
  qubLib archive(name.data(), qubLib::creation::onFirstChange);
  if (archive.missing() && command != "add") {
    complain(archive.libFilename, withReason("cannot open", ENOENT));
    return exitFailure;
  }
  if (!archive.opened() && !archive.missing()) {
    reportUnusable(archive);
    return exitFailure;
  }
  if (archive.damaged()) {
    reportDamaged(archive);
    return exitFailure;
  }
  if (command == "list") return listMembers(archive);
  if (command == "add") return addMembers(archive, names);
  if (command == "delete") return deleteMembers(archive, names);
  return names.empty() ? extractAll(archive) : extractMembers(archive, names);
}

bool knownCommand(const std::string& command) {
  return command == "list" || command == "add" || command == "extract" ||
         command == "delete";
}

// Checks the number of names a known command takes; empty when fine.
std::string usageProblem(const std::string& command, std::size_t names) {
  if (command == "list" && names > 0) return "list takes no member names";
  if (command == "add" && names == 0) return "add needs at least one file";
  if (command == "delete" && names == 0)
    return "delete needs at least one member name";
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  qub::writeConsoleAsBinary();
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
    std::fputs(helpText, stdout);
    return outputWritten();
  }
  if (args.empty()) return usageError("no command given");
  const std::string& command = args[0];
  if (!knownCommand(command))
    return usageError("unknown command '" + command + "'");
  if (args.size() < 2) return usageError(command + " needs an archive name");
  const std::vector<std::string> names(args.begin() + 2, args.end());
  const std::string problem = usageProblem(command, names.size());
  if (!problem.empty()) return usageError(problem);
  return runCommand(command, args[1], names);
}
