// What the viewers (qubview and the page) share: reading a sprite file's or
// a member's bytes, and why they or a palette cannot be shown, in the words
// the viewers give.
#ifndef TAVRICK_TOOLS_COMMON_VIEW_CHECKS_H
#define TAVRICK_TOOLS_COMMON_VIEW_CHECKS_H

#include <cstddef>
#include <string>
#include <vector>

#include "block.h"
#include <tavrick/icon.h>
#include <tavrick/qublib.h>
#include <tavrick/qubpal.h>
#include "spritefile.h"

namespace tool {

// The longest sprite file that can hold a picture: its header and one
// block; anything after that is never read.
inline constexpr std::size_t largestSpriteFile =
    qub::spriteHeaderSize + qub::maxBlockSize;

// The name that stands for standard input.
inline constexpr const char* standardInputName = "-";

// True for standardInputName.
bool isStandardInput(const std::string& name);

// Bytes read from a file or a member, or why there are none.
struct Loaded {
  std::vector<unsigned char> bytes;
  std::string problem;
};

// A file on disk ("-": standard input), at most `limit` bytes of it; a pipe
// or a device is read as far as it goes up to the limit.
Loaded diskBytes(const std::string& name, std::size_t limit);

// A member's whole bytes, or why there are none.
Loaded memberBytes(qubLib& archive, const std::string& member);

// Empty when `bytes` (a whole sprite file or member) make a sprite in
// `form`; else the reason: "empty", a width or height word that reads as a
// negative number said as such, or the library's own text.
std::string spriteFileProblem(const unsigned char* bytes, std::size_t size,
                              icon::flagType form);

// True when every value is one the colour registers hold (0 to 63).
bool inVgaRange(const qubPalette& palette);

}  // namespace tool

#endif
