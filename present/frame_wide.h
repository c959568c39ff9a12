// The page conversion in 512-bit vectors (AVX-512 with VBMI's byte
// permutes), where the processor has them: 64 pixels at a time, the lookup
// taken as three 256-byte tables of red, green and blue.
#ifndef TAVRICK_PRESENT_FRAME_WIDE_H
#define TAVRICK_PRESENT_FRAME_WIDE_H

#include <cstdint>

namespace present::wide {

// Columns of four pixels converted per call of convertQuads' inner step.
inline constexpr int quadsPerStep = 16;

// True when this build and processor can run convertQuads.
bool available();

// Converts the first quads - quads % quadsPerStep columns: pixel 4c + p from
// byte c of plane[p]. `channels` holds 256 red, 256 green and 256 blue
// values, 64-byte aligned. Returns the columns done.
int convertQuads(const unsigned char* const plane[4], int quads,
                 const unsigned char* channels, std::uint32_t* out);

}  // namespace present::wide

#endif
