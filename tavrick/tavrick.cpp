// tavrick: converts 256-colour PCX and PNG pictures into planar sprite files
// (.qub) and palette files (.qpl) beside them, into a folder or into an
// archive.
#include "tavrick.h"

#include <getopt.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "command_line.h"
#include "convert.h"
#include "exit_status.h"
#include "option_table.h"
#include "palette_source.h"

namespace {

// Printed alone when there is nothing to do, and as the top of --help, so a change here shows in
// both.
constexpr const char* usageText =
    "tavrick -- .pcx to .qub and .qpl converter\n"
    "usage : tavrick spam.pcx\n";

// Continues usageText, which --help prints just before it, with the second form of the command
// line. The option list made from optionTable goes between this text and helpOutro.
constexpr const char* helpIntro =
    "       tavrick [OPTIONS] PICTURE...\n"
    "\n"
    "Writes each picture (PCX or PNG) as a planar sprite file and its palette\n"
    "as a palette file beside it, named after the picture with its last\n"
    "three characters replaced: spam.pcx gives spam.qub and spam.qpl.\n"
    "\n"
    "The sprite of a PCX picture is as wide as its bytes per line, which PCX\n"
    "writers round up to an even number: a picture of odd width gains a\n"
    "column on the right, the writer's padding byte (seen when it is not 0).\n"
    "\n";

constexpr const char* helpOutro =
    "  --                     end the options: names after it may start with "
    "'-'\n"
    "\n"
    "A long option may be shortened to any prefix that no other option\n"
    "starts with: --shared for --shared-palette.\n"
    "\n"
    "Every picture is decoded and every output made ready before any is put "
    "in\n"
    "place: a run that fails changes nothing. An output that is the same file\n"
    "as an input or as another output, or two pictures that would make the\n"
    "same output, are refused before anything is written. On an error the "
    "line\n"
    "\"File not found or other error.\" goes to standard output, and the file\n"
    "and the reason to standard error; notes (a missing palette marker, "
    "pixels\n"
    "moved to the nearest colour, frames cut by a sheet's edge) go to "
    "standard\n"
    "error too. A usage error prints only its reason, on standard error.\n"
    "\n"
    "Exit status: 0 when converted, 1 on an error, 2 on a usage error.\n";

// The results getopt_long gives for the long options. A new converter option needs a value here, a
// row in optionTable and a case in takeOption; without the case it would fall to the default there
// and be treated as a problem.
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
  zeroColourOption,
  // Handled in tavrickMain before takeOption is reached, so it never counts as a converter option.
  generateOption,
};

using tool::Completes;

// The one table of the options: parsing, --help, the manual page's OPTIONS
// and the completion come from it.
constexpr tool::OptionEntry optionTable[] = {
    {"palette", 0, required_argument, "FILE",
     "map every picture onto this palette (.qpl, .pcx,\n"
     ".png, .gpl, .pal, .act, .hex), a file or an\n"
     "archive's member as GAME.QAR:game.qpl; no .qpl\n"
     "is written",
     paletteOption, Completes::palette},
    {"nearest", 0, no_argument, nullptr,
     "with --palette: colours it lacks take the\n"
     "nearest entry (the count is told per picture)",
     nearestOption},
    {"shared-palette", 0, required_argument, "OUT",
     "build one palette from all pictures, write it to\n"
     "OUT (with --archive, as a member too) and map\n"
     "every picture onto it",
     sharedPaletteOption, Completes::palette},
    {"alpha-threshold", 0, required_argument, "N",
     "pixels of alpha below N are transparent, the\n"
     "others opaque (else only alpha 0 and 255 are\n"
     "taken)",
     alphaThresholdOption},
    {"transparent", 0, required_argument, "WHICH",
     "the colour that becomes index 0: an index N of\n"
     "the picture, '#rrggbb', or 'corner' (the top-left\n"
     "pixel's). An indexed PNG's transparent entry\n"
     "keeps its colour, which becomes entry 0's in the\n"
     ".qpl (seen where a sprite is drawn unmasked)",
     transparentOption},
    {"zero-colour", 0, required_argument, "'#rrggbb'",
     "entry 0's colour in each palette file written\n"
     "(default: kept as decoded)",
     zeroColourOption},
    {"frames", 0, required_argument, "WxH",
     "cut each picture into W x H frames, left to right,\n"
     "top to bottom: NAME-0.qub, NAME-1.qub, ...",
     framesOption},
    {"margin", 0, required_argument, "N",
     "with --frames: the frames start N pixels in", marginOption},
    {"spacing", 0, required_argument, "N",
     "with --frames: N pixels between frames", spacingOption},
    {"output-dir", 0, required_argument, "DIR",
     "write the outputs into the folder DIR", outputDirOption,
     Completes::directory},
    {"archive", 0, required_argument, "GAME.qar",
     "add the outputs to this archive instead", archiveOption,
     Completes::archive},
    {"convert-palette", 0, required_argument, "IN OUT",
     "write the palette IN (a file or a member) in\n"
     "OUT's format",
     convertPaletteOption, Completes::palette},
    tool::helpEntry,
    tool::versionEntry,
    tool::generateEntry(generateOption),
};

