/*
 * Fetches sprite bytes from standard input, a disk file or an archive member, and puts into words
 * why bytes or a palette cannot be shown. The readers hand back a Loaded: bytes on success, or a
 * problem text with no bytes. spriteFileProblem and inVgaRange only examine what they are given
 * and keep no state.
 */
#include "view_checks.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <utility>

#include "block.h"
#include "fileio.h"
#include <tavrick/qubstatus.h>
#include "spritefile.h"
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
  // A short count also comes from a plain end of input, which is no failure; ferror tells the two
  // apart.
  if (got < limit && std::ferror(stream))
    return failure(tool::cannotBeRead(errno));
  loaded.bytes.resize(got);
  return loaded;
}

// What is wrong with a size word that reads as a negative number.
std::string negativeSide(const char* side, const unsigned char* word) {
  char text[120];
  std::snprintf(
      text, sizeof text,
      "has a negative %s: its %s word 0x%04X is %d as the signed "
      "16-bit number it is read as",
      side, side, static_cast<unsigned>(qub::readWord(word)),
      static_cast<int>(static_cast<std::int16_t>(qub::readWord(word))));
  return text;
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
  // Must come before the cast below, which would turn a negative count into a huge size.
  if (got < 0) return failure(tool::cannotBeRead(error));
  loaded.bytes.resize(static_cast<std::size_t>(got));
  return loaded;
}

Loaded memberBytes(qubLib& archive, const std::string& member) {
  // The archive calls take a writable char*, so they get a copy and the caller's name stays as it
  // was.
  std::string name = member;
  const directoryEntry entry = archive.getIndex(name.data());
  if (entry.filename[0] == '\0')
    return failure(qub::describe(qub::Status::absent));
  // Answered before loading, so that a null pointer from loadToMem can be reported as lack of
  // memory.
  if (entry.size == 0) return failure("empty");
  const std::unique_ptr<unsigned char[]> data(archive.loadToMem(name.data()));
  if (!data) return failure(qub::describe(qub::Status::outOfMemory));
  return {{data.get(), data.get() + entry.size}, ""};
}

std::string spriteFileProblem(const unsigned char* bytes, std::size_t size,
                              icon::flagType form) {
  if (size == 0) return "empty";
  const qub::Status checked = qub::checkSpriteImage(bytes, size);
  // When both sides are negative, only the width is reported.
  if (checked == qub::Status::spriteEmpty)
    return qub::spriteWidth(bytes) < 0
               ? negativeSide("width", bytes + qub::spriteWidthOffset)
               : negativeSide("height", bytes + qub::spriteHeightOffset);
  if (checked != qub::Status::done) return qub::describe(checked);
  // Reached only once the general check has passed; the limit on the sides applies to the fast
  // form alone.
  if (form == icon::fast &&
      !qub::fitsFastForm(qub::spriteWidth(bytes), qub::spriteHeight(bytes)))
    return qub::describe(qub::Status::tooLargeForFastForm);
  return "";
}

bool inVgaRange(const qubPalette& palette) {
  for (const unsigned char value : palette.paletteData)
    if (value > 63) return false;
  return true;
}

}  // namespace tool
