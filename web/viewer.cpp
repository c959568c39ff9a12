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

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "frame.h"
#include "palettefile.h"
#include "picture.h"
#include "tool_files.h"
#include "view_checks.h"

namespace {

// Rows of 256 bytes per plane hold the widest normal sprite (1,020 pixels)
// and, for 255 rows, still fit one 64 KiB plane, so page 0 never wraps.
constexpr unsigned viewerScreenWidth = 1024;

// A palette file of any format `tavrick --palette` reads (by its
// extension), or a DM256 palette file.
enum class PaletteKind { paletteFile = 0, dm256 = 2 };

void greyRamp(qubPalette& palette) {
  for (int i = 0; i < modex::colourCount; ++i)
    std::memset(palette.paletteData + 3 * i, i >> 2, 3);
}

struct Viewer {
  Viewer() {
    screen.reset(viewerScreenWidth);
    greyRamp(palette);
  }

  modex::Screen screen;
  std::unique_ptr<icon> sprite = std::make_unique<icon>();
  qubPalette palette;
  std::unique_ptr<qubLib> archive;
  std::string message;
  std::string text;  // the last string handed to the page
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

int refuse(const std::string& subject, qub::Status status) {
  viewer().message = subject + ": " + qub::describe(status);
  return 0;
}

int succeed() {
  viewer().message.clear();
  return 1;
}

const char* handOver(std::string text) {
  viewer().text = std::move(text);
  return viewer().text.c_str();
}

bool isRegularFile(const char* path) {
  struct stat status {};
  return ::stat(path, &status) == 0 && S_ISREG(status.st_mode);
}

long long fileLength(const char* path) {
  struct stat status {};
  if (::stat(path, &status) != 0 || !S_ISREG(status.st_mode)) return -1;
  return status.st_size;
}

std::string nameOf(const directoryEntry& entry) {
  return std::string(entry.filename,
                     strnlen(entry.filename, sizeof entry.filename));
}

std::string subjectOf(const std::string& name) {
  Viewer& state = viewer();
  return state.archive ? name + " in " + state.archive->libFilename : name;
}

// The colours of a palette file as the VGA's registers take them.
void takeColours(const qub::Palette& read, qubPalette& palette) {
  for (int i = 0; i < modex::colourCount; ++i) {
    const qub::Colour& colour = read.colours[static_cast<std::size_t>(i)];
    palette.paletteData[3 * i] = colour.red;
    palette.paletteData[3 * i + 1] = colour.green;
    palette.paletteData[3 * i + 2] = colour.blue;
  }
}

// Takes a palette from the open archive's member or a DM256 file once it is
// known to hold 768 values in the VGA's range; otherwise the palette in use
// stays.
qub::Status loadRegisters(char* name, bool fromArchive, PaletteKind kind,
                          qubPalette& palette) {
  Viewer& state = viewer();
  const long long needed = static_cast<long long>(
      kind == PaletteKind::dm256 ? qub::dm256PaletteOffset + qub::paletteBytes
                                 : qub::paletteBytes);
  const long long length =
      fromArchive ? static_cast<long long>(state.archive->fileSize(name))
                  : fileLength(name);
  if (fromArchive && length == 0) return qub::Status::absent;
  if (length < 0) return qub::Status::sourceUnreadable;
  if (length < needed) return qub::Status::notPaletteFile;
  qubPalette loaded;
  if (kind == PaletteKind::dm256)
    loaded.loadDM256(name);
  else
    loaded.load(name, fromArchive ? state.archive.get() : nullptr);
  if (!tool::inVgaRange(loaded)) return qub::Status::paletteRange;
  palette = loaded;
  return qub::Status::done;
}

// The archive's own palette: its one member whose name ends in ".qpl".
// Empty when it has none or several.
std::string archivePaletteName(qubLib& archive) {
  std::string found;
  for (int position = 0; position < archive.numberOfEntries; ++position) {
    const std::string name = nameOf(archive.entryAt(position));
    if (name.size() < 4 || name.compare(name.size() - 4, 4, ".qpl") != 0)
      continue;
    if (!found.empty() && found != name) return "";
    found = name;
  }
  return found;
}

}  // namespace

extern "C" {

// Why the last call failed, in the tools' words; empty after a success.
EMSCRIPTEN_KEEPALIVE const char* tvMessage() {
  return viewer().message.c_str();
}

// Opens an archive file and returns its number of directory records, or -1
// with the reason. A name is given the ending ".qar" unless it has it.
EMSCRIPTEN_KEEPALIVE int tvOpenArchive(const char* path) {
  Viewer& state = viewer();
  state.archive.reset();
  const std::string fileName = qubLib::archiveFileName(path);
  if (!isRegularFile(fileName.c_str()))
    return refuse(fileName, qub::Status::sourceUnreadable) - 1;
  std::string name = path;
  auto archive =
      std::make_unique<qubLib>(name.data(), qubLib::creation::onFirstChange);
  if (!archive->opened())
    return refuse(fileName, qub::Status::sourceUnreadable) - 1;
  if (archive->damaged())
    return refuse(fileName, qub::Status::damagedArchive) - 1;
  state.archive = std::move(archive);
  succeed();
  return state.archive->numberOfEntries;
}

// Forgets the open archive: sprites and palettes come from files again.
EMSCRIPTEN_KEEPALIVE void tvCloseArchive() { viewer().archive.reset(); }

// The record at `position` of the open archive's directory, as `qar list`
// shows it: the name, the size and the position of the member's data.
EMSCRIPTEN_KEEPALIVE const char* tvMemberName(int position) {
  Viewer& state = viewer();
  return handOver(state.archive ? nameOf(state.archive->entryAt(position))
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
  std::string writable = name;
  qub::Status status = qub::Status::done;
  state.sprite->load(writable.data(), fast != 0 ? icon::fast : icon::normal,
                     state.archive.get(), status);
  if (status == qub::Status::done &&
      (state.sprite->width <= 0 || state.sprite->height <= 0))
    status = qub::Status::spriteEmpty;
  if (status == qub::Status::done) return succeed();
  // The viewers' own words for what is wrong with the bytes, where they have
  // some; else the library's.
  const tool::Loaded read =
      state.archive ? tool::memberBytes(*state.archive, name)
                    : tool::diskBytes(name, tool::largestSpriteFile);
  const std::string problem =
      read.problem.empty()
          ? tool::spriteFileProblem(read.bytes.data(), read.bytes.size(),
                                    fast != 0 ? icon::fast : icon::normal)
          : "";
  if (problem.empty()) return refuse(subjectOf(name), status);
  viewer().message = subjectOf(name) + ": " + problem;
  return 0;
}

// Takes the colours from a palette file on disk: of any format `tavrick
// --palette` reads, by its extension and its rules (kind 0), or a DM256
// palette file (2). 1, or 0 with the reason; a refused palette leaves the
// colours as they were.
EMSCRIPTEN_KEEPALIVE int tvOpenPalette(const char* name, int kind) {
  if (static_cast<PaletteKind>(kind) == PaletteKind::dm256) {
    std::string writable = name;
    const qub::Status status = loadRegisters(
        writable.data(), false, PaletteKind::dm256, viewer().palette);
    if (status != qub::Status::done) return refuse(name, status);
    return succeed();
  }
  const qub::Result<qub::Palette> read = qub::readPaletteFile(name);
  if (!read) {
    viewer().message = std::string(name) + ": " + read.reason();
    return 0;
  }
  takeColours(*read, viewer().palette);
  return succeed();
}

// Takes the open archive's palette when it holds exactly one, else the grey
// ramp. 1 when the archive's palette is used.
EMSCRIPTEN_KEEPALIVE int tvUseArchivePalette() {
  Viewer& state = viewer();
  if (state.archive) {
    std::string name = archivePaletteName(*state.archive);
    if (!name.empty() &&
        loadRegisters(name.data(), true, PaletteKind::paletteFile,
                      state.palette) == qub::Status::done)
      return succeed();
  }
  greyRamp(state.palette);
  succeed();
  return 0;
}

EMSCRIPTEN_KEEPALIVE void tvUseGreyPalette() { greyRamp(viewer().palette); }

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
  for (int p = 0; p < modex::planeCount; ++p)
    std::memset(state.screen.plane(p), background & 0xFF, modex::planeSize);
  state.palette.put(0, modex::colourCount);
  if (masked != 0)
    sprite.showMasked(0, 0, 0);
  else
    sprite.show(0, 0, 0);
  const present::PageView view{0, sprite.width, sprite.height};
  state.pixels.resize(static_cast<std::size_t>(view.width) * view.height);
  state.converter.convert(state.screen, view, state.pixels.data(),
                          static_cast<std::size_t>(view.width));
  return state.pixels.data();
}

}  // extern "C"
