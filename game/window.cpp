// The game in a window: the presenter's loop over the game's step, and what
// the frames cost at the end.
#include "window.h"

#include <cstdio>

#include "exit_status.h"
#include "presenter.h"

namespace game {

namespace {

void report(const present::PresenterStats& stats) {
  // With no frame presented the divisor is 1, so the averages come out as plain totals instead of
  // a division by zero. The counts are taken as nanoseconds; 3000000 over 2 frames prints as
  // 1500.0 us.
  const double frames = stats.frames > 0 ? double(stats.frames) : 1.0;
  std::fprintf(stderr,
               "tavrick-game: %llu frames presented (%s); converting %.1f us "
               "a frame, uploading and drawing %.1f us\n",
               static_cast<unsigned long long>(stats.frames),
               stats.pacedByVsync ? "vsync" : "paced by the clock",
               double(stats.converting.count()) / 1000.0 / frames,
               double(stats.uploading.count()) / 1000.0 / frames);
}

}  // namespace

int runWindow(Game& loaded, const Options& options,
              const WindowOptions& window) {
  present::PresenterOptions shown;
  shown.title = "tavrick-game";
  shown.mode = {window.displayWidth, window.displayHeight, window.squarePixels};
  shown.scale = window.scale;
  shown.rate = window.rate;
  shown.vsync = window.vsync;
  qub::Result<std::unique_ptr<present::Presenter>> opened =
      present::Presenter::open(shown);
  // Returns before loaded.start(), so a window that does not open leaves the game untouched.
  if (!opened) return tool::reportFailure("tavrick-game", opened.failure());
  const std::unique_ptr<present::Presenter> presenter = std::move(*opened);
  // The state must be set up before the loop, whose callbacks tick and draw it.
  loaded.start(options);
  present::InputState input;
  present::LoopOptions loop;
  loop.stepsPerSecond = stepsPerSecond;
  loop.lockstep = window.lockstep;
  loop.steps = window.frames;
  // The callbacks hold `loaded` by reference and are used only during this call. Input reaches the
  // game through tick() alone; render() draws from the state that left.
  present::runPresented(*presenter, input,
                        {[&](present::InputState& in) { loaded.tick(in); },
                         [&] { loaded.render(); }},
                        loop);
  // The figures belong to the presenter, so they are read while it still exists.
  report(presenter->stats());
  return tool::exitDone;
}

}  // namespace game
