// Drawing unrolled pictures and copying rectangles between pages. Each plane
// row of a picture is one run of bytes in one plane of the screen: column
// 4c + p of the picture lies in screen plane (x + p) mod 4, at the byte
// floor((x + p) / 4) + c of its row.
#include <tavrick/formats/planar.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

#include "address.h"
#include "bytes.h"
#include "draw.h"
#include "rows.h"

namespace modex::draw {
namespace {

// Draws each plane row of `picture` with its top-left pixel at (x, y) of
// `page` through drawRun(destination, source, count).
template <class DrawRun>
[[gnu::always_inline]] inline void drawPlaneRows(Screen& screen, int x, int y,
                                                 std::uint16_t page,
                                                 const unsigned char* picture,
                                                 DrawRun drawRun) {
  const formats::planar::Layout layout = formats::planar::layoutOf(picture);
  const int rowBytes = screen.rowBytes();
  for (int p = 0; p < formats::planar::planes; ++p)
    rows::draw(screen.plane(address::planeOf(x + p)),
               address::of(page, x + p, y, rowBytes), layout.height, rowBytes,
               layout.rowBytes(), picture + layout.rowOffset(p, 0),
               layout.rowBytes(), drawRun);
}

// Copies `count` bytes from `from` of one plane to `to` of another, each
// side wrapping at the end of its plane. The two may overlap.
void copyWrapped(const unsigned char* fromPlane, std::uint16_t from,
                 unsigned char* toPlane, std::uint16_t to, std::size_t count) {
  while (count != 0) {
    const std::size_t piece =
        std::min({count, planeSize - from, planeSize - to});
    std::memmove(toPlane + to, fromPlane + from, piece);
    from = static_cast<std::uint16_t>(from + piece);
    to = static_cast<std::uint16_t>(to + piece);
    count -= piece;
  }
}

}  // namespace

void planar(Screen& screen, int x, int y, std::uint16_t page,
            const unsigned char* picture) {
  drawPlaneRows(screen, x, y, page, picture,
                [](unsigned char* to, const unsigned char* from,
                   std::size_t n) { bytes::copy(to, from, n); });
}

void planarMasked(Screen& screen, int x, int y, std::uint16_t page,
                  const unsigned char* picture) {
  drawPlaneRows(screen, x, y, page, picture,
                [](unsigned char* to, const unsigned char* from,
                   std::size_t n) { bytes::copySolid(to, from, n); });
}

// The bytes a rectangle `width` x `height` pixels with its top-left pixel
// at `first` covers in any plane, rows `rowBytes` apart: the columns of
// each plane start at most one byte apart.
struct Span {
  std::int64_t first;
  std::int64_t last;
};

Span spanOf(std::uint16_t first, int width, int height, int rowBytes) {
  return {first, first + static_cast<std::int64_t>(height - 1) * rowBytes +
                     (width + 3) / 4 + 1};
}

// True when the source and the destination can be copied plane by plane as
// straight runs: no row passes the end of a plane and the two do not meet.
bool copiesStraight(Span from, Span to, int fromRow, int toRow) {
  const auto plane = static_cast<std::int64_t>(planeSize);
  return fromRow >= 0 && toRow >= 0 && from.last <= plane && to.last <= plane &&
         (from.last <= to.first || to.last <= from.first);
}

// Column startX + k + 4j goes to toX + k + 4j: for each k the source bytes
// are one run in one plane and the destination bytes one run in another, so
// unequal columns mod 4 cost nothing more than equal ones.
void copyRect(Screen& screen, Rect source, int toX, int toY,
              std::uint16_t fromPage, std::uint16_t toPage, int fromWidth,
              int toWidth) {
  const int width = source.endX - source.startX;
  const int height = source.endY - source.startY;
  if (width <= 0 || height <= 0) return;
  const int fromRow = fromWidth >> 2;
  const int toRow = toWidth >> 2;
  const auto count = [width](int k) {
    return static_cast<std::size_t>((width - k + 3) / 4);
  };
  const std::uint16_t fromFirst =
      address::of(fromPage, source.startX, source.startY, fromRow);
  const std::uint16_t toFirst = address::of(toPage, toX, toY, toRow);
  if (copiesStraight(spanOf(fromFirst, width, height, fromRow),
                     spanOf(toFirst, width, height, toRow), fromRow, toRow)) {
    for (int k = 0; k < std::min(width, 4); ++k) {
      const int fromX = source.startX + k;
      const int destinationX = toX + k;
      rows::drawFitting(
          screen.plane(address::planeOf(destinationX)) +
              address::of(toPage, destinationX, toY, toRow),
          screen.plane(address::planeOf(fromX)) +
              address::of(fromPage, fromX, source.startY, fromRow),
          static_cast<std::size_t>(fromRow), height, toRow, count(k),
          [](unsigned char* to, const unsigned char* from, std::size_t n) {
            bytes::copy(to, from, n);
          },
          std::make_index_sequence<rows::fixedLengths>{});
    }
    return;
  }
  // Where the two meet or wrap, the pixels are read from video memory as it
  // was before the copy, so a rectangle moved onto part of itself, in any
  // direction and across planes, arrives whole.
  const std::size_t memoryBytes = planeCount * planeSize;
  const std::unique_ptr<unsigned char[]> before(new unsigned char[memoryBytes]);
  std::memcpy(before.get(), screen.plane(0), memoryBytes);
  const auto planeBefore = [&before](int x) {
    return before.get() +
           static_cast<std::size_t>(address::planeOf(x)) * planeSize;
  };
  for (int row = 0; row < height; ++row) {
    for (int k = 0; k < std::min(width, 4); ++k) {
      const int fromX = source.startX + k;
      const int destinationX = toX + k;
      copyWrapped(planeBefore(fromX),
                  address::of(fromPage, fromX, source.startY + row, fromRow),
                  screen.plane(address::planeOf(destinationX)),
                  address::of(toPage, destinationX, toY + row, toRow),
                  count(k));
    }
  }
}

}  // namespace modex::draw
