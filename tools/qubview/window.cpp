// qubview --window: a sprite file, or the sprites of an archive one by one,
// in a window at a whole scale with square pixels. The arrows go from sprite
// to sprite of an archive, f toggles the fast form, + and - change the
// scale, c shows the collision map; Escape or closing the window ends it.
// Each sprite gets the largest scale whose window fits 1024 x 768 and the
// display, until the user picks one with --scale, + or -.
#include "window.h"

#include <tavrick/icon.h>
#include <tavrick/modex.h>
#include <tavrick/qublib.h>
#include <tavrick/qubpal.h>
#include <tavrick/qubstatus.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "block.h"
#include "exit_status.h"
#include "tool_files.h"
#include "view.h"

#ifdef QUBVIEW_WINDOW
#include "presenter.h"
#endif

namespace qubview_window {

#ifndef QUBVIEW_WINDOW

int run(const qubview::Options&) {
  std::fprintf(stderr, "qubview: built without SDL2, so there is no window\n");
  return tool::exitFailed;
}

#else

namespace {

constexpr int maxScale = image::maxZoom;
// The largest window a fitted scale makes, whatever the display.
constexpr present::ScreenArea largestFit{1024, 768};
// Members passed over named in the title; the rest are counted.
constexpr std::size_t passedOverNamed = 3;

using qubview::Options;
using view::Loaded;

struct Member {
  std::string name;
  std::uint32_t size = 0;
};

struct PassedOver {
  std::string name;
  std::string reason;
};

// The window's state: the sprites it can show and what it shows of them.
class Viewer {
 public:
  explicit Viewer(const Options& options) : options_(options) {}

  // Refused when there is nothing to show.
  qub::Outcome open();
  void draw();
  std::string title() const;
  std::string passedOverText() const;
  present::DisplayMode mode() const {
    return {std::max<int>(1, sprite_.width), std::max<int>(1, sprite_.height),
            true};
  }
  // The largest whole scale whose window fits `largestFit` and `usable`
  // (where not 0 x 0).
  int fittingScale(const present::ScreenArea& usable) const;

  void step(int by);
  void toggleFast() {
    fast_ = !fast_;
    load();
  }
  void toggleCollision() { collision_ = !collision_; }

 private:
  qub::Outcome openArchive();
  qub::Outcome choosePalette();
  qub::Outcome readCurrent();
  // Loads the current sprite, in the fast form when asked and taken; refused
  // when not even the normal form can be.
  qub::Outcome load();
  std::string spriteName() const {
    return members_.empty() ? options_.sprite
                            : members_[static_cast<std::size_t>(current_)].name;
  }