// The column at which --help's option texts start.
constexpr int helpColumn = 25;

// The hidden --generate WHAT; a usage error for another WHAT.
int generate(const char* what);

// A usage error writes nothing and prints no error line: only what was
// wrong with the command line.
int usageError(const qub::Failure& problem) {
  return tool::reportUsageError("tavrick", problem);
}

// Wraps plain text as a failure, so that both forms end in the same report.
int usageError(std::string problem) {
  return usageError(tool::usageProblem(std::move(problem)));
}

// The usage lines on standard output, and the form with options, which they
// do not show, on standard error.
int usage() {
  std::fputs(usageText, stdout);
  std::fputs(
      "tavrick: or tavrick [OPTIONS] PICTURE...; 'tavrick --help' tells the "
      "options\n",
      stderr);
  return tool::exitDone;
}

// The command line read: what to convert and how, or what to do instead.
struct commandLine {
  // Complete only when the option loop is over: finishFrames then adds margin and spacing to the
  // grid, and tavrickMain appends the pictures last.
  tavrick::conversionOptions conversion;
  // An option beyond help and version was given.
  bool converterOptions = false;
  // One other than --convert-palette, which takes no others.
  bool otherThanConvertPalette = false;
  // The input name first, then the output name.
  std::optional<std::pair<std::string, std::string>> convertPalette;
  // Held apart from the grid because --margin may stand before --frames, when there is no grid yet
  // to put it in. Being optional, it also tells a margin of 0 that was given from none at all. The
  // same goes for spacing.
  std::optional<std::uint32_t> margin;
  std::optional<std::uint32_t> spacing;
};

// `option` comes without its dashes: "alpha-threshold" with the value 300 gives "--alpha-threshold
// 300: a number 0 to 255".
qub::Failure badValue(const char* option, const char* value,
                      const char* expected) {
  return tool::usageProblem(std::string("--") + option + " " + value + ": " +
                            expected);
}

