// The page conversion against a fair copy of the same pixels, in one run.
// BM_CopyPixels is memcpy of a 320 x 240 frame of 32-bit pixels between two
// buffers allocated apart, each 64-byte aligned, as a program's page buffer
// and texture are; BM_ConvertPage turns a 320 x 240 page of every colour
// into those pixels through each path (target: within 2 x of the copy on
// the path the processor runs); BM_ConvertScaled2 is the presenter's own
// work for a 640 x 480 window: the conversion, then the scaling;
// BM_SdlBlitIndexed (where SDL2 is found) is SDL's blit of the same noise as
// one byte per pixel to 32-bit pixels, the lookup of a chunky picture. The
// page is noise over all 256 colours, so no path gains from flat areas. Run
// with --benchmark_enable_random_interleaving=true and repetitions, and read
// the medians: the machine's load then falls on every benchmark alike.
#include <benchmark/benchmark.h>
#include <tavrick/modex.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#if defined(FRAME_BENCH_SDL)
#define SDL_MAIN_HANDLED
#include <SDL.h>
#endif

#include "frame.h"
#include "geometry.h"

namespace {

constexpr int width = 320;
constexpr int height = 240;
constexpr std::size_t framePixels = static_cast<std::size_t>(width) * height;
constexpr std::align_val_t bufferAlignment{64};

// A buffer of 32-bit pixels on its own allocation, 64-byte aligned.
struct PixelBuffer {
  struct Free {
    void operator()(present::Pixel* p) const {
      ::operator delete[](p, bufferAlignment);
    }
  };
  explicit PixelBuffer(std::size_t pixels)
      : data(static_cast<present::Pixel*>(::operator new[](
            pixels * sizeof(present::Pixel), bufferAlignment))) {
    // Touched once, so that no page is first met inside a timed loop.
    std::memset(data.get(), 0x5A, pixels * sizeof(present::Pixel));
  }
  std::unique_ptr<present::Pixel[], Free> data;
};

// The kit's screen, 320 wide, its visible page noise of every colour and
// every register a different colour.
modex::Screen& noiseScreen() {
  static modex::Screen* screen = [] {
    auto* made = new modex::Screen;
    modex::useScreen(made);
    if (!modexReset(width)) std::abort();
    std::uint32_t state = 12345;
    for (int p = 0; p < modex::planeCount; ++p)
      for (std::size_t i = 0; i < modex::planeSize; ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        made->plane(p)[i] = static_cast<unsigned char>(state);
      }
    for (unsigned c = 0; c < modex::colourCount; ++c)
      x_set_rgb(static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c & 63),
                static_cast<std::uint8_t>((c >> 2) & 63),
                static_cast<std::uint8_t>((c * 7) & 63));
    return made;
  }();
  return *screen;
}

const char* pathName(present::ConversionPath path) {
  static const char* const names[] = {"plain", "words", "vectors",
                                      "wide vectors"};
  return names[static_cast<int>(path)];
}

void BM_CopyPixels(benchmark::State& state) {
  const PixelBuffer from(framePixels), to(framePixels);
  for (auto _ : state) {
    std::memcpy(to.data.get(), from.data.get(),
                framePixels * sizeof(present::Pixel));
    benchmark::DoNotOptimize(to.data.get());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * framePixels * 4);
}
BENCHMARK(BM_CopyPixels);

// Arg: the path (present::ConversionPath), 0 plain, 1 words, 2 vectors of
// 256 bits, 3 of 512; a processor without a path's vectors runs the fastest
// below it and says so in the label.
void BM_ConvertPage(benchmark::State& state) {
  const modex::Screen& screen = noiseScreen();
  present::PageConverter converter;
  converter.usePath(static_cast<present::ConversionPath>(state.range(0)));
  const PixelBuffer out(framePixels);
  for (auto _ : state) {
    converter.convertVisible(screen, width, height, out.data.get(), width);
    benchmark::DoNotOptimize(out.data.get());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * framePixels * 4);
  state.SetLabel(pathName(converter.path()));
}
BENCHMARK(BM_ConvertPage)->Arg(0)->Arg(1)->Arg(2)->Arg(3);

void BM_ConvertScaled2(benchmark::State& state) {
  const modex::Screen& screen = noiseScreen();
  present::PageConverter converter;
  const present::DisplayMode mode{width, height, false};
  const present::Placement placement = present::placeInWindow(mode, 640, 480);
  const PixelBuffer page(framePixels);
  const PixelBuffer window(static_cast<std::size_t>(placement.width) *
                           placement.height);
  for (auto _ : state) {
    converter.convertVisible(screen, width, height, page.data.get(), width);
    present::scalePicture(mode, placement, page.data.get(), window.data.get(),
                          static_cast<std::size_t>(placement.width));
    benchmark::DoNotOptimize(window.data.get());
    benchmark::ClobberMemory();
  }
  state.SetLabel(pathName(converter.path()));
}
BENCHMARK(BM_ConvertScaled2);

#if defined(FRAME_BENCH_SDL)
// The visible page as one byte per pixel in an SDL surface with the screen's
// colours, blitted to a 32-bit surface of the same size.
void BM_SdlBlitIndexed(benchmark::State& state) {
  const modex::Screen& screen = noiseScreen();
  SDL_Surface* const from = SDL_CreateRGBSurfaceWithFormat(
      0, width, height, 8, SDL_PIXELFORMAT_INDEX8);
  SDL_Surface* const to = SDL_CreateRGBSurfaceWithFormat(
      0, width, height, 32, SDL_PIXELFORMAT_ABGR8888);
  if (from == nullptr || to == nullptr) {
    state.SkipWithError(SDL_GetError());
    SDL_FreeSurface(from);
    SDL_FreeSurface(to);
    return;
  }
  // The same 8-bit colours as the converter's, R, G, B, A in memory.
  static_assert(sizeof(SDL_Color) == sizeof(present::Pixel));
  SDL_Color colours[modex::colourCount];
  for (int c = 0; c < modex::colourCount; ++c) {
    const unsigned char* const rgb = screen.registers() + 3 * c;
    const present::Pixel pixel = present::pixelOf(rgb[0], rgb[1], rgb[2]);
    std::memcpy(&colours[c], &pixel, sizeof pixel);
  }
  SDL_SetPaletteColors(from->format->palette, colours, 0, modex::colourCount);
  auto* const pixels = static_cast<unsigned char*>(from->pixels);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      pixels[y * from->pitch + x] = screen.plane(
          x & 3)[screen.visiblePage() + y * screen.rowBytes() + x / 4];
  for (auto _ : state) {
    SDL_BlitSurface(from, nullptr, to, nullptr);
    benchmark::DoNotOptimize(to->pixels);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * framePixels * 4);
  SDL_FreeSurface(from);
  SDL_FreeSurface(to);
}
BENCHMARK(BM_SdlBlitIndexed);
#endif

}  // namespace
