#include "qublib.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

#include "block.h"
#include "fileio.h"

namespace {

constexpr std::size_t entrySize = 23;
constexpr std::size_t nameFieldSize = sizeof(directoryEntry::filename);
constexpr std::size_t countSize = 2;
constexpr std::size_t copyBufferSize = 33000;
// Positions and copy lengths are signed 32-bit quantities in the format.
constexpr std::uint64_t maxArchiveLength = INT32_MAX;

// The only place the record's 23 bytes are read.
bool readEntry(std::FILE* file, directoryEntry& entry) {
  unsigned char bytes[entrySize];
  if (std::fread(bytes, 1, entrySize, file) != entrySize) return false;
  std::memcpy(entry.filename, bytes, nameFieldSize);
  entry.index = qub::readLong(bytes + nameFieldSize);
  entry.size = qub::readLong(bytes + nameFieldSize + 4);
  return true;
}

// The only place the record's 23 bytes are written.
bool writeEntry(qub::ReplacementFile& out, const directoryEntry& entry) {
  unsigned char bytes[entrySize];
  std::memcpy(bytes, entry.filename, nameFieldSize);
  qub::writeLong(bytes + nameFieldSize, entry.index);
  qub::writeLong(bytes + nameFieldSize + 4, entry.size);
  return out.write(bytes, entrySize);
}

bool writeCount(qub::ReplacementFile& out, std::int16_t count) {
  unsigned char bytes[countSize];
  qub::writeWord(bytes, static_cast<std::uint16_t>(count));
  return out.write(bytes, countSize);
}

std::size_t nameLength(const directoryEntry& entry) {
  return strnlen(entry.filename, nameFieldSize);
}

// Whole-name comparison that never reads past the record's name field.
bool nameMatches(const directoryEntry& entry, const char* name) {
  const std::size_t length = nameLength(entry);
  return length < nameFieldSize &&
         std::strncmp(entry.filename, name, nameFieldSize) == 0;
}

bool seekTo(std::FILE* file, std::uint64_t position) {
  return std::fseek(file, static_cast<long>(position), SEEK_SET) == 0;
}

}  // namespace

// The copy buffer of one operation: 33,000 bytes, moved through in chunks of
// at most 32,000. When it cannot be had, bytes move one at a time.
class qubLib::copyBuffer {
 public:
  copyBuffer() : myBuffer(qub::allocateBytes(copyBufferSize)) {}

  // Moves `count` bytes from the current position of `from` to `to`. False
  // when `from` ends early or a write fails.
  bool move(std::FILE* from, qub::ReplacementFile& to, std::uint64_t count) {
    return myBuffer ? moveInChunks(from, to, count)
                    : moveByteByByte(from, to, count);
  }

 private:
  bool moveInChunks(std::FILE* from, qub::ReplacementFile& to,
                    std::uint64_t count) {
    while (count > 0) {
      const std::size_t chunk = count < qub::chunkSize
                                    ? static_cast<std::size_t>(count)
                                    : qub::chunkSize;
      if (std::fread(myBuffer.get(), 1, chunk, from) != chunk) return false;
      if (!to.write(myBuffer.get(), chunk)) return false;
      count -= chunk;
    }
    return true;
  }

  static bool moveByteByByte(std::FILE* from, qub::ReplacementFile& to,
                             std::uint64_t count) {
    for (; count > 0; --count) {
      const int byte = std::fgetc(from);
      if (byte == EOF) return false;
      if (!to.writeByte(static_cast<unsigned char>(byte))) return false;
    }
    return true;
  }

  std::unique_ptr<unsigned char[]> myBuffer;
};

// A new archive is the old one less at most one member (`removed`) plus at
// most one member appended (`added`, read from `source`). Replacing a member
// is both at once, so it takes one rewrite and cannot be cut half way.
struct qubLib::rewritePlan {
  const directoryEntry* removed = nullptr;
  const directoryEntry* added = nullptr;
  std::FILE* source = nullptr;
};

int tolower(char* theString) {
  for (char* c = theString; *c != '\0'; ++c)
    if (*c >= 'A' && *c <= 'Z') *c = static_cast<char>(*c - 'A' + 'a');
  return 0;
}

