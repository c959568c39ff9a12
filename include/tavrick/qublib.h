// The archive class: member files kept in one ".qar" file with a directory of
// 23-byte records and a 2-byte count at its end.
#ifndef TAVRICK_QUBLIB_H
#define TAVRICK_QUBLIB_H

#include <tavrick/qubstatus.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace qub {
class ReplacementFile;
}

// Lower-cases 'A' to 'Z' in place; every other byte stays. Returns 0.
int tolower(char* theString);

// One directory record: 15 name bytes (lower case, zero-terminated and zero
// filled, or a name of 15 bytes with no terminator that earlier software
// stored), the member's data position and its length. Packed like the 23
// bytes on disk; the file is still read and written field by field, little
// endian. Being packed, its number fields are read by value, never bound to
// a reference.
#pragma pack(push, 1)
struct directoryEntry {
  char filename[15] = {};
  std::uint32_t index = 0;
  std::uint32_t size = 0;
};
#pragma pack(pop)
static_assert(sizeof(directoryEntry) == 23, "a directory record is 23 bytes");

// A member is the last record of its name in directory order (earlier
// software could leave several); a member of size 0 is a member like any
// other. Changes of one archive by several processes are serialised by a lock
// beside the archive; reading never waits for it.
class qubLib {
 public:
  // What the last addFile, extractFile or deleteFile came to.
  using outcome = qub::Status;

  // The directory and count must stay within a signed 16-bit length.
  static constexpr int maxMembers = 1424;
  // A stored name keeps its terminator inside the 15-byte field.
  static constexpr std::size_t maxNameLength = 14;

  // When a missing archive file comes into being.
  enum class creation {
    onOpen,         // opening creates it empty
    onFirstChange,  // it reads as an empty archive until a change succeeds
    // It reads as an empty archive and is never made: a change to it fails
    // as `unusable`. For programs that only read archives, which then make
    // no file even when the archive is away for a moment.
    never,
  };

  // How a name given to open an archive gets its ".qar".
  enum class extension {
    exactCase,  // appended unless the name ends in exactly ".qar"
    anyCase,    // appended unless it ends in ".qar" in any letter case
                // (GAME.QAR from a DOS disk is taken as it is)
  };

  // How long a change waits for another process's change of the same
  // archive before it gives up with `busy`, and how long opening waits for
  // one under way (see setLockWait).
  static constexpr std::chrono::milliseconds defaultLockWait{10000};

  explicit qubLib(char* filename);
  qubLib(char* filename, creation whenMissing);
  qubLib(char* filename, creation whenMissing, extension ending);
  // With a lock wait of its own from the start: opening waits for a change
  // under way too, when it finds no file under the archive's name.
  qubLib(char* filename, creation whenMissing, extension ending,
         std::chrono::milliseconds lockWait);
  ~qubLib();
  qubLib(const qubLib&) = delete;
  qubLib& operator=(const qubLib&) = delete;

  // Opens `filename` as the constructor does, creating a missing archive
  // only when the object was made with creation::onOpen.
  void open(char* filename);
  void getDirectoryIndex();
  directoryEntry getIndex(char* filename);
  void addFile(char* filename);
  // addFile reading the file `source` and storing it as the member
  // `memberName` (lower-cased in place), so a file can be kept under
  // another name than its path.
  void addFileAs(const char* source, char* memberName);
  unsigned long fileSize(char* filename);
  void extractFile(char* filename);
  // extractFile writing the member `memberName` (lower-cased in place) to
  // the file `output`, named as given.
  void extractFileAs(char* memberName, const char* output);
  int deleteFile(char* filename);
  void listFiles();
  // A new block holding the member's bytes and a zero byte behind them (the
  // zero byte alone for an empty member); null when there is no member of
  // that name or no block can be had.
  unsigned char* loadToMem(char* filename);

  // One member for addMembers: its name and its bytes, read from the file
  // `path` or, when `bytes` is not null, the `size` bytes there (which must
  // stay valid until addMembers returns).
  struct newMember {
    std::string name;
    std::string path;
    const unsigned char* bytes = nullptr;
    std::size_t size = 0;
  };

