#include "frame.h"

#include <tavrick/pagepng.h>

#include <bit>
#include <cstring>

#include "block.h"
#include "frame_wide.h"

namespace present {

Pixel pixelOf(unsigned r, unsigned g, unsigned b) {
  // Bytes in memory order R, G, B, A whatever the host's byte order.
  const unsigned char bytes[4] = {qub::vgaToEightBit(r & 63u),
                                  qub::vgaToEightBit(g & 63u),
                                  qub::vgaToEightBit(b & 63u), 255};
  Pixel pixel;
  std::memcpy(&pixel, bytes, sizeof pixel);
  return pixel;
}

ConversionPath fastestPath() {
  return wide::available() ? ConversionPath::vectors : ConversionPath::words;
}

PageConverter::PageConverter() : path_(fastestPath()) {}

void PageConverter::usePath(ConversionPath path) {
  path_ = path == ConversionPath::vectors ? fastestPath() : path;
}

void PageConverter::useVectors(bool on) {
  usePath(on ? ConversionPath::vectors : ConversionPath::words);
}

void PageConverter::refreshLookup(const unsigned char* registers) {
  if (built_ &&
      std::memcmp(registers, registersSeen_.data(), registersSeen_.size()) == 0)
    return;
  std::memcpy(registersSeen_.data(), registers, registersSeen_.size());
  for (int c = 0; c < modex::colourCount; ++c) {
    lookup_[c] =
        pixelOf(registers[3 * c], registers[3 * c + 1], registers[3 * c + 2]);
    unsigned char rgba[4];
    std::memcpy(rgba, &lookup_[c], sizeof rgba);
    for (int k = 0; k < 3; ++k) channels_[k * modex::colourCount + c] = rgba[k];
  }
  built_ = true;
  ++lookupBuilds_;
}

namespace {

using Planes = const unsigned char* const[4];

// Eight bytes as one word whose low byte is the first of them.
std::uint64_t eightBytes(const unsigned char* p) {
  return qub::readEightBytes<std::endian::little>(p);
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

// The pixels of eight columns of one plane: byte k of `bytes` is the pixel
// 4 k after `out`. Two bytes per shift: the second of a pair is read from
// its register's second byte.
inline void convertPlaneBytes(std::uint64_t bytes,
                              const Pixel* __restrict lookup,
                              Pixel* __restrict out) {
  for (int half = 0; half < 4; ++half, out += 8, bytes >>= 16) {
    const unsigned pair = static_cast<unsigned>(bytes & 0xFFFFu);
    out[0] = lookup[pair & 0xFFu];
    out[4] = lookup[pair >> 8];
  }
}

// A row whose bytes are contiguous in every plane, from `address`: eight
// bytes of every plane at a time give 32 pixels; `channels`, when given,
// lets the processor's vectors do the first columns.
void convertContiguous(Planes planes, std::uint32_t address, int width,
                       const Pixel* __restrict lookup,
                       const unsigned char* channels, Pixel* __restrict out) {
  const unsigned char* const rows[4] = {
      planes[0] + address, planes[1] + address, planes[2] + address,
      planes[3] + address};
  const int quads = width / 4;
  int c = 0;
  if (channels != nullptr) {
    c = wide::convertQuads(rows, quads, channels, out);
    out += 4 * c;
  }
  for (; c + 8 <= quads; c += 8, out += 32)
    for (int p = 0; p < 4; ++p)
      convertPlaneBytes(eightBytes(rows[p] + c), lookup, out + p);
  for (; c < quads; ++c, out += 4)
    for (int p = 0; p < 4; ++p) out[p] = lookup[rows[p][c]];
  for (int p = 0; p < width % 4; ++p) out[p] = lookup[rows[p][quads]];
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
  const unsigned char* channels =
      path_ == ConversionPath::vectors ? channels_.data() : nullptr;
  for (int y = 0; y < view.height; ++y) {
    const std::uint32_t address =
        (view.page + static_cast<std::uint32_t>(y) * rowBytes) & 0xFFFFu;
    Pixel* row = out + static_cast<std::size_t>(y) * pitch;
    if (path_ == ConversionPath::plain || address + columns > modex::planeSize)
      convertPlain(planes, address, view.width, lookup_.data(), row);
    else
      convertContiguous(planes, address, view.width, lookup_.data(), channels,
                        row);
  }
}

void PageConverter::convertVisible(const modex::Screen& screen, int width,
                                   int height, Pixel* out, std::size_t pitch) {
  convert(screen, PageView{screen.visiblePage(), width, height}, out, pitch);
}

}  // namespace present
