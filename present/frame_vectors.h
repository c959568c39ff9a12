// The page conversion in the processor's 128- and 256-bit vectors: AVX2
// (with BMI1's bit field extraction) on x86-64 where the processor has it,
// SIMD128 in WebAssembly built for it. Each pixel is still one lookup of the
// 32-bit colours; four are gathered into a vector by inserts and stored at
// once, so a pixel costs one load and a fraction of a store.
#ifndef TAVRICK_PRESENT_FRAME_VECTORS_H
#define TAVRICK_PRESENT_FRAME_VECTORS_H

#include <cstdint>

namespace present::vectors {

// Columns of four pixels converted per step of convertQuads.
inline constexpr int quadsPerStep = 8;

// True when this build and processor can run convertQuads.
bool available();

// Converts the first quads - quads % quadsPerStep columns of a row of video
// memory whose plane p starts at row + p x modex::planeSize: pixel 4c + p
// from byte c of plane p, through the 256 colours of `lookup`. Returns the
// columns done.
int convertQuads(const unsigned char* row, int quads,
                 const std::uint32_t* lookup, std::uint32_t* out);

}  // namespace present::vectors

#endif
