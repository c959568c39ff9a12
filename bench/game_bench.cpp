// The game's frame and the page conversion, each against a reference of the
// same run. BM_CopyFrame is a memcpy of a 320 x 240 frame of 32-bit pixels
// between two vectors, shown beside the rest (the conversion's fair copy and
// its target are frame_bench's); BM_ConvertPage turns the kit's visible page
// into those pixels through the register lookup, /1 with the processor's
// vectors where it has them, /0 the portable code; BM_ConvertScaled2 also
// scales it to the 640 x 480 window picture. BM_GameStep is one step of
// play with 32 enemies of 32 x 32 on the screen, half of them in the fast
// form, the ship weaving and firing (move, hit tests, shrinking enemies and
// exploding ships drawn zoomed, repair from the background page, draw,
// flip): an endless game, whose hits cost no life, so every frame is one of
// play and none of the game over screen. BM_GameFrame adds the conversion.
// Their `budget_percent` counter is the percentage of a 60 Hz frame
// (16.7 ms) one frame takes (`target_percent`: BM_GameFrame's at most), and
// `playing` is 1 when the last frame was still one of play.
#include <benchmark/benchmark.h>
#include <tavrick/modex.h>

#include <cstring>
#include <string>
#include <vector>

#include "frame.h"
#include "game.h"
#include "geometry.h"
#include "headless.h"
#include "input.h"

namespace {

constexpr std::size_t framePixels =
    static_cast<std::size_t>(game::screenWidth) * game::screenHeight;
constexpr double frameBudgetSeconds = 1.0 / 60.0;

// An endless game past its fade in, with 32 enemies, and the benchmarks'
// player's keys, step by step.
struct Play {
  game::Game game;
  present::InputState input;
  std::uint32_t step = 0;

  void next() {
    game::playInput(input, step++);
    game.step(input);
  }
};

Play& runningGame() {
  static Play* play = [] {
    auto* made = new Play;
    if (const qub::Outcome loaded = made->game.load(GAME_ARCHIVE); !loaded) {
      std::fprintf(stderr, "%s\n",
                   qub::messageWithSubject(loaded.failure()).c_str());
      std::abort();
    }
    made->game.start({7, game::maxEnemies, true});
    while (made->game.state().phase == game::Phase::fadeIn) made->next();
    return made;
  }();
  return *play;
}

void BM_CopyFrame(benchmark::State& state) {
  std::vector<present::Pixel> from(framePixels, 0x11223344u), to(framePixels);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), framePixels * sizeof(present::Pixel));
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * framePixels * 4);
}
BENCHMARK(BM_CopyFrame);

// Arg 1: the processor's vectors where it has them; 0: the portable code.
void BM_ConvertPage(benchmark::State& state) {
  runningGame();
  present::PageConverter converter;
  converter.useVectors(state.range(0) != 0);
  std::vector<present::Pixel> out(framePixels);
  for (auto _ : state) {
    converter.convertVisible(modex::currentScreen(), game::screenWidth,
                             game::screenHeight, out.data(), game::screenWidth);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * framePixels * 4);
  state.SetLabel(converter.usesVectors() ? "vectors" : "portable");
}
BENCHMARK(BM_ConvertPage)->Arg(1)->Arg(0);

void BM_ConvertScaled2(benchmark::State& state) {
  runningGame();
  present::PageConverter converter;
  const present::DisplayMode mode{game::screenWidth, game::screenHeight, false};
  const present::Placement placement = present::placeInWindow(mode, 640, 480);
  std::vector<present::Pixel> page(framePixels);
  std::vector<present::Pixel> window(static_cast<std::size_t>(placement.width) *
                                     placement.height);
  for (auto _ : state) {
    converter.convertVisible(modex::currentScreen(), mode.width, mode.height,
                             page.data(), static_cast<std::size_t>(mode.width));
    present::scalePicture(mode, placement, page.data(), window.data(),
                          static_cast<std::size_t>(placement.width));
    benchmark::DoNotOptimize(window.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ConvertScaled2);

void budgetCounters(benchmark::State& state, const game::Game& g) {
  state.counters["playing"] = g.state().phase == game::Phase::playing ? 1 : 0;
  state.counters["target_percent"] = game::frameBudgetTargetPercent;
  state.counters["frames_per_second"] = benchmark::Counter(
      static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  // Percent of the budget: elapsed / (iterations x budget / 100).
  state.counters["budget_percent"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * frameBudgetSeconds / 100.0,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_GameStep(benchmark::State& state) {
  Play& play = runningGame();
  for (auto _ : state) play.next();
  budgetCounters(state, play.game);
}
BENCHMARK(BM_GameStep);

void BM_GameFrame(benchmark::State& state) {
  Play& play = runningGame();
  present::PageConverter converter;
  std::vector<present::Pixel> out(framePixels);
  for (auto _ : state) {
    play.next();
    converter.convertVisible(modex::currentScreen(), game::screenWidth,
                             game::screenHeight, out.data(), game::screenWidth);
    benchmark::DoNotOptimize(out.data());
  }
  budgetCounters(state, play.game);
}
BENCHMARK(BM_GameFrame);

}  // namespace
