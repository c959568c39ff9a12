// The library's rules for a decoded PNG: how grey, 16-bit samples, tRNS and
// alpha become an indexed picture's pixels and palette, and how the colours
// of a picture without a palette are numbered. Every PNG decoder of the
// library hands its rows here, so a picture converts alike whichever one
// read it (libpng in the tools, the page's own in the browser).
#include <algorithm>
#include <array>
#include <new>
#include <unordered_map>

#include "imagecore.h"
#include "picture.h"

namespace image {

namespace {

// A cell of a picture without a palette: the colour's 8-bit red, green and
// blue in bits 16..23, 8..15 and 0..7, or this for a transparent pixel.
constexpr std::uint32_t transparentCell = 0xFFFFFFFFu;

int channelsOf(std::uint8_t colourType) {
  switch (colourType) {
    case pngColour::greyAlpha:
      return 2;
    case pngColour::rgb:
      return 3;
    case pngColour::rgba:
      return 4;
    default:
      return 1;
  }
}

bool isTakenDepth(std::uint8_t colourType, std::uint8_t depth) {
  switch (colourType) {
    case pngColour::grey:
      return depth == 1 || depth == 2 || depth == 4 || depth == 8 ||
             depth == 16;
    case pngColour::indexed:
      return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case pngColour::rgb:
    case pngColour::greyAlpha:
    case pngColour::rgba:
      return depth == 8 || depth == 16;
    default:
      return false;
  }
}

// The indices the 6-bit colours of a picture take, in the order they first
// appear: a small open-addressed table while there are at most 255 of them,
// and past that only their count, kept in a set of all 2^18 colours.
class ColourNumbers {
 public:
  // The index of a colour (red << 12 | green << 6 | blue); a new colour
  // takes the next one and sets `added`. 0 once there are too many.
  std::uint8_t indexOf(std::uint32_t key, bool& added) {
    added = false;
    if (!overflow_.empty()) {
      countInOverflow(key);
      return 0;
    }
    std::uint32_t slot = (key * 2654435761u) >> (32 - slotBits);
    while (keys_[slot] != 0) {
      if (keys_[slot] == key + 1) return indices_[slot];
      slot = (slot + 1) & (slots - 1);
    }
    if (count_ == paletteEntries - 1) {
      startOverflow();
      countInOverflow(key);
      return 0;
    }
    keys_[slot] = key + 1;
    indices_[slot] = static_cast<std::uint8_t>(++count_);
    added = true;
    return indices_[slot];
  }
  std::uint32_t count() const { return count_; }

 private:
  static constexpr int slotBits = 10;
  static constexpr std::uint32_t slots = 1u << slotBits;

  void startOverflow() {
    overflow_.assign((1u << 18) / 64, 0);
    for (const std::uint32_t stored : keys_)
      if (stored != 0) overflow_[(stored - 1) / 64] |= bitOf(stored - 1);
  }
  void countInOverflow(std::uint32_t key) {
    std::uint64_t& word = overflow_[key / 64];
    if ((word & bitOf(key)) != 0) return;
    word |= bitOf(key);
    ++count_;
  }
  static std::uint64_t bitOf(std::uint32_t key) {
    return std::uint64_t{1} << (key % 64);
  }

