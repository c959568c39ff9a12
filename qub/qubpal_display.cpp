// The palette and the colour registers, and the palette's own effects.
// Ranges that pass entry 255 are cut at the end of the palette.
#include <tavrick/modex.h>
#include <tavrick/qubpal.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace {

constexpr unsigned entryCount = 256;
constexpr int registerMax = 63;

// The entries of a range from `start` that lie inside the palette.
unsigned entriesFrom(unsigned start, unsigned count) {
  return start >= entryCount ? 0 : std::min(count, entryCount - start);
}

// The value `step` of `steps` (0 <= step <= steps, steps > 0) of the way from
// `from` to `to`, both within 0..63: the rounded quotient, halves away from
// `from`.
unsigned char between(int from, int to, std::int64_t step, std::int64_t steps) {
  const std::int64_t distance = to - from;
  const std::int64_t scaled = (distance < 0 ? -distance : distance) * step;
  const std::int64_t rounded = (2 * scaled + steps) / (2 * steps);
  return static_cast<unsigned char>(from + (distance < 0 ? -rounded : rounded));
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

void qubPalette::putEntries(int start, int count) {
  // Entries outside 0..255 are dropped from the range, not wrapped round.
  const std::int64_t first = std::max(start, 0);
  const std::int64_t last =
      std::min<std::int64_t>(std::int64_t{start} + count, entryCount);
  if (count <= 0 || last <= first) return;
  x_put_pal_raw(paletteData + 3 * first,
                static_cast<std::uint16_t>(last - first),
                static_cast<std::uint16_t>(first));
}

void qubPalette::fadeToward(const qubPalette& target, int step,
                            int steps) const {
  // No steps to take: the fade is at its end.
  const std::int64_t total = steps > 0 ? steps : 1;
  const std::int64_t done = steps > 0 ? std::clamp(step, 0, steps) : 1;
  unsigned char shown[sizeof paletteData];
  for (std::size_t i = 0; i < sizeof paletteData; ++i)
    shown[i] =
        between(std::min<int>(paletteData[i], registerMax),
                std::min<int>(target.paletteData[i], registerMax), done, total);
  x_put_pal_raw(shown, entryCount, 0);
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
