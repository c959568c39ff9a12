// Palettes named on a command line: a palette file in any format the image
// library reads, or a member of an archive, written ARCHIVE:MEMBER.
#ifndef TAVRICK_TOOLS_COMMON_PALETTE_SOURCE_H
#define TAVRICK_TOOLS_COMMON_PALETTE_SOURCE_H

#include <tavrick/qublib.h>

#include <optional>
#include <string>

#include "picture.h"

namespace tool {

// How a palette's archive name gets its ".qar" (GAME.QAR from a DOS disk is
// taken as it is).
inline constexpr qubLib::extension paletteArchiveEnding =
    qubLib::extension::anyCase;

struct PaletteMember {
  std::string archive;  // the archive's file, ".qar" included
  std::string member;
};

// The member `name` stands for, when it names one: the text before its last
// ':' is longer than one character (so a drive's "C:game.qpl" stays a file)
// and names an existing archive. nullopt for a palette file.
std::optional<PaletteMember> paletteMemberOf(const std::string& name);

// The palette in an open archive's member, in the format its name's
// extension says.
qub::Result<image::Palette> readPaletteMember(qubLib& archive,
                                              const std::string& member);

// The palette `name` names: a member as paletteMemberOf tells it, else a
// palette file.
qub::Result<image::Palette> readPalette(const std::string& name);

// The palette files' extensions as a shell pattern's alternatives,
// "qpl|pcx|...", for the completion.
std::string paletteExtensionPattern();

}  // namespace tool

#endif
