#include "file_bytes.h"

#include <tavrick/qubstatus.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <utility>

#include "fileio.h"
#include "tool_files.h"

namespace tool {

bool isStandardInput(const std::string& name) {
  return name == standardInputName;
}

qub::Failure emptyFile() { return qub::Failure{qub::Status::badData, "empty"}; }

namespace {

// At most `limit` bytes from the stream's current position on.
Loaded readBounded(std::FILE* stream, std::size_t limit) {
  std::vector<unsigned char> bytes(limit);
  const std::size_t got = std::fread(bytes.data(), 1, limit, stream);
  if (got < limit && std::ferror(stream)) return qub::unreadableFile(errno);
  bytes.resize(got);
  return bytes;
}

}  // namespace

Loaded diskBytes(const std::string& name, std::size_t limit) {
  if (isStandardInput(name)) return readBounded(stdin, limit);
  // Opened once, waiting as any reader does: a named pipe opened only to be
  // looked at and closed again would lose what its writer had sent.
  std::vector<unsigned char> bytes(limit);
  int error = 0;
  const long long got =
      qub::readUpTo(name.c_str(), 0, bytes.data(), limit, error);
  if (got < 0) return qub::unreadableFile(error);
  bytes.resize(static_cast<std::size_t>(got));
  return bytes;
}

Loaded memberBytes(qubLib& archive, const std::string& member) {
  std::string name = member;
  const directoryEntry entry = archive.getIndex(name.data());
  if (entry.filename[0] == '\0') return qub::Failure{qub::Status::absent};
  if (entry.size == 0) return emptyFile();
  const std::unique_ptr<unsigned char[]> data(archive.loadToMem(name.data()));
  if (!data) return qub::Failure{qub::Status::outOfMemory};
  return std::vector<unsigned char>(data.get(), data.get() + entry.size);
}

}  // namespace tool
