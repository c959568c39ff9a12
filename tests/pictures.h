// Test pictures: small pictures given as rows of colours, their PCX encoding,
// and the unrolled picture, sprite file and collision map they must give,
// each computed straight from the pixel positions.
#ifndef TAVRICK_TESTS_PICTURES_H
#define TAVRICK_TESTS_PICTURES_H

#include <cstdint>
#include <string>
#include <vector>

namespace tavrick_test {

// A picture of width x height colour indices, row by row from the top.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> pixels;

  unsigned char at(int x, int y) const {
    return pixels[static_cast<std::size_t>(y) * width + x];
  }
};

// A picture from its rows; every row must have the same length.
Picture pictureOf(const std::vector<std::vector<unsigned char>>& rows);

// A width x height picture whose colour at (x, y) is colour(x, y).
template <class ColourOf>
Picture pictureOf(int width, int height, ColourOf colour) {
  Picture picture{width, height, {}};
  picture.pixels.reserve(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      picture.pixels.push_back(static_cast<unsigned char>(colour(x, y)));
  return picture;
}

// The header fields a test may want to set; the rest are those of a plain
// 256-colour picture (maker 10, version 5, run-length code, 8 bits).
struct PcxHeaderFields {
  std::uint16_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  std::uint8_t numPlanes = 1;
  std::uint16_t bpl = 0;
};

// The 128 header bytes.
std::string pcxHeaderBytes(const PcxHeaderFields& fields);

// The header fields of `picture` as one plane of width bytes per line.
PcxHeaderFields headerFieldsOf(const Picture& picture);

// Run-length encoding of `bytes` as one stream: runs of up to 63 equal bytes,
// lone bytes below 0xC0 as themselves.
std::string encodeRuns(const std::vector<unsigned char>& bytes);

// A whole PCX file: header, each row encoded on its own as encoders do, and,
// when `palette` is not empty, the marker byte 12 and the 768 palette bytes.
std::string encodePcx(const Picture& picture, const std::string& palette = {});

// The 768 bytes of a palette whose byte i is colourByte(i).
template <class ByteOf>
std::string paletteOf(ByteOf colourByte) {
  std::string palette(768, '\0');
  for (int i = 0; i < 768; ++i)
    palette[static_cast<std::size_t>(i)] = static_cast<char>(colourByte(i));
  return palette;
}

// The picture after decoding: width word, height word, the pixels.
std::string expectedRolled(const Picture& picture);

// The unrolled picture: quads, height, then planes 0 to 3.
std::string expectedUnrolled(const Picture& picture);

// The sprite file: magic, width, height, the unrolled picture.
std::string expectedSpriteFile(const Picture& picture);

// The collision map: rows of (width + 7) / 8 bytes, leftmost pixel in the top
// bit, a bit for every pixel whose colour is not 0.
std::string expectedCollisionMap(const Picture& picture);

// Bytes as text, for comparisons that print readably.
inline std::string bytesOf(const void* data, std::size_t size) {
  return std::string(static_cast<const char*>(data), size);
}

}  // namespace tavrick_test

#endif
