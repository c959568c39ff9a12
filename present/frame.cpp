#include "frame.h"

#include <tavrick/formats/byteorder.h>
#include <tavrick/formats/palette.h>

#include <bit>
#include <cstring>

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

PageConverter::PageConverter() : vectors_(wide::available()) {}

void PageConverter::useVectors(bool on) { vectors_ = on && wide::available(); }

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

// Eight bytes as one word whose low byte is the first of them.
std::uint64_t eightBytes(const unsigned char* p) {
  return formats::readEightBytes<std::endian::little>(p);
}

// One row of `width` pixels whose first byte in every plane is at `address`.
// Written through restrict pointers: the pixels never alias the lookup.
void convertRow(const modex::Screen& screen, std::uint32_t address, int width,
                const Pixel* __restrict lookup, const unsigned char* channels,
                Pixel* __restrict out) {
  const unsigned char* planes[4] = {screen.plane(0), screen.plane(1),
                                    screen.plane(2), screen.plane(3)};
  const int quads = width / 4;
  const bool wraps =
      address + static_cast<std::uint32_t>(quads) + (width % 4 != 0 ? 1u : 0u) >
      modex::planeSize;
  if (!wraps) {
    // The common case: the row's bytes are contiguous in every plane. Eight
    // bytes of each plane at a time give 32 pixels.
    const unsigned char* p0 = planes[0] + address;
    const unsigned char* p1 = planes[1] + address;
    const unsigned char* p2 = planes[2] + address;
    const unsigned char* p3 = planes[3] + address;
    int c = 0;
    if (channels != nullptr) {
      const unsigned char* const rows[4] = {p0, p1, p2, p3};
      c = wide::convertQuads(rows, quads, channels, out);
      out += 4 * c;
    }
    for (; c + 8 <= quads; c += 8) {
      std::uint64_t b0 = eightBytes(p0 + c), b1 = eightBytes(p1 + c),
                    b2 = eightBytes(p2 + c), b3 = eightBytes(p3 + c);
      for (int k = 0; k < 8; ++k) {
        out[0] = lookup[b0 & 0xFF];
        out[1] = lookup[b1 & 0xFF];
        out[2] = lookup[b2 & 0xFF];
        out[3] = lookup[b3 & 0xFF];
        b0 >>= 8;
        b1 >>= 8;
        b2 >>= 8;
        b3 >>= 8;
        out += 4;
      }
    }
    for (; c < quads; ++c) {
      out[0] = lookup[p0[c]];
      out[1] = lookup[p1[c]];
      out[2] = lookup[p2[c]];
      out[3] = lookup[p3[c]];
      out += 4;
    }
    for (int x = quads * 4; x < width; ++x)
      *out++ = lookup[planes[x & 3][address + static_cast<unsigned>(x / 4)]];
    return;
  }
  for (int x = 0; x < width; ++x) {
    const std::uint32_t at =
        (address + static_cast<std::uint32_t>(x / 4)) & 0xFFFFu;
    *out++ = lookup[planes[x & 3][at]];
  }
}

}  // namespace

void PageConverter::convert(const modex::Screen& screen, const PageView& view,
                            Pixel* out, std::size_t pitch) {
  refreshLookup(screen.registers());
  const std::uint32_t rowBytes = static_cast<std::uint32_t>(screen.rowBytes());
  for (int y = 0; y < view.height; ++y) {
    const std::uint32_t address =
        (view.page + static_cast<std::uint32_t>(y) * rowBytes) & 0xFFFFu;
    convertRow(screen, address, view.width, lookup_.data(),
               vectors_ ? channels_.data() : nullptr,
               out + static_cast<std::size_t>(y) * pitch);
  }
}

void PageConverter::convertVisible(const modex::Screen& screen, int width,
                                   int height, Pixel* out, std::size_t pitch) {
  convert(screen, PageView{screen.visiblePage(), width, height}, out, pitch);
}

}  // namespace present
