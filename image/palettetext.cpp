// Text palettes, read line by line: any line end (LF, CR LF, CR), a UTF-8
// byte order mark ignored, and every fault named with its line.
#include "palettetext.h"

#include <tavrick/pagepng.h>

#include <cstdio>
#include <string>
#include <string_view>

namespace image {

namespace {

constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view gimpSignature = "GIMP Palette";
constexpr std::string_view jascSignature = "JASC-PAL";
constexpr std::string_view jascVersion = "0100";

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

// The lines of a text, numbered from 1.
class Lines {
 public:
  // Keeps a view of the caller's bytes, not a copy, so they must outlive this object and the lines
  // it hands out.
  Lines(const std::uint8_t* bytes, std::size_t size)
      : rest_(reinterpret_cast<const char*>(bytes), size) {
    if (rest_.starts_with(byteOrderMark)) rest_.remove_prefix(3);
  }
  // The next line, trimmed; false at the end.
  bool next(std::string_view& line) {
    // A line end at the very end of the text opens no further line: "a" followed by LF is one
    // line. The number then stays at the last line read, which is what a later fault names.
    if (rest_.empty()) return false;
    const std::size_t end = rest_.find_first_of("\r\n");
    line = trimmed(rest_.substr(0, end));
    ++number_;
    if (end == std::string_view::npos) {
      rest_ = {};
    } else {
      // CR LF must go as one line end; taken apart, it would give an empty line after each real
      // one and spoil the numbering. The size test keeps a CR in last place from reading past the
      // text.
      const bool crlf = rest_[end] == '\r' && end + 1 < rest_.size() &&
                        rest_[end + 1] == '\n';
      rest_.remove_prefix(end + (crlf ? 2 : 1));
    }
    return true;
  }
  int number() const { return number_; }
  // Names the line that next() returned last, so it has to be called before reading on.
  Failure fault(const std::string& reason) const {
    return Failure{qub::Status::badData,
                   "line " + std::to_string(number_) + ": " + reason};
  }

