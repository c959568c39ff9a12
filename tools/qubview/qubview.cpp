// qubview: shows what a sprite file holds. Loads it in the normal or the
// fast form, from disk, from standard input or from an archive member; puts
// a palette on the colour registers of a software Mode X screen; draws the
// sprite there over a background colour and writes that part of the page as
// a PNG through the registers.
#include <getopt.h>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <tavrick/icon.h>
#include <tavrick/modex.h>
#include <tavrick/pagepng.h>
#include <tavrick/qublib.h>
#include <tavrick/qubpal.h>
#include <tavrick/qubstatus.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "command_line.h"
#include "console.h"
#include "exit_status.h"
#include "option_table.h"
#include "options.h"
#include "palette_source.h"
#include "tool_files.h"
#include "view.h"
#include "window.h"

namespace {

using qubview::Options;
using view::isStandardInput;
using view::subjectOf;

constexpr const char* helpHead =
    "Usage: qubview [OPTION...] SPRITE OUTPUT.png\n"
    "       qubview --window [OPTION...] SPRITE|ARCHIVE.qar\n"
    "       qubview --window [OPTION...] --archive ARCHIVE [MEMBER]\n"
    "Draws a sprite file on a software Mode X screen and writes it as a PNG,\n"
    "or shows it in a window.\n"
    "\n";

constexpr const char* helpTail =
    "\n"
    "Values go as --scale 2 or --scale=2; \"--\" ends the options. SPRITE \"-\""
    "\n"
    "reads standard input (also a pipe or a device: at most the 65,549 bytes\n"
    "of the largest sprite file). OUTPUT is a name ending in .png (any case),\n"
    "or \"-\" for standard output when that is not a terminal. An output that\n"
    "is the same file as an input is refused. Without a palette the colours\n"
    "are a grey ramp (colour i has intensity i / 4 of 63).\n"
    "\n"
    "Exit status: 0 when written, 1 when a file is refused or cannot be\n"
    "written, 2 on a usage error.\n";

enum class action { view, help, version, generate };

enum toolOption {
  archiveOption = tool::firstToolOption,
  paletteOption,
  dm256Option,
  fastOption,
  maskedOption,
  backgroundOption,
  scaleOption,
  rgbOption,
  windowOption,
  generateOption,
};

using tool::Completes;

// The one table of the options: parsing, --help, the manual page's OPTIONS
// and the completion come from it.
constexpr tool::OptionEntry optionTable[] = {
    {"window", 0, no_argument, nullptr,
     "show the sprite in a window at a whole scale, or\n"
     "browse the sprites of an archive (a name ending in\n"
     ".qar in any case, or --archive); where built with\n"
     "SDL2. Keys: Right or Down the next sprite, Left or\n"
     "Up the one before, f the fast form on and off,\n"
     "+ and - the scale, c the collision map on and off,\n"
     "Escape (or closing the window) ends. Colours:\n"
     "--palette or --dm256, else the archive's palette\n"
     "when it holds one .qpl member, else the grey ramp",
     windowOption},
    {"archive", 0, required_argument, "ARCHIVE",
     "read SPRITE, and the --palette file, as members of\n"
     "ARCHIVE (\".qar\", in any letter case, appended unless\n"
     "it ends in it); the archive is only read",
     archiveOption, Completes::archive},
    {"palette", 0, required_argument, "FILE",
     "the colours: a palette file in any format tavrick\n"
     "reads (.qpl, .pcx, .png, .gpl, .pal, .act, .hex), or\n"
     "a member of another archive as GAME.QAR:game.qpl",
     paletteOption, Completes::palette},
    {"dm256", 0, required_argument, "FILE",
     "the colours: a DM256 palette file (from disk)", dm256Option,
     Completes::dm256},
    {"fast", 0, no_argument, nullptr,
     "load the sprite in the fast form, compiled by the kit", fastOption},
    {"masked", 0, no_argument, nullptr,
     "draw with colour 0 transparent (the fast form always\n"
     "is)",
     maskedOption},
    {"background", 0, required_argument, "N",
     "the page colour under the sprite, 0 to 255 (default 0)",
     backgroundOption},
    {"scale", 0, required_argument, "N",
     "each pixel N x N, 1 to 32 (default 1; in a window,\n"
     "for each sprite the largest whose window fits\n"
     "1024 x 768 and the display, until --scale, + or -\n"
     "picks one)",
     scaleOption},
    {"rgb", 0, no_argument, nullptr,
     "write an RGB PNG instead of a paletted one (not\n"
     "with --window)",
     rgbOption},
    tool::helpEntry,
    tool::versionEntry,
    tool::generateEntry(generateOption),
};

// The column at which --help's option texts start.
constexpr int helpColumn = 21;

const std::vector<option>& longOptions() {
  static const std::vector<option> options = tool::getoptOptions(optionTable);
  return options;
}

int usageError(const qub::Failure& problem) {
  return tool::reportUsageError("qubview", problem);
}

int refuse(const std::string& subject, qub::Failure failure) {
  return tool::reportFailure("qubview",
                             qub::concerning(subject, std::move(failure)));
}

// A whole number from `low` to `high`, or -1.
long wholeNumber(const char* text, long low, long high) {
  if (text == nullptr) return -1;
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || value < low || value > high) return -1;
  return value;
}

