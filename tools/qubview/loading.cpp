// Reading what qubview's options name.
#include "loading.h"

#include <tavrick/modex.h>
#include <tavrick/qubstatus.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

#include "block.h"
#include "fileio.h"
#include "palette_source.h"
#include "palettefile.h"
#include "tool_files.h"
#include "view_checks.h"

namespace qubview {

// The reason for a refusal comes back as text, and archive holds the new object even then, so
// callers must test the returned string and not the pointer.
std::string openArchive(const std::string& name,
                        std::unique_ptr<qubLib>& archive) {
  // The constructor gets the buffer of a local copy, which leaves the caller's name untouched.
  std::string given = name;
  archive = std::make_unique<qubLib>(given.data(), qubLib::creation::never,
                                     archiveEnding);
  // A missing archive is reported as ENOENT before lastError() is consulted; damage is asked about
  // only once the archive has opened.
  if (archive->missing()) return tool::cannotBeRead(ENOENT);
  if (!archive->opened()) return tool::cannotBeRead(archive->lastError());
  if (archive->damaged()) return qub::describe(qub::Status::damagedArchive);
  return "";
}

// Standard input is recognised only without an archive; with one, the same name is taken as a
// member's.
std::string subjectOf(const std::string& name, const std::string& archive) {
  if (archive.empty()) return isStandardInput(name) ? "standard input" : name;
  return name + " in " + archive;
}

void greyRamp(qubPalette& palette) {
  // All three components get the same byte: colour 130 becomes 32, 32, 32, and colours 0 to 3 are
  // all black.
  for (int i = 0; i < modex::colourCount; ++i)
    std::memset(palette.paletteData + 3 * i, i >> 2, 3);
}

namespace {

// The 768 register values at `offset` in a file, stream or member: a .qpl
// or a DM256 file.
std::string loadRegisters(const Loaded& loaded, std::size_t offset,
                          qubPalette& palette) {
  if (!loaded.problem.empty()) return loaded.problem;
  if (loaded.bytes.empty()) return "empty";
  // This check keeps the copy below inside the buffer. Bytes after the palette are ignored.
  if (loaded.bytes.size() < offset + qub::paletteBytes)
    return qub::describe(qub::Status::notPaletteFile);
  std::memcpy(palette.paletteData, loaded.bytes.data() + offset,
              qub::paletteBytes);
  // The range is checked after the copy, so on this refusal palette already holds the rejected
  // values.
  if (!tool::inVgaRange(palette))
    return qub::describe(qub::Status::paletteRange);
  return "";
}

// The palette --palette names, in any format the converter reads: a member
// written ARCHIVE:MEMBER, else a member of the --archive, else a file.
qub::Result<qub::Palette> readNamedPalette(const std::string& name,
                                           qubLib* archive) {
  // A name written ARCHIVE:MEMBER goes to readPalette even when an archive is open.
  if (archive != nullptr && !tool::paletteMemberOf(name))
    return tool::readPaletteMember(*archive, name);
  return tool::readPalette(name);
}

void takeColours(const qub::Palette& read, qubPalette& palette) {
  for (int i = 0; i < qub::paletteEntries; ++i) {
    const qub::Colour& colour = read.colours[i];
    palette.paletteData[3 * i] = colour.red;
    palette.paletteData[3 * i + 1] = colour.green;
    palette.paletteData[3 * i + 2] = colour.blue;
  }
}

}  // namespace

std::string loadPalette(const Options& options, qubLib* archive,
                        qubPalette& palette) {
  if (options.palette.empty() && options.dm256.empty()) {
    greyRamp(palette);
    return "";
  }
  // The DM256 file wins if both names are set, and it is read from disk even when an archive is
  // given.
  if (!options.dm256.empty())
    return loadRegisters(
        diskBytes(options.dm256, qub::dm256PaletteOffset + qub::paletteBytes),
        qub::dm256PaletteOffset, palette);
  // A .qpl, or a name of no palette extension, is read as the viewers
  // (qubview and the page) have always read it, with their words for what
  // is wrong.
  const std::string& name = options.palette;
  const auto format = qub::paletteFormatOf(name);
  // An unrecognised extension leaves format empty, which must be tested before it is dereferenced.
  if (!format || *format == qub::PaletteFormat::qpl)
    return loadRegisters(archive != nullptr
                             ? memberBytes(*archive, name)
                             : diskBytes(name, qub::paletteBytes),
                         0, palette);
  const qub::Result<qub::Palette> read = readNamedPalette(name, archive);
  if (!read) return read.reason();
  takeColours(*read, palette);
  return "";
}

std::string paletteSubject(const std::string& name,
                           const std::string& archive) {
  // ARCHIVE:MEMBER already names its archive, so nothing is appended.
  return tool::paletteMemberOf(name) ? name : subjectOf(name, archive);
}

std::string install(icon& sprite, const Loaded& image, icon::flagType form) {
  if (!image.problem.empty()) return image.problem;
  const unsigned char* const bytes = image.bytes.data();
  const std::size_t size = image.bytes.size();
  // The bytes are checked for the requested form before the sprite takes them.
  const std::string problem = tool::spriteFileProblem(bytes, size, form);
  if (!problem.empty()) return problem;
  if (sprite.useData(bytes, size, form) == nullptr)
    return qub::describe(qub::Status::outOfMemory);
  // The dimensions are known only after useData, so a sprite refused here has already been
  // changed.
  if (sprite.width <= 0 || sprite.height <= 0)
    return qub::describe(qub::Status::spriteEmpty);
  return "";
}

bool endsInAnyCase(const std::string& name, const std::string& ending) {
  // Without this test the unsigned subtraction below would wrap for a short name and substr would
  // throw. For "a.qpl" and ".qpl" the tail starts at 5 - 4 = 1.
  if (name.size() < ending.size()) return false;
  std::string tail = name.substr(name.size() - ending.size());
  tolower(tail.data());
  return tail == ending;
}

}  // namespace qubview
