// The palette object: import from a PCX picture and the palette file.
#include <tavrick/qubpal.h>

#include <cstring>

#include "fileio.h"
#include "pcxfile.h"

void qub::takePcxPalette(const PcxTrailer& trailer,
                         unsigned char* paletteData) {
  if (trailer.hasPalette)
    std::memcpy(paletteData, trailer.palette, pcxPaletteSize);
  // PCX holds 0 to 255 per colour; the VGA registers take 0 to 63.
  for (std::size_t i = 0; i < pcxPaletteSize; ++i)
    paletteData[i] = static_cast<unsigned char>(paletteData[i] >> 2);
}

void qubPalette::loadPCX(const char* filename) {
  qub::takePcxPalette(qub::readPcxTrailer(filename), paletteData);
}

bool qubPalette::save(const char* filename) {
  qub::ReplacementFile file(filename, qub::Durability::atomicOnly);
  file.write(paletteData, sizeof paletteData);
  return file.commit();
}
