// Sprite files as the viewers read, check, load and draw them.
#include <tavrick/qubstatus.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "block.h"
#include "spritefile.h"
#include "view.h"

namespace view {

namespace {

// The longest sprite file that can hold a picture: its header and one
// block; anything after that is never read.
constexpr std::size_t largestSpriteFile =
    qub::spriteHeaderSize + qub::maxBlockSize;

// What is wrong with a size word that reads as a negative number.
qub::Failure negativeSide(const char* side, const unsigned char* word) {
  char text[120];
  // The word is printed both raw and signed: 0xFFFE appears as -2. snprintf cuts the text to the
  // buffer, terminator included.
  std::snprintf(
      text, sizeof text,
      "has a negative %s: its %s word 0x%04X is %d as the signed "
      "16-bit number it is read as",
      side, side, static_cast<unsigned>(qub::readWord(word)),
      static_cast<int>(static_cast<std::int16_t>(qub::readWord(word))));
  return qub::Failure{qub::Status::badData, text};
}

}  // namespace

Loaded spriteBytes(const std::string& name, qubLib* archive) {
  // The size limit goes with the disk read only; a member is requested without one.
  return archive != nullptr ? tool::memberBytes(*archive, name)
                            : tool::diskBytes(name, largestSpriteFile);
}

qub::Outcome checkSpriteFile(const unsigned char* bytes, std::size_t size,
                             icon::flagType form) {
  if (size == 0) return tool::emptyFile();
  const qub::Status checked = qub::checkSpriteImage(bytes, size);
  // The width is looked at first, so a sprite with both sides negative is reported by its width.
  if (checked == qub::Status::spriteEmpty)
    return qub::spriteWidth(bytes) < 0
               ? negativeSide("width", bytes + qub::spriteWidthOffset)
               : negativeSide("height", bytes + qub::spriteHeightOffset);
  if (checked != qub::Status::done) return qub::Failure{checked};
  // This follows the image check because fitsFastForm expects non-negative sides. With the limit
  // of 18,717 pixels, 255 x 73 (18,615) fits and 255 x 74 (18,870) does not.
  if (form == icon::fast &&
      !qub::fitsFastForm(qub::spriteWidth(bytes), qub::spriteHeight(bytes)))
    return qub::Failure{qub::Status::tooLargeForFastForm};
  return qub::Done{};
}

qub::Outcome install(icon& sprite, const Loaded& image, icon::flagType form) {
  if (!image) return image.failure();
  const unsigned char* const bytes = image->data();
  const std::size_t size = image->size();
  // Everything that can be refused from the bytes alone is refused here, before `sprite` is
  // touched.
  if (qub::Outcome checked = checkSpriteFile(bytes, size, form); !checked)
    return checked;
  if (sprite.useData(bytes, size, form) == nullptr)
    return qub::Failure{qub::Status::outOfMemory};
  // Tested on the loaded sprite, so by the time this refuses it, useData has already been given
  // the new bytes.
  if (sprite.width <= 0 || sprite.height <= 0)
    return qub::Failure{qub::Status::spriteEmpty};
  return qub::Done{};
}

void draw(modex::Screen& screen, icon& sprite, qubPalette& palette,
          const Drawing& how) {
  // Each plane is filled over its whole size, not just the area of page 0 or the sprite.
  for (int p = 0; p < modex::planeCount; ++p)
    std::memset(screen.plane(p), how.background, modex::planeSize);
  // The palette and sprite calls take no screen and act on the current one, while the fill above
  // uses `screen`; the two must be the same or the sprite lands elsewhere.
  palette.put(0, modex::colourCount);
  if (how.masked)
    sprite.showMasked(0, 0, 0);
  else
    sprite.show(0, 0, 0);
}

}  // namespace view
