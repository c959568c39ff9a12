// PNG pictures of sprite files: a sprite file rolled back into rows of
// palette indices, a palette file checked for VGA values, and the PNG writer.
#ifndef TAVRICK_IMAGE_QUBIMAGE_H
#define TAVRICK_IMAGE_QUBIMAGE_H

#include <cstddef>
#include <cstdint>
#include <memory>

namespace qub {

// The outcome of reading or writing; describe() gives the text for a user.
enum class ImageStatus {
  ok,
  cannotRead,      // the file cannot be opened or read whole
  notSpriteFile,   // no "QARFILE   " magic, or shorter than its header
  spriteCutShort,  // fewer bytes than its width and height need
  spriteTooLong,   // more bytes than its width and height need
  spriteHeader,    // planar header bytes disagree with width and height
  spriteEmpty,     // a width or height of zero or less
  spriteTooLarge,  // a picture larger than one 65,535-byte block
  notPaletteFile,  // not exactly 768 bytes
  paletteRange,    // a value above the VGA range 0..63
  badZoom,         // zoom factor outside 1..maxZoom
  outOfMemory,
  cannotWrite,  // the PNG file cannot be created or written
};

const char* describe(ImageStatus status);

// The largest integer zoom factor writePng accepts.
inline constexpr int maxZoom = 32;

// A sprite picture row by row: width x height palette indices. The width is
// the sprite's width word; the fill columns up to a multiple of four that
// the planar layout carries are not part of it.
struct SpritePicture {
  std::int16_t width = 0;
  std::int16_t height = 0;
  std::unique_ptr<unsigned char[]> pixels;

  unsigned char at(int x, int y) const { return pixels[y * width + x]; }
};

// Checks a whole sprite file image and rolls its planes back into rows.
// Never reads outside `data`; on failure `picture` is left as it was.
ImageStatus spriteFromFileImage(const unsigned char* data, std::size_t size,
                                SpritePicture& picture);

// Reads and checks a sprite file.
ImageStatus loadSpriteFile(const char* filename, SpritePicture& picture);

// Reads a 768-byte palette file of VGA values (0..63 each).
ImageStatus loadPaletteFile(const char* filename, unsigned char palette[768]);

// A VGA colour-register value 0..63 as an 8-bit value: v x 255 / 63, rounded.
constexpr std::uint8_t vgaToEightBit(unsigned value) {
  return static_cast<std::uint8_t>((value * 255 + 31) / 63);
}

enum class PngLayout { paletted, rgb };

// Writes `picture` as an 8-bit PNG, each pixel a zoom x zoom square, with
// `palette` (768 VGA values) as its colours: a paletted PNG keeps the
// indices, an RGB one holds the colours. The file is replaced whole or not
// at all.
ImageStatus writePng(const char* filename, const SpritePicture& picture,
                     const unsigned char palette[768], PngLayout layout,
                     int zoom);

// Sprite file + palette file -> PNG file.
ImageStatus writeSpritePng(const char* spriteFile, const char* paletteFile,
                           const char* pngFile, PngLayout layout, int zoom);

}  // namespace qub

#endif
