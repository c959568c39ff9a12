// Pictures of other programs in host memory: PNG and PCX pictures as indexed
// pictures with a 256-entry VGA palette, the mapping of their colours onto
// one palette, a palette shared by many pictures, and palette files of
// other programs (.qpl, PCX, PNG, GIMP .gpl, .pal, Adobe .act, Lospec .hex).
//
// Nothing here throws: every operation that can fail returns a qub::Result
// (tavrick/result.h), whose failure says what is wrong with the data in one
// line meant to follow the name of the file it concerns ("ship.png: " +
// result.message()); it names no option of a tool. The PNG operations are
// declared in every build; where libpng was not found they fail with
// pngUnsupportedReason.
#ifndef TAVRICK_IMAGE_PICTURE_H
#define TAVRICK_IMAGE_PICTURE_H

#include <tavrick/result.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace image {

using qub::Done;
using qub::Failure;
using qub::Outcome;
using qub::Result;

// ---------------------------------------------------------------- colours

inline constexpr int paletteEntries = 256;
// The index of the transparent colour in every sprite.
inline constexpr std::uint8_t transparentIndex = 0;

// One colour as the VGA colour registers hold it: each value 0..63.
struct Colour {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  bool operator==(const Colour&) const = default;
};

// An 8-bit colour value as a register's 6 bits, the way a PCX palette is
// taken: the two low bits dropped. (vgaToEightBit in pagepng.h goes back.)
constexpr std::uint8_t toSixBits(std::uint8_t value) {
  return static_cast<std::uint8_t>(value >> 2);
}

// 256 colours in register values. `count` says how many entries from 0 on
// the source defined (a GIMP palette may list 16): the others are black, and
// no pixel is mapped onto them.
struct Palette {
  std::array<Colour, paletteEntries> colours{};
  int count = paletteEntries;
  bool operator==(const Palette&) const = default;
};

// ---------------------------------------------------------------- pictures

// The note of a PCX picture whose palette has no marker in front of it.
inline constexpr const char* missingMarkerNote =
    "has no palette marker; its last 768 bytes are taken as the palette";

// A picture of palette indices, rows from the top, each row left to right.
// Index 0 is the transparent one.
struct IndexedPicture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> indices;  // width x height
  Palette palette;
  // Entries that at least one pixel takes; kept up to date by every
  // operation here (markUsedEntries after changing `indices` by hand).
  std::array<bool, paletteEntries> used{};
  // Entries the source marked see-through (a PNG's tRNS or alpha). After a
  // decode, only entry 0 can be both marked and used.
  std::array<bool, paletteEntries> transparent{};
  // A one-line note for the user about how the picture was taken (a PCX
  // without the marker in front of its palette: missingMarkerNote); empty
  // when there is none.
  std::string note;

  std::uint8_t at(std::uint32_t x, std::uint32_t y) const {
    return indices[static_cast<std::size_t>(y) * width + x];
  }
};

// Sets `used` from the pixels.
void markUsedEntries(IndexedPicture& picture);

// Swaps entries a and b: their colours, their marks and every pixel of
// either, so the picture looks the same. For making an entry the
// transparent one: swapEntries(picture, n, transparentIndex).
void swapEntries(IndexedPicture& picture, std::uint8_t a, std::uint8_t b);

// The lowest entry 0..count-1 of exactly that colour, if any.
std::optional<std::uint8_t> entryOfColour(const Palette& palette,
                                          Colour colour);

// ---------------------------------------------------------------- decoding

// Every picture is refused from its header when it has more pixels than
// this (a sheet of 8,192 x 8,192), or either side is longer than
// maxPictureSide, before anything of its size is allocated.
inline constexpr std::uint64_t maxPicturePixels = std::uint64_t{64} << 20;
inline constexpr std::uint32_t maxPictureSide = 1000000;
// A PNG or PCX file larger than this is refused before it is read.
inline constexpr std::uint64_t maxPictureFileBytes = std::uint64_t{256} << 20;

// A caller's rule on the size a picture's header declares, applied before
// any of the picture is decoded: the failure that refuses a picture of that
// many pixels, or Done when it is taken. The size is the one the picture is
// taken at (for a PCX picture, see decodePcx).
using SizeRule =
    std::function<Outcome(std::uint32_t width, std::uint32_t height)>;

struct DecodeOptions {
  // Pixels whose alpha is below this count as transparent, the others as
  // opaque. Without it only alpha 0 (and a tRNS colour) is transparent,
  // only 255 is opaque, and a pixel of any other alpha is refused.
  std::optional<std::uint8_t> alphaThreshold;
  // Lower limits for callers that want them (the fuzzer); never above the
  // constants above.
  std::uint64_t maxPixels = maxPicturePixels;
  // Refuses a picture from its header, when set.
  SizeRule declaredSize;
};

// Decodes a PNG held in memory.
//
// - Indexed (1, 2, 4, 8 bits): the indices as stored, the PLTE entries as the
//   palette (8-bit values to 6 bits; entries the PLTE lacks are black). When
//   the tRNS chunk makes entries transparent (alpha 0, or below the
//   threshold), the lowest of them is swapped with entry 0, used or not, so
//   an opaque entry 0 keeps its pixels opaque; pixels of the others become 0.
//   Pixels of an entry of partial alpha are refused without a threshold.
// - Grey (1, 2, 4, 8, 16 bits, scaled to 8 bits as the PNG standard does),
//   grey with alpha, RGB and RGBA (8, 16 bits): transparent pixels (alpha 0,
//   the tRNS colour) take index 0, which stays reserved for them even when
//   there are none (black, unused); every other colour, reduced to 6 bits,
//   takes the next index in the order it first appears, rows from the top.
//   More than 255 such colours are refused with their count.
// - 16-bit samples give their high byte; gAMA, cHRM, sRGB and iCCP are not
//   applied. Interlaced pictures are taken like the others.
// - Damaged data (CRC errors, bad chunks, a cut-short file) is refused.
Result<IndexedPicture> decodePng(const std::uint8_t* bytes, std::size_t size,
                                 const DecodeOptions& options = {});
