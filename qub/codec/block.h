// Blocks: the one allocation function of the library, the block limit, and
// little-endian words.
#ifndef TAVRICK_UNITS_BLOCK_H
#define TAVRICK_UNITS_BLOCK_H

#include <tavrick/formats/byteorder.h>

#include <cstddef>
#include <cstdint>
#include <new>

// The picture sizes (unrolledSize, rolledSize) live with the planar layout;
// included here for the callers that know them from this header.
#include "planar.h"

namespace qub {

// The largest picture block the formats allow.
using formats::maxBlockSize;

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

// Little-endian words, from the formats.
using formats::readEightBytes;
using formats::readLong;
using formats::readWord;
using formats::writeLong;
using formats::writeWord;

}  // namespace qub

#endif
