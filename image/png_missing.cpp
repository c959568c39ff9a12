// The PNG operations of a build without libpng: each one fails, saying so.
#include "imagecore.h"
#include "picture.h"

namespace image {

bool pngSupported() { return false; }

Result<IndexedPicture> decodePng(const std::uint8_t*, std::size_t,
                                 const DecodeOptions&) {
  return Failure{qub::Status::badData, pngUnsupportedReason};
}

Result<Palette> pngPaletteOf(const std::uint8_t*, std::size_t) {
  return Failure{qub::Status::badData, pngUnsupportedReason};
}

Result<std::vector<std::uint8_t>> pngOfPalette(const Palette&) {
  return Failure{qub::Status::badData, pngUnsupportedReason};
}

}  // namespace image
