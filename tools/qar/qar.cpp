// qar: lists, builds and unpacks .qar archives from the command line. Every
// archive operation is the library's own; this file only parses arguments
// and turns results into messages and exit statuses.
#include <getopt.h>

#ifdef _WIN32
#include <filesystem>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <tavrick/qublib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "command_line.h"
#include "console.h"
#include "exit_status.h"
#include "option_table.h"
#include "tool_files.h"

namespace {

constexpr const char* helpCommands =
    "Usage: qar COMMAND ARCHIVE [NAME...]\n"
    "Lists, builds and unpacks .qar archives.\n"
    "\n"
    "  qar list ARCHIVE                 show each member: name, size, "
    "position\n"
    "  qar add [-j] ARCHIVE FILE...     add files; a member of the same name\n"
    "                                   is replaced; -j (--base-names) "
    "stores\n"
    "                                   each file under its last path part\n"
    "  qar extract ARCHIVE [MEMBER...]  write members to files of their names\n"
    "                                   (every member when none is named),\n"
    "                                   making the directories they need\n"
    "  qar delete ARCHIVE MEMBER...     remove members\n"
    "\n"
    "Options:\n";

constexpr const char* helpRules =
    "\n"
    "ARCHIVE gets \".qar\" appended unless it ends in \".qar\" in any letter\n"
    "case; the first add that succeeds creates a missing archive. A member's\n"
    "name is the file's path as given (or its last part, with -j), in lower\n"
    "case, at most 14 characters, with no control characters; two files of\n"
    "one member name in one add are refused before anything changes.\n"
    "list shows control characters in names an archive already holds as\n"
    "C escapes (\\n, \\t, \\x1b). extract refuses, when it extracts every\n"
    "member, names that leave the current directory, and never follows a\n"
    "symbolic link among the directories of a name. \"--\" ends the options.\n"
    "\n"
    "Exit status: 0 when everything asked was done; 1 when something failed:\n"
    "the archive is then as it was (add and delete change it for every name\n"
    "or for none), and extract, which checks every member named before it\n"
    "writes a file, has said which files it wrote; 2 on a usage error.\n";

// How an archive name becomes its file's name.
constexpr qubLib::extension archiveEnding = qubLib::extension::anyCase;

constexpr int baseNamesOption = tool::firstToolOption;
constexpr int waitOption = tool::firstToolOption + 1;

constexpr int generateOption = tool::firstToolOption + 2;

// The one table of the options: parsing, --help, the manual page's OPTIONS
// and the completion come from it.
constexpr tool::OptionEntry optionTable[] = {
    {"base-names", 'j', no_argument, nullptr,
     "with add: store each file under its last path part", baseNamesOption},
    {"wait", 0, required_argument, "SECONDS",
     "wait up to SECONDS (default 10) for another process's\n"
     "change of the archive to end",
     waitOption},
    tool::helpEntry,
    tool::versionEntry,
    tool::generateEntry(generateOption),
};

// The column at which --help's option texts start.
constexpr int helpColumn = 22;

// The longest --wait taken: a day.
constexpr long longestWait = 86400;

bool holdsControlCharacter(const std::string& name) {
  for (const char c : name)
    if (tool::isControlCharacter(c)) return true;
  return false;
}

void complain(const qub::Failure& failure) {
  tool::reportFailure("qar", failure);
}

// A line of qar's own about `subject`.
void complain(const std::string& subject, const std::string& reason) {
  complain(qub::Failure{qub::Status::refused, reason, subject});
}

// The library's status for `subject`, with the system's reason when there
// is one.
void complain(const std::string& subject, qub::Status status, int error) {
  complain(
      qub::Failure{status, error == 0 ? "" : std::strerror(error), subject});
}

int usageError(const qub::Failure& problem) {
  return tool::reportUsageError("qar", problem);
}

std::string withReason(const char* what, int error) {
  if (error == 0) return what;
  return std::string(what) + ": " + std::strerror(error);
}

// Standard output is checked once, after everything was written to it.
int outputWritten() {
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    complain("standard output", withReason("write error", errno));
    return tool::exitFailed;
  }
  return tool::exitDone;
}

// The archive as a whole cannot be used; the same lines whether opening
// found it so or an operation did.
void reportDamaged(const qubLib& archive) {
  complain(qub::Failure{qub::Status::damagedArchive, "", archive.libFilename});
}

