// qubview: shows what a sprite file holds. Loads it with the library, in the
// normal or the fast form, from disk or from an archive member; puts a
// palette on the colour registers of a software Mode X screen; draws the
// sprite there over a background colour and writes that part of the page as
// a PNG through the registers.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "fileio.h"
#include "icon.h"
#include "modex.h"
#include "pagepng.h"
#include "palettefile.h"
#include "qublib.h"
#include "qubpal.h"
#include "qubstatus.h"
#include "window.h"

namespace {

constexpr int exitSuccess = 0;
constexpr int exitFailure = 1;
constexpr int exitUsage = 2;

constexpr const char* helpText =
    "Usage: qubview [OPTION...] SPRITE OUTPUT.png\n"
    "Draws a sprite file on a software Mode X screen and writes it as a PNG.\n"
    "\n"
    "  --archive ARCHIVE  read SPRITE, and the --palette file, as members of\n"
    "                     ARCHIVE (\".qar\" appended unless it ends in it)\n"
    "  --palette FILE     the colours: a palette file (.qpl, 768 bytes)\n"
    "  --dm256 FILE       the colours: a DM256 palette file (from disk)\n"
    "  --fast             load the sprite in the fast form, compiled by the "
    "kit\n"
    "  --masked           draw with colour 0 transparent (the fast form "
    "always\n"
    "                     is)\n"
    "  --background N     the page colour under the sprite, 0 to 255 "
    "(default 0)\n"
    "  --scale N          each pixel N x N, 1 to 32 (default 1)\n"
    "  --rgb              write an RGB PNG instead of a paletted one\n"
    "  --help             show this text\n"
    "\n"
    "Without a palette the colours are a grey ramp (colour i has intensity\n"
    "i / 4 of 63). OUTPUT \"-\" writes the PNG to standard output.\n"
    "\n"
    "Exit status: 0 when written, 1 when a file is refused or cannot be\n"
    "written, 2 on a usage error.\n";

// Rows of 256 bytes per plane hold the widest normal sprite (1,020 pixels)
// and, for 255 rows, still fit one 64 KiB plane, so page 0 never wraps.
constexpr unsigned screenWidth = 1024;

struct Options {
  std::string sprite;
  std::string output;
  std::string archive;
  std::string palette;
  std::string dm256;
  icon::flagType form = icon::normal;
  bool masked = false;
  unsigned char background = 0;
  int scale = 1;
  qub::PngLayout layout = qub::PngLayout::paletted;
  bool help = false;
};

int usageError(const std::string& reason) {
  std::fprintf(stderr, "qubview: %s (try 'qubview --help')\n", reason.c_str());
  return exitUsage;
}

int refuse(const std::string& subject, qub::Status status) {
  std::fprintf(stderr, "qubview: %s: %s\n", subject.c_str(),
               qub::describe(status));
  return exitFailure;
}

// A whole number from `low` to `high`, or -1.
long wholeNumber(const char* text, long low, long high) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || value < low || value > high) return -1;
  return value;
}

// Empty when the arguments make sense, else the reason.
std::string parseArguments(int argc, char** argv, Options& options) {
  std::string* positional[] = {&options.sprite, &options.output};
  int count = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
    const auto value = [&](std::string& into) {
      if (next == nullptr) return false;
      into = next;
      ++i;
      return true;
    };
    if (arg == "--help") {
      options.help = true;
    } else if (arg == "--fast") {
      options.form = icon::fast;
    } else if (arg == "--masked") {
      options.masked = true;
    } else if (arg == "--rgb") {
      options.layout = qub::PngLayout::rgb;
    } else if (arg == "--archive" || arg == "--palette" || arg == "--dm256") {
      std::string& into = arg == "--archive"   ? options.archive
                          : arg == "--palette" ? options.palette
                                               : options.dm256;
      if (!value(into) || into.empty()) return arg + " needs a file name";
    } else if (arg == "--scale") {
      const long scale = next ? wholeNumber(next, 1, qub::maxZoom) : -1;
      if (scale < 0)
        return "--scale takes a whole number from 1 to " +
               std::to_string(qub::maxZoom);
      options.scale = static_cast<int>(scale);
      ++i;
    } else if (arg == "--background") {
      const long colour = next ? wholeNumber(next, 0, 255) : -1;
      if (colour < 0) return "--background takes a colour from 0 to 255";
      options.background = static_cast<unsigned char>(colour);
      ++i;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return "unknown option " + arg;
    } else if (count < 2) {
      *positional[count++] = arg;
    } else {
      return "too many arguments";
    }
  }
  if (options.help) return "";
  if (count < 2) return "needs a sprite file and an output file";
  if (!options.palette.empty() && !options.dm256.empty())
    return "--palette and --dm256 exclude each other";
  return "";
}

