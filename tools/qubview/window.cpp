// qubview --window: a sprite file, or the sprites of an archive one by one,
// in a window at a whole scale with square pixels. The arrows go from sprite
// to sprite of an archive, f toggles the fast form, + and - change the
// scale, c shows the collision map; Escape or closing the window ends it.
#include "window.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "block.h"
#include "icon.h"
#include "modex.h"
#include "qublib.h"
#include "qubpal.h"
#include "qubstatus.h"

#ifdef QUBVIEW_WINDOW
#include "presenter.h"
#endif

namespace qubview_window {

bool wanted(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") return false;
    if (arg == "--window") return true;
  }
  return false;
}

#ifndef QUBVIEW_WINDOW

int run(int, char**) {
  std::fprintf(stderr, "qubview: built without SDL2, so there is no window\n");
  return 1;
}

#else

namespace {

constexpr int maxScale = 32;

struct Options {
  std::string file;
  std::string archive;
  std::string palette;
  std::string dm256;
  int scale = 0;  // 0: the largest that fits 1024 x 768
  bool fast = false;
};

bool endsWithQar(const std::string& name) {
  if (name.size() < 4) return false;
  std::string tail = name.substr(name.size() - 4);
  for (char& c : tail)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tail == ".qar";
}

// An empty result when the arguments are good, else the problem.
std::string parse(int argc, char** argv, Options& options) {
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    std::string value;
    const std::size_t equals = arg.find('=');
    const bool inline_value = arg.rfind("--", 0) == 0 && equals != arg.npos;
    if (inline_value) {
      value = arg.substr(equals + 1);
      arg = arg.substr(0, equals);
    }
    const auto takeValue = [&](std::string& into) {
      if (inline_value) {
        into = value;
        return true;
      }
      if (i + 1 >= argc) return false;
      into = argv[++i];
      return true;
    };
    if (arg == "--window") continue;
    if (arg == "--fast") {
      options.fast = true;
    } else if (arg == "--archive" || arg == "--palette" || arg == "--dm256") {
      std::string& into = arg == "--archive"   ? options.archive
                          : arg == "--palette" ? options.palette
                                               : options.dm256;
      if (!takeValue(into)) return arg + " needs a file name";
    } else if (arg == "--scale") {
      std::string text;
      int scale = 0;
      if (!takeValue(text) ||
          std::from_chars(text.data(), text.data() + text.size(), scale).ec !=
              std::errc{} ||
          scale < 1 || scale > maxScale)
        return "--scale takes a whole number from 1 to 32";
      options.scale = scale;
    } else if (arg == "--") {
      files.insert(files.end(), argv + i + 1, argv + argc);
      break;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return "unknown option " + arg + " with --window";
    } else {
      files.push_back(arg);
    }
  }
  if (!options.palette.empty() && !options.dm256.empty())
    return "--palette and --dm256 exclude each other";
  if (files.size() > 1) return "--window shows one sprite file or archive";
  if (!files.empty()) options.file = files[0];
  if (options.archive.empty() && endsWithQar(options.file)) {
    options.archive = options.file;
    options.file.clear();
  }
  if (options.archive.empty() && options.file.empty())
    return "--window needs a sprite file or an archive";
  return {};
}

struct Member {
  std::string name;
  std::uint32_t size = 0;
};

std::string nameOf(const directoryEntry& entry) {
  return std::string(entry.filename,
                     strnlen(entry.filename, sizeof entry.filename));
}

bool isPaletteName(std::string name) {
  for (char& c : name)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name.size() >= 4 && name.compare(name.size() - 4, 4, ".qpl") == 0;
}

// The window's state: the sprites it can show and what it shows of them.
class Viewer {
 public:
  explicit Viewer(const Options& options) : options_(options) {}

  // False, with the reason in `error`, when there is nothing to show.
  bool open(std::string& error);
  void draw();
  std::string title() const;
  present::DisplayMode mode() const {
    return {std::max<int>(1, sprite_.width), std::max<int>(1, sprite_.height),
            true};
  }
  int fittingScale() const;

  void step(int by);
  void toggleFast() {
    fast_ = !fast_;
    load();
  }
  void toggleCollision() { collision_ = !collision_; }

 private:
  void choosePalette();
  void load();
  std::string spriteName() const {
    return members_.empty() ? options_.file
                            : members_[static_cast<std::size_t>(current_)].name;
  }

  Options options_;
  std::unique_ptr<qubLib> archive_;
  std::vector<Member> members_;
  std::map<std::string, int> passedOver_;  // reason -> count
  int current_ = 0;
  bool fast_ = false;
  bool collision_ = false;
  icon sprite_;
  qub::Status loaded_ = qub::Status::done;
  qubPalette palette_;
  std::string paletteNote_;
};

