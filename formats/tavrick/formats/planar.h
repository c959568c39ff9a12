// The planar layout of an unrolled picture: byte 0 the bytes per plane row
// (quads), byte 1 the height, then planes 0 to 3 of `height` rows each.
// Column x lies in plane x mod 4, byte x div 4 of its row. Every reader and
// writer of planar pictures (the library's unroll and its reverse, the pixel
// lookup, the collision map, the kit's drawing) takes its sizes and offsets
// from here.
#ifndef TAVRICK_FORMATS_PLANAR_H
#define TAVRICK_FORMATS_PLANAR_H

#include <cstddef>
#include <cstdint>

namespace formats {

// The largest picture block the formats allow: a 16-bit size.
inline constexpr std::uint32_t maxBlockSize = 65535;

}  // namespace formats

namespace formats::planar {

inline constexpr std::size_t headerSize = 2;
inline constexpr int planes = 4;
// The header bytes hold quads and height in 8 bits each.
inline constexpr int maxQuads = 255;
inline constexpr int maxHeight = 255;

struct Layout {
  int quads = 0;
  int height = 0;

  constexpr std::size_t rowBytes() const {
    return static_cast<std::size_t>(quads);
  }
  constexpr std::size_t planeBytes() const {
    return static_cast<std::size_t>(quads) * static_cast<std::size_t>(height);
  }
  // The whole picture block, header included.
  constexpr std::size_t pictureBytes() const {
    return headerSize + planes * planeBytes();
  }
  // Offset within the picture block of the first byte of row y of plane p.
  constexpr std::size_t rowOffset(int p, int y) const {
    return headerSize + static_cast<std::size_t>(p) * planeBytes() +
           static_cast<std::size_t>(y) * rowBytes();
  }
  // Offset within the picture block of pixel (x, y), 0 <= x < 4 x quads.
  constexpr std::size_t pixelOffset(int x, int y) const {
    return rowOffset(x & 3, y) + static_cast<std::size_t>(x >> 2);
  }
  constexpr bool operator==(const Layout&) const = default;
};

// The layout a picture's own header bytes describe.
constexpr Layout layoutOf(const unsigned char* picture) {
  return Layout{picture[0], picture[1]};
}

// The layout of a picture `width` x `height` pixels (width >= 0).
constexpr Layout layoutFor(int width, int height) {
  return Layout{(width + 3) / 4, height};
}

}  // namespace formats::planar

#endif
