// tavrick: converts a 256-colour PCX picture into a planar sprite file (.qub)
// and a palette file (.qpl) beside it.
#include "tavrick.h"

#include <getopt.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "command_line.h"
#include "fileio.h"
#include "icon.h"
#include "pcxfile.h"
#include "qubpal.h"
#include "tool_files.h"

namespace {

constexpr int exitSuccess = 0;
constexpr int exitFailure = 1;
constexpr int exitUsage = 2;

constexpr std::size_t endingLength = 3;

constexpr const char* usageText =
    "tavrick -- .pcx to .qub and .qpl converter\n"
    "usage : tavrick spam.pcx\n";

constexpr const char* helpDetails =
    "\n"
    "Writes the picture as a planar sprite file and its palette as a palette\n"
    "file beside it, named after the picture with its last three characters\n"
    "replaced: spam.pcx gives spam.qub and spam.qpl.\n"
    "\n"
    "The sprite is as wide as the picture's bytes per line, which PCX\n"
    "writers round up to an even number: a picture of odd width gains a\n"
    "column on the right, the writer's padding byte (seen when it is not 0).\n"
    "\n"
    "  -h, --help     show this text\n"
    "      --version  show the release number\n"
    "  --             end the options: a name after it may start with '-'\n"
    "\n"
    "Arguments after the picture's name are ignored. An output that is the\n"
    "same file as the picture (or as the other output) is refused before\n"
    "anything is written. On an error the line \"File not found or other\n"
    "error.\" goes to standard output, and the file and the reason to\n"
    "standard error.\n"
    "\n"
    "Exit status: 0 when converted, 1 on an error, 2 on a usage error.\n";

enum longOnlyOption { helpOption = tool::firstLongOnly, versionOption };

constexpr option longOptions[] = {
    {"help", no_argument, nullptr, helpOption},
    {"version", no_argument, nullptr, versionOption},
    {nullptr, 0, nullptr, 0},
};

// The specified error line on standard output, and on standard error what
// it is about and why.
int reportError(const std::string& subject, const std::string& reason,
                int status = exitFailure) {
  std::fputs("File not found or other error.\n", stdout);
  std::fprintf(stderr, "tavrick: %s: %s\n",
               subject.empty() ? "''" : subject.c_str(), reason.c_str());
  return status;
}

int usageError(const std::string& problem) {
  std::fputs("File not found or other error.\n", stdout);
  std::fprintf(stderr, "tavrick: %s (try 'tavrick --help')\n", problem.c_str());
  return exitUsage;
}

// The name with its last three characters replaced by `ending`, whatever
// they are: no dot is sought, and the case of the name plays no part.
std::string withEnding(const std::string& name, const char* ending) {
  return name.substr(0, name.size() - endingLength) + ending;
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

void warnOfMissingMarker(const std::string& pictureName) {
  std::fprintf(stderr,
               "tavrick: %s has no palette marker; its last 768 bytes are "
               "taken as the palette.\n",
               pictureName.c_str());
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
    return reportError(pictureName,
                       "standard input cannot be converted: the outputs are "
                       "named after the picture");
  if (pictureName.size() < endingLength)
    return reportError(pictureName,
                       "the name is shorter than the three characters that "
                       "the outputs' names replace");
  const std::string spriteName = withEnding(pictureName, "qub");
  const std::string paletteName = withEnding(pictureName, "qpl");
  const std::string refusal =
      overwrittenInput(pictureName, spriteName, paletteName);
  if (!refusal.empty()) {
    std::fputs("File not found or other error.\n", stdout);
    std::fprintf(stderr, "tavrick: %s\n", refusal.c_str());
    return exitFailure;
  }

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
  if (!picture.trailer.hasMarker) warnOfMissingMarker(pictureName);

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

}  // namespace

int tavrickMain(int argCount, char** argVector) {
  if (argCount < 2) {
    std::fputs(usageText, stdout);
    return exitSuccess;
  }
  // Options end at the picture's name ('+'): what follows it is ignored.
  tool::restartOptions();
  for (;;) {
    const int result =
        getopt_long(argCount, argVector, "+:h", longOptions, nullptr);
    if (result == -1) break;
    if (result == 'h' || result == helpOption) {
      std::fputs(usageText, stdout);
      std::fputs(helpDetails, stdout);
      return exitSuccess;
    }
    if (result == versionOption) {
      tool::printVersion("tavrick");
      return exitSuccess;
    }
    return usageError(tool::optionProblem(result, argVector));
  }
  // "tavrick --" names no picture, like no argument at all.
  if (optind >= argCount) {
    std::fputs(usageText, stdout);
    return exitSuccess;
  }
  return convert(argVector[optind]);
}