// Takes one option into `line`; a usage problem when its value does not
// parse.
qub::Outcome takeOption(int result, commandLine& line, int argCount,
                        char** argVector) {
  tavrick::conversionOptions& options = line.conversion;
  // tavrickMain deals with help, version and --generate itself, so what arrives here is a
  // converter option or a result that is no option at all. The two flags add up over the whole
  // command line and are read only after the loop.
  line.converterOptions = true;
  if (result != convertPaletteOption) line.otherThanConvertPalette = true;
  switch (result) {
    case paletteOption:
      // An option given twice keeps its last value, here and in the other cases, since each one
      // assigns over what was there.
      options.palette = optarg;
      return qub::Done{};
    case nearestOption:
      options.nearest = true;
      return qub::Done{};
    case sharedPaletteOption:
      options.sharedPalette = optarg;
      return qub::Done{};
    case alphaThresholdOption: {
      // The limit of 255 makes the cast to eight bits below lossless. A threshold of 0 is accepted
      // and still differs from none, because the option is then set.
      const auto threshold = tavrick::parseNumber(optarg, 255);
      if (!threshold)
        return badValue("alpha-threshold", optarg, "a number 0 to 255");
      options.alphaThreshold = static_cast<std::uint8_t>(*threshold);
      return qub::Done{};
    }
    case transparentOption: {
      const auto choice = tavrick::parseTransparent(optarg);
      if (!choice)
        return badValue("transparent", optarg,
                        "an index 0 to 255, '#rrggbb' or 'corner'");
      options.transparent = *choice;
      return qub::Done{};
    }
    case framesOption:
      // Parsed straight into its place and tested there. A size that does not parse leaves the
      // grid empty, but the problem returned ends the run before the grid is used.
      options.frames = tavrick::parseFrameSize(optarg);
      if (!options.frames)
        return badValue("frames", optarg, "WIDTHxHEIGHT, each 1 to 65535");
      return qub::Done{};
    case marginOption:
    // The two options share the parser and the limit and differ only in the name shown and the
    // field filled. Whether --frames was given cannot be judged yet, as it may still follow;
    // finishFrames does that.
    case spacingOption: {
      const char* name = result == marginOption ? "margin" : "spacing";
      const auto pixels = tavrick::parseNumber(optarg, 65535);
      if (!pixels) return badValue(name, optarg, "a number 0 to 65535");
      (result == marginOption ? line.margin : line.spacing) = *pixels;
      return qub::Done{};
    }
    case zeroColourOption:
      options.zeroColour = tavrick::parseColour(optarg);
      if (!options.zeroColour)
        return badValue("zero-colour", optarg, "a colour '#rrggbb'");
      return qub::Done{};
    case outputDirOption:
      options.outputDir = optarg;
      return qub::Done{};
    case archiveOption:
      options.archive = optarg;
      return qub::Done{};
    case convertPaletteOption:
      // The option takes the two names that follow it.
      if (optind >= argCount)
        return tool::usageProblem("--convert-palette needs two names");
      // getopt_long hands over one value only, so the second name is taken by hand. For "tavrick
      // --convert-palette in.pal out.qpl", optarg is in.pal and optind is 3, the place of out.qpl;
      // moving optind to 4 keeps that name from being read again as a picture. The name is taken
      // as it stands, even when it begins with a dash.
      line.convertPalette = {optarg, argVector[optind++]};
      return qub::Done{};
    default:
      // Reached by results that match no case above, such as getopt_long's '?' for an option it
      // does not know.
      return tool::optionProblem(result, argVector);
  }
}

// Gathers what frames need; a usage problem for a margin or a spacing
// without frames.
qub::Outcome finishFrames(commandLine& line) {
  tavrick::conversionOptions& options = line.conversion;
  // The test is whether the options were given, not their values, so "--margin 0" without --frames
  // is refused as well.
  if (!options.frames) {
    if (line.margin || line.spacing)
      return tool::usageProblem("--margin and --spacing need --frames");
    return qub::Done{};
  }
  // Needs the finished option loop, which makes the order of the options irrelevant: "--margin 2
  // --frames 16x16" and the reverse both give a 16 x 16 grid with margin 2 and spacing 0.
  options.frames->margin = line.margin.value_or(0);
  options.frames->spacing = line.spacing.value_or(0);
  return qub::Done{};
}

