// tavrick-game: the game in a window, or headless for scripts and tests.
#include <getopt.h>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>

#include "console.h"
#include "fileio.h"
#include "game.h"
#include "headless.h"
#include "window.h"

#ifdef TAVRICK_GAME_PNG
#include <tavrick/pagepng.h>
#endif

namespace {

constexpr const char* usageText =
    "Usage: tavrick-game [OPTIONS]\n"
    "Plays the game in a window: arrows move, space fires, Escape quits,\n"
    "F11 or Alt+Enter toggles full screen.\n"
    "  --archive FILE   the game's art (default: game.qar beside the program)\n"
    "  --seed N         the enemies' random numbers (default 1)\n"
    "  --enemies N      enemies on the screen, 1 to 32 (default 6)\n"
    "  --headless       no window: run --frames steps and print a checksum\n"
    "  --frames N       steps to run headless; in a window, steps after which\n"
    "                   the picture stays until Escape\n"
    "  --lockstep       in a window, one step per frame (the headless frames)\n"
    "  --keys FILE      key events by step for a headless run\n"
    "  --out FILE       write the last frame as binary PPM\n"
    "  --every K DIR    write every K-th frame as DIR/frame-NNNNNN.ppm\n"
    "  --png-every K DIR  the same as PNG (where built with libpng)\n"
    "  --bench N        run N frames as fast as possible and print the rate\n"
    "  --display WxH    the part of the screen shown (default 320x240)\n"
    "  --square         square pixels instead of the monitor's 4:3 shape\n"
    "  --scale N        the window's starting scale (default 2)\n"
    "  --rate HZ        frames a second when the display has no vsync (70)\n"
    "  --no-vsync       pace frames by the clock, not the display\n";

struct Arguments {
  std::string archive;
  game::Options game;
  bool headless = false;
  std::uint32_t frames = 0;
  std::string keys;
  std::string out;
  std::uint32_t every = 0;
  std::string everyDir;
  bool png = false;
  std::uint32_t bench = 0;
  game::WindowOptions window;
};

template <class Number>
bool number(std::string_view text, Number& value) {
  const auto [end, failure] =
      std::from_chars(text.data(), text.data() + text.size(), value);
  return failure == std::errc{} && end == text.data() + text.size();
}

bool displaySize(std::string_view text, game::WindowOptions& window) {
  const std::size_t x = text.find('x');
  if (x == std::string_view::npos) return false;
  return number(text.substr(0, x), window.displayWidth) &&
         number(text.substr(x + 1), window.displayHeight) &&
         window.displayWidth > 0 && window.displayHeight > 0 &&
         window.displayWidth <= game::screenWidth &&
         window.displayHeight <= game::screenHeight;
}

int usageError(const std::string& problem) {
  std::cerr << "tavrick-game: " << problem << "\n" << usageText;
  return 2;
}

enum OptionId {
  optArchive = 256,
  optSeed,
  optEnemies,
  optHeadless,
  optFrames,
  optKeys,
  optOut,
  optEvery,
  optPngEvery,
  optBench,
  optDisplay,
  optSquare,
  optScale,
  optRate,
  optNoVsync,
  optLockstep,
  optHelp
};

// Takes one option; an empty result when it was good, else the problem.
std::string takeOption(int id, const char* value, char** argv,
                       Arguments& args) {
  const std::string_view v = value != nullptr ? value : "";
  switch (id) {
    case optArchive:
      args.archive = v;
      return {};
    case optSeed:
      return number(v, args.game.seed) ? "" : "--seed needs a number";
    case optEnemies:
      return number(v, args.game.enemies) && args.game.enemies >= 1 &&
                     args.game.enemies <= game::maxEnemies
                 ? ""
                 : "--enemies needs a number from 1 to 32";
    case optHeadless:
      args.headless = true;
      return {};
    case optFrames:
      return number(v, args.frames) ? "" : "--frames needs a number";
    case optKeys:
      args.keys = v;
      return {};
    case optOut:
      args.out = v;
      return {};
    case optEvery:
    case optPngEvery:
      if (!number(v, args.every) || args.every == 0 || argv[optind] == nullptr)
        return "--every needs a count above 0 and a directory";
      args.everyDir = argv[optind++];
      args.png = id == optPngEvery;
#ifndef TAVRICK_GAME_PNG
      if (args.png) return "--png-every needs a build with libpng; use --every";
#endif
      return {};
    case optBench:
      return number(v, args.bench) && args.bench > 0
                 ? ""
                 : "--bench needs a number above 0";
    case optDisplay:
      return displaySize(v, args.window) ? ""
                                         : "--display needs WxH within 320x240";
    case optSquare:
      args.window.squarePixels = true;
      return {};
    case optScale:
      return number(v, args.window.scale) && args.window.scale >= 1
                 ? ""
                 : "--scale needs a number above 0";
    case optRate:
      return number(v, args.window.rate) && args.window.rate >= 1
                 ? ""
                 : "--rate needs a number above 0";
    case optNoVsync:
      args.window.vsync = false;
      return {};
    case optLockstep:
      args.window.lockstep = true;
      return {};
    default:
      return "unknown option";
  }
}

// 0: parsed; 1: help shown; 2: a usage error, reported.
int parse(int argc, char** argv, Arguments& args) {
  static const option options[] = {
      {"archive", required_argument, nullptr, optArchive},
      {"seed", required_argument, nullptr, optSeed},
      {"enemies", required_argument, nullptr, optEnemies},
      {"headless", no_argument, nullptr, optHeadless},
      {"frames", required_argument, nullptr, optFrames},
      {"keys", required_argument, nullptr, optKeys},
      {"out", required_argument, nullptr, optOut},
      {"every", required_argument, nullptr, optEvery},
      {"png-every", required_argument, nullptr, optPngEvery},
      {"bench", required_argument, nullptr, optBench},
      {"display", required_argument, nullptr, optDisplay},
      {"square", no_argument, nullptr, optSquare},
      {"scale", required_argument, nullptr, optScale},
      {"rate", required_argument, nullptr, optRate},
      {"no-vsync", no_argument, nullptr, optNoVsync},
      {"lockstep", no_argument, nullptr, optLockstep},
      {"help", no_argument, nullptr, optHelp},
      {nullptr, 0, nullptr, 0}};
  opterr = 0;
  // "+": no reordering, so --every can take the word after its value.
  int id;
  while ((id = getopt_long(argc, argv, "+h", options, nullptr)) != -1) {
    if (id == 'h' || id == optHelp) {
      std::cout << usageText;
      return 1;
    }
    if (id == '?') return usageError("unknown option or missing value");
    const std::string problem = takeOption(id, optarg, argv, args);
    if (!problem.empty()) return usageError(problem);
  }
  if (optind < argc)
    return usageError(std::string("unexpected ") + argv[optind]);
  if (args.headless && args.frames == 0)
    return usageError("--headless needs --frames");
  return 0;
}

#ifdef TAVRICK_GAME_PNG
// The visible page as an RGB PNG through the registers.
bool writeVisiblePng(const std::string& path, std::string& error) {
  const modex::Screen& screen = modex::currentScreen();
  const qub::PageRegion region{0, 0, game::screenWidth, game::screenHeight,
                               screen.visiblePage()};
  const qub::Status status =
      qub::writePagePng(path.c_str(), screen, region, qub::PngLayout::rgb, 1);
  if (status == qub::Status::done) return true;
  error = path + ": " + qub::describe(status);
  return false;
}
#endif

std::string defaultArchive(const char* program) {
  const std::filesystem::path dir =
      std::filesystem::path(program).parent_path();
  return (dir / "game.qar").string();
}

int runHeadless(game::Game& g, const Arguments& args) {
  game::HeadlessRun run;
  run.steps = args.frames;
  run.game = args.game;
  run.finalFrame = args.out;
  run.every = args.every;
  run.everyDir = args.everyDir;
#ifdef TAVRICK_GAME_PNG
  if (args.png) run.png = writeVisiblePng;
#endif
  std::string error;
  if (!args.keys.empty()) {
    const qub::LoadedFile script = qub::loadWholeFile(args.keys.c_str());
    if (script.data == nullptr) {
      std::cerr << "tavrick-game: cannot read " << args.keys << "\n";
      return 1;
    }
    const std::string_view text(
        reinterpret_cast<const char*>(script.data.get()), script.size);
    if (!game::parseKeyScript(text, run.keys, error)) {
      std::cerr << "tavrick-game: " << args.keys << ": " << error << "\n";
      return 1;
    }
  }
  if (!game::runHeadless(g, run, std::cout, error)) {
    std::cerr << "tavrick-game: " << error << "\n";
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  qub::writeConsoleAsBinary();
  Arguments args;
  const int parsed = parse(argc, argv, args);
  if (parsed != 0) return parsed == 1 ? 0 : parsed;
  if (args.archive.empty()) args.archive = defaultArchive(argv[0]);
  game::Game g;
  std::string error;
  if (!g.load(args.archive, error)) {
    std::cerr << "tavrick-game: " << error << "\n";
    return 1;
  }
  if (args.bench > 0) {
    game::runBenchmark(g, args.game, args.bench, std::cout);
    return 0;
  }
  if (args.headless) return runHeadless(g, args);
  args.window.frames = args.frames;
  return game::runWindow(g, args.game, args.window);
}
