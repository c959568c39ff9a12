/*
 * Turns four planes of page bytes into RGBA pixels with AVX-512 instructions, 64 pixels a step;
 * builds for other platforms get a pair of functions that report nothing available and convert no
 * columns. convertQuads loads the colours as three byte tables, puts each step's colour numbers in
 * pixel order, looks them up once per channel and interleaves the results. It does not check the
 * processor itself, so available() has to be true before this build's version is called.
 */
#include "frame_wide.h"

#if defined(__x86_64__) && defined(__GNUC__) && !defined(_WIN32)
#define TAVRICK_WIDE_CONVERSION 1
#include <immintrin.h>
// GCC 12 takes the undefined first operand inside its own
// _mm512_shuffle_i64x2 for an uninitialised variable.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace present::wide {

#ifndef TAVRICK_WIDE_CONVERSION

bool available() { return false; }
int convertQuads(const unsigned char* const*, int, const unsigned char*,
                 std::uint32_t*) {
  return 0;
}

#else

bool available() {
  // The code below needs each of these: bw for byte masks and unpacks, dq for the 128-bit inserts,
  // vbmi for the byte permutes.
  return __builtin_cpu_supports("avx512f") &&
         __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512dq") &&
         __builtin_cpu_supports("avx512vbmi");
}

// Enables these instructions for single functions only, so available() itself does not depend on
// them.
#define WIDE_TARGET \
  __attribute__((target("avx512f,avx512bw,avx512dq,avx512vbmi")))

namespace {

// A 256-entry byte table as four vectors, and its lookup of 64 indices:
// two 128-entry permutes, chosen by each index's top bit.
struct ByteTable {
  __m512i part[4];
};

// The loads require 64-byte alignment; the offsets 256 and 512 used for green and blue keep it.
WIDE_TARGET ByteTable tableAt(const unsigned char* bytes) {
  return {{_mm512_load_si512(bytes), _mm512_load_si512(bytes + 64),
           _mm512_load_si512(bytes + 128), _mm512_load_si512(bytes + 192)}};
}

// A permute reads only the low seven bits of an index. Index 200 fetches entries 72 and 200, and
// its set top bit makes the blend take the latter.
WIDE_TARGET __m512i look(const ByteTable& t, __m512i index, __mmask64 high) {
  return _mm512_mask_blend_epi8(
      high, _mm512_permutex2var_epi8(t.part[0], index, t.part[1]),
      _mm512_permutex2var_epi8(t.part[2], index, t.part[3]));
}

// The colour numbers of 16 columns in pixel order: byte 4k + p is byte k
// of plane p.
WIDE_TARGET __m512i columnsInOrder(const unsigned char* const plane[4], int c) {
  const __m128i q0 =
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(plane[0] + c));
  const __m128i q1 =
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(plane[1] + c));
  const __m128i q2 =
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(plane[2] + c));
  const __m128i q3 =
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(plane[3] + c));
  const __m128i lo01 = _mm_unpacklo_epi8(q0, q1),
                hi01 = _mm_unpackhi_epi8(q0, q1);
  const __m128i lo23 = _mm_unpacklo_epi8(q2, q3),
                hi23 = _mm_unpackhi_epi8(q2, q3);
  // The cast leaves the upper three lanes undefined; the inserts fill them with columns 4..7,
  // 8..11 and 12..15.
  __m512i order = _mm512_castsi128_si512(_mm_unpacklo_epi16(lo01, lo23));
  order = _mm512_inserti64x2(order, _mm_unpackhi_epi16(lo01, lo23), 1);
  order = _mm512_inserti64x2(order, _mm_unpacklo_epi16(hi01, hi23), 2);
  return _mm512_inserti64x2(order, _mm_unpackhi_epi16(hi01, hi23), 3);
}

}  // namespace

WIDE_TARGET int convertQuads(const unsigned char* const plane[4], int quads,
                             const unsigned char* channels,
                             std::uint32_t* out) {
  const ByteTable red = tableAt(channels), green = tableAt(channels + 256),
                  blue = tableAt(channels + 512);
  const __m512i opaque = _mm512_set1_epi8(static_cast<char>(0xFF));
  int c = 0;
  // Only whole steps run, so no load reads past `quads`: of 90 columns 80 are done and 10 are left
  // to the caller.
  for (; c + quadsPerStep <= quads; c += quadsPerStep) {
    const __m512i index = columnsInOrder(plane, c);
    const __mmask64 high = _mm512_movepi8_mask(index);
    const __m512i r = look(red, index, high), g = look(green, index, high),
                  b = look(blue, index, high);
    // R G B A per pixel. The unpacks work within 128-bit lanes: lane k of
    // p0..p3 holds pixels 16k..16k+3, +4..7, +8..11, +12..15.
    const __m512i rgLow = _mm512_unpacklo_epi8(r, g),
                  rgHigh = _mm512_unpackhi_epi8(r, g);
    const __m512i baLow = _mm512_unpacklo_epi8(b, opaque),
                  baHigh = _mm512_unpackhi_epi8(b, opaque);
    const __m512i p0 = _mm512_unpacklo_epi16(rgLow, baLow),
                  p1 = _mm512_unpackhi_epi16(rgLow, baLow),
                  p2 = _mm512_unpacklo_epi16(rgHigh, baHigh),
                  p3 = _mm512_unpackhi_epi16(rgHigh, baHigh);
    // Gathers the lanes by pixel order: 0x44 takes lanes 0 and 1 of both operands, 0xEE lanes 2
    // and 3. Then 0x88 keeps the even lanes, giving lane 0 of p0..p3 (pixels 0..15), and 0xDD the
    // odd ones (pixels 16..31).
    const __m512i lanes01 = _mm512_shuffle_i64x2(p0, p1, 0x44),
                  lanes23 = _mm512_shuffle_i64x2(p2, p3, 0x44),
                  lanes45 = _mm512_shuffle_i64x2(p0, p1, 0xEE),
                  lanes67 = _mm512_shuffle_i64x2(p2, p3, 0xEE);
    _mm512_storeu_si512(out, _mm512_shuffle_i64x2(lanes01, lanes23, 0x88));
    _mm512_storeu_si512(out + 16, _mm512_shuffle_i64x2(lanes01, lanes23, 0xDD));
    _mm512_storeu_si512(out + 32, _mm512_shuffle_i64x2(lanes45, lanes67, 0x88));
    _mm512_storeu_si512(out + 48, _mm512_shuffle_i64x2(lanes45, lanes67, 0xDD));
    out += 4 * quadsPerStep;
  }
  return c;
}

#endif

}  // namespace present::wide
