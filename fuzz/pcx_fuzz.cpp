// Fuzz target: any bytes as a PCX picture. Imports them as a sprite, reads
// every pixel and collision bit (and some outside the picture), writes the
// sprite file, and reads and writes the palette.
#include <cstddef>
#include <cstdint>
#include <string>

#include "block.h"
#include "fuzz_support.h"
#include "icon.h"
#include "qubpal.h"

namespace {

using tavrick_fuzz::require;

struct Paths {
  std::string picture = tavrick_fuzz::scratchPath("in.pcx");
  std::string sprite = tavrick_fuzz::scratchPath("out.qub");
  std::string palette = tavrick_fuzz::scratchPath("out.qpl");
};

void checkSizeAgainstHeader(const icon& sprite, const std::uint8_t* data,
                            std::size_t size) {
  if (size < 128) return;
  const std::uint16_t bpl = qub::readWord(data + 66);
  const auto rows = static_cast<std::uint16_t>(qub::readWord(data + 10) -
                                               qub::readWord(data + 6) + 1);
  require(sprite.width == static_cast<std::int16_t>(bpl),
          "sprite width is not the header's bytes per line");
  require(sprite.height == static_cast<std::int16_t>(rows),
          "sprite height is not the header's row count");
}

void checkPixels(icon& sprite) {
  require(sprite.width >= 0 && sprite.height >= 0, "negative sprite size");
  const int width4 = widthFour(sprite.width);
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
  for (const auto& position : outside)
    sprite.getPixel(position[0], position[1]);
}

void checkCollisionMap(icon& sprite) {
  if (sprite.collisionMap == nullptr) return;
  require(sprite.byteWidth == (sprite.width + 7) / 8,
          "collision map rows have the wrong length");
  for (int y = 0; y < sprite.height; ++y) {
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
    sprite.setCollisionBit(position[0], position[1], on);
  }
}

void checkSpriteFile(icon& sprite, const std::string& path) {
  sprite.save(path.c_str());
  const long long expected =
      16 + static_cast<long long>(widthFour(sprite.width)) * sprite.height;
  require(tavrick_fuzz::fileLength(path) == expected,
          "sprite file has the wrong length");
}

void checkPalette(const Paths& paths) {
  qubPalette palette;
  palette.loadPCX(paths.picture.c_str());
  for (const unsigned char value : palette.paletteData)
    require(value <= 63, "palette value outside the VGA range");
  palette.save(paths.palette.c_str());
  require(tavrick_fuzz::fileLength(paths.palette) == 768,
          "palette file is not 768 bytes long");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  static const Paths paths;
  tavrick_fuzz::writeBytes(paths.picture, data, size);
  icon sprite;
  if (sprite.loadPCX(paths.picture.c_str()) != nullptr) {
    checkSizeAgainstHeader(sprite, data, size);
    checkPixels(sprite);
    checkCollisionMap(sprite);
    checkSpriteFile(sprite, paths.sprite);
  }
  checkPalette(paths);
  return 0;
}
