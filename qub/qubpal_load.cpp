// Palettes from palette files, archive members and DM256 palette files,
// taken as stored (no scaling).
#include <tavrick/qublib.h>
#include <tavrick/qubpal.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "fileio.h"
#include "palettefile.h"

namespace {

constexpr std::size_t paletteSize = qub::paletteBytes;
static_assert(sizeof(qubPalette{}.paletteData) == paletteSize);

// Reads up to paletteSize bytes from `offset` of `filename` into `palette`;
// the bytes the file cannot supply keep their values. Pipes and devices are
// read as far as the palette reaches, and no further.
void readPaletteAt(const char* filename, std::uint64_t offset,
                   unsigned char* palette) {
  int ignored = 0;
  qub::readUpTo(filename, offset, palette, paletteSize, ignored);
}

}  // namespace

qubPalette::qubPalette(char* filename, qubLib* myQubLib) {
  load(filename, myQubLib);
}

void qubPalette::load(char* filename, qubLib* myQubLib) {
  if (myQubLib == nullptr) {
    readPaletteAt(filename, 0, paletteData);
    return;
  }
  // loadToMem lower-cases the name, so the size is asked under the same one.
  const std::unique_ptr<unsigned char[]> member(myQubLib->loadToMem(filename));
  if (!member) return;
  const unsigned long size = myQubLib->fileSize(filename);
  std::memcpy(paletteData, member.get(),
              std::min<unsigned long>(size, paletteSize));
}

void qubPalette::loadDM256(const char* filename) {
  readPaletteAt(filename, qub::dm256PaletteOffset, paletteData);
}
