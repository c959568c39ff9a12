// Fuzz target: any bytes as a PCX file in memory. Decodes them, imports them
// as a sprite, reads every pixel and collision bit (and some outside the
// picture), and takes the palette from their end. Nothing touches the disk.
#include <tavrick/icon.h>
#include <tavrick/qubpal.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "block.h"
#include "fuzz_support.h"
#include "pcxfile.h"

namespace {

using tavrick_fuzz::require;

// The decoder's own result agrees with its header, and its release takes it
// whole.
void checkDecoded(const std::uint8_t* data, std::size_t size) {
  pcxPicture* const picture = decodedPCXPic(data, size);
  if (picture == nullptr) return;
  // The layout is worked out again from the header the picture carries, so the decoder is held to
  // the same rules as any other user of that header.
  const pcxLayout layout = pcxLayoutOf(picture->header);
  require(layout.fits, "a picture was decoded from a header that does not fit");
  // The picture data opens with two little-endian words, bytes per line and then rows, both
  // compared with the header here.
  require(qub::readWord(picture->pictureData) == picture->header.bpl,
          "picture width word is not the header's bytes per line");
  require(qub::readWord(picture->pictureData + 2) == layout.rows,
          "picture height word is not the header's row count");
  releasePCXPic(picture);
}

// Works from the raw file bytes rather than from the decoder's layout, so an error in the layout
// code cannot hide itself.
void checkSizeAgainstHeader(const icon& sprite, const std::uint8_t* data,
                            std::size_t size) {
  if (size < 128) return;
  const std::uint16_t bpl = qub::readWord(data + 66);
  // Last row minus first row plus one, cut to 16 bits: rows 10 to 209 give 200, while 0 to 65535
  // give 65536, which wraps to 0.
  const auto rows = static_cast<std::uint16_t>(qub::readWord(data + 10) -
                                               qub::readWord(data + 6) + 1);
  // The word is compared as a signed 16-bit value: 40000 would have to appear as -25536, which
  // checkPixels then rejects as a negative size.
  require(sprite.width == static_cast<std::int16_t>(bpl),
          "sprite width is not the header's bytes per line");
  require(sprite.height == static_cast<std::int16_t>(rows),
          "sprite height is not the header's row count");
}

void checkPixels(icon& sprite) {
  require(sprite.width >= 0 && sprite.height >= 0, "negative sprite size");
  const int width4 = widthFour(sprite.width);
  // Rows are stored in whole groups of four pixels, so a width of 5 leaves columns 5 to 7 as fill.
  for (int y = 0; y < sprite.height; ++y)
    for (int x = sprite.width; x < width4; ++x)
      require(sprite.getPixel(x, y) == 0, "fill column is not colour 0");
  // Positions outside the picture must not touch memory outside its block.
  const int outside[][2] = {{-1, 0},
                            {0, -1},
                            {width4, 0},
                            {0, sprite.height},
                            {width4, sprite.height},
                            {32767, 32767},
                            {-32768, -32768}};
  // The results are ignored, as only the memory touched by the calls matters.
  for (const auto& position : outside)
    sprite.getPixel(position[0], position[1]);
}

void checkCollisionMap(icon& sprite) {
  if (sprite.collisionMap == nullptr) return;
  require(sprite.byteWidth == (sprite.width + 7) / 8,
          "collision map rows have the wrong length");
  for (int y = 0; y < sprite.height; ++y) {
    // Runs over the padding bits too: a width of 10 takes 2 bytes, and bits 10 to 15 must be
    // clear.
    for (int x = 0; x < sprite.byteWidth * 8; ++x) {
      const bool solid = x < sprite.width && sprite.getPixel(x, y) != 0;
      require(sprite.getCollisionBit(x, y) == (solid ? 1 : 0),
              "collision bit does not match the pixel");
    }
  }
  const int past = sprite.byteWidth * 8;
  const int outside[][2] = {
      {-1, -1}, {past, 0}, {0, sprite.height}, {32767, 32767}};
  for (const auto& position : outside) {
    sprite.getCollisionBit(position[0], position[1]);
    // Writing comes after the comparison above, which therefore sees the map as loaded.
    sprite.setCollisionBit(position[0], position[1], on);
  }
}

void checkPalette(const std::uint8_t* data, std::size_t size) {
  const qub::PcxTrailer trailer = qub::pcxTrailerOf(data + size, size);
  require(trailer.hasPalette == (size >= qub::pcxPaletteSize),
          "palette found in a file too short for one, or missed");
  // The size must exceed the palette's, or the index of the marker byte would wrap below zero.
  require(!trailer.hasMarker ||
              (size > qub::pcxPaletteSize &&
               data[size - qub::pcxPaletteSize - 1] == qub::pcxPaletteMarker),
          "palette marker reported where there is none");
  qubPalette palette;
  qub::takePcxPalette(trailer, palette.paletteData);
  for (const unsigned char value : palette.paletteData)
    require(value <= 63, "palette value outside the VGA range");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  checkDecoded(data, size);
  icon sprite;
  if (sprite.loadPCX(data, size) != nullptr) {
    checkSizeAgainstHeader(sprite, data, size);
    checkPixels(sprite);
    checkCollisionMap(sprite);
  }
  // Runs even when the sprite load fails, since the palette is taken from the file's end without
  // the picture.
  checkPalette(data, size);
  return 0;
}
