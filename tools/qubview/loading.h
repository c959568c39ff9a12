// qubview's options and how it reads what they name: sprite files from disk
// or standard input, archive members, palettes. The PNG output and the
// window share all of it.
#ifndef TAVRICK_QUBVIEW_LOADING_H
#define TAVRICK_QUBVIEW_LOADING_H

#include <tavrick/icon.h>
#include <tavrick/pagepng.h>
#include <tavrick/qublib.h>
#include <tavrick/qubpal.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "block.h"
#include "spritefile.h"
#include "view_checks.h"

namespace qubview {

struct Options {
  bool window = false;
  std::string sprite;  // in a window: a sprite file, or the member to start at
  std::string output;
  std::string archive;
  std::string palette;
  std::string dm256;
  icon::flagType form = icon::normal;
  bool masked = false;
  unsigned char background = 0;
  int scale = 0;  // 0 when not given: 1 for a PNG, a fitting one in a window
  qub::PngLayout layout = qub::PngLayout::paletted;
};

// Reading a file's or member's bytes, shared with the page.
using tool::diskBytes;
using tool::isStandardInput;
using tool::largestSpriteFile;
using tool::Loaded;
using tool::memberBytes;

// How an archive name becomes its file's name, here and in the library.
inline constexpr qubLib::extension archiveEnding = qubLib::extension::anyCase;

// True when `name` ends in `ending` (written in lower case) in any letter
// case.
bool endsInAnyCase(const std::string& name, const std::string& ending);

// Opens an existing archive that fits its format, for reading only: a
// missing one is not made. Empty when open, else the reason.
std::string openArchive(const std::string& name,
                        std::unique_ptr<qubLib>& archive);

// How a file or member is named in messages.
std::string subjectOf(const std::string& name, const std::string& archive);

// Colour i has intensity i / 4 of 63.
void greyRamp(qubPalette& palette);

// The palette the options name, checked before it reaches the registers:
// --palette in any palette format the converter reads, from a file, a member
// written ARCHIVE:MEMBER or a member of `archive` when it is given (a .qpl,
// or a name of no palette extension such as /dev/stdin, as 768 bytes);
// --dm256 from a file; the grey ramp when none is named. Empty when loaded,
// else the reason.
std::string loadPalette(const Options& options, qubLib* archive,
                        qubPalette& palette);

// How the --palette `name` is named in messages.
std::string paletteSubject(const std::string& name, const std::string& archive);

// Installs a sprite file image; empty when the sprite has a picture, else
// the reason.
std::string install(icon& sprite, const Loaded& image, icon::flagType form);

}  // namespace qubview

#endif
