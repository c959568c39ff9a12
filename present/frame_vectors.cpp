#include "frame_vectors.h"

#include <tavrick/formats/byteorder.h>
#include <tavrick/modex.h>

#include <bit>
#include <cstddef>

// x86-64, not on Windows: GCC's mingw build does not align the stack for
// the 32-byte vectors it may spill.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(_WIN32)
#define TAVRICK_AVX2_CONVERSION 1
#include <immintrin.h>
#elif defined(__wasm_simd128__)
#define TAVRICK_SIMD128_CONVERSION 1
#include <wasm_simd128.h>
#endif

namespace present::vectors {

namespace {

// Eight bytes as one word whose low byte is the first.
[[maybe_unused]] std::uint64_t eightBytes(const unsigned char* p) {
  return formats::readEightBytes<std::endian::little>(p);
}

}  // namespace

#if defined(TAVRICK_AVX2_CONVERSION)

bool available() {
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi");
}

#define VECTORS_TARGET __attribute__((target("avx2,bmi")))

namespace {

// Four pixels of the colours a, b, c, d, in that order. The colours are
// 64-bit so that none needs widening to index the lookup.
VECTORS_TARGET inline __m128i fourPixels(const std::uint32_t* lookup,
                                         std::uint64_t a, std::uint64_t b,
                                         std::uint64_t c, std::uint64_t d) {
  __m128i v = _mm_cvtsi32_si128(static_cast<int>(lookup[a]));
  v = _mm_insert_epi32(v, static_cast<int>(lookup[b]), 1);
  v = _mm_insert_epi32(v, static_cast<int>(lookup[c]), 2);
  return _mm_insert_epi32(v, static_cast<int>(lookup[d]), 3);
}

VECTORS_TARGET inline void storeEight(std::uint32_t* out, __m128i low,
                                      __m128i high) {
  _mm256_storeu_si256(
      reinterpret_cast<__m256i*>(out),
      _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1));
}

// Byte k of `word`, by one field extraction.
VECTORS_TARGET inline std::uint64_t byte(std::uint64_t word, unsigned k) {
  return _bextr_u64(word, 8 * k, 8);
}

// Sixteen pixels from the low four bytes of each plane's word: byte k of
// plane p is pixel 4k + p. The bytes are taken out by one instruction each
// (a zero extension or a field extraction), which leaves the loads as the
// limit.
VECTORS_TARGET inline void sixteenPixels(const std::uint32_t* lookup,
                                         std::uint64_t p0, std::uint64_t p1,
                                         std::uint64_t p2, std::uint64_t p3,
                                         std::uint32_t* out) {
  const __m128i first =
      fourPixels(lookup, p0 & 0xFFu, p1 & 0xFFu, p2 & 0xFFu, p3 & 0xFFu);
  const __m128i second =
      fourPixels(lookup, byte(p0, 1), byte(p1, 1), byte(p2, 1), byte(p3, 1));
  const __m128i third =
      fourPixels(lookup, byte(p0, 2), byte(p1, 2), byte(p2, 2), byte(p3, 2));
  const __m128i fourth =
      fourPixels(lookup, byte(p0, 3), byte(p1, 3), byte(p2, 3), byte(p3, 3));
  storeEight(out, first, second);
  storeEight(out + 8, third, fourth);
}

}  // namespace

#elif defined(TAVRICK_SIMD128_CONVERSION)

bool available() { return true; }

#define VECTORS_TARGET

namespace {

// Sixteen pixels from the low four bytes of each plane's word: byte k of
// plane p is pixel 4k + p, four pixels made in one vector and stored at
// once. (Measured in V8, this beats loading into the lanes and 32-bit words.)
inline void sixteenPixels(const std::uint32_t* lookup, std::uint64_t p0,
                          std::uint64_t p1, std::uint64_t p2, std::uint64_t p3,
                          std::uint32_t* out) {
  for (unsigned shift = 0; shift < 32; shift += 8, out += 4)
    wasm_v128_store(out, wasm_u32x4_make(lookup[(p0 >> shift) & 0xFFu],
                                         lookup[(p1 >> shift) & 0xFFu],
                                         lookup[(p2 >> shift) & 0xFFu],
                                         lookup[(p3 >> shift) & 0xFFu]));
}

}  // namespace

#else

bool available() { return false; }

#endif

#if defined(TAVRICK_AVX2_CONVERSION) || defined(TAVRICK_SIMD128_CONVERSION)

VECTORS_TARGET int convertQuads(const unsigned char* row, int quads,
                                const std::uint32_t* lookup,
                                std::uint32_t* out) {
  constexpr std::size_t planeBytes = modex::planeSize;
  int c = 0;
  for (; c + quadsPerStep <= quads;
       c += quadsPerStep, out += 4 * quadsPerStep) {
    const unsigned char* const at = row + c;
    const std::uint64_t p0 = eightBytes(at), p1 = eightBytes(at + planeBytes),
                        p2 = eightBytes(at + 2 * planeBytes),
                        p3 = eightBytes(at + 3 * planeBytes);
    sixteenPixels(lookup, p0, p1, p2, p3, out);
    sixteenPixels(lookup, p0 >> 32, p1 >> 32, p2 >> 32, p3 >> 32, out + 16);
  }
  return c;
}

#else

int convertQuads(const unsigned char*, int, const std::uint32_t*,
                 std::uint32_t*) {
  return 0;
}

#endif

}  // namespace present::vectors