 private:
  std::string_view rest_;
  int number_ = 0;
};

// A decimal number 0..max at the front of `text`, which it then leaves.
bool takeNumber(std::string_view& text, unsigned max, unsigned& value) {
  std::size_t digits = 0;
  unsigned number = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
    number = number * 10 + static_cast<unsigned>(text[digits] - '0');
    // Tested after each digit, so the number cannot overflow however long the text is. With max
    // 255, "256" fails at its third digit, while leading zeros as in "007" pass.
    if (number > max) return false;
    ++digits;
  }
  if (digits == 0) return false;
  // A number must end at a blank or at the end of the text, so "12abc" is refused and not read as
  // 12.
  if (digits < text.size() && !isBlank(text[digits])) return false;
  // Both outputs change only on success; the text is left at the next field, with the blanks
  // before it gone.
  value = number;
  text = trimmed(text.substr(digits));
  return true;
}

bool takeByte(std::string_view& text, std::uint8_t& value) {
  unsigned number = 0;
  if (!takeNumber(text, 255, number)) return false;
  value = static_cast<std::uint8_t>(number);
  return true;
}

// Red, green and blue 0..255 at the front of a line, as register values.
bool takeColour(std::string_view& text, Colour& colour) {
  std::uint8_t red, green, blue;
  // The fields are taken from left to right, so a failure at blue leaves red and green already
  // removed from the text. The callers give up on the line then, and the colour itself is not set.
  if (!takeByte(text, red) || !takeByte(text, green) || !takeByte(text, blue))
    return false;
  colour = {toSixBits(red), toSixBits(green), toSixBits(blue)};
  return true;
}

// Adds a colour; refused beyond 256.
Outcome addColour(Palette& palette, Colour colour, const Lines& lines) {
  // The count is also the next free index, so it is tested before the store to stay inside the
  // array.
  if (palette.count == paletteEntries)
    return lines.fault("more than 256 colours");
  palette.colours[palette.count++] = colour;
  return Done{};
}

// Refuses a text that held only blank lines, comments or headings, which the parsing loops pass
// without a fault.
Result<Palette> withColours(const Palette& palette) {
  if (palette.count == 0)
    return Failure{qub::Status::badData, "holds no colour"};
  return palette;
}

// The format must take exactly three numbers. The longest text the callers ask for, "255 255 255",
// is 11 characters and fits the buffer.
std::string eightBitTriplet(const Colour& colour, const char* format) {
  char text[32];
  std::snprintf(text, sizeof text, format, vgaToEightBit(colour.red & 63),
                vgaToEightBit(colour.green & 63),
                vgaToEightBit(colour.blue & 63));
  return text;
}

std::vector<std::uint8_t> bytesOf(const std::string& text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool takeHexColour(std::string_view text, Colour& colour) {
  if (text.starts_with('#')) text.remove_prefix(1);
  // The exact length makes the fixed indices below valid, and refuses short forms and anything
  // after the sixth digit.
  if (text.size() != 6) return false;
  std::uint8_t values[3];
  for (int k = 0; k < 3; ++k) {
    const int high = hexDigit(text[2 * k]);
    const int low = hexDigit(text[2 * k + 1]);
    if (high < 0 || low < 0) return false;
    // For "#ff8000" the pairs give 255, 128 and 0, which are then reduced to register values.
    values[k] = static_cast<std::uint8_t>(high * 16 + low);
  }
  colour = {toSixBits(values[0]), toSixBits(values[1]), toSixBits(values[2])};
  return true;
}

}  // namespace

Result<Palette> parseGimpPalette(const std::uint8_t* bytes, std::size_t size) {
  Lines lines(bytes, size);
  std::string_view line;
  // The line comes trimmed, so blanks around the signature do no harm, but its case has to match.
  if (!lines.next(line) || line != gimpSignature)
    return Failure{qub::Status::badData,
                   "is not a GIMP palette (line 1 is not \"GIMP Palette\")"};
  Palette palette;
  // addColour appends at the count, so it must start from 0.
  palette.count = 0;
  while (lines.next(line)) {
    // These lines are passed over wherever they stand, even between colours.
    if (line.empty() || line.starts_with('#') || line.starts_with("Name:") ||
        line.starts_with("Columns:"))
      continue;
    Colour colour;
    // What is left of the line after blue is the name, which is not looked at: "255 128 0 orange"
    // gives the same colour as "255 128 0".
    if (!takeColour(line, colour))
      return lines.fault(
          "expected red, green and blue 0..255, then an optional name");
    if (Outcome added = addColour(palette, colour, lines); !added)
      return added.failure();
  }
  return withColours(palette);
}

bool startsJascPalette(const std::uint8_t* bytes, std::size_t size) {
  Lines lines(bytes, size);
  std::string_view line;
  return lines.next(line) && line == jascSignature;
}

Result<Palette> parseJascPalette(const std::uint8_t* bytes, std::size_t size) {
  Lines lines(bytes, size);
  std::string_view line;
  if (!lines.next(line) || line != jascSignature)
    return Failure{qub::Status::badData,
                   "is not a JASC-PAL palette (line 1 is not \"JASC-PAL\")"};
  if (!lines.next(line) || line != jascVersion)
    return lines.fault("expected the version 0100");
  unsigned count = 0;
  // The count must stand alone on its line. The limit of paletteEntries also keeps the loop below
  // inside the colours array.
  if (!lines.next(line) || !takeNumber(line, paletteEntries, count) ||
      !line.empty() || count == 0)
    return lines.fault("expected the number of colours, 1..256");
  const int colours = static_cast<int>(count);
  Palette palette;
  palette.count = colours;
  for (int i = 0; i < colours; ++i) {
    Colour colour;
    // A fourth number is accepted as long as it is 0..255, then dropped.
    std::uint8_t alpha = 0;
    if (!lines.next(line))
      return lines.fault("the palette ends after " + std::to_string(i) +
                         " of its " + std::to_string(colours) + " colours");
    // An empty line fails here, since the declared colours must follow one another without gaps;
    // only after the last of them are empty lines let through.
    if (!takeColour(line, colour) ||
        !(line.empty() || (takeByte(line, alpha) && line.empty())))
      return lines.fault("expected red, green and blue 0..255");
    palette.colours[i] = colour;
  }
  while (lines.next(line))
    if (!line.empty())
      return lines.fault("more colours than the " + std::to_string(colours) +
                         " line 3 gives");
  return palette;
}

Result<Palette> parseHexPalette(const std::uint8_t* bytes, std::size_t size) {
  Lines lines(bytes, size);
  std::string_view line;
  Palette palette;
  palette.count = 0;
  while (lines.next(line)) {
    if (line.empty()) continue;
    Colour colour;
    // The whole line has to be the colour, so this format has no room for names or comments.
    if (!takeHexColour(line, colour))
      return lines.fault("expected six hex digits rrggbb");
    if (Outcome added = addColour(palette, colour, lines); !added)
      return added.failure();
  }
  return withColours(palette);
}

// The heading lines and the "#" are ones parseGimpPalette skips, and the "Index" text falls where
// it expects a name, so its output can be read back.
std::vector<std::uint8_t> gimpPaletteOf(const Palette& palette) {
  std::string text =
      std::string(gimpSignature) + "\nName: tavrick\nColumns: 16\n#\n";
  for (int i = 0; i < palette.count; ++i)
    text += eightBitTriplet(palette.colours[i], "%3u %3u %3u") + "\tIndex " +
            std::to_string(i) + "\n";
  return bytesOf(text);
}

std::vector<std::uint8_t> jascPaletteOf(const Palette& palette) {
  std::string text = std::string(jascSignature) + "\r\n" +
                     std::string(jascVersion) + "\r\n" +
                     std::to_string(palette.count) + "\r\n";
  for (int i = 0; i < palette.count; ++i)
    text += eightBitTriplet(palette.colours[i], "%u %u %u") + "\r\n";
  return bytesOf(text);
}

// A palette with count 0 gives no bytes at all, which parseHexPalette refuses as holding no
// colour.
std::vector<std::uint8_t> hexPaletteOf(const Palette& palette) {
  std::string text;
  for (int i = 0; i < palette.count; ++i)
    text += eightBitTriplet(palette.colours[i], "%02x%02x%02x") + "\n";
  return bytesOf(text);
}

}  // namespace image