// Chooses between the two jobs, a palette file or pictures. The command line is checked here
// before either library call, so a usage error is returned before any conversion begins.
int runConversion(const commandLine& line) {
  if (line.convertPalette) {
    if (!line.conversion.pictures.empty())
      return usageError("--convert-palette takes no pictures");
    // The flag covers options on both sides of --convert-palette, so "--nearest --convert-palette
    // IN OUT" is refused just like the reverse order.
    if (line.otherThanConvertPalette)
      return usageError("--convert-palette takes no other options");
    return tavrick::exitStatusOf(tavrick::convertPaletteFile(
        line.convertPalette->first, line.convertPalette->second));
  }
  // Options that do not fit together are reported as a usage error, without the error line on
  // standard output. A failure of the conversion itself goes through exitStatusOf, which prints
  // that line.
  if (qub::Outcome fits = tavrick::checkOptionsFit(line.conversion); !fits)
    return usageError(fits.failure());
  // One PCX picture without options takes the same road as every run.
  return tavrick::exitStatusOf(tavrick::convertPictures(line.conversion));
}

// Builds the manual page's or the completion's text from the same optionTable that the parser
// uses, plus what the table does not hold: the tool's name, the kind of its operands and the
// palette extensions.
int generate(const char* what) {
  tool::CompletionShape shape;
  shape.tool = "tavrick";
  shape.operands = Completes::picture;
  shape.paletteExtensions = tool::paletteExtensionPattern();
  // A false result means that WHAT was not one of the known kinds, which makes it a usage error.
  if (tool::generate(what, optionTable, shape)) return tool::exitDone;
  return usageError(std::string("--generate ") + what + ": man or bash");
}

}  // namespace

// Reads the options one by one, then the pictures, and leaves the work to runConversion. Help,
// version and --generate end the run where they stand: "--help --margin x" prints the help, while
// "--margin x --help" reports the bad margin. getopt keeps its position in global variables, so a
// further call in the same process depends on the restart before the loop.
int tavrickMain(int argCount, char** argVector) {
  // The program's own name is the first argument, so a count below 2 means that nothing was given.
  if (argCount < 2) return usage();
  // Options may stand anywhere among the pictures, up to a "--".
  tool::restartOptions();
  commandLine line;
  for (;;) {
    // Static, so the table is put into getopt's form once and serves every round of the loop and
    // any later call.
    static const std::vector<option> longOptions =
        tool::getoptOptions(optionTable);
    static const std::string letters = tool::getoptLetters(optionTable);
    const int result = getopt_long(argCount, argVector, letters.c_str(),
                                   longOptions.data(), nullptr);
    if (result == -1) break;
    if (result == 'h' || result == tool::helpOption) {
      std::fputs(usageText, stdout);
      std::fputs(helpIntro, stdout);
      // The string is a temporary, but it lives until fputs has returned, so its characters stay
      // valid for the call.
      std::fputs(tool::optionHelp(optionTable, helpColumn).c_str(), stdout);
      std::fputs(helpOutro, stdout);
      return tool::exitDone;
    }
    if (result == tool::versionOption) {
      tool::printVersion("tavrick");
      return tool::exitDone;
    }
    if (result == generateOption) return generate(optarg);
    // The first option with a problem ends the run, and later ones are not looked at.
    if (qub::Outcome taken = takeOption(result, line, argCount, argVector);
        !taken)
      return usageError(taken.failure());
  }
  if (qub::Outcome frames = finishFrames(line); !frames)
    return usageError(frames.failure());
  // getopt_long moves plain names behind the options as it goes: after "a.pcx --nearest b.pcx"
  // both pictures stand from optind on, in the order they were given.
  for (int k = optind; k < argCount; ++k)
    line.conversion.pictures.push_back(argVector[k]);
  // "tavrick --" names no picture, like no argument at all; options
  // without a picture to work on are a mistake.
  if (line.conversion.pictures.empty() && !line.convertPalette) {
    // "tavrick --nearest" has set the flag and is a usage error, while "tavrick --" has not and
    // gets the usage text with status 0.
    if (line.converterOptions) return usageError("no picture named");
    return usage();
  }
  return runConversion(line);
}
