// Running the game without a window: scripted keys, a chosen number of
// steps, the frames written as pictures, and a checksum of the last one.
//
// The frame files are binary PPM ("P6"): the text "P6\n320 240\n255\n", then
// 240 rows from the top of 320 pixels from the left, three bytes each (red,
// green, blue, 0..255; a register value v is shown as (255 v + 31) / 63).
// The checksum is the 32-bit FNV-1a hash of the frame as RGBA: the four
// bytes R, G, B, 255 of each pixel in the same order, printed as eight
// lower-case hexadecimal digits. A browser's canvas of the same frame gives
// the same bytes from getImageData().
#ifndef TAVRICK_GAME_HEADLESS_H
#define TAVRICK_GAME_HEADLESS_H

#include <tavrick/result.h>

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "frame.h"
#include "game.h"
#include "input.h"

namespace game {

// A key script: one event a line, "STEP down KEY", "STEP up KEY",
// "STEP focus lost", "STEP focus gained" or "STEP quit", where STEP counts
// from 0 and the event reaches the game before that step. Blank lines and lines
// starting with '#' are skipped; the steps must not go backwards.
struct ScriptedEvent {
  std::uint32_t step = 0;
  present::InputEvent event;
};
qub::Outcome parseKeyScript(std::string_view text,
                            std::vector<ScriptedEvent>& events);

// The visible page of the current screen, screenWidth x screenHeight.
std::vector<present::Pixel> currentFrame(present::PageConverter& converter);
std::string ppmFrame(const std::vector<present::Pixel>& frame, int width,
                     int height);
std::uint32_t frameChecksum(const std::vector<present::Pixel>& frame);
std::string checksumText(std::uint32_t checksum);

struct HeadlessRun {
  std::uint32_t steps = 0;
  Options game;
  std::vector<ScriptedEvent> keys;
  std::string finalFrame;   // where the last frame goes; empty: nowhere
  std::uint32_t every = 0;  // with everyDir: each every-th frame's file
  std::string everyDir;
  // Where the program has a PNG writer: writes the visible page as PNG to
  // the path given, and the every-th frames are then PNG files.
  std::function<qub::Outcome(const std::string& path)> png;
};

// Starts `loaded` (a loaded game) and runs it; a quit event ends the run
// early. Writes "steps N checksum XXXXXXXX" to `out`. Refused when a frame
// cannot be written.
qub::Outcome runHeadless(Game& loaded, const HeadlessRun& run,
                         std::ostream& out);

// The benchmarks' player: space held throughout, the ship weaving left and
// right, turning every playWeaveSteps steps. Sets `input` for step `step`.
inline constexpr std::uint32_t playWeaveSteps = 90;
void playInput(present::InputState& input, std::uint32_t step);

// The share of a 60 Hz frame (16.7 ms) within which a frame of play and its
// conversion must stay, in percent.
inline constexpr double frameBudgetTargetPercent = 0.3;

// Plays `loaded` endlessly (hits explode but cost no life, so it never
// reaches game over) with the benchmarks' player, past the fade in, for
// `frames` frames as fast as it goes, converting each frame. Writes what a
// frame holds, the rate, the time of the game (with the library and the
// kit) and of the conversion a frame, and their share of a 60 Hz frame
// against the target, to `out`; the last line reads
// "frame budget: P % of 16.7 ms (target 0.3 %: met)" (or "not met").
void runBenchmark(Game& loaded, const Options& options, std::uint32_t frames,
                  std::ostream& out);

}  // namespace game

#endif
