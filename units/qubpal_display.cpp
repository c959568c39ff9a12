// The palette and the colour registers, and the palette's own effects.
// Ranges that pass entry 255 are cut at the end of the palette.
#include <algorithm>

#include "modex.h"
#include "qubpal.h"

namespace {

constexpr unsigned entryCount = 256;

// The entries of a range from `start` that lie inside the palette.
unsigned entriesFrom(unsigned start, unsigned count) {
  return start >= entryCount ? 0 : std::min(count, entryCount - start);
}

}  // namespace

void qubPalette::get(unsigned int startColor, unsigned int numColors) {
  x_get_pal_raw(paletteData,
                static_cast<std::uint16_t>(entriesFrom(0, numColors)),
                static_cast<std::uint16_t>(startColor));
}

void qubPalette::put(unsigned int startColor, unsigned int numColors) {
  x_put_pal_raw(paletteData,
                static_cast<std::uint16_t>(entriesFrom(0, numColors)),
                static_cast<std::uint16_t>(startColor));
}

void qubPalette::rotate(direction myDirection, unsigned int startColor,
                        unsigned int numColors) {
  const unsigned count = entriesFrom(startColor, numColors);
  if (count == 0) return;
  x_rot_pal_raw(paletteData + 3 * startColor,
                static_cast<std::int16_t>(myDirection),
                static_cast<std::uint16_t>(count));
}

void qubPalette::setColor(unsigned char color, unsigned char r, unsigned char g,
                          unsigned char b) {
  x_set_rgb(color, r, g, b);
}

void qubPalette::fade(signed char intensity, unsigned int startColor,
                      unsigned int numColors) {
  const unsigned count = entriesFrom(startColor, numColors);
  unsigned char* const first = paletteData + 3 * std::min(startColor, 256u);
  std::transform(first, first + 3 * count, first, [intensity](unsigned char v) {
    return static_cast<unsigned char>(std::clamp(v + intensity, 0, 255));
  });
}
