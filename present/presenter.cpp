/*
 * Runs an SDL window through a private Impl that owns the window, the renderer and the texture.
 * present() takes a frame through three stages: fitWindow() matches the texture to the window,
 * upload() converts the page into a mode-sized buffer and scales that into the texture, and show()
 * presents it and does the waiting. upload() draws with the placement fitWindow() has set, so the
 * order matters. runPresented() turns elapsed time into steps and leaves the pace of its loop to
 * present().
 */
#include "presenter.h"

#include <SDL.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "clock.h"
#include "frame.h"

namespace present {

namespace {

using clock = std::chrono::steady_clock;

// The input interface's name of an SDL key; empty for a key it has none for.
std::string keyName(SDL_Keycode key) {
  switch (key) {
    case SDLK_LEFT:
      return "left";
    case SDLK_RIGHT:
      return "right";
    case SDLK_UP:
      return "up";
    case SDLK_DOWN:
      return "down";
    case SDLK_SPACE:
      return "space";
    case SDLK_ESCAPE:
      return "escape";
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      return "enter";
    case SDLK_TAB:
      return "tab";
    case SDLK_BACKSPACE:
      return "backspace";
    case SDLK_PLUS:
    case SDLK_KP_PLUS:
      return "+";
    case SDLK_EQUALS:  // "+" without shift on most layouts
      return "=";
    case SDLK_MINUS:
    case SDLK_KP_MINUS:
      return "-";
    default:
      break;
  }
  // SDL's codes for letters and digits are their characters and run in order, as do F1 to F12, so
  // an offset gives the name: SDLK_F4 - SDLK_F1 + 1 is 4, for "f4".
  if (key >= SDLK_a && key <= SDLK_z)
    return std::string(1, static_cast<char>('a' + (key - SDLK_a)));
  if (key >= SDLK_0 && key <= SDLK_9)
    return std::string(1, static_cast<char>('0' + (key - SDLK_0)));
  if (key >= SDLK_F1 && key <= SDLK_F12) {
    std::string name = "f";
    name += std::to_string(key - SDLK_F1 + 1);
    return name;
  }
  // InputState::keyDown() drops an empty name, so keyUp() finds nothing to erase for it either.
  return {};
}

bool togglesFullScreen(const SDL_KeyboardEvent& key) {
  if (key.keysym.sym == SDLK_F11) return true;
  return (key.keysym.sym == SDLK_RETURN || key.keysym.sym == SDLK_KP_ENTER) &&
         (key.keysym.mod & KMOD_ALT) != 0;
}

// A display whose present does not wait this long has no real vsync (a
// virtual X server, a driver that ignores it): frames are then paced by
// the clock.
constexpr auto fastestVsyncFrame = std::chrono::milliseconds(3);
// Quick presents add up over the run; a slow one in between does not reset the count.
constexpr int framesToJudgeVsync = 20;

}  // namespace

struct Presenter::Impl {
  PresenterOptions options;
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  Placement placement;
  PageConverter converter;
  std::vector<Pixel> page;
  PresenterStats stats;
  bool vsyncClaimed = false;
  int quickPresents = 0;
  clock::time_point lastPresent = clock::now();

  // The reverse of the order of creation, with SDL itself last. The null checks serve open(),
  // which can fail with only some of these made.
  ~Impl() {
    if (texture != nullptr) SDL_DestroyTexture(texture);
    if (renderer != nullptr) SDL_DestroyRenderer(renderer);
    if (window != nullptr) SDL_DestroyWindow(window);
    SDL_Quit();
  }

  bool fitWindow(std::string& error) {
    int w = 0, h = 0;
    // Asks for the output in pixels, which on a high-DPI display can be more than the window's own
    // size.
    if (SDL_GetRendererOutputSize(renderer, &w, &h) != 0) {
      error = SDL_GetError();
      return false;
    }
    const Placement next = placeInWindow(options.mode, w, h);
    // Only the picture's size decides whether the texture can stay. A 320 x 240 mode in a window
    // grown from 640 x 480 to 700 x 500 remains at scale 2, and just its corner moves, to 30, 10.
    if (texture != nullptr && next.width == placement.width &&
        next.height == placement.height) {
      placement = next;
      return true;
    }
    if (texture != nullptr) SDL_DestroyTexture(texture);
    placement = next;
    texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGBA32,
                                SDL_TEXTUREACCESS_STREAMING, placement.width,
                                placement.height);
    // A failure leaves texture null, so the next call skips the early return and tries again.
    if (texture == nullptr) error = SDL_GetError();
    return texture != nullptr;
  }

