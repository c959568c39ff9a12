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
  std::uint32_t frames = 0;  // frames to show before ending; 0: until quit
};

// Plays `loaded` until the player quits; the exit status. Without a window
// presenter in the build, says so and returns 1.
int runWindow(Game& loaded, const Options& options,
              const WindowOptions& window);

}  // namespace game

#endif
