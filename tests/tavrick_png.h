// PNG files for the converter's tests, written here from the PNG standard
// (chunks with their CRC, image data in stored deflate blocks), so that a
// test controls every byte and needs no PNG library.
#ifndef TAVRICK_TESTS_TAVRICK_PNG_H
#define TAVRICK_TESTS_TAVRICK_PNG_H

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tavrick_test {

enum PngColourType : std::uint8_t {
  pngGrey = 0,
  pngRgb = 2,
  pngIndexed = 3,
  pngGreyAlpha = 4,
  pngRgba = 6,
};

// An 8-bit picture: `samples` holds the rows one after another, each pixel
// as its channels (one index, three or four colour values).
struct PngPicture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  PngColourType colourType = pngRgba;
  std::vector<std::uint8_t> samples;
  std::string plte;  // indexed: three bytes per entry
  std::string trns;  // alpha per entry, or the transparent colour
};

inline std::uint32_t pngCrc(const std::string& bytes) {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> entries{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      entries[n] = c;
    }
    return entries;
  }();
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const char byte : bytes)
    crc = table[(crc ^ static_cast<std::uint8_t>(byte)) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

inline std::string bigEndian(std::uint32_t value) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8)
    out += static_cast<char>((value >> shift) & 0xFF);
  return out;
}

inline std::string pngChunk(const std::string& type, const std::string& data) {
  const std::string typed = type + data;
  return bigEndian(static_cast<std::uint32_t>(data.size())) + typed +
         bigEndian(pngCrc(typed));
}

// The zlib stream of `bytes` in stored blocks.
inline std::string storedZlib(const std::string& bytes) {
  std::string out = "\x78\x01";
  std::size_t at = 0;
  do {
    const std::size_t length = std::min<std::size_t>(bytes.size() - at, 65535);
    const bool last = at + length == bytes.size();
    out += static_cast<char>(last ? 1 : 0);
    out += static_cast<char>(length & 0xFF);
    out += static_cast<char>(length >> 8);
    out += static_cast<char>(~length & 0xFF);
    out += static_cast<char>((~length >> 8) & 0xFF);
    out += bytes.substr(at, length);
    at += length;
  } while (at < bytes.size());
  std::uint32_t a = 1, b = 0;
  for (const char byte : bytes) {
    a = (a + static_cast<std::uint8_t>(byte)) % 65521;
    b = (b + a) % 65521;
  }
  return out + bigEndian((b << 16) | a);
}

inline int pngChannels(PngColourType type) {
  switch (type) {
    case pngRgb:
      return 3;
    case pngGreyAlpha:
      return 2;
    case pngRgba:
      return 4;
    default:
      return 1;
  }
}

inline std::string encodePng(const PngPicture& picture) {
  const std::size_t rowBytes =
      static_cast<std::size_t>(picture.width) * pngChannels(picture.colourType);
  std::string raw;
  for (std::uint32_t y = 0; y < picture.height; ++y) {
    raw += '\0';  // no filter
    raw.append(
        reinterpret_cast<const char*>(picture.samples.data()) + y * rowBytes,
        rowBytes);
  }
  std::string header = bigEndian(picture.width) + bigEndian(picture.height);
  header += static_cast<char>(8);
  header += static_cast<char>(picture.colourType);
  header += std::string(3, '\0');
  std::string file = "\x89PNG\r\n\x1a\n" + pngChunk("IHDR", header);
  if (!picture.plte.empty()) file += pngChunk("PLTE", picture.plte);
  if (!picture.trns.empty()) file += pngChunk("tRNS", picture.trns);
  return file + pngChunk("IDAT", storedZlib(raw)) + pngChunk("IEND", "");
}

// An RGBA colour.
struct Rgba {
  std::uint8_t red = 0, green = 0, blue = 0, alpha = 255;
};

// An RGBA picture whose pixel (x, y) is colour(x, y).
template <class ColourOf>
PngPicture rgbaPicture(std::uint32_t width, std::uint32_t height,
                       ColourOf colour) {
  PngPicture picture;
  picture.width = width;
  picture.height = height;
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) {
      const Rgba pixel = colour(x, y);
      picture.samples.insert(picture.samples.end(),
                             {pixel.red, pixel.green, pixel.blue, pixel.alpha});
    }
  return picture;
}

}  // namespace tavrick_test

#endif
