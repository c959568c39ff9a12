// Palettes as the VGA and the stored files hold them: 256 entries of three
// six-bit register values, and their widening to eight bits.
#ifndef TAVRICK_FORMATS_PALETTE_H
#define TAVRICK_FORMATS_PALETTE_H

#include <cstddef>
#include <cstdint>

namespace formats::palette {

inline constexpr int colours = 256;
// A palette file holds its 256 entries from its first byte, a DM256 palette
// file behind 19 bytes of its own.
inline constexpr std::size_t bytes = 768;
inline constexpr std::size_t dm256Offset = 19;
// The largest colour-register value.
inline constexpr unsigned maxRegister = 63;

}  // namespace formats::palette

namespace formats {

// A colour-register value 0..63 as an 8-bit value: v x 255 / 63, rounded.
constexpr std::uint8_t vgaToEightBit(unsigned value) {
  return static_cast<std::uint8_t>((value * 255 + 31) / 63);
}

}  // namespace formats

#endif
