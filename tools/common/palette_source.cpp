/*
 * Turns a palette's name into a parsed palette, from a plain file or from an archive member.
 * readPalette asks paletteMemberOf first and opens an archive only when that finds one on disk;
 * other names go to the image library's file reader. A member's bytes come from memberBytes and
 * are parsed in the format its own name gives.
 */
#include "palette_source.h"

#include <tavrick/qubstatus.h>

#include <filesystem>
#include <system_error>

#include "file_bytes.h"
#include "tool_files.h"

namespace tool {

std::optional<PaletteMember> paletteMemberOf(const std::string& name) {
  const std::size_t colon = name.rfind(':');
  // "C:game.qpl" has its colon at 1 and stays a file; "game:main.qpl" has it at 4 and is split
  // there.
  if (colon == std::string::npos || colon < 2) return std::nullopt;
  const std::string archive = qubLib::archiveFileName(
      name.substr(0, colon).c_str(), paletteArchiveEnding);
  std::error_code error;
  // The error_code overload does not throw for a path it cannot examine; the name is then treated
  // as a file.
  if (!std::filesystem::is_regular_file(archive, error)) return std::nullopt;
  return PaletteMember{archive, name.substr(colon + 1)};
}

qub::Result<image::Palette> readPaletteMember(qubLib& archive,
                                              const std::string& member) {
  // Settled first, so an unknown extension fails before the member is read.
  const auto format = image::paletteFormatOf(member);
  if (!format)
    return qub::Failure{qub::Status::badData, image::unknownPaletteExtension};
  const Loaded loaded = memberBytes(archive, member);
  if (!loaded) return loaded.failure();
  return image::parsePalette(*format, loaded->data(), loaded->size());
}

qub::Result<image::Palette> readPalette(const std::string& name) {
  const std::optional<PaletteMember> member = paletteMemberOf(name);
  if (!member) return image::readPaletteFile(name.c_str());
  std::string archiveName = member->archive;
  qubLib archive(archiveName.data(), qubLib::creation::never,
                 paletteArchiveEnding);
  if (!archive.opened()) return qub::unreadableFile(archive.lastError());
  if (archive.damaged()) return qub::Failure{qub::Status::damagedArchive};
  return readPaletteMember(archive, member->member);
}

std::string paletteExtensionPattern() {
  std::string pattern;
  for (const auto& known : image::paletteExtensions) {
    if (!pattern.empty()) pattern += '|';
    pattern += known.extension;
  }
  return pattern;
}

}  // namespace tool
