// The class-wide zoom table and zoomed copies of sprites.
//
// The table's divisions must be IEEE single-precision divisions rounded to
// nearest, with no wider intermediate: the build compiles this file with
// floating-point contraction off (and SSE arithmetic on 32-bit x86).
#include <tavrick/icon.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "block.h"
#include "planar.h"

namespace {

// A zoomed copy's size and a usable table's N: the picture header's height
// byte holds at most 255, and no source is taller.
constexpr int maxZoomWidth = qub::planar::maxHeight;

// The row array, an allocation like every other of the library.
unsigned char** allocateRowArray(int rows) {
  if (!qub::allocationPermitted()) return nullptr;
  return new (std::nothrow) unsigned char*[static_cast<std::size_t>(rows)]();
}

void releaseTable(unsigned char** table, int rows) {
  if (table == nullptr) return;
  for (int row = 0; row < rows; ++row) delete[] table[row];
  delete[] table;
}

// Row k of the table for sources of n positions: entry w is 1 when the
// position (w + 1) / (n / (k + 1)) has reached the next whole one. The
// difference of a float below 256 and a count is exact in a double.
void fillZoomRow(unsigned char* row, int n, int k) {
  const float interval = static_cast<float>(n) / static_cast<float>(k + 1);
  int tempNumber = 0;
  for (int w = 0; w < n; ++w) {
    const float secondTempNumber = static_cast<float>(w + 1) / interval;
    const bool keep = static_cast<double>(secondTempNumber) - tempNumber >= 1.0;
    row[w] = keep ? 1 : 0;
    tempNumber += keep ? 1 : 0;
  }
}

// A running position through a planar picture in raster order: each pixel
// one plane further on, and after the fourth back to plane 0 one byte on.
class PlanarCursor {
 public:
  PlanarCursor(std::size_t planeBytes, std::size_t start)
      : interval_(planeBytes), index_(start) {}

  std::size_t index() const { return index_; }
  void step() {
    index_ += interval_;
    if (++fourCounter_ == qub::planar::planes) {
      fourCounter_ = 0;
      index_ -= qub::planar::planes * interval_ - 1;
    }
  }

 private:
  std::size_t interval_;
  std::size_t index_;
  int fourCounter_ = 0;
};

// How many times each of the n source columns (and rows) is repeated to make
// newWidth of them, and their sum. A table row that holds one 1 fewer than it
// should (single-precision rounding) would leave the copy's last column and
// row empty: the last source position, whose entry in such a row is 0, takes
// the missing repeat.
struct RepeatCounts {
  int count[maxZoomWidth] = {};
  int total = 0;
};

RepeatCounts repeatCounts(const unsigned char* const* table, int n,
                          int newWidth) {
  int numberOfDots = newWidth / n;
  int tempPosition = newWidth % n - 1;
  if (tempPosition < 0) {
    numberOfDots -= 1;
    tempPosition = n - 1;
  }
  const unsigned char* const zoomReference = table[tempPosition];
  RepeatCounts repeats;
  for (int i = 0; i < n; ++i) {
    repeats.count[i] = numberOfDots + (zoomReference[i] != 0 ? 1 : 0);
    repeats.total += repeats.count[i];
  }
  if (repeats.total == newWidth - 1) {
    ++repeats.count[n - 1];
    ++repeats.total;
  }
  return repeats;
}

// Where each output column's pixel lies in a source row, relative to the
// row's start in plane 0: source column sx, r(sx) times over. The source's
// running position is walked once here rather than once per output row.
struct ColumnOffsets {
  std::size_t offset[maxZoomWidth] = {};
};

ColumnOffsets columnOffsets(const qub::planar::Layout& from,
                            const RepeatCounts& repeats, int n) {
  ColumnOffsets columns;
  PlanarCursor in(from.planeBytes(), 0);
  int x = 0;
  for (int sx = 0; sx < n; ++sx, in.step())
    for (int c = 0; c < repeats.count[sx]; ++c)
      columns.offset[x++] = in.index();
  return columns;
}

// Writes the copy's pixels into `zoomed` (header already written): r(sy)
// output rows from each source row, r(sx) copies of each source pixel, then
// colour 0 to the end of each row and in the rows left over.
void writeZoomedPixels(const unsigned char* source,
                       const qub::planar::Layout& from,
                       const RepeatCounts& repeats, int n,
                       unsigned char* zoomed, const qub::planar::Layout& to) {
  const int width4 = to.quads * qub::planar::planes;
  const ColumnOffsets columns = columnOffsets(from, repeats, n);
  PlanarCursor out(to.planeBytes(), qub::planar::headerSize);
  for (int sy = 0; sy < n; ++sy) {
    const unsigned char* const tempLinePointer = source + from.rowOffset(0, sy);
    for (int copy = 0; copy < repeats.count[sy]; ++copy) {
      for (int dotsDone = 0; dotsDone < repeats.total; ++dotsDone, out.step())
        zoomed[out.index()] = tempLinePointer[columns.offset[dotsDone]];
      for (int dotsDone = repeats.total; dotsDone < width4;
           ++dotsDone, out.step())
        zoomed[out.index()] = 0;
    }
  }
  for (int linesDone = repeats.total; linesDone < to.height; ++linesDone)
    for (int dotsDone = 0; dotsDone < width4; ++dotsDone, out.step())
      zoomed[out.index()] = 0;
}

}  // namespace

