// PCX pictures as indexed pictures. A 256-colour picture is taken as the
// converter's PCX import takes it; the layouts of fewer colours (1, 2 and 4
// bits in one plane, 1 bit in 2 to 4 planes) take their colours from the
// header's 16 entries, and a 24-bit picture (8 bits in 3 planes) is taken as
// an RGB PNG is.
#include <tavrick/qubpcx.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "block.h"
#include "fileio.h"
#include "imagecore.h"
#include "palettefile.h"
#include "pcxfile.h"
#include "picture.h"

namespace image {

namespace {

enum class PcxLayout {
  indexedBytes,  // 8 bits in one plane, the palette at the end
  packed,        // 1, 2 or 4 bits in one plane
  planar,        // 1 bit in 2 to 4 planes
  trueColour,    // 8 bits in 3 planes: red, green, blue lines
  unknown,
};

PcxLayout layoutOf(const pcxHeader& header) {
  const int bits = header.bpp, planes = header.numPlanes;
  if (bits == 8 && planes == 1) return PcxLayout::indexedBytes;
  if ((bits == 1 || bits == 2 || bits == 4) && planes == 1)
    return PcxLayout::packed;
  if (bits == 1 && planes >= 2 && planes <= 4) return PcxLayout::planar;
  if (bits == 8 && planes == 3) return PcxLayout::trueColour;
  return PcxLayout::unknown;
}

constexpr const char* unknownLayoutReason =
    "is not a PCX picture of a layout taken here (1, 2, 4 or 8 bits in one "
    "plane, 1 bit in 2 to 4 planes, 8 bits in 3 planes)";

// The 16 colours of the EGA, for a header that holds no palette.
constexpr std::uint8_t egaColours[16][3] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00},
    {0x00, 0xAA, 0xAA}, {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA},
    {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA}, {0x55, 0x55, 0x55},
    {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55},
    {0xFF, 0xFF, 0xFF}};
constexpr std::uint8_t blackAndWhite[2][3] = {{0x00, 0x00, 0x00},
                                              {0xFF, 0xFF, 0xFF}};
// The version whose header carries no palette.
constexpr std::uint8_t versionWithoutPalette = 3;

// A header palette whose entries the picture can take (0 to entries - 1)
// are all one colour (zeros, as some writers leave them) says nothing.
bool headerHoldsPalette(const pcxHeader& header, int entries) {
  if (header.version == versionWithoutPalette) return false;
  const std::uint8_t* const colours = header.tripletData;
  for (int i = 1; i < entries; ++i)
    if (std::memcmp(colours, colours + 3 * i, 3) != 0) return true;
  return false;
}

// The colours of a picture of 2 to 16 colours: the header's entries, or
// without them the EGA's (black and white for two colours).
Palette paletteOfHeader(const pcxHeader& header, int entries) {
  Palette palette;
  palette.count = entries;
  const bool own = headerHoldsPalette(header, entries);
  for (int i = 0; i < entries; ++i) {
    const std::uint8_t* const rgb =
        own ? header.tripletData + 3 * i
            : (entries == 2 ? blackAndWhite[i] : egaColours[i]);
    palette.colours[i] = {toSixBits(rgb[0]), toSixBits(rgb[1]),
                          toSixBits(rgb[2])};
  }
  return palette;
}

// ------------------------------------------------------ 256-colour pictures

Palette paletteOfTrailer(const qub::PcxTrailer& trailer) {
  unsigned char registers[qub::paletteBytes] = {};
  qub::takePcxPalette(trailer, registers);
  Palette palette;
  for (int i = 0; i < paletteEntries; ++i)
    palette.colours[i] = {registers[3 * i], registers[3 * i + 1],
                          registers[3 * i + 2]};
  return palette;
}

Result<IndexedPicture> pictureOfIndexedBytes(const std::uint8_t* bytes,
                                             std::size_t size,
                                             const qub::PcxTrailer& trailer) {
  const std::unique_ptr<pcxPicture, decltype(&releasePCXPic)> decoded(
      decodedPCXPic(bytes, size), releasePCXPic);
  if (!decoded)
    return Failure{
        qub::Status::badData,
        "is not a PCX picture that fits one 65,535-byte block, its data "
        "end early, or there is too little memory for it"};
  const unsigned char* const block = decoded->pictureData;
  try {
    IndexedPicture picture;
    picture.width = qub::readWord(block);
    picture.height = qub::readWord(block + 2);
    picture.indices.assign(
        block + 4,
        block + 4 + static_cast<std::size_t>(picture.width) * picture.height);
    picture.palette = paletteOfTrailer(trailer);
    if (!trailer.hasMarker) picture.note = missingMarkerNote;
    markUsedEntries(picture);
    return picture;
  } catch (const std::bad_alloc&) {
    return outOfMemoryFailure();
  }
}

// ------------------------------------------------------------ other layouts