qubLib::qubLib(char* filename) { open(filename); }

qubLib::~qubLib() { closeArchive(); }

std::string qubLib::archiveFileName(const char* filename) {
  std::string name = filename;
  const std::string extension = ".qar";
  if (name.size() < extension.size() ||
      name.compare(name.size() - extension.size(), extension.size(),
                   extension) != 0)
    name += extension;
  return name;
}

void qubLib::closeArchive() {
  if (myDataFile != nullptr) std::fclose(myDataFile);
  myDataFile = nullptr;
}

void qubLib::open(char* filename) {
  closeArchive();
  libFilename = archiveFileName(filename);
  numberOfEntries = 0;
  directoryIndex = 0;
  damaged_ = false;
  lastError_ = 0;

  // The archive is only ever read through this stream; changes are written
  // to a new file, so a read-only archive can still be listed and read.
  qub::File file =
      qub::openRegularForReading(libFilename.c_str(), true, lastError_);
  if (!file) return;
  myDataFile = file.release();

  const long long length = qub::fileLength(myDataFile);
  if (length == 0) return;
  unsigned char count[countSize];
  if (length < static_cast<long long>(countSize) ||
      std::fseek(myDataFile, -static_cast<long>(countSize), SEEK_END) != 0 ||
      std::fread(count, 1, countSize, myDataFile) != countSize) {
    damaged_ = true;
    return;
  }
  numberOfEntries = static_cast<std::int16_t>(qub::readWord(count));
  getDirectoryIndex();
  if (!damaged_ && !directoryFits()) damaged_ = true;
  if (damaged_) {
    numberOfEntries = 0;
    directoryIndex = 0;
  }
}

void qubLib::getDirectoryIndex() {
  if (!opened()) return;
  const long remembered = std::ftell(myDataFile);
  const long long length = qub::fileLength(myDataFile);
  const long long directoryAndCount =
      static_cast<long long>(entrySize) * numberOfEntries + countSize;
  if (length == 0) {
    directoryIndex = 0;
    return;
  }
  const long long start = length - directoryAndCount;
  if (length < 0 || numberOfEntries < 0 || start < 0 ||
      static_cast<std::uint64_t>(start) > maxArchiveLength) {
    damaged_ = true;
    directoryIndex = 0;
  } else {
    directoryIndex = static_cast<std::int32_t>(start);
  }
  if (remembered >= 0) std::fseek(myDataFile, remembered, SEEK_SET);
}

// Every record must carry a terminated name and data inside the data region,
// and no member's bytes may overlap another's; only then can lookups, loads
// and rewrites trust the fields. More than 1,424 records never fitted the
// format's 16-bit directory length.
bool qubLib::directoryFits() {
  if (numberOfEntries > maxMembers) return false;
  if (!seekTo(myDataFile, static_cast<std::uint64_t>(directoryIndex)))
    return false;
  using span = std::pair<std::uint32_t, std::uint32_t>;  // first byte, end
  std::array<span, maxMembers> spans;
  const auto dataEnd = static_cast<std::uint64_t>(directoryIndex);
  for (int position = 0; position < numberOfEntries; ++position) {
    directoryEntry entry;
    if (!readEntry(myDataFile, entry)) return false;
    if (nameLength(entry) == nameFieldSize) return false;
    const std::uint64_t end = std::uint64_t{entry.index} + entry.size;
    if (end > dataEnd) return false;
    spans[position] = {entry.index, static_cast<std::uint32_t>(end)};
  }
  // Sorted by start, then end, an empty member at a member's first byte
  // comes before it and one right behind it starts where it ends.
  std::sort(spans.begin(), spans.begin() + numberOfEntries);
  std::uint32_t covered = 0;
  for (int position = 0; position < numberOfEntries; ++position) {
    if (spans[position].first < covered) return false;
    covered = std::max(covered, spans[position].second);
  }
  return true;
}

