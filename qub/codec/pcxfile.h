// A PCX file as the import reads it: at a cost set by the picture its header
// describes, not by the file's length.
#ifndef TAVRICK_UNITS_PCXFILE_H
#define TAVRICK_UNITS_PCXFILE_H

#include <tavrick/formats/pcx.h>
#include <tavrick/qubpcx.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace qub {

// The file's fixed parts (<tavrick/formats/pcx.h>), under the library's
// names.
inline constexpr std::size_t pcxHeaderSize = formats::pcx::headerSize;
inline constexpr std::size_t pcxPaletteSize = formats::pcx::paletteSize;
inline constexpr unsigned char pcxPaletteMarker = formats::pcx::paletteMarker;

// The header record from the file's first 128 bytes.
pcxHeader pcxHeaderFrom(const unsigned char* bytes);

// The end of a PCX file: the 256-colour palette and the marker in front of
// it.
struct PcxTrailer {
  unsigned char palette[pcxPaletteSize] = {};
  bool hasPalette = false;  // the file holds at least 768 bytes
  bool hasMarker = false;   // and the byte in front of them is the marker
};

// The trailer of a file whose last `size` bytes end at `end`.
PcxTrailer pcxTrailerOf(const unsigned char* end, std::size_t size);

// What the import reads of a PCX file: the header and the encoded data that
// its picture can need, at most 2 x N bytes for N decoded bytes (a run of
// one byte takes two), and the trailer. `bytes` is null when the file
// cannot be read or no buffer can be had.
struct PcxFile {
  std::unique_ptr<unsigned char[]> bytes;
  std::size_t size = 0;
  PcxTrailer trailer;
};
PcxFile readPcxFile(const char* filename);
// The same read of a file already open as the descriptor `fd`, `length`
// bytes long, for a reader that opened it to look at its first bytes.
PcxFile readPcxDescriptor(int fd, std::uint64_t length);

// Only the trailer; all false when the file cannot be read.
PcxTrailer readPcxTrailer(const char* filename);

// Puts the trailer's palette into `paletteData`, scaled from 0..255 to the
// VGA's 0..63. Without a palette in the file the 768 bytes keep their values
// and are scaled all the same.
void takePcxPalette(const PcxTrailer& trailer, unsigned char* paletteData);

}  // namespace qub

#endif