  Options options_;
  std::string archiveFile_;
  std::unique_ptr<qubLib> archive_;
  std::vector<Member> members_;
  std::vector<PassedOver> passedOver_;
  int current_ = 0;
  bool fast_ = false;
  bool collision_ = false;
  // The current sprite file's bytes; none before the first is read.
  Loaded image_ = qub::Failure{qub::Status::absent};
  icon sprite_;
  std::string fastRefused_;  // why the fast form is not shown, when asked
  qubPalette palette_;
  std::string paletteNote_;
};

qub::Outcome Viewer::open() {
  fast_ = options_.form == icon::fast;
  if (!options_.archive.empty())
    if (qub::Outcome opened = openArchive(); !opened) return opened;
  if (qub::Outcome chosen = choosePalette(); !chosen) return chosen;
  const std::string subject = view::subjectOf(spriteName(), archiveFile_);
  if (qub::Outcome read = readCurrent(); !read)
    return qub::concerning(subject, read.failure());
  if (qub::Outcome loaded = load(); !loaded)
    return qub::concerning(subject, loaded.failure());
  return qub::Done{};
}

// The archive and its sprites, starting at the member named, if any.
qub::Outcome Viewer::openArchive() {
  archiveFile_ = view::archiveFileName(options_.archive);
  auto opened = view::openArchive(options_.archive);
  if (!opened) return qub::concerning(archiveFile_, opened.failure());
  archive_ = std::move(*opened);
  for (int i = 0; i < archive_->numberOfEntries; ++i) {
    const directoryEntry entry = archive_->entryAt(i);
    const std::string member = qubLib::memberName(entry);
    icon probe;
    const qub::Outcome installed = view::install(
        probe, view::spriteBytes(member, archive_.get()), icon::normal);
    if (!installed && member != options_.sprite) {
      passedOver_.push_back({member, installed.message()});
      continue;
    }
    if (!installed)
      return qub::concerning(view::subjectOf(member, archiveFile_),
                             installed.failure());
    if (member == options_.sprite) current_ = static_cast<int>(members_.size());
    members_.push_back({member, entry.size});
  }
  if (members_.empty())
    return qub::Failure{qub::Status::badData, "holds no sprite", archiveFile_};
  if (!options_.sprite.empty() && members_[current_].name != options_.sprite)
    return qub::Failure{qub::Status::absent, "",
                        view::subjectOf(options_.sprite, archiveFile_)};
  return qub::Done{};
}

// The palette named, else the archive's one palette member, else the grey
// ramp. A named palette that cannot be used ends the run; the archive's own
// is passed over, saying why.
qub::Outcome Viewer::choosePalette() {
  paletteNote_ = "grey ramp";
  const view::PaletteChoice& given = options_.colours;
  view::PaletteChoice chosen = given;
  if (chosen.palette.empty() && chosen.dm256.empty() && archive_ != nullptr)
    chosen.palette = view::archivePaletteName(*archive_);
  const std::string& named =
      chosen.dm256.empty() ? chosen.palette : chosen.dm256;
  const qub::Outcome loaded =
      view::loadPalette(chosen, archive_.get(), palette_);
  if (loaded) {
    if (!named.empty()) paletteNote_ = named;
    return qub::Done{};
  }
  const std::string subject =
      chosen.dm256.empty() ? view::subjectOf(named, archiveFile_) : named;
  if (named == given.palette || named == given.dm256)
    return qub::concerning(subject, loaded.failure());
  view::greyRamp(palette_);
  paletteNote_ = "grey ramp (" + named + ": " + loaded.message() + ")";
  return qub::Done{};
}

// The current sprite file's bytes.
qub::Outcome Viewer::readCurrent() {
  image_ = view::spriteBytes(spriteName(), archive_.get());
  if (!image_) return image_.failure();
  return qub::Done{};
}

qub::Outcome Viewer::load() {
  fastRefused_.clear();
  // A compiled picture is made for the screen's row length: the screen
  // first, wide enough for the sprite.
  modexReset(modex::defaultLogicalWidth);
  const qub::Outcome normal = view::install(sprite_, image_, icon::normal);
  if (!normal) {
    fastRefused_ = normal.message();
    return normal;
  }
  const int width =
      static_cast<int>(qub::roundUp(std::max<int>(sprite_.width, 8), 8));
  modexReset(static_cast<unsigned>(
      std::min<int>(width, static_cast<int>(modex::maxLogicalWidth))));
  if (!fast_) return normal;
  // A sprite the fast form refuses is still shown in the normal one.
  const qub::Outcome fast = view::install(sprite_, image_, icon::fast);
  if (fast) return fast;
  fastRefused_ = fast.message();
  return view::install(sprite_, image_, icon::normal);
}

void Viewer::step(int by) {
  if (members_.empty()) return;
  const int n = static_cast<int>(members_.size());
  current_ = ((current_ + by) % n + n) % n;
  readCurrent();
  load();
}

void Viewer::draw() {
  modex::Screen& screen = modex::currentScreen();
  if (collision_) {
    // The map in white on black, whatever the palette.
    qubPalette twoColours;
    std::memset(twoColours.paletteData + 3 * 255, 63, 3);
    twoColours.put(0, modex::colourCount);
    for (int y = 0; y < sprite_.height; ++y)
      for (int x = 0; x < sprite_.width; ++x)
        screen.setPixel(x, y, 0, sprite_.getCollisionBit(x, y) ? 255 : 0);
    return;
  }
  view::draw(screen, sprite_, palette_, options_.drawing);
}

std::string Viewer::title() const {
  std::string t = "qubview: " + spriteName();
  if (!members_.empty()) {
    const Member& m = members_[static_cast<std::size_t>(current_)];
    t += " (sprite " + std::to_string(current_ + 1) + " of " +
         std::to_string(members_.size()) + "), " + std::to_string(m.size) +
         " bytes";
  }
  t += ", " + std::to_string(sprite_.width) + " x " +
       std::to_string(sprite_.height);
  t += collision_             ? ", collision map"
       : !fast_               ? ", normal form"
       : fastRefused_.empty() ? ", fast form"
                              : ", fast form refused: " + fastRefused_;
  t += ", colours: " + paletteNote_;
  return t + passedOverText();
}

// ", 2 members passed over: a.qpl, which is not a sprite file; b.qub, which
// cannot be read", the first few by name.
std::string Viewer::passedOverText() const {
  const std::size_t n = passedOver_.size();
  if (n == 0) return {};
  std::string t = ", " + std::to_string(n) + (n == 1 ? " member" : " members") +
                  " passed over: ";
  for (std::size_t i = 0; i < n && i < passedOverNamed; ++i)
    t += (i == 0 ? "" : "; ") + tool::printable(passedOver_[i].name) +
         ", which " + passedOver_[i].reason;
  if (n > passedOverNamed)
    t += "; and " + std::to_string(n - passedOverNamed) + " more";
  return t;
}

int Viewer::fittingScale(const present::ScreenArea& usable) const {
  const present::DisplayMode m = mode();
  const int width = usable.width > 0 ? std::min(largestFit.width, usable.width)
                                     : largestFit.width;
  const int height = usable.height > 0
                         ? std::min(largestFit.height, usable.height)
                         : largestFit.height;
  return std::clamp(std::min(width / m.width, height / m.height), 1, maxScale);
}

}  // namespace

int run(const Options& options) {
  Viewer viewer(options);
  if (qub::Outcome opened = viewer.open(); !opened)
    return tool::reportFailure("qubview", opened.failure());
  // A scale the user chose stays; until then each sprite is fitted.
  bool scaleChosen = options.scale > 0;
  present::PresenterOptions shown;
  shown.title = viewer.title();
  shown.mode = viewer.mode();
  shown.scale = scaleChosen ? options.scale : viewer.fittingScale({});
  qub::Result<std::unique_ptr<present::Presenter> > window =
      present::Presenter::open(shown);
  if (!window) return tool::reportFailure("qubview", window.failure());
  const std::unique_ptr<present::Presenter> presenter = std::move(*window);
  int scale = shown.scale;
  // The display is known once the window is on it.
  if (!scaleChosen) {
    scale = viewer.fittingScale(presenter->usableArea());
    if (scale != shown.scale) presenter->setMode(shown.mode, scale);
  }
  present::InputState input;
  viewer.draw();
  while (true) {
    presenter->pollEvents(input);
    if (input.quitRequested()) return tool::exitDone;
    const int before = scale;
    bool changed = true;
    if (input.pressed("right") || input.pressed("down")) {
      viewer.step(1);
    } else if (input.pressed("left") || input.pressed("up")) {
      viewer.step(-1);
    } else if (input.pressed("f")) {
      viewer.toggleFast();
    } else if (input.pressed("c")) {
      viewer.toggleCollision();
    } else if (input.pressed("+") || input.pressed("=")) {
      scale = std::min(scale + 1, maxScale);
      scaleChosen = true;
    } else if (input.pressed("-")) {
      scale = std::max(scale - 1, 1);
      scaleChosen = true;
    } else {
      changed = false;
    }
    input.endStep();
    if (changed) {
      viewer.draw();
      presenter->setTitle(viewer.title());
      const present::DisplayMode next = viewer.mode();
      if (!scaleChosen) scale = viewer.fittingScale(presenter->usableArea());
      if (scale != before || next.width != presenter->mode().width ||
          next.height != presenter->mode().height)
        presenter->setMode(next, scale);
    }
    presenter->present(modex::currentScreen(),
                       {0, viewer.mode().width, viewer.mode().height});
  }
}

#endif

}  // namespace qubview_window
