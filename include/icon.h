// The sprite class: a 256-colour picture in the four-plane Mode X layout and
// its one-bit-per-pixel collision map.
#ifndef TAVRICK_ICON_H
#define TAVRICK_ICON_H

#include <cstdint>

#include "qubpcx.h"

// Rounds a non-negative width up to a multiple of 4 or of 8.
int widthFour(int width);
int widthEight(int width);

// Converts a rolled picture (width word, height word, rows of pixels) into a
// new unrolled picture owned by the caller (delete[]). Stores the rolled
// picture's size in `iwidth` and `iheight` first, so they hold it even when
// the conversion is refused. Returns null when no block can be had or the
// unrolled picture would not fit one block or its two header bytes.
char* unRollBlt(const char* rolledBlt, std::int16_t& iwidth,
                std::int16_t& iheight);

// The state of one collision bit. Any other value leaves a bit unchanged.
enum booleanFlags : int { off = 0, on = 1 };

class icon {
 public:
  enum flagType : std::int16_t { normal = 0, fast = 1 };

  icon() = default;
  ~icon();
  icon(const icon&) = delete;
  icon& operator=(const icon&) = delete;

  unsigned char getPixel(int x, int y);
  int setWPacked(int xwid, int y1);
  int setCollisionBit(int ix, int iy, booleanFlags flag);
  int getCollisionBit(int ix, int iy);
  int makeCollisionMap();
  char* loadPCX(const char* filename);
  void save(const char* filename);

  std::int16_t width = 0;
  std::int16_t height = 0;
  flagType flags = normal;
  char* unrolledPic = nullptr;
  unsigned char* collisionMap = nullptr;
  std::int16_t byteWidth = 0;
};

#endif