std::string optionName(int code) {
  for (const tool::OptionEntry& entry : optionTable)
    if (entry.code == code) return entry.name;
  return "";
}

// Takes the value of the option `code`; null when it was missing. A usage
// problem when it makes no sense.
qub::Outcome takeValue(int code, const char* value, Options& options) {
  if (code == scaleOption) {
    const long scale = wholeNumber(value, 1, image::maxZoom);
    if (scale < 0)
      return tool::usageProblem("--scale takes a whole number from 1 to " +
                                std::to_string(image::maxZoom));
    options.scale = static_cast<int>(scale);
    return qub::Done{};
  }
  if (code == backgroundOption) {
    const long colour = wholeNumber(value, 0, 255);
    if (colour < 0)
      return tool::usageProblem("--background takes a colour from 0 to 255");
    options.drawing.background = static_cast<unsigned char>(colour);
    return qub::Done{};
  }
  std::string& into = code == archiveOption   ? options.archive
                      : code == paletteOption ? options.colours.palette
                                              : options.colours.dm256;
  if (value == nullptr || *value == '\0')
    return tool::usageProblem("--" + optionName(code) + " needs a file name");
  into = value;
  return qub::Done{};
}

// The sprite and the output of a PNG run; a usage problem when they make no
// sense.
qub::Outcome pngNames(int argc, char** argv, Options& options) {
  const int names = argc - optind;
  if (names < 2)
    return tool::usageProblem("needs a sprite file and an output file");
  if (names > 2) return tool::usageProblem("too many arguments");
  options.sprite = argv[optind];
  options.output = argv[optind + 1];
  if (options.output != image::standardOutputName &&
      !view::endsInAnyCase(options.output, ".png"))
    return tool::usageProblem(
        options.output +
        ": the output must be a name ending in .png, or - for standard "
        "output");
  return qub::Done{};
}

// What a window shows: a sprite file, an archive named by its ending, or a
// member of --archive; a usage problem when that makes no sense.
qub::Outcome windowNames(int argc, char** argv, Options& options) {
  if (options.layout != image::PngLayout::paletted)
    return tool::usageProblem("--rgb is for PNG output, not --window");
  const int names = argc - optind;
  if (names > 1)
    return tool::usageProblem("--window shows one sprite file or archive");
  if (names == 1) options.sprite = argv[optind];
  if (options.archive.empty() && view::endsInAnyCase(options.sprite, ".qar")) {
    options.archive = options.sprite;
    options.sprite.clear();
  }
  if (options.archive.empty() && options.sprite.empty())
    return tool::usageProblem("--window needs a sprite file or an archive");
  return qub::Done{};
}