void reportUnusable(const qubLib& archive) {
  complain(archive.libFilename, qub::Status::unusable, archive.lastError());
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
      return complain(written == writes::member ? name : change, outcome,
                      error);
    default:
      return complain(given, outcome, error);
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

// "cannot be written: WHY".
qub::Failure notWritten(const std::string& why) {
  return qub::Failure{qub::Status::writeFailed, why};
}

qub::Failure refusedToExtract(const std::string& why) {
  return qub::Failure{qub::Status::refused, "refusing to extract: " + why};
}

// Names taken from an archive are outside input: they must not reach out of
// the current directory, on this host or on any other, nor name a device.
// Refuses a name that is not safe to write.
qub::Outcome checkSafe(const std::string& name) {
  const std::vector<std::string> parts = pathParts(name);
  const bool climbs =
      std::find(parts.begin(), parts.end(), "..") != parts.end();
  if (name.empty() || parts.front().empty() || startsWithDrive(name) || climbs)
    return refusedToExtract("absolute path, drive or '..' in the name");
  if (std::any_of(parts.begin(), parts.end(), isWindowsDeviceName))
    return refusedToExtract("a name that Windows keeps for a device");
  return qub::Done{};
}

// Applies `operation` to one member name, reporting a failure under
// `given`, the name or file the user gave; false when it failed.
template <class Operation>
bool applyTo(qubLib& archive, const std::string& given,
             const std::string& member, writes written, Operation operation) {
  std::string name = member;  // lower-cased in place by the library
  operation(archive, name.data());
  if (!archive.lastChangeFailed()) return true;
  reportFailure(archive, given, name, written);
  return false;
}

// --- adding -------------------------------------------------------------

// A file to add and the member name it is stored under.
struct Addition {
  std::string file;
  std::string member;
};

// The last part of a path, as zip's -j stores it.
std::string baseName(const std::string& path) {
#ifdef _WIN32
  const auto separator = path.find_last_of("/\\");
#else
  const auto separator = path.find_last_of('/');
#endif
  return separator == std::string::npos ? path : path.substr(separator + 1);
}

std::string lowerCased(std::string name) {
  tolower(name.data());
  return name;
}

// The additions of one run: a file named twice (by any of its names) is
// added once. False, with the reason reported, when two files would be
// stored under one member name (the second would silently replace the
// first) or a file is the archive itself.
bool planAdditions(const std::string& archiveFile,
                   const std::vector<std::string>& files, bool baseNames,
                   std::vector<Addition>& additions) {
  std::map<std::string, std::string> fileOfMember;
  for (const std::string& file : files) {
    // An archive holding a copy of itself is never what was meant.
    if (tool::sameFile(file, archiveFile)) {
      std::fprintf(stderr, "qar: %s\n",
                   tool::printable(
                       tool::sameFileRefusal(archiveFile, "file to add", file))
                       .c_str());
      return false;
    }
    const std::string member = baseNames ? baseName(file) : file;
    const auto [earlier, isNew] =
        fileOfMember.emplace(lowerCased(member), file);
    if (isNew) {
      additions.push_back({file, member});
    } else if (earlier->second != file &&
               !tool::sameFile(earlier->second, file)) {
      complain(earlier->second + " and " + file,
               "both would be stored as " + earlier->first + "; nothing added");
      return false;
    }
  }
  return true;
}

// The names a failure of a whole list concerns: the one that failed, or
// every name when it concerns the archive.
std::string failedName(const qubLib& archive,
                       const std::vector<std::string>& given) {
  const int failed = archive.lastFailedMember();
  if (failed >= 0 && static_cast<std::size_t>(failed) < given.size())
    return given[static_cast<std::size_t>(failed)];
  std::string names;
  for (const std::string& name : given)
    names += (names.empty() ? "" : ", ") + name;
  return names;
}

// Every file in one change: all of them are added or none.
int addMembers(qubLib& archive, const std::vector<std::string>& files,
               bool baseNames) {
  std::vector<Addition> additions;
  if (!planAdditions(archive.libFilename, files, baseNames, additions))
    return tool::exitFailed;
  bool refused = false;
  for (const Addition& addition : additions) {
    if (!holdsControlCharacter(addition.member)) continue;
    complain(addition.file, "member name holds a control character");
    refused = true;
  }
  if (refused) return tool::exitFailed;
  std::vector<qubLib::newMember> members;
  std::vector<std::string> given;
  for (const Addition& addition : additions) {
    members.push_back({addition.member, addition.file, nullptr, 0});
    given.push_back(addition.file);
  }
  if (archive.addMembers(members)) return tool::exitDone;
  const std::string file = failedName(archive, given);
  reportFailure(archive, file, lowerCased(file), writes::archive);
  return tool::exitFailed;
}

// Every member in one change: all of them are deleted or none.
int deleteMembers(qubLib& archive, const std::vector<std::string>& members) {
  if (archive.deleteMembers(members)) return tool::exitDone;
  const std::string given = failedName(archive, members);
  reportFailure(archive, given, lowerCased(given), writes::archive);
  return tool::exitFailed;
}

// --- extracting -----------------------------------------------------------

// The directories of a member's name and the file's own name in the last of
// them, split where this host separates directories.
struct PlacedName {
  std::vector<std::string> directories;
  std::string file;
};

PlacedName placed(const std::string& name) {
#ifdef _WIN32
  std::vector<std::string> parts = pathParts(name);
#else
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t slash; (slash = name.find('/', start)) != std::string::npos;
       start = slash + 1)
    parts.push_back(name.substr(start, slash - start));
  parts.push_back(name.substr(start));
#endif
  PlacedName result;
  result.file = parts.back();
  parts.pop_back();
  // "a//b" and "a/./b" name no directory of their own.
  for (const std::string& part : parts)
    if (!part.empty() && part != ".") result.directories.push_back(part);
  return result;
}

