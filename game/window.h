// The game in a window, where the build has a window presenter.
#ifndef TAVRICK_GAME_WINDOW_H
#define TAVRICK_GAME_WINDOW_H

#include <cstdint>

#include "game.h"

namespace game {

struct WindowOptions {
  int displayWidth = screenWidth;
  int displayHeight = screenHeight;
  bool squarePixels = false;
  int scale = 2;
  int rate = 70;
  bool vsync = true;
  // Steps after which the picture stays until the player quits; 0: no end.
  std::uint32_t frames = 0;
  // One step per presented frame instead of the clock's count, so the
  // window shows the frames of a headless run.
  bool lockstep = false;
};

// Plays `loaded` until the player quits; the exit status. Without a window
// presenter in the build, says so and returns 1.
int runWindow(Game& loaded, const Options& options,
              const WindowOptions& window);

}  // namespace game

#endif