// The options and the names after them; a usage problem when they make no
// sense.
qub::Outcome parseArguments(int argc, char** argv, Options& options,
                            action& wanted, std::string& generateWhat) {
  tool::restartOptions();
  for (;;) {
    static const std::string letters = tool::getoptLetters(optionTable);
    const int result =
        getopt_long(argc, argv, letters.c_str(), longOptions().data(), nullptr);
    if (result == -1) break;
    qub::Outcome problem = qub::Done{};
    if (result == 'h' || result == tool::helpOption) {
      wanted = action::help;
    } else if (result == tool::versionOption) {
      wanted = action::version;
    } else if (result == generateOption) {
      wanted = action::generate;
      generateWhat = optarg;
    } else if (result == fastOption) {
      options.form = icon::fast;
    } else if (result == maskedOption) {
      options.drawing.masked = true;
    } else if (result == rgbOption) {
      options.layout = image::PngLayout::rgb;
    } else if (result == windowOption) {
      options.window = true;
    } else if (result == ':' && optopt >= tool::firstLongOnly) {
      problem = takeValue(optopt, nullptr, options);
    } else if (result >= tool::firstLongOnly) {
      problem = takeValue(result, optarg, options);
    } else {
      problem = tool::optionProblem(result, argv);
    }
    if (!problem) return problem;
  }
  if (wanted != action::view) return qub::Done{};
  if (!options.colours.palette.empty() && !options.colours.dm256.empty())
    return tool::usageProblem("--palette and --dm256 exclude each other");
  return options.window ? windowNames(argc, argv, options)
                        : pngNames(argc, argv, options);
}
// --- what is read ---------------------------------------------------------

// A file the run reads, as the refusals and messages name it.
struct Input {
  const char* role;
  std::string name;
  std::string path;  // where it is looked at, when not `name`
  const std::string& file() const { return path.empty() ? name : path; }
};

// Standard input as a file name, where the system has one for it: a sprite
// redirected from a file is that file.
#ifdef _WIN32
constexpr const char* standardInputFile = "";
#else
constexpr const char* standardInputFile = "/dev/stdin";
#endif

// The --palette file, or the archive that holds it: a member of --archive's
// archive is read with the archive.
void addPaletteInput(const std::string& palette, const std::string& archiveFile,
                     std::vector<Input>& inputs) {
  if (const auto member = tool::paletteMemberOf(palette))
    inputs.push_back({"archive of the palette", member->archive, ""});
  else if (archiveFile.empty())
    inputs.push_back({"palette file", palette, ""});
}

// The files on disk that the run reads: none of them may be its output.
std::vector<Input> diskInputs(const Options& options,
                              const std::string& archiveFile) {
  std::vector<Input> inputs;
  if (!archiveFile.empty()) inputs.push_back({"archive", archiveFile, ""});
  if (archiveFile.empty() && isStandardInput(options.sprite))
    inputs.push_back({"sprite on", "standard input", standardInputFile});
  else if (archiveFile.empty())
    inputs.push_back({"sprite file", options.sprite, ""});
  const view::PaletteChoice& colours = options.colours;
  if (!colours.palette.empty())
    addPaletteInput(colours.palette, archiveFile, inputs);
  if (!colours.dm256.empty())
    inputs.push_back({"DM256 file", colours.dm256, ""});
  return inputs;
}

bool standardOutputIsTerminal() {
#ifdef _WIN32
  return ::_isatty(::_fileno(stdout)) != 0;
#else
  return ::isatty(STDOUT_FILENO) != 0;
#endif
}

// Refuses an output that is a terminal, or a file the run reads.
qub::Outcome checkOutput(const Options& options,
                         const std::vector<Input>& inputs) {
  const bool toStandardOutput = options.output == image::standardOutputName;
  if (toStandardOutput && standardOutputIsTerminal())
    return qub::Failure{qub::Status::refused,
                        "is a terminal: refusing to write PNG data to it "
                        "(redirect it, or name a .png file)",
                        "standard output"};
  for (const Input& input : inputs) {
    const bool same = toStandardOutput
                          ? tool::sameFile(input.file(), stdout)
                          : tool::sameFile(input.file(), options.output);
    if (same)
      return qub::Failure{
          qub::Status::refused,
          tool::sameFileRefusal(
              toStandardOutput ? "standard output" : options.output, input.role,
              input.name)};
  }
  return qub::Done{};
}