unsigned char** icon::setZoomTable(int newWidth) {
  releaseTable(zoomTable, zoomTableWidth);
  zoomTable = nullptr;
  zoomTableWidth = 0;
  if (newWidth < 1 || newWidth > maxZoomWidth) return nullptr;

  // Built aside and installed whole, so a failure leaves no table at all.
  unsigned char** const table = allocateRowArray(newWidth);
  if (table == nullptr) return nullptr;
  for (int counter = 0; counter < newWidth; ++counter) {
    table[counter] = qub::allocateBlock(static_cast<std::uint64_t>(newWidth));
    if (table[counter] == nullptr) {
      releaseTable(table, newWidth);
      return nullptr;
    }
  }
  for (int k = 0; k < newWidth; ++k) fillZoomRow(table[k], newWidth, k);
  zoomTable = table;
  zoomTableWidth = static_cast<std::int16_t>(newWidth);
  return zoomTable;
}

void icon::spewZoomTable() {
  if (zoomTable == nullptr) return;
  std::string line;
  for (int row = 0; row < zoomTableWidth; ++row) {
    line.clear();
    for (int w = 0; w < zoomTableWidth; ++w)
      line += zoomTable[row][w] != 0 ? '1' : '0';
    line += '\n';
    std::fputs(line.c_str(), stdout);
  }
}

icon* icon::zoomedIcon(int newWidth) {
  const int n = zoomTableWidth;
  if (zoomTable == nullptr || n < 1 || n > maxZoomWidth) return nullptr;
  if (newWidth < 0 || newWidth > maxZoomWidth) return nullptr;
  const unsigned char* const source = readablePicture();
  if (source == nullptr) return nullptr;
  // The source's offsets come from its header bytes: they must describe the
  // block, and the table may use no more columns or rows than it has.
  const qub::planar::Layout from = qub::planar::layoutOf(source);
  if (from.height != height || n > from.quads * qub::planar::planes ||
      n > from.height)
    return nullptr;

  const RepeatCounts repeats = repeatCounts(zoomTable, n, newWidth);
  // The table is public: one altered to keep too many would overrun a row.
  if (repeats.total > newWidth) return nullptr;

  const qub::planar::Layout to = qub::planar::layoutFor(newWidth, newWidth);
  std::unique_ptr<unsigned char[]> zoomed(
      qub::allocateBlock(to.pictureBytes()));
  if (!zoomed) return nullptr;
  zoomed[0] = static_cast<unsigned char>(to.quads);
  zoomed[1] = static_cast<unsigned char>(newWidth);
  writeZoomedPixels(source, from, repeats, n, zoomed.get(), to);

  icon* const copy = qub::allocateRecord<icon>();
  if (copy == nullptr) return nullptr;
  copy->unrolledPic = reinterpret_cast<char*>(zoomed.release());
  copy->flags = normal;
  copy->width = static_cast<std::int16_t>(newWidth);
  copy->height = static_cast<std::int16_t>(newWidth);
  copy->collisionMap = nullptr;
  return copy;
}

void icon::showZoomed(int x, int y, unsigned int offset, int newWidth) {
  const std::unique_ptr<icon> tempIcon(zoomedIcon(newWidth));
  if (!tempIcon) return;
  tempIcon->showMasked(x, y, offset);
}