// The run-length stream behind the header, one scan line at a time. A run
// may go on from one line into the next, as the stream is one sequence.
class ScanLines {
 public:
  ScanLines(const std::uint8_t* begin, const std::uint8_t* end)
      : next_(begin), end_(end) {}

  // Fills `line` whole; false when the data end first.
  bool read(std::vector<std::uint8_t>& line) {
    std::size_t filled = 0;
    while (filled < line.size()) {
      if (runLeft_ > 0) {
        const std::size_t count = std::min(runLeft_, line.size() - filled);
        std::memset(line.data() + filled, runValue_, count);
        filled += count;
        runLeft_ -= count;
        continue;
      }
      if (next_ == end_) return false;
      const std::uint8_t code = *next_++;
      if ((code & 0xC0) != 0xC0) {
        line[filled++] = code;
        continue;
      }
      if (next_ == end_) return false;
      runLeft_ = code & 0x3F;
      runValue_ = *next_++;
    }
    return true;
  }

 private:
  const std::uint8_t* next_;
  const std::uint8_t* end_;
  std::size_t runLeft_ = 0;
  std::uint8_t runValue_ = 0;
};

struct Window {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The rows y1..y2 inclusive, or 0 when y2 is above y1.
std::uint32_t rowsOf(const pcxHeader& header) {
  if (header.y2 < header.y1) return 0;
  return std::uint32_t{header.y2} - header.y1 + 1u;
}

// The picture window, x1..x2 by y1..y2 inclusive; empty when either ends
// before it starts.
Window windowOf(const pcxHeader& header) {
  if (header.x2 < header.x1 || rowsOf(header) == 0) return {};
  return {std::uint32_t{header.x2} - header.x1 + 1u, rowsOf(header)};
}

// The pixel at x of a scan line of `planes` lines of `bpl` bytes, in the
// layout's own bits: an index, or for 24 bits 0xRRGGBB.
std::uint32_t pixelAt(const pcxHeader& header, const std::uint8_t* line,
                      std::uint32_t x) {
  const std::size_t bpl = header.bpl;
  switch (layoutOf(header)) {
    case PcxLayout::packed: {
      const unsigned bits = header.bpp;
      const unsigned perByte = 8 / bits;
      const unsigned shift = 8 - bits * (x % perByte + 1);
      return (line[x / perByte] >> shift) & ((1u << bits) - 1);
    }
    case PcxLayout::planar: {
      std::uint32_t index = 0;
      for (unsigned p = 0; p < header.numPlanes; ++p)
        index |= ((line[p * bpl + x / 8] >> (7 - x % 8)) & 1u) << p;
      return index;
    }
    default:
      return std::uint32_t{line[x]} << 16 | std::uint32_t{line[bpl + x]} << 8 |
             line[2 * bpl + x];
  }
}

// Each line's bytes, enough for the window's pixels.
bool linesHoldWindow(const pcxHeader& header, std::uint32_t width) {
  return std::uint64_t{header.bpl} * 8 >= std::uint64_t{header.bpp} * width;
}

// Every scan line's window pixels through `take(x, y, pixel)`.
template <class Take>
bool readPixels(const pcxHeader& header, const std::uint8_t* data,
                const std::uint8_t* end, const Window& window, Take take) {
  ScanLines lines(data, end);
  std::vector<std::uint8_t> line(std::size_t{header.bpl} * header.numPlanes);
  for (std::uint32_t y = 0; y < window.height; ++y) {
    if (!lines.read(line)) return false;
    for (std::uint32_t x = 0; x < window.width; ++x)
      take(x, y, pixelAt(header, line.data(), x));
  }
  return true;
}

constexpr const char* endsEarlyReason = "is a PCX picture whose data end early";

Result<IndexedPicture> pictureOfIndexedBits(const pcxHeader& header,
                                            const std::uint8_t* data,
                                            const std::uint8_t* end,
                                            const Window& window) {
  IndexedPicture picture;
  picture.width = window.width;
  picture.height = window.height;
  picture.indices.resize(std::size_t{window.width} * window.height);
  const auto take = [&](std::uint32_t x, std::uint32_t y, std::uint32_t pixel) {
    picture.indices[std::size_t{y} * window.width + x] =
        static_cast<std::uint8_t>(pixel);
  };
  if (!readPixels(header, data, end, window, take))
    return Failure{qub::Status::badData, endsEarlyReason};
  picture.palette =
      paletteOfHeader(header, 1 << (header.bpp * header.numPlanes));
  markUsedEntries(picture);
  return picture;
}

// A 24-bit picture goes through the rules of an RGB PNG, so that its
// colours are counted and numbered as an RGB PNG's are.
Result<IndexedPicture> pictureOfTrueColour(const pcxHeader& header,
                                           const std::uint8_t* data,
                                           const std::uint8_t* end,
                                           const Window& window,
                                           const DecodeOptions& options) {
  DecodedPng rgb;
  rgb.width = window.width;
  rgb.height = window.height;
  rgb.colourType = pngColour::rgb;
  rgb.rows.resize(std::size_t{window.width} * window.height * 3);
  const auto take = [&](std::uint32_t x, std::uint32_t y, std::uint32_t pixel) {
    std::uint8_t* const at = &rgb.rows[(std::size_t{y} * window.width + x) * 3];
    at[0] = static_cast<std::uint8_t>(pixel >> 16);
    at[1] = static_cast<std::uint8_t>(pixel >> 8);
    at[2] = static_cast<std::uint8_t>(pixel);
  };
  if (!readPixels(header, data, end, window, take))
    return Failure{qub::Status::badData, endsEarlyReason};
  DecodeOptions asPng = options;
  asPng.declaredSize = nullptr;  // judged already, at the PCX's size
  return pictureOfPng(rgb, asPng);
}

// --------------------------------------------------------------- the choice

// The size a picture is taken at: a 256-colour picture's stored line length
// as its width, as the import takes it; the others' window.
Window takenSize(const pcxHeader& header) {
  if (layoutOf(header) != PcxLayout::indexedBytes) return windowOf(header);
  return {header.bpl, rowsOf(header)};
}

// Refuses the header's size: a caller's rule first, then the
// library's own bounds on layouts it decodes into host memory.
Outcome checkSize(const pcxHeader& header, const DecodeOptions& options) {
  const Window size = takenSize(header);
  if (options.declaredSize)
    if (Outcome taken = options.declaredSize(size.width, size.height); !taken)
      return taken;
  const auto refused = [](std::string detail) {
    return Failure{qub::Status::badData, std::move(detail)};
  };
  if (layoutOf(header) == PcxLayout::indexedBytes) return Done{};
  if (size.width == 0 || size.height == 0)
    return refused("is a PCX picture whose window is empty");
  const std::uint64_t maxPixels = std::min(options.maxPixels, maxPicturePixels);
  if (std::uint64_t{size.width} * size.height > maxPixels)
    return refused("is " + withThousands(size.width) + " x " +
                   withThousands(size.height) + " pixels; at most " +
                   withThousands(maxPixels) + " pixels are taken");
  if (!linesHoldWindow(header, size.width))
    return refused("is a PCX picture whose lines are shorter than its window");
  return Done{};
}

Result<IndexedPicture> pictureOfPcx(const std::uint8_t* bytes, std::size_t size,
                                    const qub::PcxTrailer& trailer,
                                    const DecodeOptions& options) {
  if (size < qub::pcxHeaderSize)
    return Failure{qub::Status::badData,
                   "is shorter than a PCX header (128 bytes)"};
  const pcxHeader header = qub::pcxHeaderFrom(bytes);
  const PcxLayout layout = layoutOf(header);
  if (layout == PcxLayout::unknown)
    return Failure{qub::Status::badData, unknownLayoutReason};
  if (header.bpl == 0)
    return Failure{qub::Status::badData, "holds no pixels (0 bytes per line)"};
  if (Outcome taken = checkSize(header, options); !taken)
    return taken.failure();
  if (layout == PcxLayout::indexedBytes)
    return pictureOfIndexedBytes(bytes, size, trailer);
  const std::uint8_t* const data = bytes + qub::pcxHeaderSize;
  const std::uint8_t* const end = bytes + size;
  try {
    if (layout == PcxLayout::trueColour)
      return pictureOfTrueColour(header, data, end, windowOf(header), options);
    return pictureOfIndexedBits(header, data, end, windowOf(header));
  } catch (const std::bad_alloc&) {
    return outOfMemoryFailure();
  }
}

}  // namespace

