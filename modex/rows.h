// Drawing one run of bytes on each of several rows of a plane: the inner
// loop of the planar drawing and of a compiled picture's repeated orders.
#ifndef TAVRICK_KIT_ROWS_H
#define TAVRICK_KIT_ROWS_H

#include <tavrick/modex.h>

#include <cstddef>
#include <cstdint>
#include <utility>

#include "address.h"

namespace modex::rows {

// Runs of up to this many bytes (sprites up to 64 pixels wide) are drawn by
// code made for their length, with no loop or test within a row.
inline constexpr std::size_t fixedLengths = 16;

// True when `rows` runs of `count` bytes, `rowBytes` apart from `start`, all
// lie before the end of the plane, so none needs cutting.
constexpr bool fitPlane(std::uint16_t start, int rows, int rowBytes,
                        std::size_t count) {
  if (rows <= 0) return true;
  const std::int64_t last = start +
                            static_cast<std::int64_t>(rows - 1) * rowBytes +
                            static_cast<std::int64_t>(count);
  return rowBytes >= 0 && last <= static_cast<std::int64_t>(planeSize);
}

template <std::size_t N, class DrawRun>
[[gnu::always_inline]] inline void drawFixed(unsigned char* to,
                                             const unsigned char* source,
                                             std::size_t sourceStep, int rows,
                                             int rowBytes, DrawRun drawRun) {
  for (int row = 0; row < rows; ++row, to += rowBytes, source += sourceStep)
    drawRun(to, source, N);
}

// drawRun(destination, source, n) for `rows` runs of `count` bytes that
// need no cutting, the destination moving on `rowBytes` and the source
// `sourceStep` bytes a row.
template <class DrawRun, std::size_t... N>
[[gnu::always_inline]] inline void drawFitting(unsigned char* to,
                                               const unsigned char* source,
                                               std::size_t sourceStep, int rows,
                                               int rowBytes, std::size_t count,
                                               DrawRun drawRun,
                                               std::index_sequence<N...>) {
  const bool fixed =
      ((count == N + 1 &&
        (drawFixed<N + 1>(to, source, sourceStep, rows, rowBytes, drawRun),
         true)) ||
       ...);
  if (fixed) return;
  for (int row = 0; row < rows; ++row, to += rowBytes, source += sourceStep)
    drawRun(to, source, count);
}

// Calls drawRun(destination, source, n) for the run of `count` bytes of
// `plane` at `start`; a run that passes the end of the plane goes on at its
// start, in a second call given source + the bytes of the first.
template <class DrawRun>
[[gnu::always_inline]] inline void drawOne(unsigned char* plane,
                                           std::uint16_t start,
                                           std::size_t count,
                                           const unsigned char* source,
                                           DrawRun drawRun) {
  const address::Run run = address::runOf(start, count);
  drawRun(plane + run.start, source, run.first);
  if (run.rest != 0) drawRun(plane, source + run.first, run.rest);
}

// The same for `rows` runs of `count` bytes of
// `plane`, the first at `start` and each `rowBytes` below the one before,
// the source moving on `sourceStep` bytes a row. A single row, as most
// orders of a compiled picture draw, goes the short way.
template <class DrawRun>
[[gnu::always_inline]] inline void draw(unsigned char* plane,
                                        std::uint16_t start, int rows,
                                        int rowBytes, std::size_t count,
                                        const unsigned char* source,
                                        std::size_t sourceStep,
                                        DrawRun drawRun) {
  if (rows == 1) {
    drawOne(plane, start, count, source, drawRun);
    return;
  }
  if (fitPlane(start, rows, rowBytes, count)) {
    drawFitting(plane + start, source, sourceStep, rows, rowBytes, count,
                drawRun, std::make_index_sequence<fixedLengths>{});
    return;
  }
  for (int row = 0; row < rows; ++row, source += sourceStep) {
    drawOne(plane, start, count, source, drawRun);
    start = static_cast<std::uint16_t>(start + rowBytes);
  }
}

}  // namespace modex::rows

#endif
