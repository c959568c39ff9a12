// tavrick: converts 256-colour PCX and PNG pictures into planar sprite files
// (.qub) and palette files (.qpl) beside them, into a folder or into an
// archive.
#include "tavrick.h"

#include <getopt.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "command_line.h"
#include "convert.h"
#include "fileio.h"
#include <tavrick/icon.h>
#include "pcxfile.h"
#include "picture.h"
#include <tavrick/qubpal.h>
#include "tool_files.h"

namespace {

constexpr int exitSuccess = 0;
constexpr int exitUsage = 2;

constexpr const char* usageText =
    "tavrick -- .pcx to .qub and .qpl converter\n"
    "usage : tavrick spam.pcx\n";

constexpr const char* helpDetails =
    "       tavrick [OPTIONS] PICTURE...\n"
    "\n"
    "Writes each picture (PCX or PNG) as a planar sprite file and its palette\n"
    "as a palette file beside it, named after the picture with its last\n"
    "three characters replaced: spam.pcx gives spam.qub and spam.qpl.\n"
    "\n"
    "The sprite of a PCX picture is as wide as its bytes per line, which PCX\n"
    "writers round up to an even number: a picture of odd width gains a\n"
    "column on the right, the writer's padding byte (seen when it is not 0).\n"
    "\n"
    "  --palette FILE         map every picture onto this palette (.qpl, "
    ".pcx,\n"
    "                         .png, .gpl, .pal, .act, .hex); no .qpl is "
    "written\n"
    "  --nearest              with --palette: colours it lacks take the\n"
    "                         nearest entry (the count is told per picture)\n"
    "  --shared-palette OUT   build one palette from all pictures, write it "
    "to\n"
    "                         OUT and map every picture onto it\n"
    "  --alpha-threshold N    pixels of alpha below N are transparent, the\n"
    "                         others opaque (else only alpha 0 and 255 are "
    "taken)\n"
    "  --transparent WHICH    the colour that becomes index 0: an index N of\n"
    "                         the picture, '#rrggbb', or 'corner' (the "
    "top-left\n"
    "                         pixel's)\n"
    "  --frames WxH           cut each picture into W x H frames, left to "
    "right,\n"
    "                         top to bottom: NAME-0.qub, NAME-1.qub, ...\n"
    "  --margin N             with --frames: the frames start N pixels in\n"
    "  --spacing N            with --frames: N pixels between frames\n"
    "  --output-dir DIR       write the outputs into the folder DIR\n"
    "  --archive GAME.qar     add the outputs to this archive instead\n"
    "  --convert-palette IN OUT\n"
    "                         write the palette file IN in OUT's format\n"
    "  -h, --help             show this text\n"
    "      --version          show the release number\n"
    "  --                     end the options: names after it may start with "
    "'-'\n"
    "\n"
    "Every picture is decoded and every output made ready before any is put "
    "in\n"
    "place: a run that fails changes nothing. An output that is the same file\n"
    "as a picture, or two pictures that would make the same output, are\n"
    "refused before anything is written. On an error the line \"File not "
    "found\n"
    "or other error.\" goes to standard output, and the file and the reason "
    "to\n"
    "standard error; notes (a missing palette marker, pixels moved to the\n"
    "nearest colour, frames cut by a sheet's edge) go to standard error too.\n"
    "\n"
    "Exit status: 0 when converted, 1 on an error, 2 on a usage error.\n";

enum longOnlyOption {
  paletteOption = tool::firstToolOption,
  nearestOption,
  sharedPaletteOption,
  alphaThresholdOption,
  transparentOption,
  framesOption,
  marginOption,
  spacingOption,
  outputDirOption,
  archiveOption,
  convertPaletteOption,
};

constexpr option longOptions[] = {
    tool::helpLongOption,
    tool::versionLongOption,
    {"palette", required_argument, nullptr, paletteOption},
    {"nearest", no_argument, nullptr, nearestOption},
    {"shared-palette", required_argument, nullptr, sharedPaletteOption},
    {"alpha-threshold", required_argument, nullptr, alphaThresholdOption},
    {"transparent", required_argument, nullptr, transparentOption},
    {"frames", required_argument, nullptr, framesOption},
    {"margin", required_argument, nullptr, marginOption},
    {"spacing", required_argument, nullptr, spacingOption},
    {"output-dir", required_argument, nullptr, outputDirOption},
    {"archive", required_argument, nullptr, archiveOption},
    {"convert-palette", required_argument, nullptr, convertPaletteOption},
    {nullptr, 0, nullptr, 0},
};

// The converter's error line on standard output, and on standard error what
// it is about and why.
int reportError(const std::string& subject, const std::string& reason) {
  return tavrick::reportFailure({subject.empty() ? "''" : subject, reason});
}

int usageError(const std::string& problem) {
  std::fputs(tavrick::errorLine, stdout);
  std::fflush(stdout);
  std::fprintf(stderr, "tavrick: %s (try 'tavrick --help')\n", problem.c_str());
  return exitUsage;
}

// Why the picture cannot be read, asked again of the file itself.
std::string unreadableBecause(const std::string& pictureName) {
  int error = 0;
  const qub::File file =
      qub::openRegularForReading(pictureName.c_str(), false, error);
  if (!file) return tool::cannotBeRead(error);
  return "cannot be read whole, or there is not enough memory for it";
}

// The library decodes any header; the converter takes only what makes a
// sprite: one plane of 8-bit pixels, and at least one of them. Empty when
// the picture is one, else why not.
std::string unconvertibleBecause(const qub::PcxFile& file) {
  if (file.size < qub::pcxHeaderSize)
    return "is not a PCX picture: shorter than the 128-byte header";
  const pcxHeader header = qub::pcxHeaderFrom(file.bytes.get());
  if (header.bpp != 8 || header.numPlanes != 1)
    return "is not a 256-colour PCX picture (one plane of 8-bit pixels)";
  if (header.bpl == 0) return "holds no pixels (0 bytes per line)";
  return "";
}

// A refusal when an output would replace the picture, or one output the
// other; empty when each is a file of its own.
std::string overwrittenInput(const std::string& pictureName,
                             const std::string& spriteName,
                             const std::string& paletteName) {
  for (const std::string* output : {&spriteName, &paletteName})
    if (tool::sameFile(pictureName, *output))
      return tool::sameFileRefusal(*output, "picture", pictureName);
  if (tool::sameFile(spriteName, paletteName))
    return tool::sameFileRefusal(paletteName, "sprite file", spriteName);
  return "";
}

int convert(const std::string& pictureName) {
  // The output names replace the last three characters; a shorter name has
  // no room for them.
  if (pictureName == "-")
    return reportError(pictureName, tavrick::standardInputRefusal);
  if (pictureName.size() < tavrick::endingLength)
    return reportError(pictureName,
                       "the name is shorter than the three characters that "
                       "the outputs' names replace");
  const std::string spriteName = tavrick::withEnding(pictureName, "qub");
  const std::string paletteName = tavrick::withEnding(pictureName, "qpl");
  const std::string refusal =
      overwrittenInput(pictureName, spriteName, paletteName);
  if (!refusal.empty()) return tavrick::reportFailure({"", refusal});

  // One bounded read serves the sprite and the palette.
  const qub::PcxFile picture = qub::readPcxFile(pictureName.c_str());
  if (!picture.bytes)
    return reportError(pictureName, unreadableBecause(pictureName));
  const std::string unconvertible = unconvertibleBecause(picture);
  if (!unconvertible.empty()) return reportError(pictureName, unconvertible);
  qubPalette myQubPalette;
  icon myIcon;
  myIcon.loadPCX(picture.bytes.get(), picture.size);
  if (myIcon.unrolledPic == nullptr)
    return reportError(pictureName,
                       "cannot be made a sprite: a damaged picture, one "
                       "larger than a 65,535-byte sprite, or too little "
                       "memory");
  qub::takePcxPalette(picture.trailer, myQubPalette.paletteData);
  if (!picture.trailer.hasMarker)
    tavrick::note(pictureName, qub::missingMarkerNote);

  // Both files are written whole before either replaces its old version, so
  // a failure leaves both as they were.
  qub::ReplacementBatch outputs;
  if (!myIcon.save(spriteName.c_str()))
    return reportError(spriteName, tool::cannotBeWritten(spriteName, errno));
  if (!myQubPalette.save(paletteName.c_str()))
    return reportError(paletteName, tool::cannotBeWritten(paletteName, errno));
  if (!outputs.install()) {
    const int error = errno;
    return reportError(spriteName + ", " + paletteName,
                       tool::cannotBeWritten(spriteName, error));
  }
  return exitSuccess;
}

// The command line read: what to convert and how, or what to do instead.
struct commandLine {
  tavrick::conversionOptions conversion;
  // Any option beyond help and version: the run then takes the converter
  // of many pictures even for one PCX picture.
  bool converterOptions = false;
  std::optional<std::pair<std::string, std::string>> convertPalette;
  std::optional<std::uint32_t> margin;
  std::optional<std::uint32_t> spacing;
};

std::string badValue(const char* option, const char* value,
                     const char* expected) {
  return std::string("--") + option + " " + value + ": " + expected;
}

// Takes one option into `line`; the text of a usage error when its value
// does not parse.
std::string takeOption(int result, commandLine& line, int argCount,
                       char** argVector) {
  tavrick::conversionOptions& options = line.conversion;
  line.converterOptions = true;
  switch (result) {
    case paletteOption:
      options.palette = optarg;
      return "";
    case nearestOption:
      options.nearest = true;
      return "";
    case sharedPaletteOption:
      options.sharedPalette = optarg;
      return "";
    case alphaThresholdOption: {
      const auto threshold = tavrick::parseNumber(optarg, 255);
      if (!threshold)
        return badValue("alpha-threshold", optarg, "a number 0 to 255");
      options.alphaThreshold = static_cast<std::uint8_t>(*threshold);
      return "";
    }
    case transparentOption: {
      const auto choice = tavrick::parseTransparent(optarg);
      if (!choice)
        return badValue("transparent", optarg,
                        "an index 0 to 255, '#rrggbb' or 'corner'");
      options.transparent = *choice;
      return "";
    }
    case framesOption:
      options.frames = tavrick::parseFrameSize(optarg);
      if (!options.frames)
        return badValue("frames", optarg, "WIDTHxHEIGHT, each 1 to 65535");
      return "";
    case marginOption:
    case spacingOption: {
      const char* name = result == marginOption ? "margin" : "spacing";
      const auto pixels = tavrick::parseNumber(optarg, 65535);
      if (!pixels) return badValue(name, optarg, "a number 0 to 65535");
      (result == marginOption ? line.margin : line.spacing) = *pixels;
      return "";
    }
    case outputDirOption:
      options.outputDir = optarg;
      return "";
    case archiveOption:
      options.archive = optarg;
      return "";
    case convertPaletteOption:
      // The option takes the two names that follow it.
      if (optind >= argCount) return "--convert-palette needs two names";
      line.convertPalette = {optarg, argVector[optind++]};
      return "";
    default:
      return tool::optionProblem(result, argVector);
  }
}

// Gathers what frames need; the text of a usage error for a margin or a
// spacing without frames.
std::string finishFrames(commandLine& line) {
  tavrick::conversionOptions& options = line.conversion;
  if (!options.frames) {
    if (line.margin || line.spacing)
      return "--margin and --spacing need --frames";
    return "";
  }
  options.frames->margin = line.margin.value_or(0);
  options.frames->spacing = line.spacing.value_or(0);
  return "";
}

// True when the file starts as a PNG does; such a picture goes to the
// converter of many pictures, which reads PNG.
bool looksLikePng(const std::string& name) {
  static constexpr unsigned char signature[] = {0x89, 'P',  'N',  'G',
                                                '\r', '\n', 0x1A, '\n'};
  int error = 0;
  const qub::File file = qub::openRegularForReading(name.c_str(), false, error);
  unsigned char start[sizeof signature] = {};
  return file &&
         std::fread(start, 1, sizeof start, file.get()) == sizeof start &&
         std::equal(start, start + sizeof start, signature);
}

int runConversion(const commandLine& line) {
  if (line.convertPalette) {
    if (!line.conversion.pictures.empty())
      return usageError("--convert-palette takes no pictures");
    const auto refused = tavrick::convertPaletteFile(
        line.convertPalette->first, line.convertPalette->second);
    return refused ? tavrick::reportFailure(*refused) : exitSuccess;
  }
  const std::vector<std::string>& pictures = line.conversion.pictures;
  // One PCX picture and no options: the converter as it always was.
  if (!line.converterOptions && pictures.size() == 1 &&
      !looksLikePng(pictures.front()))
    return convert(pictures.front());
  const auto refused = tavrick::convertPictures(line.conversion);
  return refused ? tavrick::reportFailure(*refused) : exitSuccess;
}

}  // namespace