Result<IndexedPicture> decodePcx(const std::uint8_t* bytes, std::size_t size,
                                 const DecodeOptions& options) {
  return pictureOfPcx(bytes, size, qub::pcxTrailerOf(bytes + size, size),
                      options);
}

Result<IndexedPicture> readPcxPicture(int fd, std::uint64_t length,
                                      const DecodeOptions& options) {
  std::uint8_t header[qub::pcxHeaderSize] = {};
  const bool holdsHeader =
      length >= qub::pcxHeaderSize && qub::readAt(fd, header, sizeof header, 0);
  if (!holdsHeader ||
      layoutOf(qub::pcxHeaderFrom(header)) == PcxLayout::indexedBytes) {
    const qub::PcxFile file = qub::readPcxDescriptor(fd, length);
    if (!file.bytes)
      return Failure{qub::Status::sourceUnreadable,
                     "it ended early, a read failed, or there is not enough "
                     "memory for it"};
    return pictureOfPcx(file.bytes.get(), file.size, file.trailer, options);
  }
  // The other layouts are not bound to one block: read whole.
  const auto bytes = loadDescriptorBytes(fd, length, maxPictureFileBytes);
  if (!bytes) return bytes.failure();
  return decodePcx(bytes->data(), bytes->size(), options);
}

Result<IndexedPicture> readPcx(const char* filename,
                               const DecodeOptions& options) {
  return readOpenFile(filename, [&options](int fd, std::uint64_t length) {
    return readPcxPicture(fd, length, options);
  });
}

}  // namespace image
