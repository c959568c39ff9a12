// 256-colour PCX pictures as indexed pictures, taken as the converter's PCX
// import takes them.
#include <tavrick/qubpcx.h>

#include <cstring>
#include <memory>
#include <new>

#include "block.h"
#include "imagecore.h"
#include "palettefile.h"
#include "pcxfile.h"
#include "picture.h"

namespace qub {

namespace {

// The import makes sprites of one plane of 8-bit pixels only.
bool holdsOnePlaneOfBytes(const pcxHeader& header) {
  return header.bpp == 8 && header.numPlanes == 1 && header.bpl > 0;
}

Palette paletteOfTrailer(const PcxTrailer& trailer) {
  unsigned char registers[paletteBytes] = {};
  takePcxPalette(trailer, registers);
  Palette palette;
  for (int i = 0; i < paletteEntries; ++i)
    palette.colours[i] = {registers[3 * i], registers[3 * i + 1],
                          registers[3 * i + 2]};
  return palette;
}

Result<IndexedPicture> pictureOfPcx(const std::uint8_t* bytes, std::size_t size,
                                    const PcxTrailer& trailer) {
  if (size < pcxHeaderSize)
    return Failure{"is shorter than a PCX header (128 bytes)"};
  const pcxHeader header = pcxHeaderFrom(bytes);
  if (header.bpp == 8 && header.numPlanes == 1 && header.bpl == 0)
    return Failure{"holds no pixels (0 bytes per line)"};
  if (!holdsOnePlaneOfBytes(header))
    return Failure{
        "is not a 256-colour PCX picture (one plane of 8-bit "
        "pixels)"};
  const std::unique_ptr<pcxPicture, decltype(&releasePCXPic)> decoded(
      decodedPCXPic(bytes, size), releasePCXPic);
  if (!decoded)
    return Failure{
        "is not a PCX picture that fits one 65,535-byte block, its data "
        "end early, or there is too little memory for it"};
  const unsigned char* const block = decoded->pictureData;
  try {
    IndexedPicture picture;
    picture.width = readWord(block);
    picture.height = readWord(block + 2);
    picture.indices.assign(
        block + 4,
        block + 4 + static_cast<std::size_t>(picture.width) * picture.height);
    picture.palette = paletteOfTrailer(trailer);
    if (!trailer.hasMarker) picture.note = missingMarkerNote;
    markUsedEntries(picture);
    return picture;
  } catch (const std::bad_alloc&) {
    return outOfMemoryFailure();
  }
}

}  // namespace

Result<IndexedPicture> decodePcx(const std::uint8_t* bytes, std::size_t size) {
  return pictureOfPcx(bytes, size, pcxTrailerOf(bytes + size, size));
}

Result<IndexedPicture> decodePcxFile(const PcxFile& file) {
  if (!file.bytes)
    return Failure{
        "cannot be read whole, or there is not enough memory for it"};
  return pictureOfPcx(file.bytes.get(), file.size, file.trailer);
}

Result<IndexedPicture> readPcx(const char* filename) {
  return decodePcxFile(readPcxFile(filename));
}

}  // namespace qub
