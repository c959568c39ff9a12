// The formats' words are little-endian: read and written byte by byte, the
// same on any host.
#ifndef TAVRICK_FORMATS_BYTEORDER_H
#define TAVRICK_FORMATS_BYTEORDER_H

#include <bit>
#include <cstdint>
#include <cstring>

namespace formats {

inline std::uint16_t readWord(const unsigned char* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

inline std::uint32_t readLong(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) |
         (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) |
         (static_cast<std::uint32_t>(p[3]) << 24);
}

inline void writeWord(unsigned char* p, std::uint16_t value) {
  p[0] = static_cast<unsigned char>(value & 0xFF);
  p[1] = static_cast<unsigned char>(value >> 8);
}

inline void writeLong(unsigned char* p, std::uint32_t value) {
  for (int i = 0; i < 4; ++i)
    p[i] = static_cast<unsigned char>((value >> (8 * i)) & 0xFF);
}

// Eight bytes as one word in the byte order `order` names: little-endian puts
// byte k in bits 8k to 8k + 7, big-endian the first byte in the top bits. The
// same on any host.
template <std::endian order>
std::uint64_t readEightBytes(const unsigned char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  if constexpr (std::endian::native != order) word = __builtin_bswap64(word);
  return word;
}

}  // namespace formats

#endif
