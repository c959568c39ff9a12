// The palette object: import from a PCX picture and the palette file.
#include "qubpal.h"

#include <cstdio>
#include <cstring>

#include "fileio.h"

namespace {

constexpr long paletteSize = sizeof(qubPalette{}.paletteData);

// Reads up to the last paletteSize bytes of `filename` into the front of
// `palette`; returns how many arrived. A file shorter than a palette gives
// none.
std::size_t readTrailingPalette(const char* filename, unsigned char* palette) {
  int ignored = 0;
  const qub::File file = qub::openRegularForReading(filename, false, ignored);
  if (!file || std::fseek(file.get(), -paletteSize, SEEK_END) != 0) return 0;
  unsigned char bytes[paletteSize];
  const std::size_t got = std::fread(bytes, 1, sizeof bytes, file.get());
  std::memcpy(palette, bytes, got);
  return got;
}

}  // namespace

void qubPalette::loadPCX(const char* filename) {
  readTrailingPalette(filename, paletteData);
  // PCX holds 0 to 255 per colour; the VGA registers take 0 to 63.
  for (unsigned char& value : paletteData)
    value = static_cast<unsigned char>(value >> 2);
}

bool qubPalette::save(const char* filename) {
  qub::ReplacementFile file(filename, qub::Durability::atomicOnly);
  file.write(paletteData, sizeof paletteData);
  return file.commit();
}
