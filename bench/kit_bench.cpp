// The kit's drawing of 64 x 64 sprites against the floor, copying the
// sprite's 4 x 64 plane rows into the page with memcpy, and against a
// branch-free masked copy of the same rows, both measured in the same run.
// Shapes: /0 all solid, /1 a solid disc (about a fifth colour 0), /2 noise
// with half the pixels colour 0, /3 a one-pixel ring (about 5 % solid).
// Every draw lands at a column alignment from 0 to 3 in turn. BM_Frame
// draws 32 sprites of 32 x 32 masked on a 320 x 240 page and removes each
// with hide from a background page.
#include <benchmark/benchmark.h>
#include <tavrick/icon.h>
#include <tavrick/modex.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int side = 64;
constexpr int quads = side / 4;
constexpr std::uint16_t backgroundPage = 320 * 240 / 4;

enum Shape { solid, disc, noise, ring };

std::vector<unsigned char> pixelsOf(Shape shape, int size) {
  std::vector<unsigned char> pixels(static_cast<std::size_t>(size) * size);
  std::mt19937 random(17);
  const int r = size - 1;  // radius, doubled
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      const int dx = 2 * x - size + 1;
      const int dy = 2 * y - size + 1;
      const int d = dx * dx + dy * dy;
      const auto colour = static_cast<unsigned char>(1 + random() % 255);
      bool on = true;
      if (shape == disc) on = d <= r * r;
      if (shape == noise) on = random() % 2 == 0;
      if (shape == ring) on = d <= r * r && d > (r - 2) * (r - 2);
      pixels[static_cast<std::size_t>(y) * size + x] = on ? colour : 0;
    }
  return pixels;
}

std::string rolledOf(const std::vector<unsigned char>& pixels, int size) {
  std::string rolled(4, '\0');
  rolled[0] = static_cast<char>(size);
  rolled[2] = static_cast<char>(size);
  rolled.append(pixels.begin(), pixels.end());
  return rolled;
}

// The unrolled picture, owned here.
std::vector<char> unrolledOf(const std::vector<unsigned char>& pixels,
                             int size) {
  std::int16_t w = 0;
  std::int16_t h = 0;
  char* const block = unRollBlt(rolledOf(pixels, size).data(), w, h);
  std::vector<char> unrolled(block, block + 2 + 4 * (size / 4) * size);
  delete[] reinterpret_cast<unsigned char*>(block);
  return unrolled;
}

std::vector<char> compiledOf(const std::vector<unsigned char>& pixels,
                             int size) {
  std::string bitmap(2, static_cast<char>(size));
  bitmap.append(pixels.begin(), pixels.end());
  std::vector<char> code(modex::compilerBufferBytes(size, size));
  const auto length = static_cast<std::uint16_t>(
      x_compile_bitmap(ScrnLogicalPixelWidth / 4, bitmap.data(), code.data()));
  code.resize(length);
  return code;
}

struct Sprite {
  std::vector<char> unrolled;
  std::vector<char> compiled;
  double solidShare;
};

Sprite makeSprite(Shape shape) {
  const std::vector<unsigned char> pixels = pixelsOf(shape, side);
  double solidPixels = 0;
  for (unsigned char p : pixels) solidPixels += p != 0;
  return {unrolledOf(pixels, side), compiledOf(pixels, side),
          solidPixels / static_cast<double>(pixels.size())};
}

// One sprite of each shape and one screen for every benchmark, so that the
// floor and the kit read and write the very same addresses.
const Sprite& spriteOf(Shape shape) {
  static const Sprite sprites[] = {makeSprite(solid), makeSprite(disc),
                                   makeSprite(noise), makeSprite(ring)};
  return sprites[shape];
}

modex::Screen& sharedScreen() {
  static modex::Screen screen;
  return screen;
}

// The draws land at x = 100 to 103 in turn, y = 50 on page 0.
int nextX(int& turn) { return 100 + (turn++ & 3); }

void report(benchmark::State& state, const Sprite& sprite) {
  state.counters["solid_share"] = sprite.solidShare;
  state.counters["compiled_bytes"] =
      static_cast<double>(sprite.compiled.size());
}

// The references: the sprite's plane rows written straight into the page
// at its place, a row at a time by copyRow(destination, source).
template <class CopyRow>
void floorLoop(benchmark::State& state, CopyRow copyRow) {
  const Sprite& sprite = spriteOf(static_cast<Shape>(state.range(0)));
  modex::Screen& screen = sharedScreen();
  const auto* rows =
      reinterpret_cast<const unsigned char*>(sprite.unrolled.data() + 2);
  int turn = 0;
  for (auto _ : state) {
    const int x = nextX(turn);
    for (int p = 0; p < 4; ++p) {
      unsigned char* plane = screen.plane((x + p) & 3);
      std::size_t at = 50 * 80 + static_cast<std::size_t>((x + p) >> 2);
      for (int row = 0; row < side; ++row, at += 80)
        copyRow(plane + at, rows + (p * side + row) * quads);
    }
    benchmark::ClobberMemory();
  }
  report(state, sprite);
}

