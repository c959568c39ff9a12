// What the picture and palette units share inside the image library: file
// reading and writing with a size bound, the failures they all give, and the
// PNG pieces that the palette files use.
#ifndef TAVRICK_IMAGE_IMAGECORE_H
#define TAVRICK_IMAGE_IMAGECORE_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fileio.h"
#include "pcxfile.h"
#include "picture.h"

namespace image {

// The bytes of a whole file of at most `maxBytes`; larger files are refused
// before they are read.
Result<std::vector<std::uint8_t>> loadFileBytes(const char* filename,
                                                std::uint64_t maxBytes);
// Status::sourceUnreadable for a file that gave fewer bytes than its length.
Failure cutShortFailure();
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

// A PCX picture (decodePcx) from a file open as `fd`, `length` bytes long:
// a 256-colour one read as far as its header's picture needs, as the import
// reads it, the other layouts whole.
Result<IndexedPicture> readPcxPicture(int fd, std::uint64_t length,
                                      const DecodeOptions& options);

// What `read` makes of the regular file `filename`, given its descriptor and
// its length; the system's reason when it does not open.
template <class Read>
auto readOpenFile(const char* filename, Read&& read)
    -> decltype(read(0, std::uint64_t{})) {
  int error = 0;
  long long length = 0;
  const qub::Descriptor fd(
      qub::openRegularDescriptor(filename, false, error, length));
  if (fd.get() < 0) return qub::unreadableFile(error);
  return read(fd.get(), static_cast<std::uint64_t>(length));
}

// The whole of a file open as `fd`, `length` bytes long, when that is at
// most `maxBytes`.
Result<std::vector<std::uint8_t>> loadDescriptorBytes(int fd,
                                                      std::uint64_t length,
                                                      std::uint64_t maxBytes);

// The file in memory starts with the PNG signature.
bool hasPngSignature(const std::uint8_t* bytes, std::size_t size);

// The refusals of a file that is no PNG, and the start of those of a PNG
// its decoder cannot read (the decoder's words follow).
inline constexpr const char* noPngSignature =
    "is not a PNG picture (no PNG signature)";
inline const std::string unreadablePng = "is not a readable PNG: ";

// A PNG's colour types, the numbers its header stores.
namespace pngColour {
inline constexpr std::uint8_t grey = 0;
inline constexpr std::uint8_t rgb = 2;
inline constexpr std::uint8_t indexed = 3;
inline constexpr std::uint8_t greyAlpha = 4;
inline constexpr std::uint8_t rgba = 6;
}  // namespace pngColour

// A PNG as a decoder gives it, before any of this library's rules: the
// header's colour type and bit depth, the rows as stored once unfiltered
// (samples packed, 16-bit ones big-endian, an interlaced picture's passes
// already in place) and what the PLTE and tRNS chunks hold.
struct DecodedPng {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint8_t colourType = pngColour::grey;
  std::uint8_t depth = 8;
  std::vector<std::uint8_t> rows;  // height rows of pngRowBytes()
  std::vector<std::array<std::uint8_t, 3>> plte;
  std::vector<std::uint8_t> alpha;  // tRNS of an indexed picture
  // tRNS of a picture without a palette: the grey sample, or red, green and
  // blue, as stored.
  std::optional<std::array<std::uint16_t, 3>> key;
};

// The bytes of one stored row; 0 for a colour type or depth PNG lacks.
std::uint64_t pngRowBytes(std::uint32_t width, std::uint8_t colourType,
                          std::uint8_t depth);
// Whether a picture of that size is taken, asked before anything of its
// size is allocated: the caller's rule (DecodeOptions::declaredSize) first,
// then the library's bounds.
Outcome checkPictureSize(std::uint32_t width, std::uint32_t height,
                         const DecodeOptions& options);
// The picture and the palette file's colours a decoded PNG stands for, by
// the rules decodePng and pngPaletteOf describe; whichever decoder read it.
Result<IndexedPicture> pictureOfPng(const DecodedPng& png,
                                    const DecodeOptions& options);
Result<Palette> paletteOfPng(const DecodedPng& png);

}  // namespace image

#endif
