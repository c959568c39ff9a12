// The viewers' core: what qubview's PNG output, its window and the page
// share. A sprite file is read from disk, standard input (a pipe or a device
// too) or an archive member, checked and loaded in the normal or the fast
// form; its colours come from the palette named, else the archive's own,
// else a grey ramp; and it is drawn at the top-left corner of page 0, plain
// or masked, over a background colour.
#ifndef TAVRICK_VIEW_VIEW_H
#define TAVRICK_VIEW_VIEW_H

#include <tavrick/icon.h>
#include <tavrick/modex.h>
#include <tavrick/qublib.h>
#include <tavrick/qubpal.h>
#include <tavrick/qubstatus.h>
#include <tavrick/result.h>

#include <cstddef>
#include <memory>
#include <string>

#include "file_bytes.h"

namespace view {

using tool::isStandardInput;
using tool::Loaded;

// Rows of 256 bytes per plane hold the widest normal sprite (1,020 pixels)
// and, for 255 rows, still fit one 64 KiB plane, so page 0 never wraps.
inline constexpr unsigned screenWidth = 1024;

// How an archive name becomes its file's name: ".qar" in any letter case
// (GAME.QAR from a DOS disk is taken as it is).
inline constexpr qubLib::extension archiveEnding = qubLib::extension::anyCase;

// True when `name` ends in `ending` (written in lower case) in any letter
// case.
bool endsInAnyCase(const std::string& name, const std::string& ending);

// --- archives ---------------------------------------------------------------

// The file an archive named `name` lives in.
std::string archiveFileName(const std::string& name);

// An archive opened for reading only (a missing one is not made); refused
// as sourceUnreadable with the system's reason, or as damagedArchive.
qub::Result<std::unique_ptr<qubLib>> openArchive(const std::string& name);

// How a file or member is named in messages: "standard input", the file's
// name, or "MEMBER in ARCHIVE" when `archiveFile` is not empty.
std::string subjectOf(const std::string& name, const std::string& archiveFile);

// --- sprites ----------------------------------------------------------------

// The bytes of the sprite file `name`: a member of `archive` when it is not
// null, else a file ("-": standard input), at most the largest sprite file.
Loaded spriteBytes(const std::string& name, qubLib* archive);

// Whether `bytes` (a whole sprite file or member) make a sprite in `form`;
// refused as empty, with a width or height word that reads as a negative
// number said as such, or with the library's own status.
qub::Outcome checkSpriteFile(const unsigned char* bytes, std::size_t size,
                             icon::flagType form);

// Installs a sprite file's bytes in `form`, done when the sprite has a
// picture. The fast form is compiled for the current screen's logical width.
qub::Outcome install(icon& sprite, const Loaded& image, icon::flagType form);

// --- palettes ---------------------------------------------------------------

// Colour i has intensity i / 4 of 63.
void greyRamp(qubPalette& palette);

// True when every value is one the colour registers hold (0 to 63).
bool inVgaRange(const qubPalette& palette);

// The palette a viewer is told to use: a palette file (or member), a DM256
// file, or neither.
struct PaletteChoice {
  std::string palette;
  std::string dm256;
};

// The palette `choice` names, checked before it reaches the registers:
// `palette` in any palette format the converter reads, from a file, a member
// written ARCHIVE:MEMBER or a member of `archive` when it is not null (a
// .qpl, or a name of no palette extension such as /dev/stdin, as 768
// bytes); `dm256` from a file; the grey ramp when neither is named. A
// refused palette leaves `palette` as it was.
qub::Outcome loadPalette(const PaletteChoice& choice, qubLib* archive,
                         qubPalette& palette);

// A palette file of any format, by its extension and the converter's rules
// and words (as `tavrick --palette` reads it). A refused palette leaves
// `palette` as it was.
qub::Outcome readPaletteFile(const std::string& name, qubPalette& palette);

// The archive's own palette: its one member whose name ends in ".qpl" in any
// letter case (a name written twice counts once). Empty when it has none or
// several.
std::string archivePaletteName(qubLib& archive);

// How the palette file `name` is named in messages.
std::string paletteSubject(const std::string& name,
                           const std::string& archiveFile);

// --- drawing ----------------------------------------------------------------

// How a sprite is drawn: every pixel, or with colour 0 transparent (the fast
// form always is), over a page of one colour.
struct Drawing {
  bool masked = false;
  unsigned char background = 0;
};

// The sprite at the top-left corner of page 0 of `screen`, which must be
// the current screen, over the background colour, with `palette` on the
// registers.
void draw(modex::Screen& screen, icon& sprite, qubPalette& palette,
          const Drawing& how);

}  // namespace view

#endif
