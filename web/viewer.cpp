// What the page calls to look inside the files a user gives it: sprite
// files, palettes, archives and PCX pictures. The page first puts each file
// into the browser's in-memory file system and names it by its path there;
// from then on every read is the library's own, as in the command-line tools,
// and a refusal is told in the tools' words: the file's name, a colon and the
// library's reason.
#include <emscripten/emscripten.h>
#include <sys/stat.h>
#include <tavrick/icon.h>
#include <tavrick/modex.h>
#include <tavrick/qublib.h>
#include <tavrick/qubpal.h>
#include <tavrick/qubstatus.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frame.h"
#include "tool_files.h"
#include "view.h"

namespace {

// A palette file of any format `tavrick --palette` reads (by its
// extension), or a DM256 palette file.
enum class PaletteKind { paletteFile = 0, dm256 = 2 };

struct Viewer {
  Viewer() {
    screen.reset(view::screenWidth);
    view::greyRamp(palette);
  }

  modex::Screen screen;
  std::unique_ptr<icon> sprite = std::make_unique<icon>();
  qubPalette palette;
  std::unique_ptr<qubLib> archive;
  std::optional<qub::Failure> failure;  // the last call's, for tvMessage
  std::string text;                     // the last string handed to the page
  std::vector<present::Pixel> pixels;
  present::PageConverter converter;
};

Viewer& viewer() {
  static Viewer state;
  return state;
}

// The kit's operations draw on the current screen, and the fast form is
// compiled for its logical width: the viewer's screen is current while one
// of its calls runs, whatever the game's host uses between them.
class OnViewerScreen {
 public:
  OnViewerScreen() : previous_(modex::useScreen(&viewer().screen)) {}
  ~OnViewerScreen() { modex::useScreen(previous_); }
  OnViewerScreen(const OnViewerScreen&) = delete;
  OnViewerScreen& operator=(const OnViewerScreen&) = delete;

 private:
  modex::Screen* previous_;
};

int refuse(const std::string& subject, qub::Failure failure) {
  viewer().failure = qub::concerning(subject, std::move(failure));
  return 0;
}

int succeed() {
  viewer().failure.reset();
  return 1;
}

// 1 for a call that did its work, else 0 with the failure kept.
int outcome(const std::string& subject, const qub::Outcome& done) {
  return done ? succeed() : refuse(subject, done.failure());
}

const char* handOver(std::string text) {
  viewer().text = std::move(text);
  return viewer().text.c_str();
}

bool isRegularFile(const char* path) {
  struct stat status {};
  return ::stat(path, &status) == 0 && S_ISREG(status.st_mode);
}

std::string subjectOf(const std::string& name) {
  Viewer& state = viewer();
  return view::subjectOf(name, state.archive ? state.archive->libFilename : "");
}

}  // namespace

