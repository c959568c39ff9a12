// Reading what qubview's options name.
#include "loading.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

#include "block.h"
#include "fileio.h"
#include <tavrick/modex.h>
#include "palettefile.h"
#include <tavrick/qubstatus.h>
#include "tool_files.h"
#include "view_checks.h"

namespace qubview {

std::string openArchive(const std::string& name,
                        std::unique_ptr<qubLib>& archive) {
  std::string given = name;
  archive = std::make_unique<qubLib>(given.data(), qubLib::creation::never,
                                     archiveEnding);
  if (archive->missing()) return tool::cannotBeRead(ENOENT);
  if (!archive->opened()) return tool::cannotBeRead(archive->lastError());
  if (archive->damaged()) return qub::describe(qub::Status::damagedArchive);
  return "";
}

std::string subjectOf(const std::string& name, const std::string& archive) {
  if (archive.empty()) return isStandardInput(name) ? "standard input" : name;
  return name + " in " + archive;
}

void greyRamp(qubPalette& palette) {
  for (int i = 0; i < modex::colourCount; ++i)
    std::memset(palette.paletteData + 3 * i, i >> 2, 3);
}

std::string loadPalette(const Options& options, qubLib* archive,
                        qubPalette& palette) {
  if (options.palette.empty() && options.dm256.empty()) {
    greyRamp(palette);
    return "";
  }
  const bool dm256 = !options.dm256.empty();
  const std::size_t offset = dm256 ? qub::dm256PaletteOffset : 0;
  const std::string& name = dm256 ? options.dm256 : options.palette;
  const Loaded loaded = archive != nullptr && !dm256
                            ? memberBytes(*archive, name)
                            : diskBytes(name, offset + qub::paletteBytes);
  if (!loaded.problem.empty()) return loaded.problem;
  if (loaded.bytes.empty()) return "empty";
  if (loaded.bytes.size() < offset + qub::paletteBytes)
    return qub::describe(qub::Status::notPaletteFile);
  std::memcpy(palette.paletteData, loaded.bytes.data() + offset,
              qub::paletteBytes);
  if (!tool::inVgaRange(palette))
    return qub::describe(qub::Status::paletteRange);
  return "";
}

std::string install(icon& sprite, const Loaded& image, icon::flagType form) {
  if (!image.problem.empty()) return image.problem;
  const unsigned char* const bytes = image.bytes.data();
  const std::size_t size = image.bytes.size();
  const std::string problem = tool::spriteFileProblem(bytes, size, form);
  if (!problem.empty()) return problem;
  if (sprite.useData(bytes, size, form) == nullptr)
    return qub::describe(qub::Status::outOfMemory);
  if (sprite.width <= 0 || sprite.height <= 0)
    return qub::describe(qub::Status::spriteEmpty);
  return "";
}

bool endsInAnyCase(const std::string& name, const std::string& ending) {
  if (name.size() < ending.size()) return false;
  std::string tail = name.substr(name.size() - ending.size());
  tolower(tail.data());
  return tail == ending;
}

}  // namespace qubview
