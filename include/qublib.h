// The archive class: member files kept in one ".qar" file with a directory of
// 23-byte records and a 2-byte count at its end.
#ifndef TAVRICK_QUBLIB_H
#define TAVRICK_QUBLIB_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// Lower-cases 'A' to 'Z' in place; every other byte stays. Returns 0.
int tolower(char* theString);

// One directory record: 15 name bytes (lower case, zero-terminated, zero
// filled), the member's data position and its length. On disk the record is
// 23 packed little-endian bytes, read and written field by field.
struct directoryEntry {
  char filename[15] = {};
  std::uint32_t index = 0;
  std::uint32_t size = 0;
};

class qubLib {
 public:
  // What the last addFile, extractFile or deleteFile came to.
  enum class outcome {
    done,
    absent,            // no member of that name, or only an empty one
    sourceUnreadable,  // the file to add cannot be opened or read
    nameTooLong,       // a member name of 15 characters or more
    archiveFull,       // 1,424 members, or the archive would reach 2 GB
    damagedArchive,    // the archive does not fit its format; left alone
    unusable,          // the archive could be neither opened nor created
    writeFailed,       // a write, flush or rename failed; nothing replaced
  };

  // The directory and count must stay within a signed 16-bit length.
  static constexpr int maxMembers = 1424;
  // A stored name keeps its terminator inside the 15-byte field.
  static constexpr std::size_t maxNameLength = 14;

  explicit qubLib(char* filename);
  ~qubLib();
  qubLib(const qubLib&) = delete;
  qubLib& operator=(const qubLib&) = delete;

  void open(char* filename);
  void getDirectoryIndex();
  directoryEntry getIndex(char* filename);
  void addFile(char* filename);
  unsigned long fileSize(char* filename);
  void extractFile(char* filename);
  int deleteFile(char* filename);
  void listFiles();
  unsigned char* loadToMem(char* filename);

  // The file name an archive named `filename` lives in: ".qar" is appended
  // unless the name already ends in exactly ".qar".
  static std::string archiveFileName(const char* filename);

  // The record at `position` in directory order; an empty record when there
  // is none.
  directoryEntry entryAt(int position);

  // False when the archive file could be neither opened nor created; every
  // operation then finds nothing and changes nothing.
  bool opened() const { return myDataFile != nullptr; }
  // True when the file does not fit the archive format. Such an archive
  // shows no members and is never rewritten.
  bool damaged() const { return damaged_; }
  outcome lastOutcome() const { return lastOutcome_; }
  bool lastChangeFailed() const { return lastOutcome_ != outcome::done; }
  // The errno behind a failed open or the last failed operation, or 0.
  int lastError() const { return lastError_; }

  std::FILE* myDataFile = nullptr;
  std::int16_t numberOfEntries = 0;
  std::int32_t directoryIndex = 0;
  // The archive's name with its ".qar"; any length.
  std::string libFilename;

 private:
  class copyBuffer;
  struct rewritePlan;

  void closeArchive();
  bool directoryFits();
  bool changeAllowed();
  bool directoryReadable() const { return opened() && !damaged_; }
  void finish(outcome result, int error = 0);
  void rewrite(const rewritePlan& plan, copyBuffer& buffer);

  bool damaged_ = false;
  outcome lastOutcome_ = outcome::done;
  int lastError_ = 0;
};

#endif
