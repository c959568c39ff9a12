// The archive class: member files kept in one ".qar" file with a directory of
// 23-byte records and a 2-byte count at its end.
#ifndef TAVRICK_QUBLIB_H
#define TAVRICK_QUBLIB_H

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

  std::FILE* myDataFile = nullptr;
  std::int16_t numberOfEntries = 0;
  std::int32_t directoryIndex = 0;
  // The archive's name with its ".qar"; any length.
  std::string libFilename;
};

#endif