// Opens an existing archive that fits its format; the library would create
// a missing one.
qub::Status openArchive(const std::string& name, const std::string& fileName,
                        std::unique_ptr<qubLib>& archive) {
  struct stat status {};
  if (::stat(fileName.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
    return qub::Status::sourceUnreadable;
  std::string writable = name;
  archive = std::make_unique<qubLib>(writable.data());
  if (!archive->opened()) return qub::Status::sourceUnreadable;
  if (archive->damaged()) return qub::Status::damagedArchive;
  return qub::Status::done;
}

// How a file or member is named in messages.
std::string subjectOf(const std::string& name, const std::string& archive) {
  return archive.empty() ? name : name + " in " + archive;
}

// The length of a file on disk, or -1 when it cannot be read.
long long diskLength(const std::string& name) {
  int ignored = 0;
  const qub::File file =
      qub::openRegularForReading(name.c_str(), false, ignored);
  return file ? qub::fileLength(file.get()) : -1;
}

bool inVgaRange(const qubPalette& palette) {
  for (const unsigned char value : palette.paletteData)
    if (value > 63) return false;
  return true;
}

void greyRamp(qubPalette& palette) {
  for (int i = 0; i < modex::colourCount; ++i)
    std::memset(palette.paletteData + 3 * i, i >> 2, 3);
}

// The palette the options name, checked before it reaches the registers.
qub::Status loadPalette(const Options& options, qubLib* archive,
                        qubPalette& palette) {
  if (options.palette.empty() && options.dm256.empty()) {
    greyRamp(palette);
    return qub::Status::done;
  }
  std::string name = options.dm256.empty() ? options.palette : options.dm256;
  const long long needed = static_cast<long long>(
      options.dm256.empty() ? qub::paletteBytes
                            : qub::dm256PaletteOffset + qub::paletteBytes);
  if (archive != nullptr && options.dm256.empty()) {
    const long long length =
        static_cast<long long>(archive->fileSize(name.data()));
    if (length == 0) return qub::Status::absent;
    if (length < needed) return qub::Status::notPaletteFile;
    palette.load(name.data(), archive);
  } else {
    const long long length = diskLength(name);
    if (length < 0) return qub::Status::sourceUnreadable;
    if (length < needed) return qub::Status::notPaletteFile;
    if (options.dm256.empty())
      palette.load(name.data(), nullptr);
    else
      palette.loadDM256(name.c_str());
  }
  return inVgaRange(palette) ? qub::Status::done : qub::Status::paletteRange;
}

// The sprite at the top-left corner of page 0, over the background colour,
// with the palette on the registers.
void draw(modex::Screen& screen, icon& sprite, qubPalette& palette,
          const Options& options) {
  for (int p = 0; p < modex::planeCount; ++p)
    std::memset(screen.plane(p), options.background, modex::planeSize);
  palette.put(0, modex::colourCount);
  if (options.masked)
    sprite.showMasked(0, 0, 0);
  else
    sprite.show(0, 0, 0);
}

int writePicture(const modex::Screen& screen, const icon& sprite,
                 const Options& options) {
  const qub::PageRegion region{0, 0, sprite.width, sprite.height, 0};
  const qub::Status status = qub::writePagePng(
      options.output.c_str(), screen, region, options.layout, options.scale);
  if (status == qub::Status::done) return exitSuccess;
  return refuse(options.output == qub::standardOutputName ? "standard output"
                                                          : options.output,
                status);
}

int view(const Options& options) {
  std::unique_ptr<qubLib> archive;
  std::string archiveFile;
  if (!options.archive.empty()) {
    archiveFile = qubLib::archiveFileName(options.archive.c_str());
    const qub::Status opened =
        openArchive(options.archive, archiveFile, archive);
    if (opened != qub::Status::done) return refuse(archiveFile, opened);
  }
  const std::string paletteName =
      options.dm256.empty() ? options.palette : options.dm256;
  const std::string paletteArchive = options.dm256.empty() ? archiveFile : "";
  qubPalette palette;
  const qub::Status paletteStatus =
      loadPalette(options, archive.get(), palette);
  if (paletteStatus != qub::Status::done)
    return refuse(subjectOf(paletteName, paletteArchive), paletteStatus);

  // A compiled picture is made for the logical width in force.
  modex::Screen screen;
  modex::Screen* const previous = modex::useScreen(&screen);
  screen.reset(screenWidth);
  icon sprite;
  std::string spriteName = options.sprite;
  qub::Status status = qub::Status::done;
  sprite.load(spriteName.data(), options.form, archive.get(), status);
  const std::string spriteSubject = subjectOf(options.sprite, archiveFile);
  int result = exitSuccess;
  if (status != qub::Status::done) {
    result = refuse(spriteSubject, status);
  } else if (sprite.width <= 0 || sprite.height <= 0) {
    result = refuse(spriteSubject, qub::Status::spriteEmpty);
  } else {
    draw(screen, sprite, palette, options);
    result = writePicture(screen, sprite, options);
  }
  modex::useScreen(previous);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  if (qubview_window::wanted(argc, argv)) return qubview_window::run(argc, argv);
  Options options;
  const std::string problem = parseArguments(argc, argv, options);
  if (!problem.empty()) return usageError(problem);
  if (options.help) {
    std::fputs(helpText, stdout);
    return exitSuccess;
  }
  return view(options);
}
