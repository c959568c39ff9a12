// Palette files: the choice of format by extension, and the binary formats
// (.qpl, PCX, Adobe .act, the raw DOS .pal).
#include <tavrick/pagepng.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "block.h"
#include "imagecore.h"
#include "palettefile.h"
#include "palettetext.h"
#include "pcxfile.h"
#include "picture.h"

namespace image {

namespace {

// Text palettes are small: 256 lines of a colour and a name.
constexpr std::uint64_t maxPaletteFileBytes = std::uint64_t{1} << 20;
// An Adobe colour table may carry the number of colours and the index of a
// transparent one, as big-endian words, behind its 768 bytes.
constexpr std::size_t actWithCountBytes = qub::paletteBytes + 4;
// Written by actOf() as the second word behind the colours; parseAct() accepts that word without
// looking at it.
constexpr std::uint16_t actNoTransparentEntry = 0xFFFF;
// The palette as a PCX picture: 16 x 16 pixels, pixel i of colour i.
constexpr std::uint16_t pcxSide = 16;

std::string sizeText(std::size_t size) {
  return withThousands(size) + (size == 1 ? " byte" : " bytes");
}

// `count` entries of 8-bit red, green and blue, reduced to 6 bits.
Palette paletteOfEightBitTriplets(const std::uint8_t* bytes, int count) {
  // Entries from `count` on keep the values a new Palette has. The caller makes sure that `count`
  // is at most 256 and that 3 * count bytes are there.
  Palette palette;
  for (int i = 0; i < count; ++i)
    palette.colours[i] = {toSixBits(bytes[3 * i]), toSixBits(bytes[3 * i + 1]),
                          toSixBits(bytes[3 * i + 2])};
  palette.count = count;
  return palette;
}

void appendEightBitTriplets(std::vector<std::uint8_t>& bytes,
                            const Palette& palette, int count) {
  // The mask keeps each component within the 0 to 63 that a VGA register holds before it is
  // widened to 8 bits. The bytes are added behind what the vector already has, so pcxOf() can call
  // this after its pixels.
  for (int i = 0; i < count; ++i) {
    const Colour& c = palette.colours[i];
    bytes.push_back(vgaToEightBit(c.red & 63));
    bytes.push_back(vgaToEightBit(c.green & 63));
    bytes.push_back(vgaToEightBit(c.blue & 63));
  }
}

Palette paletteOfRegisterBytes(const std::uint8_t* bytes) {
  // Takes the bytes as they are: both callers have first made sure that there are 768 of them and
  // none is above 63. The count stays what a new Palette has.
  Palette palette;
  for (int i = 0; i < paletteEntries; ++i)
    palette.colours[i] = {bytes[3 * i], bytes[3 * i + 1], bytes[3 * i + 2]};
  return palette;
}

Result<Palette> parseQpl(const std::uint8_t* bytes, std::size_t size) {
  if (size != qub::paletteBytes)
    return Failure{
        qub::Status::badData,
        "is not a palette file of 768 bytes (it holds " + sizeText(size) + ")"};
  // Finds the first value too large for a VGA register, so that the message can name it. The
  // offset counts from 0: byte 4 is the green of entry 1.
  const std::uint8_t* const high =
      std::find_if(bytes, bytes + size, [](std::uint8_t v) { return v > 63; });
  if (high != bytes + size)
    return Failure{qub::Status::badData,
                   "holds the value " + std::to_string(*high) + " at byte " +
                       std::to_string(high - bytes) +
                       ", above 63, outside the VGA range"};
  return paletteOfRegisterBytes(bytes);
}

Result<Palette> parsePcxPalette(const std::uint8_t* bytes, std::size_t size) {
  const qub::PcxTrailer trailer = qub::pcxTrailerOf(bytes + size, size);
  // The least size is header, marker and palette together, 128 + 1 + 768 = 897 bytes, so the
  // palette cannot overlap the header. The pixels are not decoded; only the trailer counts here.
  if (size < qub::pcxHeaderSize + 1 + qub::pcxPaletteSize || !trailer.hasMarker)
    return Failure{qub::Status::badData,
                   "has no 256-colour palette at its end (768 bytes behind "
                   "the marker byte 12)"};
  return paletteOfEightBitTriplets(trailer.palette, paletteEntries);
}

// A raw DOS palette holds register values when no byte is above 63, else
// 8-bit values.
Result<Palette> parseRawPal(const std::uint8_t* bytes, std::size_t size) {
  if (size != qub::paletteBytes)
    return Failure{qub::Status::badData,
                   "is neither a JASC-PAL text palette nor a raw palette of "
                   "768 bytes (it holds " +
                       sizeText(size) + ")"};
  // The choice covers the whole file: a single byte of 64 or more makes all 768 count as 8-bit
  // values, while a file without one is taken unscaled.
  const bool sixBit =
      std::all_of(bytes, bytes + size, [](std::uint8_t v) { return v <= 63; });
  if (sixBit) return paletteOfRegisterBytes(bytes);
  return paletteOfEightBitTriplets(bytes, paletteEntries);
}

Result<Palette> parseAct(const std::uint8_t* bytes, std::size_t size) {
  if (size != qub::paletteBytes && size != actWithCountBytes)
    return Failure{qub::Status::badData,
                   "is not an Adobe colour table of 768 or 772 bytes (it "
                   "holds " +
                       sizeText(size) + ")"};
  // A table of 768 bytes has no count and stands for all 256 colours.
  int count = paletteEntries;
  if (size == actWithCountBytes) {
    // High byte first: 0x00 0x10 gives 16 and 0x01 0x00 gives 256. The range check that follows
    // keeps the copy within the palette's 256 entries.
    count = bytes[qub::paletteBytes] << 8 | bytes[qub::paletteBytes + 1];
    if (count < 1 || count > paletteEntries)
      return Failure{qub::Status::badData,
                     "gives " + std::to_string(count) +
                         " as its number of colours, outside 1..256"};
  }
  return paletteOfEightBitTriplets(bytes, count);
}

std::vector<std::uint8_t> qplOf(const Palette& palette) {
  // Writes all the entries whatever the palette's count is, since parseQpl() takes a file of
  // exactly 768 bytes and the format has no place for a count.
  std::vector<std::uint8_t> bytes;
  for (const Colour& c : palette.colours) {
    bytes.push_back(c.red);
    bytes.push_back(c.green);
    bytes.push_back(c.blue);
  }
  return bytes;
}

std::vector<std::uint8_t> actOf(const Palette& palette) {
  std::vector<std::uint8_t> bytes;
  appendEightBitTriplets(bytes, palette, palette.count);
  // Pads a shorter palette with zeros, because the count has its fixed place behind 768 bytes.
  // With 16 colours, 48 bytes are followed by 720 zeros and then 00 10 FF FF, 772 bytes in all; a
  // full palette stops at 768.
  bytes.resize(qub::paletteBytes, 0);
  if (palette.count == paletteEntries) return bytes;
  for (const std::uint16_t word :
       {static_cast<std::uint16_t>(palette.count), actNoTransparentEntry}) {
    bytes.push_back(static_cast<std::uint8_t>(word >> 8));
    bytes.push_back(static_cast<std::uint8_t>(word & 0xFF));
  }
  return bytes;
}

// A 256-colour PCX picture of 16 x 16 pixels, pixel i of colour i.
std::vector<std::uint8_t> pcxOf(const Palette& palette) {
  // The zeros also serve as the picture's upper left corner, x1 and y1, which is not set below.
  std::vector<std::uint8_t> bytes(qub::pcxHeaderSize, 0);
  bytes[0] = 10;  // maker
  bytes[1] = 5;   // version 3.0, with a 256-colour palette
  bytes[2] = 1;   // run-length encoding
  bytes[3] = 8;   // bits per pixel
  // PCX stores the last column and row, not the size, so a side of 16 is written as 15.
  qub::writeWord(bytes.data() + 8, pcxSide - 1);   // x2
  qub::writeWord(bytes.data() + 10, pcxSide - 1);  // y2
  bytes[65] = 1;                                   // planes
  qub::writeWord(bytes.data() + 66, pcxSide);      // bytes per line
  qub::writeWord(bytes.data() + 68, 1);            // colour palette
  // Colours 0 to 191 take one byte each and 192 to 255 take two, the first being 0xC0 plus a
  // length of 1. That makes 192 + 128 = 320 bytes of pixels, and no run crosses the end of a line.
  for (int i = 0; i < paletteEntries; ++i) {
    // A byte with both top bits set would start a run: it goes as a run of 1.
    if ((i & 0xC0) == 0xC0) bytes.push_back(0xC1);
    bytes.push_back(static_cast<std::uint8_t>(i));
  }
  bytes.push_back(qub::pcxPaletteMarker);
  appendEightBitTriplets(bytes, palette, paletteEntries);
  return bytes;
}

// A palette inside a PCX or PNG comes with a whole picture, so those formats get the larger bound.
std::uint64_t maxBytesOf(PaletteFormat format) {
  return format == PaletteFormat::pcx || format == PaletteFormat::png
             ? maxPictureFileBytes
             : maxPaletteFileBytes;
}

}  // namespace

std::optional<PaletteFormat> paletteFormatOf(std::string_view filename) {
  // Only what follows the last dot counts, in either case: "a.b.PAL" is a pal file. A dot in a
  // directory's name alone finds no format, as the text behind it then includes the separator.
  const std::size_t dot = filename.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  std::string extension(filename.substr(dot + 1));
  for (char& c : extension)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const auto& [name, format] : paletteExtensions)
    if (extension == name) return format;
  return std::nullopt;
}