void BM_FloorMemcpy(benchmark::State& state) {
  floorLoop(state, [](unsigned char* to, const unsigned char* from) {
    std::memcpy(to, from, quads);
  });
}

// Branch-free: a select per pixel, which the compiler turns into vector
// compares and blends.
void BM_FloorMasked(benchmark::State& state) {
  floorLoop(state, [](unsigned char* to, const unsigned char* from) {
    for (int c = 0; c < quads; ++c) to[c] = from[c] != 0 ? from[c] : to[c];
  });
}

template <class Draw>
void drawLoop(benchmark::State& state, Draw draw) {
  const Sprite& sprite = spriteOf(static_cast<Shape>(state.range(0)));
  modex::Screen& screen = sharedScreen();
  modex::Screen* const previous = modex::useScreen(&screen);
  int turn = 0;
  for (auto _ : state) {
    draw(static_cast<std::int16_t>(nextX(turn)), sprite);
    benchmark::ClobberMemory();
  }
  modex::useScreen(previous);
  report(state, sprite);
}

void BM_PutPbm(benchmark::State& state) {
  drawLoop(state, [](std::int16_t x, const Sprite& s) {
    x_put_pbm(x, 50, 0, s.unrolled.data());
  });
}

void BM_PutMaskedPbm(benchmark::State& state) {
  drawLoop(state, [](std::int16_t x, const Sprite& s) {
    x_put_masked_pbm(x, 50, 0, s.unrolled.data());
  });
}

void BM_PutCbitmap(benchmark::State& state) {
  drawLoop(state, [](std::int16_t x, const Sprite& s) {
    x_put_cbitmap(x, 50, 0, s.compiled.data());
  });
}

// 32 sprites of 32 x 32 (the four shapes in turn) drawn masked over the
// page and each removed again; /0 normal sprites, /1 fast ones.
void BM_Frame(benchmark::State& state) {
  constexpr int count = 32;
  constexpr int small = 32;
  modex::Screen screen;
  modex::Screen* const previous = modex::useScreen(&screen);
  std::vector<icon> sprites(count);
  for (int i = 0; i < count; ++i) {
    const std::vector<unsigned char> pixels =
        pixelsOf(static_cast<Shape>(i % 4), small);
    icon& sprite = sprites[static_cast<std::size_t>(i)];
    const std::string rolled = rolledOf(pixels, small);
    sprite.unrolledPic = unRollBlt(rolled.data(), sprite.width, sprite.height);
    if (state.range(0) == 1) {
      const std::vector<char> code = compiledOf(pixels, small);
      delete[] reinterpret_cast<unsigned char*>(sprite.unrolledPic);
      auto* block = new unsigned char[code.size()];
      std::memcpy(block, code.data(), code.size());
      sprite.unrolledPic = reinterpret_cast<char*>(block);
      sprite.flags = icon::fast;
    }
  }
  std::mt19937 random(3);
  int frame = 0;
  for (auto _ : state) {
    int xs[count];
    int ys[count];
    for (int i = 0; i < count; ++i) {
      xs[i] = static_cast<int>((i * 37 + frame * 3) % (320 - small));
      ys[i] = static_cast<int>((i * 53 + frame) % (240 - small));
      sprites[static_cast<std::size_t>(i)].showMasked(xs[i], ys[i], 0);
    }
    for (int i = count - 1; i >= 0; --i)
      sprites[static_cast<std::size_t>(i)].hide(xs[i], ys[i], 0,
                                                backgroundPage);
    benchmark::ClobberMemory();
    ++frame;
  }
  modex::useScreen(previous);
}

// The fastest of the repetitions is the figure least disturbed by other
// work on a shared machine.
double fastest(const std::vector<double>& times) {
  return *std::min_element(times.begin(), times.end());
}

void shapes(benchmark::internal::Benchmark* b) {
  b->Arg(solid)->Arg(disc)->Arg(noise)->Arg(ring);
  b->ComputeStatistics("min", fastest);
}

BENCHMARK(BM_FloorMemcpy)->Apply(shapes);
BENCHMARK(BM_FloorMasked)->Apply(shapes);
BENCHMARK(BM_PutPbm)->Apply(shapes);
BENCHMARK(BM_PutMaskedPbm)->Apply(shapes);
BENCHMARK(BM_PutCbitmap)->Apply(shapes);
BENCHMARK(BM_Frame)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", fastest);

}  // namespace

BENCHMARK_MAIN();
