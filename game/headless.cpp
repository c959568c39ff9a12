/*
 * Runs a loaded game without a window, either as a scripted run or as a timed benchmark. Script
 * text becomes a list of events in step order, which runHeadless feeds to the game's input just
 * before the steps they name; after the last step the visible page is converted to pixels, hashed
 * and, on request, written as a picture. runBenchmark takes its keys from playInput instead and
 * times the game and the conversion apart. Both call start() themselves, so the game handed in
 * needs only a successful load().
 */
#include "headless.h"

#include <tavrick/modex.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ostream>

#include "fileio.h"

namespace game {

namespace {

// Cuts the first word off `line` and leaves the rest, so repeated calls walk through the words: "5
// down left" gives "5" and leaves " down left". An empty result means no word is left. '\r' counts
// as a blank, so lines ending in CR LF parse like the others. The word is a view into the caller's
// text.
std::string_view nextWord(std::string_view& line) {
  const std::size_t start = line.find_first_not_of(" \t\r");
  if (start == std::string_view::npos) {
    line = {};
    return {};
  }
  line.remove_prefix(start);
  const std::size_t end = line.find_first_of(" \t\r");
  const std::string_view word = line.substr(0, end);
  // The last word ends at npos, and removing more than the view holds is undefined, so the size is
  // used then.
  line.remove_prefix(end == std::string_view::npos ? line.size() : end);
  return word;
}

// The event of one line; refused with what was expected instead.
qub::Result<ScriptedEvent> parseEvent(std::string_view line) {
  // Holds only the expectation; parseKeyScript puts the line number and "expected" before it.
  const auto expected = [](const char* what) {
    return qub::Failure{qub::Status::badData, what};
  };
  ScriptedEvent parsed;
  const std::string_view step = nextWord(line);
  const auto [end, failure] =
      std::from_chars(step.data(), step.data() + step.size(), parsed.step);
  // Comparing the end refuses "12x", which from_chars would take as 12. A sign, an empty word and
  // a number beyond 32 bits fail through the error code.
  if (failure != std::errc{} || end != step.data() + step.size())
    return expected("a step number first");
  const std::string_view kind = nextWord(line);
  const std::string_view key = nextWord(line);
  if (kind == "quit" && key.empty()) {
    parsed.event = {present::InputKind::quit, {}};
  } else if (kind == "focus" && (key == "lost" || key == "gained")) {
    parsed.event = {key == "lost" ? present::InputKind::focusLost
                                  : present::InputKind::focusGained,
                    {}};
  } else if ((kind == "down" || kind == "up") && !key.empty()) {
    // The key's name is not checked here, so a misspelt one passes the parser. It is copied, so
    // the event does not depend on the script's text.
    parsed.event = {kind == "down" ? present::InputKind::keyDown
                                   : present::InputKind::keyUp,
                    std::string(key)};
  } else {
    return expected(
        "\"down KEY\", \"up KEY\", \"focus lost\", \"focus gained\" or "
        "\"quit\" after the step");
  }
  if (!nextWord(line).empty()) return expected("nothing after the key");
  return parsed;
}

}  // namespace

qub::Outcome parseKeyScript(std::string_view text,
                            std::vector<ScriptedEvent>& events) {
  // Starts empty so the order test below sees only this script. After a failure the events ahead
  // of the bad line are still in the list.
  events.clear();
  int number = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++number;
    // A copy is probed because nextWord shortens its argument and parseEvent needs the whole line.
    std::string_view probe = line;
    const std::string_view first = nextWord(probe);
    if (first.empty() || first.front() == '#') continue;
    const std::string at = "line " + std::to_string(number) + ": ";
    qub::Result<ScriptedEvent> parsed = parseEvent(line);
    if (!parsed)
      return qub::Failure{qub::Status::badData,
                          at + "expected " + parsed.failure().detail};
    // Equal steps are allowed and keep their order. runHeadless walks the list once with an index,
    // so an event that went backwards would be applied late.
    if (!events.empty() && parsed->step < events.back().step)
      return qub::Failure{qub::Status::badData,
                          at + "step " + std::to_string(parsed->step) +
                              " comes before the line above"};
    events.push_back(std::move(*parsed));
  }
  return qub::Done{};
}

