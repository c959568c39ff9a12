// Cutting a sheet of frames into cells: where each cell lies, which cells
// are whole, and which hold a pixel.
#ifndef TAVRICK_TAVRICK_SHEET_H
#define TAVRICK_TAVRICK_SHEET_H

#include <cstdint>
#include <vector>

#include "picture.h"

namespace tavrick {

// Frames of width x height pixels, `margin` pixels from the sheet's top and
// left edges, `spacing` pixels apart.
struct frameGrid {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t margin = 0;
  std::uint32_t spacing = 0;
};

// A frame's place in the sheet.
struct cell {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
};

struct sheetCut {
  // The whole cells left to right, top to bottom, numbered by their place,
  // less the all-transparent cells after the last one that holds a pixel.
  std::vector<cell> frames;
  // Cells that start inside the sheet but run over its edge.
  std::uint64_t cutByEdge = 0;
};

sheetCut cutSheet(const image::IndexedPicture& sheet, const frameGrid& grid);

}  // namespace tavrick

#endif