directoryEntry qubLib::getIndex(char* filename) {
  tolower(filename);
  if (!directoryReadable() || numberOfEntries <= 0) return directoryEntry{};
  if (!seekTo(myDataFile, static_cast<std::uint64_t>(directoryIndex)))
    return directoryEntry{};
  for (int counter = 0; counter < numberOfEntries; ++counter) {
    directoryEntry entry;
    if (!readEntry(myDataFile, entry)) break;
    if (nameMatches(entry, filename)) return entry;
  }
  return directoryEntry{};
}

directoryEntry qubLib::entryAt(int position) {
  directoryEntry entry;
  if (!directoryReadable() || position < 0 || position >= numberOfEntries)
    return entry;
  const std::uint64_t offset = static_cast<std::uint64_t>(directoryIndex) +
                               entrySize * static_cast<std::uint64_t>(position);
  if (!seekTo(myDataFile, offset) || !readEntry(myDataFile, entry))
    return directoryEntry{};
  return entry;
}

unsigned long qubLib::fileSize(char* filename) {
  return getIndex(filename).size;
}

void qubLib::listFiles() {
  std::fputs("\n\n", stdout);
  if (!directoryReadable() || numberOfEntries <= 0) return;
  if (!seekTo(myDataFile, static_cast<std::uint64_t>(directoryIndex))) return;
  for (int counter = 0; counter < numberOfEntries; ++counter) {
    directoryEntry entry;
    if (!readEntry(myDataFile, entry)) return;
    std::printf("%.*s\t%lu\t%lu\n", static_cast<int>(nameLength(entry)),
                entry.filename, static_cast<unsigned long>(entry.size),
                static_cast<unsigned long>(entry.index));
  }
}

unsigned char* qubLib::loadToMem(char* filename) {
  const directoryEntry entry = getIndex(filename);
  if (entry.size == 0) return nullptr;
  std::unique_ptr<unsigned char[]> loadBuffer(
      qub::allocateBytes(static_cast<std::size_t>(entry.size) + 1));
  if (!loadBuffer) return nullptr;
  if (!seekTo(myDataFile, entry.index) ||
      !qub::readChunked(myDataFile, loadBuffer.get(), entry.size))
    return nullptr;
  loadBuffer[entry.size] = 0;
  return loadBuffer.release();
}

void qubLib::finish(outcome result, int error) {
  lastOutcome_ = result;
  lastError_ = result == outcome::done ? 0 : error;
}

// Changes are refused on an archive that is missing or damaged, so a file
// that is not an archive is never overwritten by one.
bool qubLib::changeAllowed() {
  if (!opened()) {
    finish(outcome::unusable, lastError_);
    return false;
  }
  if (damaged_) {
    finish(outcome::damagedArchive);
    return false;
  }
  return true;
}

bool qubLib::isArchiveFile(const char* path) const {
  struct stat target {};
  struct stat archive {};
  return ::stat(path, &target) == 0 &&
         ::fstat(::fileno(myDataFile), &archive) == 0 &&
         target.st_dev == archive.st_dev && target.st_ino == archive.st_ino;
}

void qubLib::extractFile(char* filename) {
  copyBuffer buffer;
  tolower(filename);
  if (!changeAllowed()) return;
  const directoryEntry entry = getIndex(filename);
  if (entry.size == 0) return finish(outcome::absent);
  // A member named like the archive's own file would replace the archive,
  // and every other member with it.
  if (isArchiveFile(filename)) return finish(outcome::replacesArchive);

  // The output appears whole or not at all; an existing file of that name
  // stays as it was when the extraction fails.
  qub::ReplacementFile output(filename, qub::Durability::atomicOnly);
  if (!output.good()) return finish(outcome::writeFailed, errno);
  if (!seekTo(myDataFile, entry.index) ||
      !buffer.move(myDataFile, output, entry.size)) {
    const int error = errno;
    return finish(
        output.good() ? outcome::damagedArchive : outcome::writeFailed, error);
  }
  if (!output.commit()) return finish(outcome::writeFailed, errno);
  finish(outcome::done);
}

int qubLib::deleteFile(char* filename) {
  tolower(filename);
  if (!changeAllowed()) return 1;
  copyBuffer buffer;
  const directoryEntry removed = getIndex(filename);
  if (removed.size == 0) {
    finish(outcome::absent);
    return 1;
  }
  rewritePlan plan;
  plan.removed = &removed;
  rewrite(plan, buffer);
  return lastChangeFailed() ? 1 : 0;
}