std::vector<present::Pixel> currentFrame(present::PageConverter& converter) {
  std::vector<present::Pixel> frame(static_cast<std::size_t>(screenWidth) *
                                    screenHeight);
  converter.convertVisible(modex::currentScreen(), screenWidth, screenHeight,
                           frame.data(), screenWidth);
  return frame;
}

// `width` and `height` go into the header only; the caller must pass a frame of exactly width
// times height pixels.
std::string ppmFrame(const std::vector<present::Pixel>& frame, int width,
                     int height) {
  std::string bytes =
      "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  bytes.reserve(bytes.size() + frame.size() * 3);
  for (present::Pixel pixel : frame) {
    unsigned char rgba[4];
    // Takes the pixel's bytes as they lie in memory, red first; the fourth is dropped because PPM
    // has no place for it.
    std::memcpy(rgba, &pixel, sizeof rgba);
    bytes.append(reinterpret_cast<const char*>(rgba), 3);
  }
  return bytes;
}

std::uint32_t frameChecksum(const std::vector<present::Pixel>& frame) {
  std::uint32_t hash = 2166136261u;
  for (present::Pixel pixel : frame) {
    unsigned char rgba[4];
    std::memcpy(rgba, &pixel, sizeof rgba);
    // All four bytes count, unlike in the PPM. The exclusive or must come before the
    // multiplication, and the product wraps at 32 bits as the hash requires.
    for (unsigned char byte : rgba) {
      hash ^= byte;
      hash *= 16777619u;
    }
  }
  return hash;
}

std::string checksumText(std::uint32_t checksum) {
  // Eight digits and the terminating null; small values are padded, so 0x1a2b gives "00001a2b".
  char text[9];
  std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(checksum));
  return text;
}

namespace {

qub::Outcome writeFrame(const std::string& path,
                        const std::vector<present::Pixel>& frame) {
  const std::string bytes = ppmFrame(frame, screenWidth, screenHeight);
  qub::ReplacementFile file(path.c_str(), qub::Durability::atomicOnly);
  // commit() is called only after a complete write, and both must succeed.
  if (file.write(reinterpret_cast<const unsigned char*>(bytes.data()),
                 bytes.size()) &&
      file.commit())
    return qub::Done{};
  return qub::Failure{qub::Status::refused, "cannot write " + path + ": " +
                                                std::strerror(file.error())};
}

std::string numberedFrame(const std::string& dir, std::uint32_t step,
                          const char* extension) {
  char name[40];
  // Six digits keep the names in step order up to 999999; a larger step simply prints wider.
  std::snprintf(name, sizeof name, "/frame-%06u.%s",
                static_cast<unsigned>(step), extension);
  return dir + name;
}

// The every-th frame, as PNG where the run has a writer, else as PPM.
qub::Outcome writeNumberedFrame(const HeadlessRun& run, std::uint32_t step,
                                present::PageConverter& converter) {
  // The PNG writer gets just a path and reads the visible page itself, so this must run before the
  // next step.
  if (run.png) return run.png(numberedFrame(run.everyDir, step, "png"));
  return writeFrame(numberedFrame(run.everyDir, step, "ppm"),
                    currentFrame(converter));
}

// Whether frames can be written in `dir`, found by starting a replacement
// there (dropped again).
qub::Outcome checkFolder(const std::string& dir) {
  qub::ReplacementFile probe((dir + "/frame-000000.ppm").c_str(),
                             qub::Durability::atomicOnly);
  if (probe.good()) return qub::Done{};
  return qub::Failure{qub::Status::refused, "cannot write in " + dir + ": " +
                                                std::strerror(probe.error())};
}

}  // namespace

