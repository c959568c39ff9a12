// What the picture and palette units share inside the image library: file
// reading and writing with a size bound, the failures they all give, and the
// PNG pieces that the palette files use.
#ifndef TAVRICK_IMAGE_IMAGECORE_H
#define TAVRICK_IMAGE_IMAGECORE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pcxfile.h"
#include "picture.h"

namespace qub {

// The bytes of a whole file of at most `maxBytes`; larger files are refused
// before they are read.
Result<std::vector<std::uint8_t>> loadFileBytes(const char* filename,
                                                std::uint64_t maxBytes);
// "cannot be read: REASON" for the errno of a file that did not open; a
// device, pipe or folder refused as no regular file is said so.
Failure cannotBeOpened(int error);
// Replaces the file whole with `bytes` (inside a ReplacementBatch, when the
// batch installs).
Outcome replaceFileWith(const char* filename,
                        const std::vector<std::uint8_t>& bytes);

Failure outOfMemoryFailure();

// 67108864 as "67,108,864".
std::string withThousands(std::uint64_t value);

// The palette of a PNG file: an indexed picture's PLTE entries, otherwise
// its distinct colours in the order of first appearance (alpha ignored), at
// most 256 of them.
Result<Palette> pngPaletteOf(const std::uint8_t* bytes, std::size_t size);
// A 16 x 16 indexed PNG whose pixel i has colour i.
Result<std::vector<std::uint8_t>> pngOfPalette(const Palette& palette);

// A 256-colour PCX picture from what the import read of its file.
Result<IndexedPicture> decodePcxFile(const PcxFile& file);

// The file in memory starts with the PNG signature.
bool hasPngSignature(const std::uint8_t* bytes, std::size_t size);

}  // namespace qub

#endif