Result<Palette> parsePalette(PaletteFormat format, const std::uint8_t* bytes,
                             std::size_t size) {
  // Parsers build vectors and message strings; running out of memory there becomes a Failure, so
  // callers have one way to check for errors.
  try {
    switch (format) {
      case PaletteFormat::qpl:
        return parseQpl(bytes, size);
      case PaletteFormat::pcx:
        return parsePcxPalette(bytes, size);
      case PaletteFormat::png:
        return pngPaletteOf(bytes, size);
      case PaletteFormat::gpl:
        return parseGimpPalette(bytes, size);
      case PaletteFormat::pal:
        // Two formats share this extension. The text one is recognised by its start, and anything
        // else has to pass as a raw palette.
        if (startsJascPalette(bytes, size))
          return parseJascPalette(bytes, size);
        return parseRawPal(bytes, size);
      case PaletteFormat::act:
        return parseAct(bytes, size);
      case PaletteFormat::hex:
        return parseHexPalette(bytes, size);
    }
  } catch (const std::bad_alloc&) {
    return outOfMemoryFailure();
  }
  return Failure{qub::Status::badData, unknownPaletteExtension};
}

Result<Palette> readPaletteFile(const char* filename) {
  // The format comes first because the size bound for reading depends on it; an unknown extension
  // fails without the file being opened.
  const auto format = paletteFormatOf(filename);
  if (!format) return Failure{qub::Status::badData, unknownPaletteExtension};
  const auto bytes = loadFileBytes(filename, maxBytesOf(*format));
  if (!bytes) return bytes.failure();
  return parsePalette(*format, bytes->data(), bytes->size());
}

