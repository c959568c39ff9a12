// The PCX file's fixed parts: the 128-byte header, and the 256-colour
// palette at the file's end behind its marker byte.
#ifndef TAVRICK_FORMATS_PCX_H
#define TAVRICK_FORMATS_PCX_H

#include <cstddef>

namespace formats::pcx {

inline constexpr std::size_t headerSize = 128;
inline constexpr std::size_t paletteSize = 768;
// The byte in front of the palette of a 256-colour picture.
inline constexpr unsigned char paletteMarker = 0x0C;

}  // namespace formats::pcx

#endif
