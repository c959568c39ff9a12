// qar: lists, builds and unpacks .qar archives from the command line. Every
// archive operation is the library's own; this file only parses arguments
// and turns results into messages and exit statuses.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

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
    "ARCHIVE gets \".qar\" appended unless it ends in \".qar\"; add creates "
    "it\n"
    "when it is missing. A member's name is the file's path as given, in\n"
    "lower case, at most 14 characters.\n"
    "\n"
    "Exit status: 0 on success, 1 when an operation failed, 2 on a usage "
    "error.\n";

void complain(const std::string& subject, const std::string& reason) {
  std::fprintf(stderr, "qar: %s: %s\n", subject.c_str(), reason.c_str());
}

int usageError(const std::string& reason) {
  std::fprintf(stderr, "qar: %s (try 'qar --help')\n", reason.c_str());
  return exitUsage;
}

std::string withReason(const char* what, int error) {
  if (error == 0) return what;
  return std::string(what) + ": " + std::strerror(error);
}

// One line for an operation on `name` that did not succeed.
void reportFailure(const qubLib& archive, const std::string& name) {
  const int error = archive.lastError();
  switch (archive.lastOutcome()) {
    case qubLib::outcome::done:
      return;
    case qubLib::outcome::absent:
      return complain(name, "no such member in " + archive.libFilename);
    case qubLib::outcome::sourceUnreadable:
      return complain(name, withReason("cannot read", error));
    case qubLib::outcome::nameTooLong:
      return complain(name, "member name longer than 14 characters");
    case qubLib::outcome::archiveFull:
      return complain(archive.libFilename, "archive full, cannot add " + name);
    case qubLib::outcome::damagedArchive:
      return complain(archive.libFilename, "damaged archive");
    case qubLib::outcome::unusable:
      return complain(archive.libFilename,
                      withReason("cannot open or create", error));
    case qubLib::outcome::writeFailed:
      return complain(archive.libFilename + " (" + name + ")",
                      withReason("cannot write", error));
  }
}

// Names taken from an archive are outside input: they must not reach out of
// the current directory.
bool staysInCurrentDirectory(const std::string& name) {
  if (name.empty() || name.front() == '/') return false;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t slash = name.find('/', start);
    if (slash == std::string::npos) slash = name.size();
    if (name.compare(start, slash - start, "..") == 0) return false;
    start = slash + 1;
  }
  return true;
}

// Applies `operation` to each name in turn, reporting every failure and
// going on with the next name.
template <class Operation>
int applyToEach(qubLib& archive, const std::vector<std::string>& names,
                Operation operation) {
  int status = exitSuccess;
  for (const std::string& given : names) {
    std::string name = given;  // lower-cased in place by the library
    operation(archive, name.data());
    if (archive.lastChangeFailed()) {
      reportFailure(archive, given);
      status = exitFailure;
    }
  }
  return status;
}

int addMembers(qubLib& archive, const std::vector<std::string>& files) {
  return applyToEach(archive, files,
                     [](qubLib& lib, char* name) { lib.addFile(name); });
}

int deleteMembers(qubLib& archive, const std::vector<std::string>& members) {
  return applyToEach(archive, members,
                     [](qubLib& lib, char* name) { lib.deleteFile(name); });
}

int extractMembers(qubLib& archive, const std::vector<std::string>& members) {
  return applyToEach(archive, members,
                     [](qubLib& lib, char* name) { lib.extractFile(name); });
}

// Every non-empty member under its stored name, refusing names that would
// write outside the current directory.
int extractAll(qubLib& archive) {
  std::vector<std::string> names;
  int status = exitSuccess;
  for (int position = 0; position < archive.numberOfEntries; ++position) {
    const directoryEntry entry = archive.entryAt(position);
    if (entry.size == 0) continue;
    const std::string name(entry.filename,
                           strnlen(entry.filename, sizeof entry.filename));
    if (!staysInCurrentDirectory(name)) {
      complain(name, "refusing to extract: absolute path or '..' in the name");
      status = exitFailure;
      continue;
    }
    names.push_back(name);
  }
  if (extractMembers(archive, names) != exitSuccess) status = exitFailure;
  return status;
}

int listMembers(qubLib& archive) {
  archive.listFiles();
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    complain("standard output", withReason("write error", errno));
    return exitFailure;
  }
  return exitSuccess;
}

bool archiveExists(const std::string& fileName) {
  struct stat status {};
  return ::stat(fileName.c_str(), &status) == 0;
}

int runCommand(const std::string& command, const std::string& archiveName,
               const std::vector<std::string>& names) {
  // Only adding may create a missing archive; a mistyped name given to the
  // other commands must not leave an empty archive behind.
  const std::string fileName = qubLib::archiveFileName(archiveName.c_str());
  if (command != "add" && !archiveExists(fileName)) {
    complain(fileName, withReason("cannot open", errno));
    return exitFailure;
  }
  std::string name = archiveName;
  qubLib archive(name.data());
  if (!archive.opened()) {
    complain(fileName,
             withReason("cannot open or create", archive.lastError()));
    return exitFailure;
  }
  if (archive.damaged()) {
    complain(fileName, "damaged archive");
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
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
    std::fputs(helpText, stdout);
    return exitSuccess;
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
