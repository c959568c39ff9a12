// The kit's addressing, in one place: where a pixel of a page lies in video
// memory, and where a run of bytes passes the end of a plane.
#ifndef TAVRICK_KIT_ADDRESS_H
#define TAVRICK_KIT_ADDRESS_H

#include <tavrick/modex.h>

#include <cstddef>
#include <cstdint>

namespace modex::address {

// The plane of column x: the mathematical remainder of x / 4.
constexpr int planeOf(int x) { return x & 3; }

// The address of column x's byte in row y of the page at `page`, for rows of
// `rowBytes` bytes: (page + y x rowBytes + floor(x / 4)) mod 65,536. The
// conversion to 16 bits is the wrap of the hardware's address.
constexpr std::uint16_t of(std::uint16_t page, int x, int y, int rowBytes) {
  return static_cast<std::uint16_t>(static_cast<std::int32_t>(page) +
                                    static_cast<std::int32_t>(y) * rowBytes +
                                    (x >> 2));
}

// A run of `count` bytes (at most planeSize) of one plane that starts at
// `start`, cut where it passes the end of the plane: `first` bytes from
// `start`, then the rest from address 0.
struct Run {
  std::uint16_t start;
  std::size_t first;
  std::size_t rest;
};

constexpr Run runOf(std::uint16_t start, std::size_t count) {
  const std::size_t room = planeSize - start;
  return count <= room ? Run{start, count, 0} : Run{start, room, count - room};
}

}  // namespace modex::address

#endif
