// The screen object and the choice of the current one.
#include <tavrick/modex.h>

#include <algorithm>
#include <iterator>

#include "address.h"

namespace modex {
namespace {

bool acceptedWidth(unsigned logicalWidth) {
  return logicalWidth % 8 == 0 && logicalWidth >= minLogicalWidth &&
         logicalWidth <= maxLogicalWidth;
}

Screen* current = nullptr;

Screen& builtIn() {
  static Screen screen;
  return screen;
}

}  // namespace

// make_unique zeroes the array, so a new screen starts with every pixel at colour 0. The planes
// share one block, which copyRect relies on when it saves them all with one memcpy.
Screen::Screen()
    : memory_(std::make_unique<unsigned char[]>(planeCount * planeSize)) {}

// Clearing the pointer makes currentScreen fall back to the built-in screen instead of a destroyed
// one.
Screen::~Screen() {
  if (current == this) current = nullptr;
}

bool Screen::reset(unsigned logicalWidth) {
  // The test comes before any change, so a refused width leaves picture, registers and visible
  // page as they were.
  if (!acceptedWidth(logicalWidth)) return false;
  std::fill_n(memory_.get(), planeCount * planeSize, 0);
  std::fill(std::begin(registers_), std::end(registers_), 0);
  logicalWidth_ = static_cast<std::uint16_t>(logicalWidth);
  visiblePage_ = 0;
  return true;
}

unsigned char Screen::pixel(int x, int y, std::uint16_t page) const {
  return plane(address::planeOf(x))[address::of(page, x, y, rowBytes())];
}

void Screen::setPixel(int x, int y, std::uint16_t page, unsigned char colour) {
  plane(address::planeOf(x))[address::of(page, x, y, rowBytes())] = colour;
}

Screen& currentScreen() { return current != nullptr ? *current : builtIn(); }

Screen* useScreen(Screen* screen) {
  // Taken before the switch and never null, so passing it back restores the earlier screen. A null
  // argument selects the built-in one.
  Screen* const previous = &currentScreen();
  current = screen;
  return previous;
}

}  // namespace modex