  // Adds every member of `members` in one locked rewrite of the archive, in
  // the order given, each replacing a member of its name: all of them or,
  // when anything fails, none, the archive left as it was. Refused before
  // any change: two names the same in any letter case (duplicateName), a
  // name of 15 characters or more, a file that cannot be read, an archive
  // that would grow past its limits. Names are lower-cased in the stored
  // records, not in `members`. False on failure, with lastOutcome() and
  // lastFailedMember() saying what failed. An empty list changes nothing.
  bool addMembers(const std::vector<newMember>& members);
  // Deletes every member named (names compared lower-cased, a name given
  // twice deleting its member once) in one locked rewrite: all of them or,
  // when one is absent or anything fails, none, the archive left as it was.
  // False on failure, with lastOutcome() and lastFailedMember() (the
  // position of the absent name) saying what failed. An empty list changes
  // nothing.
  bool deleteMembers(const std::vector<std::string>& names);

  // The position in the last addMembers or deleteMembers list of the member
  // its failure concerns (the second of two duplicates, an absent name), or
  // -1 when the failure concerns the archive.
  int lastFailedMember() const { return lastFailedMember_; }

  // The file name an archive named `filename` lives in: ".qar" is appended
  // unless the name already ends in it, as `ending` compares.
  static std::string archiveFileName(const char* filename,
                                     extension ending = extension::exactCase);

  // The name a directory record holds, up to its terminator (or all 15
  // bytes of a record that has none).
  static std::string memberName(const directoryEntry& entry) {
    std::size_t length = 0;
    while (length < sizeof entry.filename && entry.filename[length] != '\0')
      ++length;
    return std::string(entry.filename, length);
  }

  // The record at `position` in directory order; an empty record when there
  // is none.
  directoryEntry entryAt(int position);

  // False when no archive file is open: it is missing() or could be
  // neither opened nor created. Every lookup then finds nothing; an archive
  // that could not be opened is never changed.
  bool opened() const { return myDataFile != nullptr; }
  // True when the archive does not exist and was not created
  // (creation::onFirstChange): it has no members, and the first change that
  // succeeds creates it.
  bool missing() const { return missing_; }
  // True when the file does not fit the archive format. Such an archive
  // shows no members and is never rewritten.
  bool damaged() const { return damaged_; }
  outcome lastOutcome() const { return lastOutcome_; }
  bool lastChangeFailed() const { return lastOutcome_ != outcome::done; }
  // The errno behind a failed open or the last failed operation, or 0.
  int lastError() const { return lastError_; }

  // Opening an archive whose name is missing for a moment while a change
  // replaces it (on systems that cannot replace a file held open in one
  // step) waits for that change's lock as long as a change would, and a
  // change cut off there is mended under the lock.
  void setLockWait(std::chrono::milliseconds wait) { lockWait_ = wait; }

  std::FILE* myDataFile = nullptr;
  std::int16_t numberOfEntries = 0;
  std::int32_t directoryIndex = 0;
  // The archive's name with its ".qar"; any length.
  std::string libFilename;

 private:
  class changeLock;
  class copyBuffer;
  struct member;
  struct addedMember;
  struct rewritePlan;

  void closeArchive();
  // Opens the archive under libFilename; `lockHeld` when this object holds
  // its change lock.
  void openNamed(bool lockHeld);
  // Opens the archive again under its own name, holding its lock.
  void reopen();
  bool readDirectory(long long length);
  bool isArchiveFile(const char* path) const;
  bool changeAllowed();
  bool mayBeMade();
  bool directoryReadable() const { return opened() && !damaged_; }
  member findMember(const char* name);
  void finish(outcome result, int error = 0);
  std::unique_ptr<changeLock> lockForChange();
  void rewrite(const rewritePlan& plan, copyBuffer& buffer);
  bool copyKeptData(const std::vector<member>& gaps, copyBuffer& buffer,
                    qub::ReplacementFile& output);
  bool refuseMember(int position, outcome result, int error = 0);

  creation whenMissing_ = creation::onOpen;
  extension ending_ = extension::exactCase;
  std::chrono::milliseconds lockWait_ = defaultLockWait;
  bool missing_ = false;
  bool damaged_ = false;
  outcome lastOutcome_ = outcome::done;
  int lastError_ = 0;
  int lastFailedMember_ = -1;
};

#endif
