/*
 * Runs a chain of tests on a sprite's bytes and returns the first reason that applies, or an empty
 * string; the size words are read only after checkSpriteImage has examined the bytes.
 */
#include "sprite_check.h"

#include <cstdint>
#include <cstdio>

#include "block.h"
#include "qubstatus.h"
#include "spritefile.h"

namespace tool {

namespace {

// What is wrong with a size word that reads as a negative number.
std::string negativeSide(const char* side, const unsigned char* word) {
  // The longest text, for a height of -32768, takes 97 characters, so it fits with its terminator.
  char text[120];
  std::snprintf(
      text, sizeof text,
      "has a negative %s: its %s word 0x%04X is %d as the signed "
      "16-bit number it is read as",
      side, side, static_cast<unsigned>(qub::readWord(word)),
      static_cast<int>(static_cast<std::int16_t>(qub::readWord(word))));
  return text;
}

}  // namespace

std::string spriteFileProblem(const unsigned char* bytes, std::size_t size,
                              icon::flagType form) {
  if (size == 0) return "empty";
  const qub::Status checked = qub::checkSpriteImage(bytes, size);
  // Width is asked first, so when both sides are negative only the width is reported.
  if (checked == qub::Status::spriteEmpty)
    return qub::spriteWidth(bytes) < 0
               ? negativeSide("width", bytes + qub::spriteWidthOffset)
               : negativeSide("height", bytes + qub::spriteHeightOffset);
  if (checked != qub::Status::done) return qub::describe(checked);
  if (form == icon::fast &&
      !qub::fitsFastForm(qub::spriteWidth(bytes), qub::spriteHeight(bytes)))
    return qub::describe(qub::Status::tooLargeForFastForm);
  return "";
}

}  // namespace tool
