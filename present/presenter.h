// A window that shows the kit's visible page (SDL2 underneath, but nothing
// of it in this header): the page through the colour registers, scaled by
// the geometry's exact mapping into a texture shown 1:1, black bars round
// it when the window's shape differs. F11 or Alt+Enter toggles full screen;
// closing the window or Escape asks the program to quit.
#ifndef TAVRICK_PRESENT_PRESENTER_H
#define TAVRICK_PRESENT_PRESENTER_H

#include <tavrick/modex.h>
#include <tavrick/result.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "geometry.h"
#include "input.h"

namespace present {

struct PresenterOptions {
  std::string title = "tavrick";
  DisplayMode mode;
  int scale = 2;  // the window's first size, in whole scales of the mode
  int rate = 70;  // frames a second when the display gives no vsync
  bool vsync = true;
};

// A part of the screen, in pixels.
struct ScreenArea {
  int width = 0;
  int height = 0;
};

struct PresenterStats {
  std::uint64_t frames = 0;
  std::chrono::nanoseconds converting{0};  // page to scaled RGBA
  std::chrono::nanoseconds uploading{0};   // into the texture, and drawn
  bool pacedByVsync = false;
};

class Presenter {
 public:
  // A shown window, or the Failure that says why there is none (no display,
  // no renderer), in SDL's words.
  static qub::Result<std::unique_ptr<Presenter>> open(
      const PresenterOptions& options);
  ~Presenter();
  Presenter(const Presenter&) = delete;
  Presenter& operator=(const Presenter&) = delete;

  // Passes the window's pending events on: keys by their names (see
  // input.h), quit for a closed window or Escape, and the window's focus
  // lost or gained. F11 and Alt+Enter toggle full screen and are not passed
  // on.
  void pollEvents(InputState& input);
  // Shows `view` of `screen` (its visible page unless told otherwise) and
  // waits for the display's next frame, or for 1 / rate s since the last.
  void present(const modex::Screen& screen);
  void present(const modex::Screen& screen, const PageView& view);

  void setTitle(const std::string& title);
  // Shows another mode from the next frame on, the window resized to
  // `scale` whole scales of it.
  void setMode(const DisplayMode& mode, int scale);
  const DisplayMode& mode() const;
  // What windows may take of the display the window is on (the screen less
  // its panels); 0 x 0 when the system does not say.
  ScreenArea usableArea() const;

  const PresenterStats& stats() const;
  // The picture's place in the window now.
  Placement placement() const;

 private:
  struct Impl;
  explicit Presenter(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// A program's side of the window loop: `tick` advances one fixed step of
// game time, `render` draws the state on the kit's pages.
struct LoopHooks {
  std::function<void(InputState&)> tick;
  std::function<void()> render;
};

struct LoopOptions {
  int stepsPerSecond = 70;
  // One step per presented frame, whatever the clock says, so the frames
  // are those of a headless run.
  bool lockstep = false;
  // Steps after which the picture stays as it is until the program quits;
  // 0 for no end.
  std::uint64_t steps = 0;
};

// Shows frames until the program is asked to quit: each frame polls the
// events, runs as many steps as the clock says have come due since the last
// frame (at most StepClock::maxStepsPerFrame), renders when a step ran and
// presents the visible page.
void runPresented(Presenter& presenter, InputState& input,
                  const LoopHooks& hooks, const LoopOptions& options);

}  // namespace present

#endif
