// The hit test and the zoom run on a sprite that a fuzz target has loaded,
// with positions, a table size and a copy size taken from the input, each
// result checked against a pixel-by-pixel answer.
#ifndef TAVRICK_FUZZ_HIT_ZOOM_EXERCISE_H
#define TAVRICK_FUZZ_HIT_ZOOM_EXERCISE_H

#include <tavrick/icon.h>

#include <cstddef>
#include <cstdint>

namespace tavrick_fuzz {

// How much of each answer is checked: every pixel, or a sample of them
// (for long runs, where speed finds more).
enum class Checks { everyPixel, sampled };

// Tests the sprite against itself at offsets from `data`, builds a zoom
// table and a zoomed copy of sizes from `data`, and draws the copy. Aborts
// (through require) when a result is wrong. Leaves the class's zoom table as
// it built it.
void exerciseHitAndZoom(icon& sprite, const std::uint8_t* data,
                        std::size_t size, Checks checks = Checks::everyPixel);

}  // namespace tavrick_fuzz

#endif
