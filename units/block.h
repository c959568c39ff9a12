// Blocks: the one allocation function of the library, the block limit, and
// little-endian words.
#ifndef TAVRICK_UNITS_BLOCK_H
#define TAVRICK_UNITS_BLOCK_H

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

// The picture sizes (unrolledSize, rolledSize) live with the planar layout;
// included here for the callers that know them from this header.
#include "planar.h"

namespace qub {

// The largest picture block the formats allow: a 16-bit size.
inline constexpr std::uint32_t maxBlockSize = 65535;

// Every allocation of the library goes through allocationPermitted(), so a
// test can make the k-th one fail.
bool allocationPermitted();

// A host buffer of any size (a whole file or archive member), or null.
// Released with delete[].
unsigned char* allocateBytes(std::size_t size);

// A picture block, or null when `size` exceeds maxBlockSize or no memory can
// be had. Released with delete[].
unsigned char* allocateBlock(std::uint64_t size);

// A single record, or null. Released with delete.
template <class T>
T* allocateRecord() {
  if (!allocationPermitted()) return nullptr;
  return new (std::nothrow) T();
}

// True when a block of `size` bytes is allowed.
constexpr bool fitsBlock(std::uint64_t size) { return size <= maxBlockSize; }

// `value` rounded up to a multiple of `step` (value >= 0, step > 0).
constexpr std::int64_t roundUp(std::int64_t value, std::int64_t step) {
  const std::int64_t rest = value % step;
  return rest == 0 ? value : value + step - rest;
}

// Test hooks. failAllocation(k) makes the k-th allocation from now fail
// (1 is the next one); 0 turns failures off. allocationCount() counts the
// allocations asked for since the last failAllocation().
void failAllocation(unsigned long k);
unsigned long allocationCount();

inline std::uint16_t readWord(const unsigned char* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

inline std::uint32_t readLong(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) |
         (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) |
         (static_cast<std::uint32_t>(p[3]) << 24);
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

inline void writeWord(unsigned char* p, std::uint16_t value) {
  p[0] = static_cast<unsigned char>(value & 0xFF);
  p[1] = static_cast<unsigned char>(value >> 8);
}

inline void writeLong(unsigned char* p, std::uint32_t value) {
  for (int i = 0; i < 4; ++i)
    p[i] = static_cast<unsigned char>((value >> (8 * i)) & 0xFF);
}

}  // namespace qub

#endif