// The same for a file.
Result<IndexedPicture> readPng(const char* filename,
                               const DecodeOptions& options = {});

// Whether this build reads and writes PNG at all.
bool pngSupported();
inline constexpr const char* pngUnsupportedReason =
    "PNG is not supported by this build (made without libpng)";

// A PCX picture held in memory (the whole file).
// - 256 colours (8 bits in one plane) as the converter's PCX import takes
//   it: the stored line length as the width, the palette from the last 768
//   bytes scaled to 6 bits, no entry marked transparent (index 0 is, as
//   always); refused when it does not fit one 65,535-byte block.
// - 1, 2 or 4 bits in one plane, or 1 bit in 2 to 4 planes: the window's
//   width, the indices as stored, and the header's 16-entry palette; a
//   version 3 header, or one whose entries the pixels can take are all one
//   colour, has none, and the picture takes the EGA's 16 colours (two
//   colours: black and white).
// - 8 bits in 3 planes (24-bit): the window's width, taken as an RGB PNG
//   is (decodePng).
// Other layouts, and data that end early, are refused.
Result<IndexedPicture> decodePcx(const std::uint8_t* bytes, std::size_t size,
                                 const DecodeOptions& options = {});
Result<IndexedPicture> readPcx(const char* filename,
                               const DecodeOptions& options = {});

// A PNG (by its signature) or else a PCX picture.
Result<IndexedPicture> decodePicture(const std::uint8_t* bytes,
                                     std::size_t size,
                                     const DecodeOptions& options = {});
Result<IndexedPicture> readPicture(const char* filename,
                                   const DecodeOptions& options = {});

// ---------------------------------------------------------------- mapping

enum class Matching {
  exact,    // every opaque colour must be in the palette
  nearest,  // the others take the nearest entry
};

// Maps the picture onto `target`, whose palette it then has: index 0 stays
// 0; an opaque pixel takes the lowest entry 1..count-1 of its colour, or,
// with Matching::nearest, the entry 1..count-1 at the least squared
// distance in 6-bit values (ties to the lower index). An opaque pixel never
// takes entry 0. Gives the number of pixels whose colour changed; on
// failure the picture is left as it was.
Result<std::uint64_t> mapOntoPalette(IndexedPicture& picture,
                                     const Palette& target, Matching matching);

// One palette for many pictures: entry 0 for transparency (the colour of the
// first picture's entry 0), then the opaque colours of all of them (pixels
// with an index other than 0) in the order of first appearance, picture by
// picture as added. More than 255 are refused with their count.
class SharedPaletteBuilder {
 public:
  void add(const IndexedPicture& picture);
  Result<Palette> palette() const;
  // Distinct opaque colours seen so far.
  std::uint32_t colourCount() const { return colourCount_; }

 private:
  std::vector<Colour> order_;  // at most 255 kept
  std::vector<std::uint64_t> seen_ = std::vector<std::uint64_t>(4096);
  std::uint32_t colourCount_ = 0;
  std::optional<Colour> transparentColour_;
};

// The builder above over `pictures`, in order.
Result<Palette> sharedPalette(std::span<const IndexedPicture* const> pictures);

// ---------------------------------------------------------------- palette
// files

enum class PaletteFormat {
  qpl,  // the VGA registers' 768 bytes
  pcx,  // read: the palette of a 256-colour PCX; written: a 16 x 16 picture
  png,  // read: PLTE, or the colours in order; written: 16 x 16, indexed
  gpl,  // GIMP palette
  pal,  // read: JASC-PAL, else a raw 768-byte DOS palette; written: JASC-PAL
  act,  // Adobe colour table
  hex,  // Lospec: one rrggbb per line
};

// The palette files' extensions (taken in any case) and the formats they name.
struct PaletteExtension {
  std::string_view extension;
  PaletteFormat format;
};
inline constexpr PaletteExtension paletteExtensions[] = {
    {"qpl", PaletteFormat::qpl}, {"pcx", PaletteFormat::pcx},
    {"png", PaletteFormat::png}, {"gpl", PaletteFormat::gpl},
    {"pal", PaletteFormat::pal}, {"act", PaletteFormat::act},
    {"hex", PaletteFormat::hex}};

// Why a name of no palette format is refused.
inline constexpr const char* unknownPaletteExtension =
    "has no palette file extension (.qpl, .pcx, .png, .gpl, .pal, .act or "
    ".hex)";

// The format a file name's extension (any case) names, if any.
std::optional<PaletteFormat> paletteFormatOf(std::string_view filename);

// Reads a palette from bytes of the given format, or from a file chosen by
// its extension. Text formats that do not parse are refused with the line
// and the reason ("line 4: ...").
Result<Palette> parsePalette(PaletteFormat format, const std::uint8_t* bytes,
                             std::size_t size);
Result<Palette> readPaletteFile(const char* filename);

// The bytes of a palette file of the given format (entries 0..count-1 for
// the text formats and .act, all 256 for .qpl, PCX and PNG).
Result<std::vector<std::uint8_t>> encodePalette(PaletteFormat format,
                                                const Palette& palette);
// Writes a palette file chosen by its extension, replacing any file of that
// name whole or not at all.
Outcome writePaletteFile(const char* filename, const Palette& palette);

}  // namespace image

#endif
