#include <tavrick/qublib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "block.h"
#include "fileid.h"
#include "fileio.h"
#include "filelock.h"

namespace {

constexpr std::size_t entrySize = sizeof(directoryEntry);
constexpr std::size_t nameFieldSize = sizeof(directoryEntry::filename);
constexpr std::size_t countSize = 2;
constexpr std::size_t copyBufferSize = 33000;
// Positions and copy lengths are signed 32-bit quantities in the format.
constexpr std::uint64_t maxArchiveLength = INT32_MAX;

// The only place the record's 23 bytes are taken apart.
directoryEntry entryFrom(const unsigned char* bytes) {
  directoryEntry entry;
  std::memcpy(entry.filename, bytes, nameFieldSize);
  entry.index = qub::readLong(bytes + nameFieldSize);
  entry.size = qub::readLong(bytes + nameFieldSize + 4);
  return entry;
}

bool readEntry(std::FILE* file, directoryEntry& entry) {
  unsigned char bytes[entrySize];
  if (std::fread(bytes, 1, entrySize, file) != entrySize) return false;
  entry = entryFrom(bytes);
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

// Whole-name comparison that never reads past the record's name field. A
// stored name that fills the field was cut to it from a longer one, so a
// name matches it on its first 15 characters.
bool nameMatches(const directoryEntry& entry, const char* name) {
  return std::strncmp(entry.filename, name, nameFieldSize) == 0;
}

// The name field as this library and earlier software write it: the bytes
// after the terminator, if there is one, are zero.
bool zeroFilled(const directoryEntry& entry) {
  const std::size_t length = nameLength(entry);
  return std::all_of(entry.filename + length, entry.filename + nameFieldSize,
                     [](char byte) { return byte == 0; });
}

bool seekTo(std::FILE* file, std::uint64_t position) {
  return std::fseek(file, static_cast<long>(position), SEEK_SET) == 0;
}

// The end of an archive file as opening reads it: the count and as many
// bytes in front of it as any reading of the directory can use. A reading
// with n records puts them right in front of the count and the data region's
// end in front of them.
class directoryTail {
 public:
  // `records` must fit the file's length.
  bool read(std::FILE* file, long long fileLength, int records) {
    length_ = fileLength;
    bytes_.resize(entrySize * static_cast<std::size_t>(records) + countSize);
    return std::fseek(file, -static_cast<long>(bytes_.size()), SEEK_END) == 0 &&
           std::fread(bytes_.data(), 1, bytes_.size(), file) == bytes_.size();
  }

  long long dataEnd(int records) const {
    return length_ - static_cast<long long>(countSize) -
           static_cast<long long>(entrySize) * records;
  }

  directoryEntry record(int records, int position) const {
    const std::size_t first = bytes_.size() - countSize -
                              entrySize * static_cast<std::size_t>(records);
    return entryFrom(bytes_.data() + first +
                     entrySize * static_cast<std::size_t>(position));
  }

 private:
  std::vector<unsigned char> bytes_;
  long long length_ = 0;
};

bool dataEndPossible(long long end) {
  return end >= 0 && static_cast<std::uint64_t>(end) <= maxArchiveLength;
}

// The stored count's reading: every record's data inside the data region,
// and no member's bytes overlapping another's; only then can lookups, loads
// and rewrites trust the fields.
bool looselyFits(const directoryTail& tail, int records) {
  const long long dataEnd = tail.dataEnd(records);
  if (!dataEndPossible(dataEnd)) return false;
  using span = std::pair<std::uint32_t, std::uint32_t>;  // first byte, end
  std::array<span, qubLib::maxMembers> spans;
  for (int position = 0; position < records; ++position) {
    const directoryEntry entry = tail.record(records, position);
    const std::uint32_t first = entry.index;
    const std::uint64_t end = std::uint64_t{first} + entry.size;
    if (end > static_cast<std::uint64_t>(dataEnd)) return false;
    spans[position] = {first, static_cast<std::uint32_t>(end)};
  }
  // Sorted by start, then end, an empty member at a member's first byte
  // comes before it and one right behind it starts where it ends.
  std::sort(spans.begin(), spans.begin() + records);
  std::uint32_t covered = 0;
  for (int position = 0; position < records; ++position) {
    if (spans[position].first < covered) return false;
    covered = std::max(covered, spans[position].second);
  }
  return true;
}

// A reading with fewer records than the count says, as earlier software's
// deletion next to an empty member left it: it is only taken when it
// describes the file exactly, as that software wrote it: names zero filled,
// members back to back in directory order from position 0, the last one
// ending where the directory starts.
bool exactlyFits(const directoryTail& tail, int records) {
  const long long dataEnd = tail.dataEnd(records);
  if (!dataEndPossible(dataEnd)) return false;
  std::uint64_t next = 0;
  for (int position = 0; position < records; ++position) {
    const directoryEntry entry = tail.record(records, position);
    if (!zeroFilled(entry) || entry.index != next) return false;
    next += entry.size;
  }
  return next == static_cast<std::uint64_t>(dataEnd);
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

// The lock of one change and the file that the change replaces: the
// archive's resolved name, so a change through a symbolic link locks and
// replaces the file the link names, wherever it is.
class qubLib::changeLock {
 public:
  changeLock(const std::string& archive, std::chrono::milliseconds wait)
      : target(qub::resolvedPath(archive)), lock(target, wait) {}

  const std::string target;
  const qub::FileLock lock;
};

// A record found by name and its place in directory order.
struct qubLib::member {
  directoryEntry entry;
  int position = -1;
  bool found() const { return position >= 0; }
};

// A member a rewrite appends: its record, and its bytes read from `source`
// or held in memory at `bytes`.
struct qubLib::addedMember {
  directoryEntry entry;
  std::FILE* source = nullptr;
  const unsigned char* bytes = nullptr;
};

// A new archive is the old one less the members `removed` plus the members
// `added`, appended in order. Replacing members is both at once, so it takes
// one rewrite and cannot be cut half way.
struct qubLib::rewritePlan {
  std::string target;
  std::vector<member> removed;
  std::vector<addedMember> added;
};

int tolower(char* theString) {
  for (char* c = theString; *c != '\0'; ++c)
    if (*c >= 'A' && *c <= 'Z') *c = static_cast<char>(*c - 'A' + 'a');
  return 0;
}

namespace {

// A change of the archive is under way, or was cut off by a kill between
// the renames of its replacement.
bool changeUnderWay(const std::string& target) {
  return qub::nameTaken(qub::lockFileName(target)) ||
         qub::nameTaken(qub::backupName(target));
}

// A backup that cannot be renamed back is reported as the reason the
// archive cannot be opened, never taken for a missing archive.
qub::File openRepaired(const std::string& name, const std::string& target,
                       bool create, int& error) {
  if (!qub::repairInterruptedReplacement(target, error)) return nullptr;
  return qub::openRegularForReading(name.c_str(), create, error);
}

// A missing name may be a replacement under way where the old archive is
// renamed aside before the new one comes in (fileio_windows.cpp), or one
// cut off between the two: the lock that its writer holds through the
// replacement is waited for, the old archive put back under it when the
// writer was killed, and the file opened again. A missing archive is only
// created under the lock, so that an empty one never takes the place of one
// renamed aside for a moment.
qub::File openArchiveFile(const std::string& name, bool create, bool lockHeld,
                          std::chrono::milliseconds wait, int& error) {
  qub::File file = qub::openRegularForReading(name.c_str(), false, error);
  if (file || error != ENOENT) return file;
  const std::string target = qub::resolvedPath(name);
  if (lockHeld) return openRepaired(name, target, create, error);
  for (;;) {
    if (create || changeUnderWay(target)) {
      const qub::FileLock lock(target, wait);
      if (lock.held()) return openRepaired(name, target, create, error);
      const bool mayCreate = create && !qub::nameTaken(qub::backupName(target));
      return qub::openRegularForReading(name.c_str(), mayCreate, error);
    }
    // No change is under way now: one that was has put its archive in
    // place, unless another has begun since, which holds the lock.
    file = qub::openRegularForReading(name.c_str(), false, error);
    if (file || error != ENOENT || !changeUnderWay(target)) return file;
  }
}

}  // namespace

qubLib::qubLib(char* filename) { open(filename); }

qubLib::qubLib(char* filename, creation whenMissing)
    : whenMissing_(whenMissing) {
  open(filename);
}

qubLib::qubLib(char* filename, creation whenMissing, extension ending)
    : whenMissing_(whenMissing), ending_(ending) {
  open(filename);
}

qubLib::qubLib(char* filename, creation whenMissing, extension ending,
               std::chrono::milliseconds lockWait)
    : whenMissing_(whenMissing), ending_(ending), lockWait_(lockWait) {
  open(filename);
}

qubLib::~qubLib() { closeArchive(); }

std::string qubLib::archiveFileName(const char* filename, extension ending) {
  std::string name = filename;
  const std::string qar = ".qar";
  if (name.size() >= qar.size()) {
    std::string last = name.substr(name.size() - qar.size());
    if (ending == extension::anyCase) tolower(last.data());
    if (last == qar) return name;
  }
  return name + qar;
}

void qubLib::closeArchive() {
  if (myDataFile != nullptr) std::fclose(myDataFile);
  myDataFile = nullptr;
}

void qubLib::open(char* filename) {
  libFilename = archiveFileName(filename, ending_);
  openNamed(false);
}

void qubLib::openNamed(bool lockHeld) {
  closeArchive();
  numberOfEntries = 0;
  directoryIndex = 0;
  missing_ = false;
  damaged_ = false;
  lastError_ = 0;

  // The archive is only ever read through this stream; changes are written
  // to a new file, so a read-only archive can still be listed and read.
  const bool create = whenMissing_ == creation::onOpen;
  qub::File file =
      openArchiveFile(libFilename, create, lockHeld, lockWait_, lastError_);
  if (!file) {
    missing_ = !create && lastError_ == ENOENT;
    return;
  }
  myDataFile = file.release();

  const long long length = qub::fileLength(myDataFile);
  if (length == 0) return;
  if (!readDirectory(length)) {
    damaged_ = true;
    numberOfEntries = 0;
    directoryIndex = 0;
  }
}

// Takes the stored count when the directory it gives fits the file, and
// otherwise the largest smaller count that describes the file exactly.
// More than 1,424 records never fitted the format's 16-bit directory length.
bool qubLib::readDirectory(long long length) {
  unsigned char count[countSize];
  if (length < static_cast<long long>(countSize) ||
      std::fseek(myDataFile, -static_cast<long>(countSize), SEEK_END) != 0 ||
      std::fread(count, 1, countSize, myDataFile) != countSize)
    return false;
  const auto stored = static_cast<std::int16_t>(qub::readWord(count));
  if (stored < 0) return false;
  const int usable = static_cast<int>(
      std::min<long long>({stored, maxMembers,
                           (length - static_cast<long long>(countSize)) /
                               static_cast<long long>(entrySize)}));
  directoryTail tail;
  if (!tail.read(myDataFile, length, usable)) return false;

  int records = -1;
  if (stored <= usable && looselyFits(tail, stored)) records = stored;
  for (int fewer = std::min(stored - 1, usable); records < 0 && fewer >= 0;
       --fewer)
    if (exactlyFits(tail, fewer)) records = fewer;
  if (records < 0) return false;
  numberOfEntries = static_cast<std::int16_t>(records);
  getDirectoryIndex();
  return !damaged_;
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
  if (length < 0 || numberOfEntries < 0 || !dataEndPossible(start)) {
    damaged_ = true;
    directoryIndex = 0;
  } else {
    directoryIndex = static_cast<std::int32_t>(start);
  }
  if (remembered >= 0) std::fseek(myDataFile, remembered, SEEK_SET);
}

// The last record of that name: the newest, when earlier software left
// several.
qubLib::member qubLib::findMember(const char* name) {
  member last;
  if (!directoryReadable() || numberOfEntries <= 0) return last;
  if (!seekTo(myDataFile, static_cast<std::uint64_t>(directoryIndex)))
    return last;
  for (int position = 0; position < numberOfEntries; ++position) {
    directoryEntry entry;
    if (!readEntry(myDataFile, entry)) return member{};
    if (nameMatches(entry, name)) last = {entry, position};
  }
  return last;
}

directoryEntry qubLib::getIndex(char* filename) {
  tolower(filename);
  return findMember(filename).entry;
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

// An empty member loads as a block holding only the closing zero byte, so
// that a caller can tell it from an absent one (null).
unsigned char* qubLib::loadToMem(char* filename) {
  tolower(filename);
  const member found = findMember(filename);
  if (!found.found()) return nullptr;
  const std::uint32_t size = found.entry.size;
  std::unique_ptr<unsigned char[]> loadBuffer(
      qub::allocateBytes(static_cast<std::size_t>(size) + 1));
  if (!loadBuffer) return nullptr;
  if (!seekTo(myDataFile, found.entry.index) ||
      !qub::readChunked(myDataFile, loadBuffer.get(), size))
    return nullptr;
  loadBuffer[size] = 0;
  return loadBuffer.release();
}

void qubLib::finish(outcome result, int error) {
  lastOutcome_ = result;
  lastError_ = result == outcome::done ? 0 : error;
}

// Changes are refused on an archive that could not be opened or is damaged,
// so a file that is not an archive is never overwritten by one.
bool qubLib::changeAllowed() {
  if (!opened() && !missing_) {
    finish(outcome::unusable, lastError_);
    return false;
  }
  if (damaged_) {
    finish(outcome::damagedArchive);
    return false;
  }
  return true;
}

// Takes the archive's lock and reads the archive afresh under it, so that a
// change starts from every change another process finished before. Null,
// with the outcome set, when the lock cannot be had or the archive read
// under it may not be changed.
std::unique_ptr<qubLib::changeLock> qubLib::lockForChange() {
  if (!mayBeMade()) return nullptr;
  auto change = std::make_unique<changeLock>(libFilename, lockWait_);
  if (!change->lock.held()) {
    // Where no lock file can be made, a missing archive cannot be made
    // either.
    if (change->lock.timedOut())
      finish(outcome::busy);
    else
      finish(missing_ ? outcome::unusable : outcome::writeFailed,
             change->lock.error());
    return nullptr;
  }
  int error = 0;
  if (!qub::repairInterruptedReplacement(change->target, error)) {
    finish(outcome::writeFailed, error);
    return nullptr;
  }
  qub::removeAbandonedTemporaries(change->target);
  reopen();
  if (!changeAllowed() || !mayBeMade()) return nullptr;
  return change;
}

// A missing archive opened with creation::never stays missing: neither it
// nor its lock file is made.
bool qubLib::mayBeMade() {
  if (!missing_ || whenMissing_ != creation::never) return true;
  finish(outcome::unusable, ENOENT);
  return false;
}

bool qubLib::isArchiveFile(const char* path) const {
  return opened() && qub::sameFile(myDataFile, path);
}

void qubLib::extractFile(char* filename) {
  // The file is named by the member's name as lower-casing leaves it.
  extractFileAs(filename, filename);
}

void qubLib::extractFileAs(char* memberName, const char* outputName) {
  copyBuffer buffer;
  tolower(memberName);
  if (!changeAllowed()) return;
  const member found = findMember(memberName);
  if (!found.found()) return finish(outcome::absent);
  // An output that is the archive's own file would replace the archive, and
  // every other member with it.
  if (isArchiveFile(outputName)) return finish(outcome::replacesArchive);

  // The output appears whole or not at all; an existing file of that name
  // stays as it was when the extraction fails.
  qub::ReplacementFile output(outputName, qub::Durability::atomicOnly);
  if (!output.good()) return finish(outcome::writeFailed, errno);
  if (!seekTo(myDataFile, found.entry.index) ||
      !buffer.move(myDataFile, output, found.entry.size)) {
    const int error = errno;
    return finish(
        output.good() ? outcome::damagedArchive : outcome::writeFailed, error);
  }
  if (!output.commit()) return finish(outcome::writeFailed, errno);
  finish(outcome::done);
}

int qubLib::deleteFile(char* filename) {
  tolower(filename);
  return deleteMembers({filename}) ? 0 : 1;
}

bool qubLib::deleteMembers(const std::vector<std::string>& names) {
  lastFailedMember_ = -1;
  if (!changeAllowed()) return false;
  copyBuffer buffer;
  const auto change = lockForChange();
  if (!change) return false;
  rewritePlan plan;
  plan.target = change->target;
  std::set<std::string> named;
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::string name = names[i];
    tolower(name.data());
    if (!named.insert(name).second) continue;
    const member removed = findMember(name.c_str());
    if (!removed.found())
      return refuseMember(static_cast<int>(i), outcome::absent);
    plan.removed.push_back(removed);
  }
  if (plan.removed.empty()) {
    finish(outcome::done);
    return true;
  }
  rewrite(plan, buffer);
  return !lastChangeFailed();
}

void qubLib::addFile(char* filename) {
  // The source is read under the name as the caller gave it, before the
  // member's name is lower-cased.
  const std::string source = filename;
  addFileAs(source.c_str(), filename);
}

void qubLib::addFileAs(const char* sourceName, char* filename) {
  int sourceError = 0;
  const qub::File source =
      qub::openRegularForReading(sourceName, false, sourceError);
  copyBuffer buffer;
  tolower(filename);
  if (!changeAllowed()) return;
  if (!source) return finish(outcome::sourceUnreadable, sourceError);
  if (std::strlen(filename) > maxNameLength)
    return finish(outcome::nameTooLong);
  const long long length = qub::fileLength(source.get());
  if (length < 0) return finish(outcome::sourceUnreadable, errno);

  const auto change = lockForChange();
  if (!change) return;
  // Whatever its size, a member of that name is replaced.
  const member replaced = findMember(filename);
  const std::uint32_t replacedSize = replaced.found() ? replaced.entry.size : 0;
  const int members = numberOfEntries - (replaced.found() ? 1 : 0) + 1;
  const std::uint64_t dataLength =
      static_cast<std::uint64_t>(directoryIndex) - replacedSize + length;
  if (members > maxMembers ||
      dataLength + entrySize * members + countSize > maxArchiveLength)
    return finish(outcome::archiveFull);

  addedMember added;
  std::memcpy(added.entry.filename, filename, std::strlen(filename));
  added.entry.index = static_cast<std::uint32_t>(directoryIndex) - replacedSize;
  added.entry.size = static_cast<std::uint32_t>(length);
  added.source = source.get();

  rewritePlan plan;
  plan.target = change->target;
  if (replaced.found()) plan.removed.push_back(replaced);
  plan.added.push_back(added);
  rewrite(plan, buffer);
}

namespace {

// Where a kept record's data start once the gaps (sorted by position) are
// closed; false when they start inside a gap: opening checked that no member
// starts inside another, but the file may have been changed since, and a
// position must never wrap around.
bool closeGaps(const std::vector<directoryEntry>& gaps, std::uint32_t& index) {
  std::uint32_t shift = 0;
  for (const directoryEntry& gap : gaps) {
    if (gap.index >= index) break;
    if (index < std::uint64_t{gap.index} + gap.size) return false;
    shift += gap.size;
  }
  index -= shift;
  return true;
}

bool isRemoved(const std::vector<int>& positions, int position) {
  return std::find(positions.begin(), positions.end(), position) !=
         positions.end();
}

}  // namespace

// The data region with the gaps' bytes left out.
bool qubLib::copyKeptData(const std::vector<member>& gaps, copyBuffer& buffer,
                          qub::ReplacementFile& output) {
  const std::uint64_t end = static_cast<std::uint64_t>(directoryIndex);
  std::uint64_t kept = 0;
  for (const member& gap : gaps) {
    const std::uint64_t start = gap.entry.index;
    if (start > kept && (!seekTo(myDataFile, kept) ||
                         !buffer.move(myDataFile, output, start - kept)))
      return false;
    kept = std::max(kept, start + gap.entry.size);
  }
  return kept <= end && seekTo(myDataFile, kept) &&
         buffer.move(myDataFile, output, end - kept);
}

void qubLib::rewrite(const rewritePlan& plan, copyBuffer& buffer) {
  qub::ReplacementFile output(plan.target.c_str(), qub::Durability::onDisk);
  if (!output.good()) return finish(outcome::writeFailed, errno);

  const auto failed = [&](outcome readFailure) {
    const int error = errno;
    finish(output.good() ? readFailure : outcome::writeFailed, error);
  };
  std::vector<member> gaps = plan.removed;
  std::sort(gaps.begin(), gaps.end(), [](const member& a, const member& b) {
    return a.entry.index < b.entry.index;
  });
  std::vector<directoryEntry> gapEntries;
  std::vector<int> removedPositions;
  for (const member& gap : gaps) {
    gapEntries.push_back(gap.entry);
    removedPositions.push_back(gap.position);
  }

  // A missing archive has no data region, and no records either.
  if (opened() && !copyKeptData(gaps, buffer, output))
    return failed(outcome::damagedArchive);
  for (std::size_t i = 0; i < plan.added.size(); ++i) {
    const addedMember& added = plan.added[i];
    const bool written =
        added.bytes != nullptr
            ? output.write(added.bytes, added.entry.size)
            : seekTo(added.source, 0) &&
                  buffer.move(added.source, output, added.entry.size);
    if (!written) {
      lastFailedMember_ = static_cast<int>(i);
      return failed(outcome::sourceUnreadable);
    }
  }

  // The records in order, less the removed ones: told apart by their
  // places, since an empty member may share its position and its name.
  if (opened() &&
      !seekTo(myDataFile, static_cast<std::uint64_t>(directoryIndex)))
    return failed(outcome::damagedArchive);
  for (int position = 0; position < numberOfEntries; ++position) {
    directoryEntry entry;
    if (!readEntry(myDataFile, entry)) return failed(outcome::damagedArchive);
    if (isRemoved(removedPositions, position)) continue;
    std::uint32_t index = entry.index;
    if (!closeGaps(gapEntries, index)) return finish(outcome::damagedArchive);
    entry.index = index;
    writeEntry(output, entry);
  }
  for (const addedMember& added : plan.added) writeEntry(output, added.entry);
  const std::size_t count =
      numberOfEntries - plan.removed.size() + plan.added.size();
  writeCount(output, static_cast<std::int16_t>(count));
  if (!output.good()) return failed(outcome::writeFailed);

  // Windows does not rename over a file that is open, so the archive is
  // closed first on every platform. Either way it is opened again under its
  // name: the new archive, or the old one still in place after a failure.
  closeArchive();
  const bool replaced = output.commit();
  const int error = errno;
  reopen();
  if (!replaced) return finish(outcome::writeFailed, error);
  finish(outcome::done);
}

void qubLib::reopen() { openNamed(true); }

bool qubLib::refuseMember(int position, outcome result, int error) {
  lastFailedMember_ = position;
  finish(result, error);
  return false;
}

bool qubLib::addMembers(const std::vector<newMember>& members) {
  lastFailedMember_ = -1;
  // Every name is checked before anything is opened or locked.
  std::vector<std::string> names;
  std::map<std::string, int> firstOfName;
  for (const newMember& added : members) {
    const int position = static_cast<int>(names.size());
    names.push_back(added.name);
    tolower(names.back().data());
    if (names.back().size() > maxNameLength)
      return refuseMember(position, outcome::nameTooLong);
    if (!firstOfName.emplace(names.back(), position).second)
      return refuseMember(position, outcome::duplicateName);
  }
  if (!changeAllowed()) return false;
  if (members.empty()) {
    finish(outcome::done);
    return true;
  }

  std::vector<qub::File> sources(members.size());
  std::vector<std::uint64_t> sizes(members.size());
  for (std::size_t i = 0; i < members.size(); ++i) {
    const int position = static_cast<int>(i);
    sizes[i] = members[i].size;
    if (members[i].bytes != nullptr) continue;
    int error = 0;
    sources[i] =
        qub::openRegularForReading(members[i].path.c_str(), false, error);
    if (!sources[i])
      return refuseMember(position, outcome::sourceUnreadable, error);
    const long long length = qub::fileLength(sources[i].get());
    if (length < 0)
      return refuseMember(position, outcome::sourceUnreadable, errno);
    sizes[i] = static_cast<std::uint64_t>(length);
  }

  copyBuffer buffer;
  const auto change = lockForChange();
  if (!change) return false;
  rewritePlan plan;
  plan.target = change->target;
  std::uint64_t dataLength = static_cast<std::uint64_t>(directoryIndex);
  for (const std::string& name : names) {
    const member replaced = findMember(name.c_str());
    if (!replaced.found()) continue;
    plan.removed.push_back(replaced);
    dataLength -= replaced.entry.size;
  }
  const std::uint64_t count =
      numberOfEntries - plan.removed.size() + members.size();
  for (std::size_t i = 0; i < members.size(); ++i) {
    addedMember added;
    std::memcpy(added.entry.filename, names[i].data(), names[i].size());
    added.entry.index = static_cast<std::uint32_t>(dataLength);
    added.entry.size = static_cast<std::uint32_t>(sizes[i]);
    added.source = sources[i].get();
    added.bytes = members[i].bytes;
    plan.added.push_back(added);
    dataLength += sizes[i];
  }
  if (count > maxMembers ||
      dataLength + entrySize * count + countSize > maxArchiveLength) {
    finish(outcome::archiveFull);
    return false;
  }
  rewrite(plan, buffer);
  return !lastChangeFailed();
}
