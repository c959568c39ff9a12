// The colour registers. The DAC keeps six bits of each value and its index
// wraps from 255 to 0.
#include <tavrick/modex.h>

#include <algorithm>

#include "draw.h"

namespace modex::palette {
namespace {

constexpr unsigned char dacBits = 0x3F;

// The modulo makes the index wrap for both read and write: start 254 with count 4 reaches
// registers 254, 255, 0 and 1.
unsigned char* registerOf(Screen& screen, unsigned index) {
  return screen.registers() + 3 * (index % colourCount);
}

}  // namespace

void read(Screen& screen, unsigned char* buffer, unsigned count,
          unsigned start) {
  for (unsigned i = 0; i < count; ++i)
    std::copy_n(registerOf(screen, start + i), 3, buffer + 3 * i);
}

void write(Screen& screen, const unsigned char* buffer, unsigned count,
           unsigned start) {
  for (unsigned i = 0; i < count; ++i) {
    unsigned char* const rgb = registerOf(screen, start + i);
    for (int c = 0; c < 3; ++c) rgb[c] = buffer[3 * i + c] & dacBits;
  }
}

void rotate(unsigned char* buffer, bool lastToFront, unsigned count) {
  // Without this return, last - 3 would point before the buffer. For entries A B C, lastToFront
  // gives C A B, and otherwise the result is B C A.
  if (count == 0) return;
  unsigned char* const last = buffer + 3 * count;
  if (lastToFront)
    std::rotate(buffer, last - 3, last);
  else
    std::rotate(buffer, buffer + 3, last);
}

}  // namespace modex::palette
