// Why a sprite file's bytes cannot be shown, in the words the viewers give.
#ifndef TAVRICK_TOOLS_COMMON_SPRITE_CHECK_H
#define TAVRICK_TOOLS_COMMON_SPRITE_CHECK_H

#include <cstddef>
#include <string>

#include "icon.h"

namespace tool {

// Empty when `bytes` (a whole sprite file or member) make a sprite in
// `form`; else the reason: "empty", a width or height word that reads as a
// negative number said as such, or the library's own text.
std::string spriteFileProblem(const unsigned char* bytes, std::size_t size,
                              icon::flagType form);

}  // namespace tool

#endif
