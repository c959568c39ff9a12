// The game's host in the page: the page's animation frames drive the
// game's step, its keyboard events reach the game through the presenter's
// input interface, and each presented frame is the visible page converted to
// RGBA for the canvas. The game draws on the kit's built-in screen; the
// file viewer keeps a screen of its own.
#include <emscripten/emscripten.h>
#include <tavrick/modex.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "clock.h"
#include "frame.h"
#include "game.h"
#include "headless.h"
#include "input.h"

namespace {

struct Host {
  game::Game game;
  bool loaded = false;
  present::InputState input;
  present::StepClock clock{game::stepsPerSecond};
  present::PageConverter converter;
  std::vector<present::Pixel> frame;
  std::vector<game::ScriptedEvent> script;
  std::optional<qub::Failure> failure;  // the last call's, for tvGameMessage
  std::string text;                     // the last message handed to the page
};

Host& host() {
  static Host state;
  return state;
}

// Keeps the call's failure, or forgets the last one.
void keep(const qub::Outcome& outcome) {
  if (outcome)
    host().failure.reset();
  else
    host().failure = outcome.failure();
}

const game::ScriptedEvent& scriptEvent(int i) {
  static const game::ScriptedEvent none{0, {present::InputKind::quit, ""}};
  const std::vector<game::ScriptedEvent>& script = host().script;
  if (i < 0 || static_cast<std::size_t>(i) >= script.size()) return none;
  return script[static_cast<std::size_t>(i)];
}

}  // namespace

extern "C" {

// Loads the game's art from the archive at `path`: 1, or 0 with the reason
// in tvGameMessage().
EMSCRIPTEN_KEEPALIVE int tvGameLoad(const char* path) {
  Host& state = host();
  const qub::Outcome loaded = state.game.load(path);
  state.loaded = loaded.ok();
  keep(loaded);
  return state.loaded ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE const char* tvGameMessage() {
  Host& state = host();
  state.text = state.failure ? qub::messageWithSubject(*state.failure) : "";
  return state.text.c_str();
}

// A new game for `seed`, with no key held and the clock at rest; an
// endless one (endless != 0: hits cost no life) for a benchmark.
EMSCRIPTEN_KEEPALIVE void tvGameStart(double seed, int enemies, int endless) {
  Host& state = host();
  state.input = present::InputState{};
  state.clock = present::StepClock{game::stepsPerSecond};
  state.game.start(
      game::Options{static_cast<std::uint32_t>(seed), enemies, endless != 0});
}

// A key went down or up, by the input interface's key name.
EMSCRIPTEN_KEEPALIVE void tvGameKey(const char* name, int down) {
  Host& state = host();
  if (down != 0)
    state.input.keyDown(name);
  else
    state.input.keyUp(name);
}

// The page got (1) or lost (0) the keyboard: the game's step stands still,
// writing "PAUSED", while it is lost, and the held keys are let go.
EMSCRIPTEN_KEEPALIVE void tvGameFocus(int focused) {
  host().input.setFocused(focused != 0);
}

EMSCRIPTEN_KEEPALIVE void tvGameQuit() { host().input.requestQuit(); }
EMSCRIPTEN_KEEPALIVE int tvGameQuitRequested() {
  return host().input.quitRequested() ? 1 : 0;
}

// One step and its frame, as a headless run takes them.
EMSCRIPTEN_KEEPALIVE void tvGameStep() {
  Host& state = host();
  if (state.loaded) state.game.step(state.input);
}

// One step of the benchmarks' player (weaving and firing) at step number
// `step`, as the native benchmark plays it.
EMSCRIPTEN_KEEPALIVE void tvGamePlayedStep(double step) {
  Host& state = host();
  if (!state.loaded) return;
  game::playInput(state.input, static_cast<std::uint32_t>(step));
  state.game.step(state.input);
}

// The steps due after `elapsedMs` of the page's clock, then one frame drawn
// when any step was taken. Returns the steps taken.
EMSCRIPTEN_KEEPALIVE int tvGameAdvance(double elapsedMs) {
  Host& state = host();
  if (!state.loaded) return 0;
  const auto elapsed =
      std::chrono::nanoseconds(static_cast<std::int64_t>(elapsedMs * 1e6));
  const int steps = state.clock.advance(elapsed);
  for (int i = 0; i < steps; ++i) state.game.tick(state.input);
  if (steps > 0) state.game.render();
  return steps;
}

// The visible page as 320 x 240 RGBA pixels for the canvas.
EMSCRIPTEN_KEEPALIVE const present::Pixel* tvGameFrame() {
  Host& state = host();
  state.frame.resize(static_cast<std::size_t>(game::screenWidth) *
                     game::screenHeight);
  state.converter.convertVisible(modex::currentScreen(), game::screenWidth,
                                 game::screenHeight, state.frame.data(),
                                 game::screenWidth);
  return state.frame.data();
}

// The steps taken since the game started.
EMSCRIPTEN_KEEPALIVE double tvGameSteps() { return host().game.state().steps; }

// The steps of the fade in at the start, which a benchmark passes over.
EMSCRIPTEN_KEEPALIVE int tvGameFadeSteps() { return game::fadeSteps; }

EMSCRIPTEN_KEEPALIVE int tvGameWidth() { return game::screenWidth; }
EMSCRIPTEN_KEEPALIVE int tvGameHeight() { return game::screenHeight; }

// Reads a key script in the headless runs' format, so the page can play it
// through its own keyboard handling: the number of events, or -1 with the
// reason.
EMSCRIPTEN_KEEPALIVE int tvScriptParse(const char* text) {
  Host& state = host();
  state.script.clear();
  const qub::Outcome parsed = game::parseKeyScript(text, state.script);
  keep(parsed);
  if (!parsed) return -1;
  return static_cast<int>(state.script.size());
}

// Event `i` of the script: its step, its kind (0 down, 1 up, 2 quit, 3 focus
// lost, 4 focus gained) and its key name.
// An event past the end reads as a quit at step 0.
EMSCRIPTEN_KEEPALIVE double tvScriptStep(int i) { return scriptEvent(i).step; }
EMSCRIPTEN_KEEPALIVE int tvScriptKind(int i) {
  return static_cast<int>(scriptEvent(i).event.kind);
}
EMSCRIPTEN_KEEPALIVE const char* tvScriptKey(int i) {
  return scriptEvent(i).event.key.c_str();
}

}  // extern "C"
