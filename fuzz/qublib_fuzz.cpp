// Fuzz target: any bytes as an archive file. Opens it, lists it, and looks
// up, sizes, loads and extracts members under names taken from the bytes and
// from its directory; then deletes a member from a copy and adds a file to
// that copy. The first byte also picks how the copy is reached and locked:
// through a symbolic link, missing behind a dangling link, with a lock file
// left by a killed process, or locked by someone else.
#ifndef _WIN32
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <tavrick/qublib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "block.h"
#include "filelock.h"
#include "fuzz_support.h"

namespace {

using tavrick_fuzz::require;

// A writable name buffer: the archive lower-cases names in place. 15 bytes
// of name fit, so names that fill a whole directory field are tried too.
using Name = std::array<char, 16>;

constexpr std::size_t recordSize = 23;
constexpr std::size_t maxNames = 8;

Name nameFrom(const std::uint8_t* bytes, std::size_t available) {
  Name name{};
  const std::size_t length = std::min<std::size_t>(available, 15);
  for (std::size_t i = 0; i < length && bytes[i] != 0; ++i)
    name[i] = static_cast<char>(bytes[i]);
  return name;
}

// The names of the directory records as the archive itself would find them
// (count in the last two bytes, records in front of it), the bytes at the
// start of the file read as a name, and one name that is never stored.
std::vector<Name> namesIn(const std::uint8_t* data, std::size_t size) {
  std::vector<Name> names;
  if (size >= 2) {
    const auto count =
        static_cast<std::int16_t>(qub::readWord(data + size - 2));
    const long long start = static_cast<long long>(size) - 2 -
                            static_cast<long long>(recordSize) * count;
    for (long long i = 0; i < count && names.size() + 2 < maxNames; ++i) {
      const long long at = start + i * static_cast<long long>(recordSize);
      if (at < 0 || at + 15 > static_cast<long long>(size)) break;
      names.push_back(nameFrom(data + at, 15));
    }
  }
  names.push_back(nameFrom(data, size));
  names.push_back(
      nameFrom(reinterpret_cast<const std::uint8_t*>("absent.bin"), 10));
  return names;
}

#ifdef _WIN32
// A backslash separates directories too, and a colon follows a drive.
constexpr const char* leavingCharacters = "/\\:";
// Making links needs a privilege there, and the file layer takes every name
// as it is: the copy is reached by its own name.
constexpr bool useLinks = false;
#else
constexpr const char* leavingCharacters = "/";
constexpr bool useLinks = true;
#endif

// Extraction writes the member under its own name: keep it in the scratch
// directory.
bool staysInDirectory(const Name& name) {
  const std::string_view text(name.data(), strnlen(name.data(), name.size()));
  return !text.empty() && text.find_first_of(leavingCharacters) == text.npos;
}

// Extraction writes the member under its name relative to the working
// directory, so it runs inside the scratch directory. The fuzzer's own paths
// may be relative: the old directory is restored at once.
class InScratchDirectory {
 public:
  InScratchDirectory() : previous_(std::filesystem::current_path()) {
    std::error_code error;
    std::filesystem::current_path(tavrick_fuzz::scratchDirectory(), error);
    require(!error, "cannot enter the scratch directory");
  }
  ~InScratchDirectory() {
    std::error_code error;
    std::filesystem::current_path(previous_, error);
    require(!error, "cannot leave the scratch directory");
  }
  InScratchDirectory(const InScratchDirectory&) = delete;
  InScratchDirectory& operator=(const InScratchDirectory&) = delete;

 private:
  std::filesystem::path previous_;
};

struct Paths {
  std::string archive = tavrick_fuzz::scratchPath("in.qar");
  std::string copy = tavrick_fuzz::scratchPath("copy.qar");
  std::string link = tavrick_fuzz::scratchPath("link.qar");
  std::string member = tavrick_fuzz::scratchPath("m.bin");
};

// How the copy is changed, from the bits of the input's first byte.
struct Mode {
  explicit Mode(const std::uint8_t* data, std::size_t size)
      : bits(size > 0 ? data[0] : 0) {}
  bool throughLink() const { return (bits & 0x01) != 0; }
  // The copy is not written: the link dangles, the archive is missing.
  bool missingBehindLink() const { return (bits & 0x03) == 0x03; }
  bool staleLockFile() const { return (bits & 0x04) != 0; }
  bool lockedBySomeoneElse() const { return (bits & 0x08) != 0; }
  bool emptyMember() const { return (bits & 0x10) != 0; }
  std::uint8_t bits;
};

const Paths& paths() {
  static const Paths instance;
  return instance;
}

void prepareProcess() {
  static bool prepared = false;
  if (prepared) return;
  prepared = true;
  tavrick_fuzz::silenceStandardOutput();
  // An archive of a few kilobytes must never make the library write more
  // than this; past it the write kills the process and the input is kept.
  // Windows has no such limit.
#ifndef _WIN32
  const rlimit limit{64u << 20, 64u << 20};
  ::setrlimit(RLIMIT_FSIZE, &limit);
#endif
}

void clearDirectory() {
  namespace fs = std::filesystem;
  std::error_code ignored;
  for (const auto& entry :
       fs::directory_iterator(tavrick_fuzz::scratchDirectory(), ignored))
    fs::remove_all(entry.path(), ignored);
}

void readMembers(qubLib& archive, const std::vector<Name>& names) {
  for (Name name : names) {
    archive.getIndex(name.data());
    const unsigned long size = archive.fileSize(name.data());
    unsigned char* member = archive.loadToMem(name.data());
    if (member != nullptr) {
      require(member[size] == 0, "loaded member lacks its closing zero");
      delete[] member;
    }
    if (!staysInDirectory(name) || std::strcmp(name.data(), "in.qar") == 0)
      continue;
    {
      const InScratchDirectory inside;
      archive.extractFile(name.data());
    }
    const long long written =
        tavrick_fuzz::fileLength(tavrick_fuzz::scratchPath(name.data()));
    require(written <= static_cast<long long>(size),
            "extraction wrote more than the member's size");
  }
}

bool sameBytes(const std::string& path, const std::uint8_t* data,
               std::size_t size) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes(std::istreambuf_iterator<char>(in), {});
  return bytes.size() == size &&
         (size == 0 || std::memcmp(bytes.data(), data, size) == 0);
}

