// The library's work on planar pictures: their sizes, the unroll and its
// reverse. The layout they follow is <tavrick/formats/planar.h>.
#ifndef TAVRICK_UNITS_PLANAR_H
#define TAVRICK_UNITS_PLANAR_H

#include <tavrick/formats/planar.h>

#include <cstddef>
#include <cstdint>

namespace qub {

// 2 + width4 x height: the size of an unrolled picture, computed without
// overflow for any 16-bit width and height; UINT64_MAX when either is
// negative.
std::uint64_t unrolledSize(std::int64_t width, std::int64_t height);

// 4 + width x height: the size of a rolled picture; UINT64_MAX when either
// is negative.
std::uint64_t rolledSize(std::int64_t width, std::int64_t height);

}  // namespace qub

namespace qub::planar {

// The layout itself is the formats' (shared with the kit).
using formats::planar::headerSize;
using formats::planar::Layout;
using formats::planar::layoutFor;
using formats::planar::layoutOf;
using formats::planar::maxHeight;
using formats::planar::maxQuads;
using formats::planar::planes;

// True when a picture of this size has an unrolled form that fits one block
// and whose header bytes hold its size whole.
bool unrollable(std::int64_t width, std::int64_t height);

// Writes the unrolled picture of `width` x layout.height pixels given row by
// row in `rows`: the header bytes, then the planes, fill columns as colour
// 0. `picture` holds layout.pictureBytes() bytes.
void unroll(const unsigned char* rows, int width, const Layout& layout,
            unsigned char* picture);

// Writes `width` x `height` pixels row by row into `rows` from the unrolled
// `picture`, whose header bytes give its layout. The fill columns are
// dropped; rows and columns the picture does not hold are colour 0, and
// nothing outside `width` x `height` is written.
void roll(const unsigned char* picture, int width, int height,
          unsigned char* rows);

}  // namespace qub::planar

#endif