extern "C" {

// Why the last call failed, in the tools' words; empty after a success.
EMSCRIPTEN_KEEPALIVE const char* tvMessage() {
  const std::optional<qub::Failure>& failure = viewer().failure;
  return handOver(failure ? qub::messageWithSubject(*failure) : "");
}

// Opens an archive file and returns its number of directory records, or -1
// with the reason. A name is given the ending ".qar" unless it has it, in
// any letter case.
EMSCRIPTEN_KEEPALIVE int tvOpenArchive(const char* path) {
  Viewer& state = viewer();
  state.archive.reset();
  const std::string fileName = view::archiveFileName(path);
  if (!isRegularFile(fileName.c_str()))
    return refuse(fileName, qub::Failure{qub::Status::sourceUnreadable}) - 1;
  auto opened = view::openArchive(path);
  if (!opened) return refuse(fileName, opened.failure()) - 1;
  state.archive = std::move(*opened);
  succeed();
  return state.archive->numberOfEntries;
}

// Forgets the open archive: sprites and palettes come from files again.
EMSCRIPTEN_KEEPALIVE void tvCloseArchive() { viewer().archive.reset(); }

// The record at `position` of the open archive's directory, as `qar list`
// shows it: the name, the size and the position of the member's data.
EMSCRIPTEN_KEEPALIVE const char* tvMemberName(int position) {
  Viewer& state = viewer();
  return handOver(state.archive
                      ? qubLib::memberName(state.archive->entryAt(position))
                      : "");
}

// A name as qar lists it: control characters as C escapes, so a name
// cannot forge rows.
EMSCRIPTEN_KEEPALIVE const char* tvPrintable(const char* name) {
  return handOver(tool::printable(name));
}

EMSCRIPTEN_KEEPALIVE double tvMemberSize(int position) {
  Viewer& state = viewer();
  return state.archive ? state.archive->entryAt(position).size : 0;
}

EMSCRIPTEN_KEEPALIVE double tvMemberPosition(int position) {
  Viewer& state = viewer();
  return state.archive ? state.archive->entryAt(position).index : 0;
}

// Loads a sprite file from disk, or the member `name` of the open archive,
// in the normal form or (fast != 0) the compiled one. 1, or 0 with the
// reason.
EMSCRIPTEN_KEEPALIVE int tvOpenSprite(const char* name, int fast) {
  Viewer& state = viewer();
  const OnViewerScreen current;
  // A fresh sprite each time, so no picture of a refused file stays.
  state.sprite = std::make_unique<icon>();
  return outcome(
      subjectOf(name),
      view::install(*state.sprite, view::spriteBytes(name, state.archive.get()),
                    fast != 0 ? icon::fast : icon::normal));
}

// Takes the colours from a palette file on disk: of any format `tavrick
// --palette` reads, by its extension and its rules (kind 0), or a DM256
// palette file (2). 1, or 0 with the reason; a refused palette leaves the
// colours as they were.
EMSCRIPTEN_KEEPALIVE int tvOpenPalette(const char* name, int kind) {
  qubPalette& palette = viewer().palette;
  if (static_cast<PaletteKind>(kind) == PaletteKind::dm256)
    return outcome(name, view::loadPalette({"", name}, nullptr, palette));
  return outcome(name, view::readPaletteFile(name, palette));
}

// Takes the open archive's palette when it holds exactly one, else the grey
// ramp. 1 when the archive's palette is used.
EMSCRIPTEN_KEEPALIVE int tvUseArchivePalette() {
  Viewer& state = viewer();
  succeed();
  if (state.archive) {
    const std::string name = view::archivePaletteName(*state.archive);
    if (!name.empty() &&
        view::loadPalette({name, ""}, state.archive.get(), state.palette))
      return 1;
  }
  view::greyRamp(state.palette);
  return 0;
}

EMSCRIPTEN_KEEPALIVE void tvUseGreyPalette() {
  view::greyRamp(viewer().palette);
}

EMSCRIPTEN_KEEPALIVE int tvSpriteWidth() { return viewer().sprite->width; }
EMSCRIPTEN_KEEPALIVE int tvSpriteHeight() { return viewer().sprite->height; }

// Draws the sprite at the top-left corner of a page filled with
// `background`, every pixel or (masked != 0) with colour 0 transparent (the
// fast form always is), through the palette; returns the sprite's
// rectangle as RGBA pixels, rows of tvSpriteWidth(), or null with no
// sprite.
EMSCRIPTEN_KEEPALIVE const present::Pixel* tvRenderSprite(int background,
                                                          int masked) {
  Viewer& state = viewer();
  icon& sprite = *state.sprite;
  if (sprite.unrolledPic == nullptr || sprite.width <= 0 || sprite.height <= 0)
    return nullptr;
  const OnViewerScreen current;
  view::draw(state.screen, sprite, state.palette,
             {masked != 0, static_cast<unsigned char>(background & 0xFF)});
  const present::PageView view{0, sprite.width, sprite.height};
  state.pixels.resize(static_cast<std::size_t>(view.width) * view.height);
  state.converter.convert(state.screen, view, state.pixels.data(),
                          static_cast<std::size_t>(view.width));
  return state.pixels.data();
}

}  // extern "C"