void qubLib::addFile(char* filename) {
  int sourceError = 0;
  const qub::File source =
      qub::openRegularForReading(filename, false, sourceError);
  copyBuffer buffer;
  tolower(filename);
  if (!changeAllowed()) return;
  if (!source) return finish(outcome::sourceUnreadable, sourceError);
  if (std::strlen(filename) > maxNameLength)
    return finish(outcome::nameTooLong);

  const long long length = qub::fileLength(source.get());
  if (length < 0) return finish(outcome::sourceUnreadable, errno);
  const directoryEntry replaced = getIndex(filename);
  const bool replacing = replaced.size != 0;
  const int members = numberOfEntries - (replacing ? 1 : 0) + 1;
  const std::uint64_t dataLength =
      static_cast<std::uint64_t>(directoryIndex) - replaced.size + length;
  if (members > maxMembers ||
      dataLength + entrySize * members + countSize > maxArchiveLength)
    return finish(outcome::archiveFull);

  directoryEntry added;
  std::memcpy(added.filename, filename, std::strlen(filename));
  added.index = static_cast<std::uint32_t>(directoryIndex - replaced.size);
  added.size = static_cast<std::uint32_t>(length);

  rewritePlan plan;
  plan.removed = replacing ? &replaced : nullptr;
  plan.added = &added;
  plan.source = source.get();
  rewrite(plan, buffer);
}

void qubLib::rewrite(const rewritePlan& plan, copyBuffer& buffer) {
  qub::ReplacementFile output(libFilename.c_str(), qub::Durability::onDisk);
  if (!output.good()) return finish(outcome::writeFailed, errno);

  const std::uint64_t end = static_cast<std::uint64_t>(directoryIndex);
  const std::uint64_t gapStart = plan.removed ? plan.removed->index : end;
  const std::uint64_t gapSize = plan.removed ? plan.removed->size : 0;
  const auto failed = [&](outcome readFailure) {
    const int error = errno;
    finish(output.good() ? readFailure : outcome::writeFailed, error);
  };

  // The data region with the removed member's bytes left out.
  if (!seekTo(myDataFile, 0) || !buffer.move(myDataFile, output, gapStart) ||
      !seekTo(myDataFile, gapStart + gapSize) ||
      !buffer.move(myDataFile, output, end - gapStart - gapSize))
    return failed(outcome::damagedArchive);
  if (plan.added != nullptr &&
      (!seekTo(plan.source, 0) ||
       !buffer.move(plan.source, output, plan.added->size)))
    return failed(outcome::sourceUnreadable);

  // The records in order; the removed one is told apart from an empty member
  // at the same position by its name and size, so exactly one is dropped.
  if (!seekTo(myDataFile, end)) return failed(outcome::damagedArchive);
  bool dropped = plan.removed == nullptr;
  for (int counter = 0; counter < numberOfEntries; ++counter) {
    directoryEntry entry;
    if (!readEntry(myDataFile, entry)) return failed(outcome::damagedArchive);
    if (!dropped && entry.index == gapStart && entry.size == gapSize &&
        std::strncmp(entry.filename, plan.removed->filename, nameFieldSize) ==
            0) {
      dropped = true;
      continue;
    }
    if (entry.index > gapStart) {
      // Opening checked that no member starts inside another; the file may
      // have been changed since, and a position must never wrap around.
      if (entry.index < gapStart + gapSize)
        return finish(outcome::damagedArchive);
      entry.index -= static_cast<std::uint32_t>(gapSize);
    }
    writeEntry(output, entry);
  }
  if (plan.added != nullptr) writeEntry(output, *plan.added);
  const int count = numberOfEntries - (plan.removed ? 1 : 0) +
                    (plan.added != nullptr ? 1 : 0);
  writeCount(output, static_cast<std::int16_t>(count));
  if (!output.good()) return failed(outcome::writeFailed);
  if (!output.commit()) return finish(outcome::writeFailed, errno);

  std::string name = libFilename;
  open(name.data());
  finish(outcome::done);
}