Result<std::vector<std::uint8_t>> encodePalette(PaletteFormat format,
                                                const Palette& palette) {
  try {
    switch (format) {
      case PaletteFormat::qpl:
        return qplOf(palette);
      case PaletteFormat::pcx:
        return pcxOf(palette);
      case PaletteFormat::png:
        return pngOfPalette(palette);
      case PaletteFormat::gpl:
        return gimpPaletteOf(palette);
      case PaletteFormat::pal:
        // Writes the text form only, though parsePalette() reads the raw form under this extension
        // as well.
        return jascPaletteOf(palette);
      case PaletteFormat::act:
        return actOf(palette);
      case PaletteFormat::hex:
        return hexPaletteOf(palette);
    }
  } catch (const std::bad_alloc&) {
    return outOfMemoryFailure();
  }
  return Failure{qub::Status::badData, unknownPaletteExtension};
}

Outcome writePaletteFile(const char* filename, const Palette& palette) {
  const auto format = paletteFormatOf(filename);
  if (!format) return Failure{qub::Status::badData, unknownPaletteExtension};
  // The bytes are complete in memory before the file is touched, so a failed encoding leaves an
  // existing file as it was.
  const auto bytes = encodePalette(*format, palette);
  if (!bytes) return bytes.failure();
  return replaceFileWith(filename, *bytes);
}

}  // namespace image
