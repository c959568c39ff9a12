// Operations on short runs of bytes (a plane row of a picture is at most 255
// bytes), done in chunks of a fixed size so that each chunk compiles to a
// few vector moves instead of a call or a loop per byte.
#ifndef TAVRICK_KIT_BYTES_H
#define TAVRICK_KIT_BYTES_H

#include <cstddef>
#include <cstring>
#include <type_traits>

namespace modex::bytes {

template <std::size_t N>
using Size = std::integral_constant<std::size_t, N>;

// Calls op(at, Size<N>{}) over [0, count) in chunks of 16, 8, 4 or 1 bytes,
// with no loop below 16 bytes.
// The last chunks may overlap the ones before, so `op` must leave the same
// bytes when it is applied twice to them.
template <class Op>
[[gnu::always_inline]] inline void inChunks(std::size_t count, Op op) {
  if (count >= 16) {
    std::size_t at = 0;
    for (; at + 16 <= count; at += 16) op(at, Size<16>{});
    if (at != count) op(count - 16, Size<16>{});
  } else if (count >= 8) {
    op(0, Size<8>{});
    op(count - 8, Size<8>{});
  } else if (count >= 4) {
    op(0, Size<4>{});
    op(count - 4, Size<4>{});
  } else if (count != 0) {
    op(0, Size<1>{});
    op(count / 2, Size<1>{});
    op(count - 1, Size<1>{});
  }
}

// to = from.
[[gnu::always_inline]] inline void copy(unsigned char* to,
                                        const unsigned char* from,
                                        std::size_t count) {
  inChunks(count, [=](std::size_t at, auto size) {
    std::memcpy(to + at, from + at, size);
  });
}

// One chunk at a time through local copies, which cannot alias the
// screen, so the compiler keeps the whole chunk in vector registers.
template <std::size_t N, class Combine>
[[gnu::always_inline]] inline void combineChunk(unsigned char* to,
                                                const unsigned char* a,
                                                const unsigned char* b,
                                                Combine combine) {
  unsigned char screen[N];
  unsigned char first[N];
  unsigned char second[N];
  std::memcpy(screen, to, N);
  std::memcpy(first, a, N);
  std::memcpy(second, b, N);
  for (std::size_t i = 0; i < N; ++i)
    screen[i] = combine(screen[i], first[i], second[i]);
  std::memcpy(to, screen, N);
}

// to = from where from is not 0: a select, with no branch per byte.
[[gnu::always_inline]] inline void copySolid(unsigned char* to,
                                             const unsigned char* from,
                                             std::size_t count) {
  inChunks(count, [=](std::size_t at, auto size) {
    combineChunk<size>(
        to + at, from + at, from + at,
        [](unsigned char screen, unsigned char pixel, unsigned char) {
          return pixel != 0 ? pixel : screen;
        });
  });
}

// to = (to & mask) | pixels.
[[gnu::always_inline]] inline void applyMask(unsigned char* to,
                                             const unsigned char* mask,
                                             const unsigned char* pixels,
                                             std::size_t count) {
  inChunks(count, [=](std::size_t at, auto size) {
    combineChunk<size>(
        to + at, mask + at, pixels + at,
        [](unsigned char screen, unsigned char keep, unsigned char pixel) {
          return static_cast<unsigned char>((screen & keep) | pixel);
        });
  });
}

}  // namespace modex::bytes

#endif