  void toggleFullScreen() {
    const bool full =
        (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    SDL_SetWindowFullscreen(window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  }

  void upload(const modex::Screen& screen, const PageView& view) {
    const clock::time_point t0 = clock::now();
    page.resize(static_cast<std::size_t>(options.mode.width) *
                options.mode.height);
    converter.convert(screen, view, page.data(),
                      static_cast<std::size_t>(options.mode.width));
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(texture, nullptr, &pixels, &pitch) != 0) return;
    // SDL gives the pitch in bytes and scalePicture() wants pixels; rows may be padded, so
    // placement.width cannot stand in for it.
    scalePicture(options.mode, placement, page.data(),
                 static_cast<Pixel*>(pixels),
                 static_cast<std::size_t>(pitch) / sizeof(Pixel));
    const clock::time_point t1 = clock::now();
    SDL_UnlockTexture(texture);
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    // Clears the whole output, since a presented back buffer need not keep its contents; what the
    // picture does not cover stays as the black bars.
    SDL_RenderClear(renderer);
    const SDL_Rect to{placement.left, placement.top, placement.width,
                      placement.height};
    SDL_RenderCopy(renderer, texture, nullptr, &to);
    stats.converting += t1 - t0;
    stats.uploading += clock::now() - t1;
  }

  // Shows the frame, then waits as the display or the rate says.
  void show() {
    SDL_RenderPresent(renderer);
    const clock::time_point now = clock::now();
    // With vsync the present call has done the waiting already. Once enough presents come back too
    // quickly the flag drops for good, and later frames take the clock's path below.
    if (stats.pacedByVsync) {
      if (now - lastPresent < fastestVsyncFrame &&
          ++quickPresents >= framesToJudgeVsync)
        stats.pacedByVsync = false;
      lastPresent = now;
      return;
    }
    const auto frame =
        std::chrono::nanoseconds(1'000'000'000) / std::max(1, options.rate);
    const clock::time_point due = lastPresent + frame;
    if (due > now) std::this_thread::sleep_until(due);
    // Counting from the due time keeps a late wake-up from adding to the next frame. After a long
    // delay at most one frame is owed: with 10 ms frames, a last present at 0 and now at 35, this
    // gives 25, so the next is due at 35 and no burst follows.
    lastPresent = std::max(due, now - frame);
  }
};

Presenter::Presenter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Presenter::~Presenter() = default;

namespace {

// The window that could not be opened, with SDL's reason.
qub::Failure noWindow(const std::string& reason) {
  return qub::Failure{qub::Status::refused, "cannot open a window: " + reason};
}

}  // namespace

qub::Result<std::unique_ptr<Presenter>> Presenter::open(
    const PresenterOptions& options) {
  // Impl is made only after this succeeds, because its destructor shuts SDL down; every later
  // return relies on that destructor to clean up.
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return noWindow(SDL_GetError());
  auto impl = std::make_unique<Impl>();
  impl->options = options;
  const DisplayMode& mode = options.mode;
  const int scale = std::max(1, options.scale);
  impl->window = SDL_CreateWindow(
      options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
      mode.width * scale, pictureHeight(mode, scale),
      SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  // The reason is copied into the Failure before impl is destroyed, so SDL's own message buffer is
  // no longer needed.
  if (impl->window == nullptr) return noWindow(SDL_GetError());
  // SDL reads this hint when a texture is created, so it has to come before fitWindow().
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  const Uint32 flags = options.vsync ? SDL_RENDERER_PRESENTVSYNC : 0;
  impl->renderer = SDL_CreateRenderer(impl->window, -1, flags);
  if (impl->renderer == nullptr) return noWindow(SDL_GetError());
  SDL_RendererInfo info;
  // A renderer can come without the vsync asked for, so its own flags decide. If they cannot be
  // read, the clock paces the frames.
  if (SDL_GetRendererInfo(impl->renderer, &info) == 0)
    impl->stats.pacedByVsync = (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0;
  if (std::string error; !impl->fitWindow(error)) return noWindow(error);
  // The constructor is private, which rules out std::make_unique here.
  return std::unique_ptr<Presenter>(new Presenter(std::move(impl)));
}

void Presenter::pollEvents(InputState& input) {
  SDL_Event event;
  while (SDL_PollEvent(&event) != 0) {
    switch (event.type) {
      case SDL_QUIT:
        input.requestQuit();
        break;
      case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) input.requestQuit();
        if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST)
          input.setFocused(false);
        if (event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED)
          input.setFocused(true);
        break;
      case SDL_KEYDOWN:
        if (togglesFullScreen(event.key)) {
          // Repeats are swallowed too, or holding the key would flip the window back and forth.
          if (event.key.repeat == 0) impl_->toggleFullScreen();
          break;
        }
        // Escape also goes on as a key press, so a program can see it in its InputState.
        if (event.key.keysym.sym == SDLK_ESCAPE) input.requestQuit();
        input.keyDown(keyName(event.key.keysym.sym));
        break;
      case SDL_KEYUP:
        input.keyUp(keyName(event.key.keysym.sym));
        break;
      default:
        break;
    }
  }
}

void Presenter::present(const modex::Screen& screen) {
  present(screen, PageView{screen.visiblePage(), impl_->options.mode.width,
                           impl_->options.mode.height});
}

void Presenter::present(const modex::Screen& screen, const PageView& view) {
  // A resized window or a new full-screen state shows at its new size.
  std::string error;
  if (!impl_->fitWindow(error)) return;
  impl_->upload(screen, view);
  impl_->show();
  ++impl_->stats.frames;
}

void Presenter::setTitle(const std::string& title) {
  SDL_SetWindowTitle(impl_->window, title.c_str());
}

// placement() goes on giving the old picture until the next present() fits the new one.
void Presenter::setMode(const DisplayMode& mode, int scale) {
  impl_->options.mode = mode;
  scale = std::max(1, scale);
  SDL_SetWindowSize(impl_->window, mode.width * scale,
                    pictureHeight(mode, scale));
  // The texture is made again for the new picture at the next frame.
  if (impl_->texture != nullptr) SDL_DestroyTexture(impl_->texture);
  // Null makes fitWindow() build a texture and keeps it and the destructor off the freed one.
  impl_->texture = nullptr;
}

const DisplayMode& Presenter::mode() const { return impl_->options.mode; }

ScreenArea Presenter::usableArea() const {
  SDL_Rect bounds{};
  const int display = SDL_GetWindowDisplayIndex(impl_->window);
  if (display < 0 || SDL_GetDisplayUsableBounds(display, &bounds) != 0)
    return {};
  return {bounds.w, bounds.h};
}

const PresenterStats& Presenter::stats() const { return impl_->stats; }
Placement Presenter::placement() const { return impl_->placement; }

void runPresented(Presenter& presenter, InputState& input,
                  const LoopHooks& hooks, const LoopOptions& options) {
  StepClock steps(options.stepsPerSecond);
  std::uint64_t done = 0;
  clock::time_point last = clock::now();
  // Draws the starting state, as the first frame may be presented before any step is due.
  hooks.render();
  while (true) {
    presenter.pollEvents(input);
    if (input.quitRequested()) return;
    const clock::time_point now = clock::now();
    int due = options.lockstep ? 1 : steps.advance(now - last);
    last = now;
    // Cuts the last batch to what is left: with steps = 100, done = 98 and due = 5, two run. done
    // thus never passes steps, the subtraction cannot wrap, and from then on due is 0 while events
    // and frames continue.
    if (options.steps != 0)
      due = static_cast<int>(std::min<std::uint64_t>(
          static_cast<std::uint64_t>(due), options.steps - done));
    // Nothing in this loop calls endStep(). Clearing the presses is up to tick, and in a frame
    // without steps they wait for the next one.
    for (int i = 0; i < due; ++i) hooks.tick(input);
    done += static_cast<std::uint64_t>(due);
    if (due > 0) hooks.render();
    presenter.present(modex::currentScreen());
  }
}

}  // namespace present
