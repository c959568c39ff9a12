// Drawing sprites: the planar picture or the compiled one handed to the kit,
// and the sprite's rectangle restored from a background page.
#include <tavrick/icon.h>
#include <tavrick/modex.h>

#include <cstdint>

// Draws a sprite on a page and erases it by copying background back. Both drawing methods choose
// the kit routine by flags, which must match the form unrolledPic was built in; a null picture or
// other flag draws nothing.
void icon::show(int x, int y, unsigned int offset) {
  if (unrolledPic == nullptr) return;
  const auto page = static_cast<std::uint16_t>(offset);
  if (flags == normal)
    x_put_pbm(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), page,
              unrolledPic);
  else if (flags == fast)
    x_put_cbitmap(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                  page, unrolledPic);
}

// Differs from show only in the normal form; a compiled picture draws the same through either
// method.
void icon::showMasked(int x, int y, unsigned int offset) {
  if (unrolledPic == nullptr) return;
  const auto page = static_cast<std::uint16_t>(offset);
  if (flags == normal)
    x_put_masked_pbm(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                     page, unrolledPic);
  else if (flags == fast)
    x_put_cbitmap(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                  page, unrolledPic);
}

void icon::hide(int x, int y, unsigned int toOffset, unsigned int fromOffset) {
  const auto rowWidth = static_cast<std::int16_t>(ScrnLogicalPixelWidth);
  // The end corner is one past the sprite: x 10 and width 16 give 26, the last column being 25.
  // The source page goes before the destination, the reverse of this method's own parameters.
  x_cp_vid_rect(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                static_cast<std::int16_t>(x + width),
                static_cast<std::int16_t>(y + height),
                static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                static_cast<std::uint16_t>(fromOffset),
                static_cast<std::uint16_t>(toOffset), rowWidth, rowWidth);
}
