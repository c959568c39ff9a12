#include "frame.h"

#include <tavrick/formats/byteorder.h>
#include <tavrick/formats/palette.h>

#include <algorithm>
#include <bit>
#include <cstring>

#include "frame_vectors.h"
#include "frame_wide.h"

namespace present {

Pixel pixelOf(unsigned r, unsigned g, unsigned b) {
  // Bytes in memory order R, G, B, A whatever the host's byte order.
  const unsigned char bytes[4] = {formats::vgaToEightBit(r & 63u),
                                  formats::vgaToEightBit(g & 63u),
                                  formats::vgaToEightBit(b & 63u), 255};
  Pixel pixel;
  std::memcpy(&pixel, bytes, sizeof pixel);
  return pixel;
}

bool runs(ConversionPath path) {
  switch (path) {
    case ConversionPath::wideVectors:
      return wide::available();
    case ConversionPath::vectors:
      return vectors::available();
    default:
      return true;
  }
}

namespace {

// `path`, or the fastest path below it that this processor runs.
ConversionPath runnableAtMost(ConversionPath path) {
  while (!runs(path))
    path = static_cast<ConversionPath>(static_cast<int>(path) - 1);
  return path;
}

}  // namespace

ConversionPath fastestPath() {
  return runnableAtMost(ConversionPath::wideVectors);
}

PageConverter::PageConverter() : path_(fastestPath()) {}

void PageConverter::usePath(ConversionPath path) {
  path_ = runnableAtMost(path);
}

void PageConverter::useVectors(bool on) {
  usePath(on ? ConversionPath::wideVectors : ConversionPath::words);
}

void PageConverter::setColour(int c, const unsigned char* rgb) {
  lookup_[c] = pixelOf(rgb[0], rgb[1], rgb[2]);
  const std::uint64_t pixel = lookup_[c];
  constexpr bool littleEndian = std::endian::native == std::endian::little;
  pairs_[c] = littleEndian ? pixel : pixel << 32;
  pairs_[modex::colourCount + c] = littleEndian ? pixel << 32 : pixel;
  unsigned char rgba[4];
  std::memcpy(rgba, &lookup_[c], sizeof rgba);
  for (int k = 0; k < 3; ++k) channels_[k * modex::colourCount + c] = rgba[k];
}

void PageConverter::refreshLookup(const unsigned char* registers) {
  if (built_ &&
      std::memcmp(registers, registersSeen_.data(), registersSeen_.size()) == 0)
    return;
  // Only the colours that changed: a game cycling a few colours changes
  // them every frame.
  for (int c = 0; c < modex::colourCount; ++c) {
    const unsigned char* const rgb = registers + 3 * c;
    unsigned char* const seen = registersSeen_.data() + 3 * c;
    if (built_ && std::memcmp(rgb, seen, 3) == 0) continue;
    std::memcpy(seen, rgb, 3);
    setColour(c, rgb);
  }
  built_ = true;
  ++lookupBuilds_;
}

namespace {

using Planes = const unsigned char* const[4];

// Eight bytes as one word whose low byte is the first of them.
std::uint64_t eightBytes(const unsigned char* p) {
  return formats::readEightBytes<std::endian::little>(p);
}

// One pixel at a time, as the kit addresses video memory (wrapping at
// 64 KiB): the reference every faster way is checked against, and the way
// for a row that wraps.
void convertPlain(Planes planes, std::uint32_t address, int width,
                  const Pixel* lookup, Pixel* out) {
  for (int x = 0; x < width; ++x) {
    const std::uint32_t at =
        (address + static_cast<std::uint32_t>(x / 4)) & 0xFFFFu;
    *out++ = lookup[planes[x & 3][at]];
  }
}

// The pixels of eight columns: byte k of plane p's `bytes[p]` is the pixel
// 4 k + p after `out`. Two pixels side by side are one 64-bit store, so a
// pixel costs one lookup and half a store.
inline void convertEightColumns(const std::uint64_t (&bytes)[4],
                                const std::uint64_t* pairs,
                                Pixel* __restrict out) {
  const std::uint64_t* const second = pairs + modex::colourCount;
  std::uint64_t b0 = bytes[0], b1 = bytes[1], b2 = bytes[2], b3 = bytes[3];
  for (int k = 0; k < 8; ++k, out += 4) {
    const std::uint64_t low = pairs[b0 & 0xFFu] | second[b1 & 0xFFu];
    const std::uint64_t high = pairs[b2 & 0xFFu] | second[b3 & 0xFFu];
    std::memcpy(out, &low, sizeof low);
    std::memcpy(out + 2, &high, sizeof high);
    b0 >>= 8;
    b1 >>= 8;
    b2 >>= 8;
    b3 >>= 8;
  }
}

// The lookups a row may be converted through.
struct Lookups {
  const Pixel* pixels;
  const std::uint64_t* pairs;
  const unsigned char* channels;
};

// The first columns of a row in the processor's vectors on `path`; returns
// the columns done.
int convertInVectors(ConversionPath path, const unsigned char* row, int quads,
                     const Lookups& lookups, Pixel* out) {
  constexpr std::size_t plane = modex::planeSize;
  if (path == ConversionPath::vectors)
    return vectors::convertQuads(row, quads, lookups.pixels, out);
  if (path != ConversionPath::wideVectors) return 0;
  const unsigned char* const rows[4] = {row, row + plane, row + 2 * plane,
                                        row + 3 * plane};
  return wide::convertQuads(rows, quads, lookups.channels, out);
}

// A row whose bytes are contiguous in every plane, from `address` of video
// memory `memory` (the four planes in one piece): the vectors of `path`
// first where it has them, then eight bytes of every plane at a time give
// 32 pixels. The planes are reached from one pointer at fixed distances,
// which leaves the loop registers to spare.
void convertContiguous(const unsigned char* memory, std::uint32_t address,
                       int width, ConversionPath path, const Lookups& lookups,
                       Pixel* out) {
  const unsigned char* const row = memory + address;
  constexpr std::size_t plane = modex::planeSize;
  const Pixel* const lookup = lookups.pixels;
  const std::uint64_t* const pairs = lookups.pairs;
  const int quads = width / 4;
  int c = convertInVectors(path, row, quads, lookups, out);
  out += 4 * c;
  for (; c + 8 <= quads; c += 8, out += 32) {
    const unsigned char* const at = row + c;
    const std::uint64_t bytes[4] = {eightBytes(at), eightBytes(at + plane),
                                    eightBytes(at + 2 * plane),
                                    eightBytes(at + 3 * plane)};
    convertEightColumns(bytes, pairs, out);
  }
  for (; c < quads; ++c, out += 4)
    for (int p = 0; p < 4; ++p) out[p] = lookup[row[p * plane + c]];
  for (int p = 0; p < width % 4; ++p) out[p] = lookup[row[p * plane + quads]];
}

}  // namespace

void PageConverter::convert(const modex::Screen& screen, const PageView& view,
                            Pixel* out, std::size_t pitch) {
  refreshLookup(screen.registers());
  const unsigned char* const planes[4] = {screen.plane(0), screen.plane(1),
                                          screen.plane(2), screen.plane(3)};
  const std::uint32_t rowBytes = static_cast<std::uint32_t>(screen.rowBytes());
  // The columns a row reads in every plane, a part of one included.
  const std::uint32_t columns =
      static_cast<std::uint32_t>((view.width + 3) / 4);
  const Lookups lookups{lookup_.data(), pairs_.data(), channels_.data()};
  int y = 0;
  // Whole rows that follow one another in video memory and in `out` are one
  // long row, so the loops run on without stopping at each row's end.
  if (path_ != ConversionPath::plain && view.width == 4 * screen.rowBytes() &&
      pitch == static_cast<std::size_t>(view.width)) {
    const std::uint32_t fitting = (modex::planeSize - view.page) / rowBytes;
    y = std::min(view.height, static_cast<int>(fitting));
    if (y > 0)
      convertContiguous(screen.memory(), view.page, y * view.width, path_,
                        lookups, out);
  }
  for (; y < view.height; ++y) {
    const std::uint32_t address =
        (view.page + static_cast<std::uint32_t>(y) * rowBytes) & 0xFFFFu;
    Pixel* row = out + static_cast<std::size_t>(y) * pitch;
    if (path_ == ConversionPath::plain || address + columns > modex::planeSize)
      convertPlain(planes, address, view.width, lookup_.data(), row);
    else
      convertContiguous(screen.memory(), address, view.width, path_, lookups,
                        row);
  }
}

void PageConverter::convertVisible(const modex::Screen& screen, int width,
                                   int height, Pixel* out, std::size_t pitch) {
  convert(screen, PageView{screen.visiblePage(), width, height}, out, pitch);
}

}  // namespace present
