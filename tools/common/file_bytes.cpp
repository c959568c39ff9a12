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

namespace {

Loaded failure(std::string problem) { return {{}, std::move(problem)}; }

// At most `limit` bytes from the stream's current position on.
Loaded readBounded(std::FILE* stream, std::size_t limit) {
  Loaded loaded;
  loaded.bytes.resize(limit);
  const std::size_t got = std::fread(loaded.bytes.data(), 1, limit, stream);
  if (got < limit && std::ferror(stream))
    return failure(tool::cannotBeRead(errno));
  loaded.bytes.resize(got);
  return loaded;
}

}  // namespace

Loaded diskBytes(const std::string& name, std::size_t limit) {
  if (isStandardInput(name)) return readBounded(stdin, limit);
  // Opened once, waiting as any reader does: a named pipe opened only to be
  // looked at and closed again would lose what its writer had sent.
  Loaded loaded;
  loaded.bytes.resize(limit);
  int error = 0;
  const long long got =
      qub::readUpTo(name.c_str(), 0, loaded.bytes.data(), limit, error);
  if (got < 0) return failure(tool::cannotBeRead(error));
  loaded.bytes.resize(static_cast<std::size_t>(got));
  return loaded;
}

Loaded memberBytes(qubLib& archive, const std::string& member) {
  std::string name = member;
  const directoryEntry entry = archive.getIndex(name.data());
  if (entry.filename[0] == '\0')
    return failure(qub::describe(qub::Status::absent));
  if (entry.size == 0) return failure("empty");
  const std::unique_ptr<unsigned char[]> data(archive.loadToMem(name.data()));
  if (!data) return failure(qub::describe(qub::Status::outOfMemory));
  return {{data.get(), data.get() + entry.size}, ""};
}

}  // namespace tool
