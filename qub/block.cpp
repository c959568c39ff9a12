/*
 * Numbers the allocation requests so that a chosen one can be refused; callers get null for that
 * just as for a real lack of memory.
 */
#include "block.h"

namespace qub {
namespace {

unsigned long allocationsAsked = 0;
unsigned long allocationToFail = 0;

}  // namespace

bool allocationPermitted() {
  ++allocationsAsked;
  // After failAllocation(3) the third request fails and the fourth passes again.
  return allocationToFail == 0 || allocationsAsked != allocationToFail;
}

unsigned char* allocateBytes(std::size_t size) {
  if (!allocationPermitted()) return nullptr;
  return new (std::nothrow) unsigned char[size];
}

unsigned char* allocateBlock(std::uint64_t size) {
  // Turned down before counting, so an oversized request takes no number.
  if (!fitsBlock(size)) return nullptr;
  return allocateBytes(static_cast<std::size_t>(size));
}

void failAllocation(unsigned long k) {
  allocationsAsked = 0;
  allocationToFail = k;
}

unsigned long allocationCount() { return allocationsAsked; }

}  // namespace qub