#ifndef _WIN32
// Closes a descriptor when it goes.
class OpenDirectory {
 public:
  explicit OpenDirectory(int fd) : fd_(fd) {}
  ~OpenDirectory() {
    if (fd_ >= 0) ::close(fd_);
  }
  OpenDirectory(const OpenDirectory&) = delete;
  OpenDirectory& operator=(const OpenDirectory&) = delete;
  int get() const { return fd_; }
  void reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

// Goes into `directory` of `from`, making it when it is missing; a symbolic
// link there is never followed. Refused with the directory's path so far.
qub::Outcome enter(OpenDirectory& from, const std::string& directory,
                   const std::string& path) {
  if (::mkdirat(from.get(), directory.c_str(), 0777) != 0 && errno != EEXIST)
    return notWritten("cannot make the directory " + path + ": " +
                      std::strerror(errno));
  const int next =
      ::openat(from.get(), directory.c_str(),
               O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
  if (next >= 0) {
    from.reset(next);
    return qub::Done{};
  }
  const int error = errno;
  struct stat status {};
  if (::fstatat(from.get(), directory.c_str(), &status, AT_SYMLINK_NOFOLLOW) ==
          0 &&
      S_ISLNK(status.st_mode))
    return refusedToExtract(path +
                            " is a symbolic link, which is not followed");
  if (error == ENOTDIR) return notWritten(path + " is not a directory");
  return notWritten(path + ": " + std::strerror(error));
}

// Runs `extract("")` with the current directory the last of `directories`,
// reached from the current one with no symbolic link followed and made where
// missing. Refused when the directories cannot be reached.
template <class Extraction>
qub::Outcome inDirectories(const std::vector<std::string>& directories,
                           Extraction extract) {
  const OpenDirectory start(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (start.get() < 0) return notWritten(std::strerror(errno));
  OpenDirectory current(::dup(start.get()));
  std::string path;
  for (const std::string& directory : directories) {
    path += (path.empty() ? "" : "/") + directory;
    if (qub::Outcome entered = enter(current, directory, path); !entered)
      return entered;
  }
  // The file is made through the directory itself, so nothing can swap a
  // link into the path between this walk and the write.
  if (::fchdir(current.get()) != 0) return notWritten(std::strerror(errno));
  extract("");
  if (::fchdir(start.get()) != 0) {
    complain(".", std::string("cannot return to the directory: ") +
                      std::strerror(errno));
    std::exit(tool::exitFailed);
  }
  return qub::Done{};
}
#else
// Windows: the directories are checked and made by name, and `extract` is
// given the path to the last of them.
template <class Extraction>
qub::Outcome inDirectories(const std::vector<std::string>& directories,
                           Extraction extract) {
  namespace fs = std::filesystem;
  fs::path path;
  for (const std::string& directory : directories) {
    path /= directory;
    std::error_code error;
    const fs::file_status status = fs::symlink_status(path, error);
    if (fs::is_symlink(status))
      return refusedToExtract(path.generic_string() +
                              " is a symbolic link, which is not followed");
    if (!fs::exists(status) && !fs::create_directory(path, error) && error)
      return notWritten("cannot make the directory " + path.generic_string() +
                        ": " + error.message());
    if (!fs::is_directory(fs::symlink_status(path, error)))
      return notWritten(path.generic_string() + " is not a directory");
  }
  extract(path.empty() ? "" : path.generic_string() + "/");
  return qub::Done{};
}
#endif

// Extracts one member under its lower-cased name, making the directories
// that name needs. A name that leaves the current directory, which only the
// user can have asked for by naming it, is written as it stands, and an
// absent member is reported as such.
bool extractOne(qubLib& archive, const std::string& given) {
  std::string name = lowerCased(given);
  const PlacedName where = placed(name);
  // An absent member makes no directory for itself.
  const bool present = archive.getIndex(name.data()).filename[0] != '\0';
  if (where.directories.empty() || !checkSafe(name) || !present)
    return applyTo(archive, given, given, writes::member,
                   [](qubLib& lib, char* member) { lib.extractFile(member); });
  bool extracted = false;
  // `directory` leads to the file's directory from the current one.
  const auto extract = [&](const std::string& directory) {
    const std::string file = directory + where.file;
    extracted = applyTo(archive, given, name, writes::member,
                        [&](qubLib& lib, char* member) {
                          lib.extractFileAs(member, file.c_str());
                        });
  };
  const qub::Outcome reached = inDirectories(where.directories, extract);
  if (reached) return extracted;
  complain(qub::concerning(name, reached.failure()));
  return false;
}

bool isMember(qubLib& archive, const std::string& given) {
  std::string name = lowerCased(given);
  return archive.getIndex(name.data()).filename[0] != '\0';
}

// The members named: every one is looked for before any file is written,
// and the first that cannot be written ends the run, with the files
// written before it named.
int extractNamed(qubLib& archive, const std::vector<std::string>& members) {
  bool allThere = true;
  for (const std::string& given : members) {
    if (isMember(archive, given)) continue;
    complain(given, std::string(qub::describe(qubLib::outcome::absent)) +
                        " in " + archive.libFilename);
    allThere = false;
  }
  if (!allThere) return tool::exitFailed;
  std::string written;
  for (const std::string& given : members) {
    if (!extractOne(archive, given)) {
      if (!written.empty())
        complain(archive.libFilename, "written before the failure: " + written);
      return tool::exitFailed;
    }
    written += (written.empty() ? "" : ", ") + lowerCased(given);
  }
  return tool::exitDone;
}

// Every member that can be, each failure reported on its own.
int extractMembers(qubLib& archive, const std::vector<std::string>& members) {
  int status = tool::exitDone;
  for (const std::string& given : members)
    if (!extractOne(archive, given)) status = tool::exitFailed;
  return status;
}

// Every member under its stored name, once for a name that several records
// carry (the last of them is the member), refusing names that would write
// outside the current directory.
int extractAll(qubLib& archive) {
  std::vector<std::string> names;
  std::set<std::string> seen;
  int status = tool::exitDone;
  for (int position = 0; position < archive.numberOfEntries; ++position) {
    const std::string name = qubLib::memberName(archive.entryAt(position));
    if (!seen.insert(name).second) continue;
    if (qub::Outcome safe = checkSafe(name); !safe) {
      complain(qub::concerning(name, safe.failure()));
      status = tool::exitFailed;
      continue;
    }
    names.push_back(name);
  }
  if (extractMembers(archive, names) != tool::exitDone)
    status = tool::exitFailed;
  return status;
}

// The library's listing, with names made printable.
int listMembers(qubLib& archive) {
  std::fputs("\n\n", stdout);
  for (int position = 0; position < archive.numberOfEntries; ++position) {
    const directoryEntry entry = archive.entryAt(position);
    std::printf("%s\t%lu\t%lu\n",
                tool::printable(qubLib::memberName(entry)).c_str(),
                static_cast<unsigned long>(entry.size),
                static_cast<unsigned long>(entry.index));
  }
  return outputWritten();
}

// What the command line asks for.
struct Request {
  std::string command;
  std::string archive;
  std::vector<std::string> names;
  bool baseNames = false;
  std::chrono::milliseconds lockWait = qubLib::defaultLockWait;
};

int runCommand(const Request& request) {
  // Only an addition that succeeds creates a missing archive: a failed one,
  // or a mistyped name given to the other commands, leaves nothing behind.
  const std::string& command = request.command;
  const std::vector<std::string>& names = request.names;
  std::string name = request.archive;
  qubLib archive(name.data(), qubLib::creation::onFirstChange, archiveEnding,
                 request.lockWait);
  if (archive.missing() && command != "add") {
    complain(archive.libFilename, withReason("cannot open", ENOENT));
    return tool::exitFailed;
  }
  if (!archive.opened() && !archive.missing()) {
    reportUnusable(archive);
    return tool::exitFailed;
  }
  if (archive.damaged()) {
    reportDamaged(archive);
    return tool::exitFailed;
  }
  if (command == "list") return listMembers(archive);
  if (command == "add") return addMembers(archive, names, request.baseNames);
  if (command == "delete") return deleteMembers(archive, names);
  return names.empty() ? extractAll(archive) : extractNamed(archive, names);
}

bool knownCommand(const std::string& command) {
  return command == "list" || command == "add" || command == "extract" ||
         command == "delete";
}

// Checks the number of names a known command takes.
qub::Outcome checkNameCount(const std::string& command, std::size_t names) {
  if (command == "list" && names > 0)
    return tool::usageProblem("list takes no member names");
  if (command == "add" && names == 0)
    return tool::usageProblem("add needs at least one file");
  if (command == "delete" && names == 0)
    return tool::usageProblem("delete needs at least one member name");
  return qub::Done{};
}

bool parseWait(const char* text, std::chrono::milliseconds& wait) {
  char* end = nullptr;
  errno = 0;
  const long seconds = std::strtol(text, &end, 10);
  if (*text < '0' || *text > '9' || *end != '\0' || errno != 0 ||
      seconds > longestWait)
    return false;
  wait = std::chrono::seconds(seconds);
  return true;
}

// What getopt_long leaves: the options taken, the command, the archive and
// the names gathered. A usage problem when the line makes no sense.
qub::Outcome parseArguments(int argc, char** argv, Request& request, bool& help,
                            bool& version, std::string& generateWhat) {
  tool::restartOptions();
  static const std::vector<option> longOptions =
      tool::getoptOptions(optionTable);
  static const std::string letters = tool::getoptLetters(optionTable);
  for (;;) {
    const int result =
        getopt_long(argc, argv, letters.c_str(), longOptions.data(), nullptr);
    if (result == -1) break;
    if (result == 'h' || result == tool::helpOption)
      help = true;
    else if (result == tool::versionOption)
      version = true;
    else if (result == generateOption)
      generateWhat = optarg;
    else if (result == 'j' || result == baseNamesOption)
      request.baseNames = true;
    else if (result == waitOption) {
      if (!parseWait(optarg, request.lockWait))
        return tool::usageProblem(
            "--wait takes a whole number of seconds from 0 to 86400");
    } else
      return tool::optionProblem(result, argv);
  }
  if (help || version || !generateWhat.empty()) return qub::Done{};
  const std::vector<std::string> args(argv + optind, argv + argc);
  if (args.empty()) return tool::usageProblem("no command given");
  request.command = args[0];
  if (!knownCommand(request.command))
    return tool::usageProblem("unknown command '" + request.command + "'");
  if (args.size() < 2)
    return tool::usageProblem(request.command + " needs an archive name");
  request.archive = args[1];
  request.names.assign(args.begin() + 2, args.end());
  if (request.baseNames && request.command != "add")
    return tool::usageProblem("-j (--base-names) is for add only");
  return checkNameCount(request.command, request.names.size());
}

}  // namespace

int main(int argc, char** argv) {
  tool::writeConsoleAsBinary();
  Request request;
  bool help = false;
  bool version = false;
  std::string generateWhat;
  if (qub::Outcome parsed =
          parseArguments(argc, argv, request, help, version, generateWhat);
      !parsed)
    return usageError(parsed.failure());
  if (help) {
    std::fputs(helpCommands, stdout);
    std::fputs(tool::optionHelp(optionTable, helpColumn).c_str(), stdout);
    std::fputs(helpRules, stdout);
    return outputWritten();
  }
  if (!generateWhat.empty()) {
    tool::CompletionShape shape;
    shape.tool = "qar";
    shape.commands = {"list", "add", "extract", "delete"};
    shape.memberCommands = {"extract", "delete"};
    if (tool::generate(generateWhat, optionTable, shape))
      return outputWritten();
    return usageError(
        tool::usageProblem("--generate " + generateWhat + ": man or bash"));
  }
  if (version) {
    tool::printVersion("qar");
    return outputWritten();
  }
  return runCommand(request);
}