bool Viewer::open(std::string& error) {
  fast_ = options_.fast;
  if (!options_.archive.empty()) {
    std::string name = options_.archive;
    archive_ =
        std::make_unique<qubLib>(name.data(), qubLib::creation::onFirstChange);
    if (!archive_->opened() || archive_->missing() || archive_->damaged()) {
      error = options_.archive + ": cannot be read as an archive";
      return false;
    }
    for (int i = 0; i < archive_->numberOfEntries; ++i) {
      const directoryEntry entry = archive_->entryAt(i);
      std::string member = nameOf(entry);
      icon probe;
      qub::Status reason = qub::Status::done;
      if (probe.load(member.data(), icon::normal, archive_.get(), reason) ==
          nullptr) {
        ++passedOver_[qub::describe(reason)];
        continue;
      }
      if (!options_.file.empty() && nameOf(entry) == options_.file)
        current_ = static_cast<int>(members_.size());
      members_.push_back({nameOf(entry), entry.size});
    }
    if (members_.empty()) {
      error = options_.archive + ": holds no sprite";
      return false;
    }
  }
  choosePalette();
  load();
  if (sprite_.unrolledPic == nullptr && !fast_) {
    error = spriteName() + ": " + qub::describe(loaded_);
    return false;
  }
  return true;
}

void Viewer::choosePalette() {
  for (int i = 0; i < modex::colourCount; ++i)
    std::memset(palette_.paletteData + 3 * i, i >> 2, 3);
  paletteNote_ = "grey ramp";
  std::string named =
      options_.dm256.empty() ? options_.palette : options_.dm256;
  if (named.empty() && archive_ != nullptr) {
    std::vector<std::string> palettes;
    for (int i = 0; i < archive_->numberOfEntries; ++i) {
      const std::string member = nameOf(archive_->entryAt(i));
      if (isPaletteName(member)) palettes.push_back(member);
    }
    if (palettes.size() != 1) return;
    named = palettes[0];
  }
  if (named.empty()) return;
  if (!options_.dm256.empty())
    palette_.loadDM256(named.c_str());
  else
    palette_.load(named.data(), archive_.get());
  paletteNote_ = named;
}

void Viewer::load() {
  // A compiled picture is made for the screen's row length: the screen
  // first, wide enough for the sprite.
  modexReset(modex::defaultLogicalWidth);
  std::string name = spriteName();
  sprite_.load(name.data(), icon::normal, archive_.get(), loaded_);
  const int width =
      static_cast<int>(qub::roundUp(std::max<int>(sprite_.width, 8), 8));
  modexReset(static_cast<unsigned>(
      std::min<int>(width, static_cast<int>(modex::maxLogicalWidth))));
  if (fast_) {
    name = spriteName();
    sprite_.load(name.data(), icon::fast, archive_.get(), loaded_);
  }
}

void Viewer::step(int by) {
  if (members_.empty()) return;
  const int n = static_cast<int>(members_.size());
  current_ = ((current_ + by) % n + n) % n;
  load();
}

void Viewer::draw() {
  modex::Screen& screen = modex::currentScreen();
  for (int y = 0; y < sprite_.height; ++y)
    for (int x = 0; x < sprite_.width; ++x) screen.setPixel(x, y, 0, 0);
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
  palette_.put(0, modex::colourCount);
  sprite_.show(0, 0, 0);
}

std::string Viewer::title() const {
  std::string t = "qubview: " + spriteName();
  if (!members_.empty()) {
    const Member& m = members_[static_cast<std::size_t>(current_)];
    t += ", " + std::to_string(m.size) + " bytes";
  }
  t += ", " + std::to_string(sprite_.width) + " x " +
       std::to_string(sprite_.height);
  t += collision_ ? ", collision map"
       : fast_    ? (sprite_.unrolledPic != nullptr
                         ? ", fast form"
                         : std::string(", fast form refused: ") +
                            qub::describe(loaded_))
                  : ", normal form";
  t += ", colours: " + paletteNote_;
  if (!members_.empty())
    t += " (" + std::to_string(current_ + 1) + " of " +
         std::to_string(members_.size()) + ")";
  int passed = 0;
  std::string why;
  for (const auto& [reason, count] : passedOver_) {
    passed += count;
    why += (why.empty() ? "" : "; ") + std::to_string(count) + " " + reason;
  }
  if (passed > 0)
    t += ", " + std::to_string(passed) + " passed over (" + why + ")";
  return t;
}

int Viewer::fittingScale() const {
  if (options_.scale > 0) return options_.scale;
  const present::DisplayMode m = mode();
  return std::clamp(std::min(1024 / m.width, 768 / m.height), 1, maxScale);
}

}  // namespace

int run(int argc, char** argv) {
  Options options;
  const std::string problem = parse(argc, argv, options);
  if (!problem.empty()) {
    std::fprintf(stderr, "qubview: %s\n", problem.c_str());
    return 2;
  }
  Viewer viewer(options);
  std::string error;
  if (!viewer.open(error)) {
    std::fprintf(stderr, "qubview: %s\n", error.c_str());
    return 1;
  }
  present::PresenterOptions shown;
  shown.title = viewer.title();
  shown.mode = viewer.mode();
  shown.scale = viewer.fittingScale();
  const std::unique_ptr<present::Presenter> presenter =
      present::Presenter::open(shown, error);
  if (presenter == nullptr) {
    std::fprintf(stderr, "qubview: cannot open a window: %s\n", error.c_str());
    return 1;
  }
  int scale = shown.scale;
  present::InputState input;
  viewer.draw();
  while (true) {
    presenter->pollEvents(input);
    if (input.quitRequested()) return 0;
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
    } else if (input.pressed("-")) {
      scale = std::max(scale - 1, 1);
    } else {
      changed = false;
    }
    input.endStep();
    if (changed) {
      viewer.draw();
      presenter->setTitle(viewer.title());
      const present::DisplayMode next = viewer.mode();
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