  // Each slot's colour plus 1, or 0 when free.
  std::array<std::uint32_t, slots> keys_{};
  std::array<std::uint8_t, slots> indices_{};
  std::vector<std::uint64_t> overflow_;
  std::uint32_t count_ = 0;
};

// What the rules are applied for: a picture, or only the colours of a
// palette file.
enum class Purpose { picture, palette };

Colour sixBitColour(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  return {toSixBits(red), toSixBits(green), toSixBits(blue)};
}

// Refuses a decoder's result that cannot be taken at all: a header PNG does
// not define, rows that do not fill the picture, more entries than a
// palette has.
Outcome faultOf(const DecodedPng& png) {
  const auto unreadable = [](const std::string& why) {
    return Failure{qub::Status::badData, unreadablePng + why};
  };
  if (!isTakenDepth(png.colourType, png.depth))
    return unreadable("colour type " + std::to_string(png.colourType) + " of " +
                      std::to_string(png.depth) + " bits");
  // The words libpng refuses such a file with, so that every decoder's
  // refusal reads alike.
  if (png.colourType == pngColour::indexed && png.plte.empty())
    return unreadable("IDAT: Missing PLTE before IDAT");
  if (png.plte.size() > paletteEntries || png.alpha.size() > paletteEntries)
    return unreadable("more than 256 palette entries");
  const std::uint64_t rowBytes =
      pngRowBytes(png.width, png.colourType, png.depth);
  if (png.rows.size() != rowBytes * png.height)
    return unreadable("the rows do not fill the picture");
  return Done{};
}

// The rules over a decoded PNG's rows, one row after another.
class Rules {
 public:
  Rules(const DecodedPng& png, const DecodeOptions& options, Purpose purpose)
      : png_(png),
        options_(options),
        purpose_(purpose),
        indexed_(png.colourType == pngColour::indexed),
        channels_(channelsOf(png.colourType)),
        rowBytes_(static_cast<std::size_t>(
            pngRowBytes(png.width, png.colourType, png.depth))) {}

  Result<IndexedPicture> picture();
  Result<Palette> palette();

 private:
  // Keeps the first failure.
  bool fail(Failure failure) {
    if (!failure_) failure_ = std::move(failure);
    return false;
  }
  const std::uint8_t* row(std::uint32_t y) const {
    return png_.rows.data() + std::size_t{y} * rowBytes_;
  }
  bool allocate();
  bool takeRows();
  void unpackSamples(const std::uint8_t* row);
  std::uint8_t eightBitGrey(std::uint16_t sample) const;
  bool isTransparent(std::uint16_t alpha8, std::uint32_t x, std::uint32_t y);
  bool keyed(const std::uint16_t* samples) const;
  bool takeEightBitColourRow(std::uint32_t y);
  bool cellOf(const std::uint16_t* samples, std::uint32_t x, std::uint32_t y,
              std::uint32_t& cell);
  bool takeCellRow(std::uint32_t y);
  bool numberRow(std::uint32_t y);
  bool collectRow();
  Result<IndexedPicture> indexedPicture();
  Result<IndexedPicture> truecolourPicture();

