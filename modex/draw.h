// The kit's operations on a given screen; modex.cpp forwards the x_
// operations to these with the current screen.
#ifndef TAVRICK_KIT_DRAW_H
#define TAVRICK_KIT_DRAW_H

#include <tavrick/modex.h>

#include <cstddef>
#include <cstdint>

namespace modex::draw {

// An unrolled picture, every pixel written or colour 0 left out.
void planar(Screen& screen, int x, int y, std::uint16_t page,
            const unsigned char* picture);
void planarMasked(Screen& screen, int x, int y, std::uint16_t page,
                  const unsigned char* picture);

// A compiled picture (compiled.cpp), drawn with the row length it was
// compiled for.
void compiled(Screen& screen, int x, int y, std::uint16_t page,
              const unsigned char* picture);

// A rectangle: see x_cp_vid_rect.
struct Rect {
  int startX, startY, endX, endY;
};
void copyRect(Screen& screen, Rect source, int toX, int toY,
              std::uint16_t fromPage, std::uint16_t toPage, int fromWidth,
              int toWidth);

}  // namespace modex::draw

namespace modex::compiler {

// The compiled picture of a linear bitmap for rows of `rowBytes` bytes,
// written to `output`; returns its length.
std::size_t compile(std::uint16_t rowBytes, const unsigned char* bitmap,
                    unsigned char* output);

}  // namespace modex::compiler

namespace modex::palette {

// `count` registers from `start` on (numbers wrapping past 255), three
// bytes each, into `buffer`, and back keeping six bits of each value.
void read(Screen& screen, unsigned char* buffer, unsigned count,
          unsigned start);
void write(Screen& screen, const unsigned char* buffer, unsigned count,
           unsigned start);
// Turns `count` three-byte entries of `buffer` by one place; nothing when
// `count` is 0.
void rotate(unsigned char* buffer, bool lastToFront, unsigned count);

}  // namespace modex::palette

#endif