// --- drawing and writing ----------------------------------------------------

int writePicture(const modex::Screen& screen, const icon& sprite,
                 const Options& options) {
  const image::PageRegion region{0, 0, sprite.width, sprite.height, 0};
  errno = 0;
  const qub::Status status = image::writePagePng(
      options.output.c_str(), screen, region, options.layout,
      options.scale == 0 ? 1 : options.scale);
  const int error = errno;
  if (status == qub::Status::done) return tool::exitDone;
  const std::string subject = options.output == image::standardOutputName
                                  ? "standard output"
                                  : options.output;
  if (status == qub::Status::writeFailed && error != 0)
    return refuse(subject, tool::cannotBeWritten(options.output, error));
  return refuse(subject, qub::Failure{status});
}

// tool::exitDone when the archive named opened (or none is named), else the
// refusal's exit status.
int openNamedArchive(const std::string& name, const std::string& archiveFile,
                     std::unique_ptr<qubLib>& archive) {
  if (name.empty()) return tool::exitDone;
  auto opened = view::openArchive(name);
  if (!opened) return refuse(archiveFile, opened.failure());
  archive = std::move(*opened);
  return tool::exitDone;
}

int viewAsPng(const Options& options) {
  const std::string archiveFile =
      options.archive.empty() ? "" : view::archiveFileName(options.archive);
  if (qub::Outcome writable =
          checkOutput(options, diskInputs(options, archiveFile));
      !writable)
    return tool::reportFailure("qubview", writable.failure());

  std::unique_ptr<qubLib> archive;
  const int opened = openNamedArchive(options.archive, archiveFile, archive);
  if (opened != tool::exitDone) return opened;
  qubPalette palette;
  const view::PaletteChoice& colours = options.colours;
  const qub::Outcome loaded =
      view::loadPalette(colours, archive.get(), palette);
  if (!loaded)
    return refuse(colours.dm256.empty()
                      ? view::paletteSubject(colours.palette, archiveFile)
                      : colours.dm256,
                  loaded.failure());

  const view::Loaded image = view::spriteBytes(options.sprite, archive.get());
  // A compiled picture is made for the logical width in force.
  modex::Screen screen;
  modex::Screen* const previous = modex::useScreen(&screen);
  screen.reset(view::screenWidth);
  icon sprite;
  const qub::Outcome installed = view::install(sprite, image, options.form);
  int result = tool::exitDone;
  if (!installed) {
    result =
        refuse(subjectOf(options.sprite, archiveFile), installed.failure());
  } else {
    view::draw(screen, sprite, palette, options.drawing);
    result = writePicture(screen, sprite, options);
  }
  modex::useScreen(previous);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  tool::writeConsoleAsBinary();
#ifdef _WIN32
  // A sprite on standard input is bytes, not text.
  ::_setmode(::_fileno(stdin), _O_BINARY);
#endif
  Options options;
  action wanted = action::view;
  std::string generateWhat;
  if (qub::Outcome parsed =
          parseArguments(argc, argv, options, wanted, generateWhat);
      !parsed)
    return usageError(parsed.failure());
  if (wanted == action::help) {
    std::fputs(helpHead, stdout);
    std::fputs(tool::optionHelp(optionTable, helpColumn).c_str(), stdout);
    std::fputs(helpTail, stdout);
    return tool::exitDone;
  }
  if (wanted == action::generate) {
    tool::CompletionShape shape;
    shape.tool = "qubview";
    shape.operands = Completes::sprite;
    shape.paletteExtensions = tool::paletteExtensionPattern();
    if (tool::generate(generateWhat, optionTable, shape)) return tool::exitDone;
    return usageError(
        tool::usageProblem("--generate " + generateWhat + ": man or bash"));
  }
  if (wanted == action::version) {
    tool::printVersion("qubview");
    return tool::exitDone;
  }
  if (options.window) return qubview_window::run(options);
  return viewAsPng(options);
}