qub::Outcome runHeadless(Game& loaded, const HeadlessRun& run,
                         std::ostream& out) {
  // Tested before the start, so an unusable folder fails at once and not after the first `every`
  // steps.
  if (run.every != 0 && !run.everyDir.empty())
    if (qub::Outcome writable = checkFolder(run.everyDir); !writable)
      return writable;
  loaded.start(run.game);
  present::InputState input;
  present::PageConverter converter;
  std::size_t next = 0;
  std::uint32_t done = 0;
  while (done < run.steps) {
    // `done` is also the index of the coming step: an event for step 5 is applied after five steps
    // are finished. Events for step run.steps or later are not applied.
    while (next < run.keys.size() && run.keys[next].step <= done)
      input.apply(run.keys[next++].event);
    // Tested before the step, so "5 quit" ends the run with five steps done.
    if (input.quitRequested()) break;
    loaded.step(input);
    ++done;
    // `done` is already counted up, so with `every` 10 the files are numbered 10, 20 and so on.
    if (run.every != 0 && !run.everyDir.empty() && done % run.every == 0)
      if (qub::Outcome written = writeNumberedFrame(run, done, converter);
          !written)
        return written;
  }
  const std::vector<present::Pixel> frame = currentFrame(converter);
  if (!run.finalFrame.empty())
    if (qub::Outcome written = writeFrame(run.finalFrame, frame); !written)
      return written;
  // Printed last, so a run whose final frame could not be written gives no checksum.
  out << "steps " << done << " checksum " << checksumText(frameChecksum(frame))
      << "\n";
  return qub::Done{};
}

void playInput(present::InputState& input, std::uint32_t step) {
  input.keyDown("space");
  // Steps 0 to 89 go left, 90 to 179 right, then left again. The opposite key is released first,
  // so the two are not held together.
  const bool left = (step / playWeaveSteps) % 2 == 0;
  input.keyUp(left ? "right" : "left");
  input.keyDown(left ? "left" : "right");
}

void runBenchmark(Game& loaded, const Options& options, std::uint32_t frames,
                  std::ostream& out) {
  using clock = std::chrono::steady_clock;
  Options endless = options;
  endless.endless = true;
  loaded.start(endless);
  present::InputState input;
  std::uint32_t step = 0;
  // The fade in is played but not timed. `step` runs on into the measured loop, so the weaving
  // continues where it was.
  for (; loaded.state().phase == Phase::fadeIn; ++step) {
    playInput(input, step);
    loaded.step(input);
  }
  present::PageConverter converter;
  // One buffer for all frames keeps its allocation out of the conversion's time.
  std::vector<present::Pixel> frame(static_cast<std::size_t>(screenWidth) *
                                    screenHeight);
  clock::duration inGame{}, inConversion{};
  std::uint32_t enemiesHit = 0, shipHit = 0;
  const clock::time_point begin = clock::now();
  for (std::uint32_t i = 0; i < frames; ++i, ++step) {
    playInput(input, step);
    const clock::time_point t0 = clock::now();
    loaded.step(input);
    const clock::time_point t1 = clock::now();
    converter.convertVisible(modex::currentScreen(), screenWidth, screenHeight,
                             frame.data(), screenWidth);
    inConversion += clock::now() - t1;
    inGame += t1 - t0;
    // `hits` holds only the last step's hits, so they are added up after each step.
    for (const Hit& hit : loaded.state().hits)
      ++(hit.what == Hit::What::shotEnemy ? enemiesHit : shipHit);
  }
  const double total =
      std::chrono::duration<double>(clock::now() - begin).count();
  // Avoids a division by zero when no frames are asked for; the averages are then 0.
  const double n = frames > 0 ? frames : 1;
  const double gameUs = std::chrono::duration<double>(inGame).count() * 1e6 / n;
  const double conversionUs =
      std::chrono::duration<double>(inConversion).count() * 1e6 / n;
  // A 60 Hz frame is about 16667 us, so 40 us for game and conversion together give 0.24 %.
  const double percent = (gameUs + conversionUs) / (1e6 / 60.0) * 100.0;
  char line[400];
  std::snprintf(line, sizeof line,
                "frames %u of play: %d enemies of 32 x 32 (every second one in "
                "the fast form), the ship weaving and firing, %u enemies and "
                "%u ship hits exploding, no life lost\n"
                "%.0f frames/s; a frame: game, library and kit %.2f us, "
                "conversion %.2f us\n"
                "frame budget: %.3f %% of 16.7 ms (target %.1f %%: %s)\n",
                static_cast<unsigned>(frames), loaded.state().enemyCount,
                static_cast<unsigned>(enemiesHit),
                static_cast<unsigned>(shipHit),
                total > 0 ? frames / total : 0.0, gameUs, conversionUs, percent,
                frameBudgetTargetPercent,
                percent <= frameBudgetTargetPercent ? "met" : "not met");
  out << line;
}

}  // namespace game
