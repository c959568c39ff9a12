// The converter's work once its command line is read: pictures decoded,
// given their transparent colour and palette, cut into frames, and written as
// sprite and palette files or archive members, all of them or none.
#ifndef TAVRICK_TAVRICK_CONVERT_H
#define TAVRICK_TAVRICK_CONVERT_H

#include <tavrick/result.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "picture.h"
#include "sheet.h"

namespace tavrick {

// Which colour becomes index 0, the transparent one.
struct transparentChoice {
  enum class kind {
    asDecoded,  // the decoder's choice: alpha 0 or tRNS, else index 0
    index,      // this index of the input
    colour,     // the entry of this colour
    corner,     // the entry of the top-left pixel
  };
  kind how = kind::asDecoded;
  std::uint8_t index = 0;
  image::Colour colour;  // six-bit register values
  std::string given;     // as the user wrote it, for messages
};

struct conversionOptions {
  std::vector<std::string> pictures;
  // Map onto this palette: a file, or a member written ARCHIVE:MEMBER.
  std::optional<std::string> palette;
  bool nearest = false;                      // with `palette`: nearest entries
  std::optional<std::string> sharedPalette;  // build one palette, write here
  std::optional<std::uint8_t> alphaThreshold;
  transparentChoice transparent;
  std::optional<frameGrid> frames;
  std::optional<std::string> outputDir;
  std::optional<std::string> archive;
  // Entry 0's colour in every palette file the run writes (not in one it
  // reads); the decoded one when not given.
  std::optional<image::Colour> zeroColour;
};

// The converter's one error line on standard output.
inline constexpr const char* errorLine = "File not found or other error.\n";

// The output names replace the last three characters of the picture's.
inline constexpr std::size_t endingLength = 3;

// The name with its last three characters replaced by `ending`, whatever
// they are: no dot is sought, and the case of the name plays no part.
// `name` has at least endingLength characters.
std::string withEnding(const std::string& name, const char* ending);

// Why "-" is no picture here.
inline constexpr const char* standardInputRefusal =
    "standard input cannot be converted: the outputs are named after the "
    "picture";

// Option values as the user writes them; nullopt when they do not parse.
// "16x16" (each side 1 to 65,535).
std::optional<frameGrid> parseFrameSize(const std::string& text);
// A whole number 0 to `largest`, decimal digits only.
std::optional<std::uint32_t> parseNumber(const std::string& text,
                                         std::uint32_t largest);
// "#rrggbb", as six-bit register values.
std::optional<image::Colour> parseColour(const std::string& text);
// An index 0 to 255, "#rrggbb" or "corner".
std::optional<transparentChoice> parseTransparent(const std::string& text);

// Refuses options that exclude or need each other, in the words of the
// usage error.
qub::Outcome checkOptionsFit(const conversionOptions& options);

// Converts every picture as the options say and puts the outputs in place
// only when every one of them is ready.
qub::Outcome convertPictures(const conversionOptions& options);

// Reads a palette file and writes it in the format of `output`'s extension.
qub::Outcome convertPaletteFile(const std::string& input,
                                const std::string& output);

// "tavrick: FILE TEXT." on standard error: a note that does not stop the run.
void note(const std::string& file, const std::string& text);

// The converter's error line on standard output and the failure's subject,
// if any, and message on standard error. Returns the exit status of a failed
// run.
int reportFailure(const qub::Failure& what);

// The exit status of a run: tool::exitDone, or its failure reported.
int exitStatusOf(const qub::Outcome& run);

}  // namespace tavrick

#endif