int tavrickMain(int argCount, char** argVector) {
  if (argCount < 2) {
    std::fputs(usageText, stdout);
    return exitSuccess;
  }
  // Options may stand anywhere among the pictures, up to a "--".
  tool::restartOptions();
  commandLine line;
  for (;;) {
    const int result =
        getopt_long(argCount, argVector, ":h", longOptions, nullptr);
    if (result == -1) break;
    if (result == 'h' || result == tool::helpOption) {
      std::fputs(usageText, stdout);
      std::fputs(helpDetails, stdout);
      return exitSuccess;
    }
    if (result == tool::versionOption) {
      tool::printVersion("tavrick");
      return exitSuccess;
    }
    const std::string problem = takeOption(result, line, argCount, argVector);
    if (!problem.empty()) return usageError(problem);
  }
  const std::string framesProblem = finishFrames(line);
  if (!framesProblem.empty()) return usageError(framesProblem);
  for (int k = optind; k < argCount; ++k)
    line.conversion.pictures.push_back(argVector[k]);
  // "tavrick --" names no picture, like no argument at all; options
  // without a picture to work on are a mistake.
  if (line.conversion.pictures.empty() && !line.convertPalette) {
    if (line.converterOptions) return usageError("no picture named");
    std::fputs(usageText, stdout);
    return exitSuccess;
  }
  return runConversion(line);
}
