// The hit test and the zoom.
//
// Hit test: two 64 x 64 sprites in a checkerboard of opposite phase that
// overlap by half (aligned on a map byte, and not), so no pixel is common
// and every compared pixel is read; the same pair checked pixel by pixel with
// getCollisionBit as the reference; and a pair whose rectangles are apart.
//
// Zoom: copies of a 64 x 64 sprite at 128 x 128 and 32 x 32, in output
// pixels per second, against allocating and copying a block of the copy's
// size as the reference.
#include <benchmark/benchmark.h>
#include <tavrick/icon.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "block.h"

namespace {

constexpr int spriteSize = 64;

// A sprite whose pixel (x, y) is colour(x, y), with its collision map.
template <class ColourOf>
std::unique_ptr<icon> makeSprite(int width, int height, ColourOf colour) {
  std::string rolled(4 + static_cast<std::size_t>(width) * height, '\0');
  auto* bytes = reinterpret_cast<unsigned char*>(rolled.data());
  qub::writeWord(bytes, static_cast<std::uint16_t>(width));
  qub::writeWord(bytes + 2, static_cast<std::uint16_t>(height));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      bytes[4 + y * width + x] = static_cast<unsigned char>(colour(x, y));
  auto sprite = std::make_unique<icon>();
  sprite->unrolledPic = unRollBlt(rolled.data(), sprite->width, sprite->height);
  sprite->makeCollisionMap();
  return sprite;
}

// Solid on the squares of one colour of a screen checkerboard, for a sprite
// placed at (left, top); `phase` 0 or 1 picks the colour.
std::unique_ptr<icon> checkerboard(int left, int top, int phase) {
  return makeSprite(spriteSize, spriteSize, [=](int x, int y) {
    return (x + left + y + top) % 2 == phase ? 7 : 0;
  });
}

int pixelByPixelHit(icon& a, int ax, int ay, icon& b, int bx, int by) {
  const int top = std::max(ay, by);
  const int bottom = std::min(ay + a.height, by + b.height);
  const int left = std::max(ax, bx);
  const int right = std::min(ax + a.width, bx + b.width);
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x)
      if (a.getCollisionBit(x - ax, y - ay) != 0 &&
          b.getCollisionBit(x - bx, y - by) != 0)
        return 1;
  return 0;
}

// range(0): the second sprite's x; range(1): 1 for hitXY, 0 pixel by pixel.
void BM_HitHalfOverlapNoCommonPixel(benchmark::State& state) {
  const int targetX = static_cast<int>(state.range(0));
  const auto mine = checkerboard(0, 0, 0);
  const auto target = checkerboard(targetX, 0, 1);
  const bool bitwise = state.range(1) != 0;
  for (auto _ : state) {
    const int hit = bitwise ? mine->hitXY(0, 0, target.get(), targetX, 0)
                            : pixelByPixelHit(*mine, 0, 0, *target, targetX, 0);
    if (hit != 0) state.SkipWithError("the sprites must not touch");
    benchmark::DoNotOptimize(hit);
  }
  state.SetLabel(bitwise ? "hitXY" : "pixel by pixel");
}
BENCHMARK(BM_HitHalfOverlapNoCommonPixel)
    ->ArgNames({"targetX", "hitXY"})
    ->Args({32, 1})
    ->Args({32, 0})
    ->Args({35, 1})
    ->Args({35, 0});

void BM_HitRectanglesApart(benchmark::State& state) {
  const auto mine = checkerboard(0, 0, 0);
  const auto target = checkerboard(0, 0, 0);
  int targetX = 100;
  for (auto _ : state) {
    benchmark::DoNotOptimize(targetX);
    const int hit = mine->hitXY(0, 0, target.get(), targetX, 20);
    benchmark::DoNotOptimize(hit);
  }
}
BENCHMARK(BM_HitRectanglesApart);

// range(0): the copy's width and height.
void BM_ZoomedIcon(benchmark::State& state) {
  const int newWidth = static_cast<int>(state.range(0));
  const auto source = makeSprite(spriteSize, spriteSize, [](int x, int y) {
    return (x * 7 + y * 13) % 251 + 1;
  });
  if (icon::setZoomTable(spriteSize) == nullptr) {
    state.SkipWithError("no zoom table");
    return;
  }
  for (auto _ : state) {
    const std::unique_ptr<icon> copy(source->zoomedIcon(newWidth));
    benchmark::DoNotOptimize(copy->unrolledPic);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * newWidth * newWidth);
}
BENCHMARK(BM_ZoomedIcon)->ArgName("newWidth")->Arg(128)->Arg(32);

// The reference: a block the size of the copy's picture allocated, filled by
// one memcpy and released.
void BM_ZoomReferenceCopy(benchmark::State& state) {
  const int newWidth = static_cast<int>(state.range(0));
  const std::uint64_t size = qub::unrolledSize(newWidth, newWidth);
  const std::string filled(static_cast<std::size_t>(size), '\x5A');
  for (auto _ : state) {
    const std::unique_ptr<unsigned char[]> block(qub::allocateBlock(size));
    std::memcpy(block.get(), filled.data(), filled.size());
    benchmark::DoNotOptimize(block.get());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * newWidth * newWidth);
}
BENCHMARK(BM_ZoomReferenceCopy)->ArgName("newWidth")->Arg(128)->Arg(32);

}  // namespace
