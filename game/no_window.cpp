// runWindow for a build without SDL2: the game runs headless only.
#include <iostream>

#include "exit_status.h"
#include "window.h"

namespace game {

int runWindow(Game&, const Options&, const WindowOptions&) {
  std::cerr << "tavrick-game: built without SDL2, so there is no window; "
               "use --headless or --bench\n";
  return tool::exitFailed;
}

}  // namespace game