void requireConsistent(const qubLib& archive, const char* what) {
  require(archive.numberOfEntries >= 0 && archive.directoryIndex >= 0, what);
}

// The names of the records the opened archive shows.
void addDirectoryNames(qubLib& archive, std::vector<Name>& names) {
  for (int position = 0;
       position < archive.numberOfEntries && names.size() < 2 * maxNames;
       ++position) {
    const directoryEntry entry = archive.entryAt(position);
    names.push_back(
        nameFrom(reinterpret_cast<const std::uint8_t*>(entry.filename),
                 sizeof entry.filename));
  }
}

void changeCopy(const std::uint8_t* data, std::size_t size,
                const std::vector<Name>& names) {
  const Mode mode(data, size);
  if (!mode.missingBehindLink())
    tavrick_fuzz::writeBytes(paths().copy, data, size);
  const bool linked = useLinks && mode.throughLink();
  if (linked) {
    std::error_code error;
    std::filesystem::create_symlink("copy.qar", paths().link, error);
    require(!error, "cannot make a link");
  }
  if (mode.staleLockFile())
    tavrick_fuzz::writeBytes(qub::lockFileName(paths().copy), data, 0);
  std::string archiveName = linked ? paths().link : paths().copy;
  qubLib archive(archiveName.data(), qubLib::creation::onFirstChange);
  require(archive.missing() == mode.missingBehindLink(),
          "a missing archive was not taken for one");
  archive.setLockWait(std::chrono::milliseconds(0));
  const bool wasDamaged = archive.damaged();
  // Held for the whole change, as by another process in the middle of one.
  std::unique_ptr<qub::FileLock> otherChange;
  if (mode.lockedBySomeoneElse())
    otherChange = std::make_unique<qub::FileLock>(paths().copy,
                                                  std::chrono::milliseconds(0));
  Name deleted = names.front();
  if (archive.deleteFile(deleted.data()) == 0)
    requireConsistent(archive, "archive inconsistent after a deletion");
  static const std::uint8_t member[] = "ten bytes!";
  tavrick_fuzz::writeBytes(paths().member, member, mode.emptyMember() ? 0 : 10);
  const bool wasConsistent =
      archive.numberOfEntries >= 0 && archive.directoryIndex >= 0;
  {
    // Added under a member name of its own, read from the scratch directory.
    const InScratchDirectory inside;
    char added[] = "m.bin";
    archive.addFile(added);
  }
  if (wasConsistent)
    requireConsistent(archive, "archive inconsistent after an addition");
  archive.listFiles();
  if (otherChange) {
    require(archive.lastOutcome() == qubLib::outcome::busy ||
                archive.lastOutcome() == qubLib::outcome::damagedArchive,
            "a change went ahead under someone else's lock");
  } else if (!wasDamaged &&
             archive.lastOutcome() != qubLib::outcome::archiveFull) {
    require(!archive.lastChangeFailed(), "adding to a sound archive failed");
    char added[] = "m.bin";
    require(archive.fileSize(added) == (mode.emptyMember() ? 0u : 10u),
            "the added member is not there");
    require(tavrick_fuzz::fileLength(qub::lockFileName(paths().copy)) < 0,
            "a change left its lock file behind");
  }
  if (wasDamaged)
    require(sameBytes(paths().copy, data, size),
            "a damaged archive was rewritten");
  if (linked)
    require(std::filesystem::is_symlink(paths().link),
            "a change replaced the link instead of the archive");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  prepareProcess();
  clearDirectory();
  const std::vector<Name> names = namesIn(data, size);
  tavrick_fuzz::writeBytes(paths().archive, data, size);
  {
    std::string archiveName = paths().archive;
    qubLib archive(archiveName.data());
    archive.listFiles();
    std::vector<Name> all = names;
    addDirectoryNames(archive, all);
    readMembers(archive, all);
  }
  changeCopy(data, size, names);
  return 0;
}
