/*
 * Counts the cells along each side, then walks the whole ones row by row and tests each for a
 * non-transparent pixel. The counting comes first because it keeps the pixel reads inside the
 * sheet. Only empty cells at the end are dropped, so a frame's number stays its place in the grid.
 */
#include "sheet.h"

namespace tavrick {

namespace {

// How many cells start inside `length` pixels, and how many of those end
// inside it too.
struct cellCount {
  std::uint64_t started = 0;
  std::uint64_t whole = 0;
};

cellCount cellsAlong(std::uint64_t length, std::uint64_t margin,
                     std::uint64_t size, std::uint64_t spacing) {
  cellCount count;
  // Keeps the pitch above zero for the divisions and the subtractions below from wrapping.
  if (size == 0 || length <= margin) return count;
  const std::uint64_t pitch = size + spacing;
  // Rounded up: length 50, margin 2, size 16 and spacing 1 give 64 / 17 = 3 started and, below, 32
  // / 17 + 1 = 2 whole.
  count.started = (length - margin + pitch - 1) / pitch;
  if (length - margin >= size)
    count.whole = (length - margin - size) / pitch + 1;
  return count;
}

bool holdsPixel(const image::IndexedPicture& sheet, const cell& at,
                const frameGrid& grid) {
  for (std::uint32_t y = 0; y < grid.height; ++y)
    for (std::uint32_t x = 0; x < grid.width; ++x)
      if (sheet.at(at.x + x, at.y + y) != image::transparentIndex) return true;
  return false;
}

}  // namespace

sheetCut cutSheet(const image::IndexedPicture& sheet, const frameGrid& grid) {
  const cellCount across =
      cellsAlong(sheet.width, grid.margin, grid.width, grid.spacing);
  const cellCount down =
      cellsAlong(sheet.height, grid.margin, grid.height, grid.spacing);
  sheetCut cut;
  cut.cutByEdge = across.started * down.started - across.whole * down.whole;
  std::size_t keep = 0;
  for (std::uint64_t row = 0; row < down.whole; ++row)
    for (std::uint64_t column = 0; column < across.whole; ++column) {
      const cell at{static_cast<std::uint32_t>(
                        grid.margin + column * (grid.width + grid.spacing)),
                    static_cast<std::uint32_t>(
                        grid.margin + row * (grid.height + grid.spacing))};
      cut.frames.push_back(at);
      if (holdsPixel(sheet, at, grid)) keep = cut.frames.size();
    }
  // An all-transparent sheet leaves keep at 0 and so gives no frames.
  cut.frames.resize(keep);
  return cut;
}

}  // namespace tavrick