  const DecodedPng& png_;
  DecodeOptions options_;
  Purpose purpose_;
  bool indexed_;
  int channels_;
  std::size_t rowBytes_;
  std::vector<std::uint16_t> samples_;
  std::vector<std::uint32_t> cells_;  // the row being taken
  IndexedPicture picture_;
  ColourNumbers colours_;
  std::vector<std::uint32_t> paletteOrder_;
  std::unordered_map<std::uint32_t, std::uint16_t> paletteColours_;
  std::optional<Failure> failure_;
};

bool Rules::allocate() {
  try {
    samples_.resize(std::size_t{png_.width} * channels_);
    cells_.resize(png_.width);
    picture_.width = png_.width;
    picture_.height = png_.height;
    if (purpose_ == Purpose::picture)
      picture_.indices.resize(std::size_t{png_.width} * png_.height);
  } catch (const std::bad_alloc&) {
    return fail(outOfMemoryFailure());
  }
  return true;
}

// The row's samples, each as stored (up to 16 bits).
void Rules::unpackSamples(const std::uint8_t* row) {
  const std::size_t total = samples_.size();
  const int depth = png_.depth;
  if (depth == 8) {
    std::copy(row, row + total, samples_.begin());
  } else if (depth == 16) {
    for (std::size_t k = 0; k < total; ++k)
      samples_[k] =
          static_cast<std::uint16_t>(row[2 * k] << 8 | row[2 * k + 1]);
  } else {
    const unsigned mask = (1u << depth) - 1;
    const int perByte = 8 / depth;
    for (std::size_t k = 0; k < total; ++k) {
      const int shift = 8 - depth * (1 + static_cast<int>(k % perByte));
      samples_[k] =
          static_cast<std::uint16_t>((row[k / perByte] >> shift) & mask);
    }
  }
}

// A grey sample scaled to 8 bits as the PNG standard scales it: the bits
// repeated (a 2-bit 1 is 85), or the high byte of 16.
std::uint8_t Rules::eightBitGrey(std::uint16_t sample) const {
  switch (png_.depth) {
    case 1:
      return static_cast<std::uint8_t>(sample * 255);
    case 2:
      return static_cast<std::uint8_t>(sample * 85);
    case 4:
      return static_cast<std::uint8_t>(sample * 17);
    case 16:
      return static_cast<std::uint8_t>(sample >> 8);
    default:
      return static_cast<std::uint8_t>(sample);
  }
}

// Whether an 8-bit alpha counts as transparent; false with a reason when it
// is partial and no threshold decides.
bool Rules::isTransparent(std::uint16_t alpha8, std::uint32_t x,
                          std::uint32_t y) {
  if (alpha8 == 0) return true;
  if (options_.alphaThreshold) return alpha8 < *options_.alphaThreshold;
  if (alpha8 == 255) return false;
  return fail(Failure{qub::Status::partialAlpha,
                      "has a pixel of partial alpha " + std::to_string(alpha8) +
                          " at (" + std::to_string(x) + ", " +
                          std::to_string(y) +
                          "); a sprite has no partial transparency"});
}

// Whether a pixel's samples are the tRNS colour.
bool Rules::keyed(const std::uint16_t* samples) const {
  if (!png_.key) return false;
  const auto& key = *png_.key;
  if (png_.colourType == pngColour::grey ||
      png_.colourType == pngColour::greyAlpha)
    return samples[0] == key[0];
  return samples[0] == key[0] && samples[1] == key[1] && samples[2] == key[2];
}

// The cell of the pixel whose samples start at `samples`.
bool Rules::cellOf(const std::uint16_t* samples, std::uint32_t x,
                   std::uint32_t y, std::uint32_t& cell) {
  const bool sixteen = png_.depth == 16;
  const auto eight = [sixteen](std::uint16_t s) {
    return static_cast<std::uint32_t>(sixteen ? s >> 8 : s);
  };
  std::uint32_t red, green, blue;
  std::uint16_t alpha = 255;
  switch (png_.colourType) {
    case pngColour::grey:
    case pngColour::greyAlpha:
      red = green = blue = eightBitGrey(samples[0]);
      if (png_.colourType == pngColour::greyAlpha)
        alpha = static_cast<std::uint16_t>(eight(samples[1]));
      break;
    default:
      red = eight(samples[0]);
      green = eight(samples[1]);
      blue = eight(samples[2]);
      if (png_.colourType == pngColour::rgba)
        alpha = static_cast<std::uint16_t>(eight(samples[3]));
      break;
  }
  cell = red << 16 | green << 8 | blue;
  if (purpose_ == Purpose::palette) return true;
  if (keyed(samples)) {
    cell = transparentCell;
    return true;
  }
  const bool transparent = isTransparent(alpha, x, y);
  if (failure_) return false;
  if (transparent) cell = transparentCell;
  return true;
}

// The common case of 8-bit RGB or RGBA, taken straight from the row's
// bytes: the same rules as cellOf.
bool Rules::takeEightBitColourRow(std::uint32_t y) {
  const std::uint8_t* p = row(y);
  for (std::uint32_t x = 0; x < png_.width; ++x, p += channels_) {
    const std::uint32_t colour =
        std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
    const std::uint8_t alpha = channels_ == 4 ? p[3] : 255;
    const bool isKey = png_.key && p[0] == (*png_.key)[0] &&
                       p[1] == (*png_.key)[1] && p[2] == (*png_.key)[2];
    bool transparent = isKey || alpha == 0;
    if (!transparent && alpha != 255) {
      transparent = isTransparent(alpha, x, y);
      if (failure_) return false;
    }
    cells_[x] = transparent ? transparentCell : colour;
  }
  return true;
}

// Row `y` of a picture without a palette as cells.
bool Rules::takeCellRow(std::uint32_t y) {
  const bool eightBitColour =
      png_.depth == 8 && purpose_ == Purpose::picture &&
      (png_.colourType == pngColour::rgb || png_.colourType == pngColour::rgba);
  if (eightBitColour) return takeEightBitColourRow(y);
  unpackSamples(row(y));
  for (std::uint32_t x = 0; x < png_.width; ++x)
    if (!cellOf(samples_.data() + std::size_t{x} * channels_, x, y, cells_[x]))
      return false;
  return true;
}

// The distinct colours of the row's cells, for a palette file.
bool Rules::collectRow() {
  for (const std::uint32_t cell : cells_) {
    const auto [where, added] = paletteColours_.try_emplace(
        cell, static_cast<std::uint16_t>(paletteOrder_.size()));
    if (!added) continue;
    if (paletteOrder_.size() == paletteEntries)
      return fail(Failure{qub::Status::badData,
                          "holds more than 256 colours, more than a palette "
                          "takes"});
    paletteOrder_.push_back(cell);
  }
  return true;
}

// Gives the cells of row `y` their indices: transparent 0, each new colour
// the next one.
bool Rules::numberRow(std::uint32_t y) {
  std::uint8_t* out = picture_.indices.data() + std::size_t{y} * png_.width;
  // Pixels often repeat the one before: its index is kept at hand.
  std::uint32_t previousCell = transparentCell;
  std::uint8_t previousIndex = transparentIndex;
  for (std::uint32_t x = 0; x < png_.width; ++x) {
    const std::uint32_t cell = cells_[x];
    if (cell == previousCell) {
      out[x] = previousIndex;
      continue;
    }
    if (cell == transparentCell) {
      out[x] = transparentIndex;
      continue;
    }
    const std::uint32_t key =
        (cell >> 18 & 63) << 12 | (cell >> 10 & 63) << 6 | (cell >> 2 & 63);
    bool added = false;
    const std::uint8_t index = colours_.indexOf(key, added);
    if (added)
      picture_.palette.colours[index] = {
          static_cast<std::uint8_t>(key >> 12),
          static_cast<std::uint8_t>(key >> 6 & 63),
          static_cast<std::uint8_t>(key & 63)};
    out[x] = index;
    previousCell = cell;
    previousIndex = out[x];
  }
  return true;
}

// Every row, top to bottom: an indexed picture's indices as stored, another
// picture's cells numbered or collected.
bool Rules::takeRows() {
  for (std::uint32_t y = 0; y < png_.height; ++y) {
    if (indexed_) {
      unpackSamples(row(y));
      std::copy(samples_.begin(), samples_.end(),
                picture_.indices.begin() +
                    static_cast<std::ptrdiff_t>(std::size_t{y} * png_.width));
      continue;
    }
    if (!takeCellRow(y)) return false;
    if (!(purpose_ == Purpose::palette ? collectRow() : numberRow(y)))
      return false;
  }
  return true;
}

// Swaps `first` (the lowest transparent entry) with entry 0 and takes every
// pixel of a transparent entry to 0, in one pass over the pixels; the marks
// of used entries follow without another.
void makeTransparentEntryZero(IndexedPicture& picture, std::uint8_t first) {
  std::swap(picture.palette.colours[first],
            picture.palette.colours[transparentIndex]);
  std::swap(picture.transparent[first], picture.transparent[transparentIndex]);
  std::array<std::uint8_t, paletteEntries> to{};
  for (int i = 0; i < paletteEntries; ++i) to[i] = static_cast<std::uint8_t>(i);
  std::swap(to[first], to[transparentIndex]);
  for (std::uint8_t& entry : to)
    if (picture.transparent[entry]) entry = transparentIndex;
  std::array<bool, paletteEntries> used{};
  for (int i = 0; i < paletteEntries; ++i)
    if (picture.used[i]) used[to[i]] = true;
  picture.used = used;
  for (std::uint8_t& index : picture.indices) index = to[index];
}

Palette plteColours(const DecodedPng& png) {
  Palette palette;
  for (std::size_t i = 0; i < png.plte.size(); ++i) {
    const auto& [red, green, blue] = png.plte[i];
    palette.colours[i] = sixBitColour(red, green, blue);
  }
  palette.count = static_cast<int>(png.plte.size());
  return palette;
}

Result<IndexedPicture> Rules::indexedPicture() {
  IndexedPicture& picture = picture_;
  picture.palette = plteColours(png_);
  markUsedEntries(picture);
  // Each entry's alpha from tRNS (255 beyond it), judged by the alpha rule;
  // a partial alpha matters only for the entries pixels take.
  std::optional<std::uint8_t> firstTransparent;
  for (std::size_t i = 0; i < png_.alpha.size(); ++i) {
    const std::uint8_t alpha = png_.alpha[i];
    if (alpha == 255) continue;
    const bool transparent = alpha == 0 || (options_.alphaThreshold &&
                                            alpha < *options_.alphaThreshold);
    if (!transparent && !options_.alphaThreshold && picture.used[i])
      return Failure{qub::Status::partialAlpha,
                     "has pixels of palette entry " + std::to_string(i) +
                         " of partial alpha " + std::to_string(alpha) +
                         "; a sprite has no partial transparency"};
    if (!transparent) continue;
    picture.transparent[i] = true;
    if (!firstTransparent) firstTransparent = static_cast<std::uint8_t>(i);
  }
  if (firstTransparent) makeTransparentEntryZero(picture, *firstTransparent);
  return std::move(picture);
}

Result<IndexedPicture> Rules::truecolourPicture() {
  if (colours_.count() >= paletteEntries)
    return Failure{qub::Status::tooManyColours,
                   "has " + withThousands(colours_.count()) +
                       " opaque colours in 6-bit register values; a sprite "
                       "takes at most 255 besides the transparent 0"};
  IndexedPicture& picture = picture_;
  picture.palette.count = static_cast<int>(colours_.count()) + 1;
  picture.transparent[transparentIndex] = true;
  markUsedEntries(picture);
  return std::move(picture);
}

Result<IndexedPicture> Rules::picture() {
  const Outcome size = checkPictureSize(png_.width, png_.height, options_);
  if (!size) return size.failure();
  if (const Outcome taken = faultOf(png_); !taken) return taken.failure();
  if (!allocate() || !takeRows()) return *failure_;
  return indexed_ ? indexedPicture() : truecolourPicture();
}

Result<Palette> Rules::palette() {
  if (const Outcome taken = faultOf(png_); !taken) return taken.failure();
  if (indexed_) return plteColours(png_);
  if (!allocate() || !takeRows()) return *failure_;
  Palette palette;
  for (std::size_t i = 0; i < paletteOrder_.size(); ++i) {
    const std::uint32_t cell = paletteOrder_[i];
    palette.colours[i] = sixBitColour(static_cast<std::uint8_t>(cell >> 16),
                                      static_cast<std::uint8_t>(cell >> 8),
                                      static_cast<std::uint8_t>(cell));
  }
  palette.count = static_cast<int>(paletteOrder_.size());
  return palette;
}

}  // namespace

std::uint64_t pngRowBytes(std::uint32_t width, std::uint8_t colourType,
                          std::uint8_t depth) {
  if (!isTakenDepth(colourType, depth)) return 0;
  return (std::uint64_t{width} * channelsOf(colourType) * depth + 7) / 8;
}

Outcome checkPictureSize(std::uint32_t width, std::uint32_t height,
                         const DecodeOptions& options) {
  if (options.declaredSize)
    if (Outcome taken = options.declaredSize(width, height); !taken)
      return taken;
  const std::uint64_t maxPixels = std::min(options.maxPixels, maxPicturePixels);
  if (std::uint64_t{width} * height <= maxPixels && width <= maxPictureSide &&
      height <= maxPictureSide)
    return Done{};
  return Failure{qub::Status::badData,
                 "is " + withThousands(width) + " x " + withThousands(height) +
                     " pixels; at most " + withThousands(maxPixels) +
                     " pixels, " + withThousands(maxPictureSide) +
                     " on a side, are taken"};
}

Result<IndexedPicture> pictureOfPng(const DecodedPng& png,
                                    const DecodeOptions& options) {
  try {
    return Rules(png, options, Purpose::picture).picture();
  } catch (const std::bad_alloc&) {
    return outOfMemoryFailure();
  }
}

Result<IndexedPicture> readPng(const char* filename,
                               const DecodeOptions& options) {
  const auto bytes = loadFileBytes(filename, maxPictureFileBytes);
  if (!bytes) return bytes.failure();
  return decodePng(bytes->data(), bytes->size(), options);
}

Result<Palette> paletteOfPng(const DecodedPng& png) {
  try {
    return Rules(png, DecodeOptions{}, Purpose::palette).palette();
  } catch (const std::bad_alloc&) {
    return outOfMemoryFailure();
  }
}

}  // namespace image
