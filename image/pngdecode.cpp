// PNG pictures as indexed pictures, through libpng without its
// transformations: the samples are read as stored and taken apart here, so
// that every rule about bit depths, 16-bit samples and transparency is in
// this file.
#include <png.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>
#include <unordered_map>

#include "imagecore.h"
#include "picture.h"

namespace qub {

namespace {

// Ancillary chunks (text, profiles) that libpng keeps in memory are refused
// beyond this, and so are more than this many of them.
constexpr png_alloc_size_t maxChunkBytes = png_alloc_size_t{8} << 20;
constexpr png_uint_32 maxKeptChunks = 1000;
// A cell of a picture without a palette: the colour's 8-bit red, green and
// blue in bits 16..23, 8..15 and 0..7, or this for a transparent pixel.
constexpr std::uint32_t transparentCell = 0xFFFFFFFFu;

// Where libpng's error message waits for the decoder; filled by the error
// callback, which then jumps back out of libpng.
struct ErrorText {
  char text[160] = {};
};

void jumpOnError(png_structp png, png_const_charp message) {
  auto* error = static_cast<ErrorText*>(png_get_error_ptr(png));
  std::snprintf(error->text, sizeof error->text, "%s",
                message != nullptr ? message : "libpng failed");
  png_longjmp(png, 1);
}
void ignoreWarning(png_structp, png_const_charp) {}

struct Source {
  const std::uint8_t* bytes;
  std::size_t size;
  std::size_t offset;
};

void readFromMemory(png_structp png, png_bytep out, png_size_t length) {
  auto* source = static_cast<Source*>(png_get_io_ptr(png));
  if (length > source->size - source->offset) png_error(png, "file cut short");
  std::memcpy(out, source->bytes + source->offset, length);
  source->offset += length;
}

// What the header and the chunks before the picture data say.
struct Header {
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int depth = 0;
  int colourType = 0;
  bool interlaced = false;
  int paletteSize = 0;
  png_color plte[paletteEntries] = {};
  int alphaCount = 0;  // tRNS entries of an indexed picture
  png_byte alpha[paletteEntries] = {};
  bool hasKey = false;  // tRNS colour of a picture without a palette
  png_color_16 key = {};
};

int channelsOf(int colourType) {
  switch (colourType) {
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      return 2;
    case PNG_COLOR_TYPE_RGB:
      return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA:
      return 4;
    default:
      return 1;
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

// What a decode is for: a picture, or only the colours of a palette file.
enum class Purpose { picture, palette };

// The part of a decode that lives outside libpng's frames: it allocates and
// may fail, but never calls libpng, so libpng's long jump never crosses it.
class Decoder {
 public:
  Decoder(const DecodeOptions& options, Purpose purpose)
      : options_(options), purpose_(purpose) {}

  // False, with the reason, when a picture of that size is not taken.
  bool checkSize(std::uint32_t width, std::uint32_t height);
  // Checks the header and allocates the picture; false with a reason.
  bool begin(const Header& header);
  // The row buffer libpng fills, long enough for a whole row.
  png_bytep rowBuffer() { return row_.data(); }
  // Takes the row just read: `count` pixels for picture row `y`, from column
  // `x0` on, every `step`-th.
  bool takeRow(std::uint32_t y, std::uint32_t x0, std::uint32_t step,
               std::uint32_t count);
  // After the last row of each pass: the rows whose pixels are all in.
  bool finishRows(std::uint32_t fromY, std::uint32_t toY);

  Result<IndexedPicture> picture();
  Result<Palette> palette();
  const std::string& reason() const { return reason_; }

 private:
  bool fail(std::string reason) {
    if (reason_.empty()) reason_ = std::move(reason);
    return false;
  }
  void unpackSamples(std::uint32_t count);
  std::uint8_t eightBitGrey(std::uint16_t sample) const;
  bool isTransparent(std::uint16_t alpha8, std::uint32_t x, std::uint32_t y);
  bool takeIndexedRow(std::uint32_t y, std::uint32_t x0, std::uint32_t step,
                      std::uint32_t count);
  bool takeEightBitColourRow(std::uint32_t y, std::uint32_t x0,
                             std::uint32_t step, std::uint32_t count,
                             std::uint32_t* out);
  bool cellOf(const std::uint16_t* samples, std::uint32_t x, std::uint32_t y,
              std::uint32_t& cell);
  bool numberRow(std::uint32_t y);
  Result<IndexedPicture> indexedPicture();
  Result<IndexedPicture> truecolourPicture();

  DecodeOptions options_;
  Purpose purpose_;
  Header header_;
  bool indexed_ = false;
  std::vector<png_byte> row_;
  std::vector<std::uint16_t> samples_;
  // Cells of the rows not yet numbered: one row, or the whole picture when
  // it comes in interlaced passes.
  std::vector<std::uint32_t> cells_;
  IndexedPicture picture_;
  ColourNumbers colours_;
  std::vector<std::uint32_t> paletteOrder_;
  std::unordered_map<std::uint32_t, std::uint16_t> paletteColours_;
  std::string reason_;
};

bool Decoder::checkSize(std::uint32_t width, std::uint32_t height) {
  const std::uint64_t maxPixels =
      std::min(options_.maxPixels, maxPicturePixels);
  if (options_.declaredSize && purpose_ == Purpose::picture)
    if (auto refused = options_.declaredSize(width, height))
      return fail(std::move(*refused));
  if (std::uint64_t{width} * height <= maxPixels && width <= maxPictureSide &&
      height <= maxPictureSide)
    return true;
  return fail("is " + withThousands(width) + " x " + withThousands(height) +
              " pixels; at most " + withThousands(maxPixels) + " pixels, " +
              withThousands(maxPictureSide) + " on a side, are taken");
}

bool Decoder::begin(const Header& header) {
  header_ = header;
  indexed_ = header.colourType == PNG_COLOR_TYPE_PALETTE;
  const std::uint64_t pixels =
      std::uint64_t{header.width} * std::uint64_t{header.height};
  if (!checkSize(header.width, header.height)) return false;
  const int channels = channelsOf(header.colourType);
  const std::size_t rowSamples = std::size_t{header.width} * channels;
  try {
    row_.resize((rowSamples * header.depth + 7) / 8);
    samples_.resize(rowSamples);
    picture_.width = header.width;
    picture_.height = header.height;
    picture_.indices.resize(static_cast<std::size_t>(pixels));
    if (!indexed_) {
      cells_.resize(header.interlaced ? static_cast<std::size_t>(pixels)
                                      : header.width);
    }
  } catch (const std::bad_alloc&) {
    return fail(outOfMemoryFailure().reason);
  }
  return true;
}

// The row's first `count` pixels' samples, each as stored (up to 16 bits).
void Decoder::unpackSamples(std::uint32_t count) {
  const std::size_t total = std::size_t{count} * channelsOf(header_.colourType);
  const png_byte* row = row_.data();
  const int depth = header_.depth;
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
std::uint8_t Decoder::eightBitGrey(std::uint16_t sample) const {
  switch (header_.depth) {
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
bool Decoder::isTransparent(std::uint16_t alpha8, std::uint32_t x,
                            std::uint32_t y) {
  if (alpha8 == 0) return true;
  if (options_.alphaThreshold) return alpha8 < *options_.alphaThreshold;
  if (alpha8 == 255) return false;
  return fail("has a pixel of partial alpha " + std::to_string(alpha8) +
              " at (" + std::to_string(x) + ", " + std::to_string(y) +
              "); a sprite has no partial transparency (--alpha-threshold N "
              "makes alpha below N transparent)");
}

bool Decoder::takeIndexedRow(std::uint32_t y, std::uint32_t x0,
                             std::uint32_t step, std::uint32_t count) {
  std::uint8_t* out = picture_.indices.data() + std::size_t{y} * header_.width;
  for (std::uint32_t i = 0; i < count; ++i)
    out[x0 + i * step] = static_cast<std::uint8_t>(samples_[i]);
  return true;
}

// The cell of the pixel whose samples start at `samples`.
bool Decoder::cellOf(const std::uint16_t* samples, std::uint32_t x,
                     std::uint32_t y, std::uint32_t& cell) {
  const bool sixteen = header_.depth == 16;
  const auto eight = [sixteen](std::uint16_t s) {
    return static_cast<std::uint32_t>(sixteen ? s >> 8 : s);
  };
  std::uint32_t red, green, blue;
  bool keyed = false;
  std::uint16_t alpha = 255;
  switch (header_.colourType) {
    case PNG_COLOR_TYPE_GRAY:
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      red = green = blue = eightBitGrey(samples[0]);
      keyed = header_.hasKey && samples[0] == header_.key.gray;
      if (header_.colourType == PNG_COLOR_TYPE_GRAY_ALPHA)
        alpha = static_cast<std::uint16_t>(eight(samples[1]));
      break;
    default:
      red = eight(samples[0]);
      green = eight(samples[1]);
      blue = eight(samples[2]);
      keyed = header_.hasKey && samples[0] == header_.key.red &&
              samples[1] == header_.key.green && samples[2] == header_.key.blue;
      if (header_.colourType == PNG_COLOR_TYPE_RGB_ALPHA)
        alpha = static_cast<std::uint16_t>(eight(samples[3]));
      break;
  }
  cell = red << 16 | green << 8 | blue;
  if (purpose_ == Purpose::palette) return true;
  if (keyed) {
    cell = transparentCell;
    return true;
  }
  const bool transparent = isTransparent(alpha, x, y);
  if (!reason_.empty()) return false;
  if (transparent) cell = transparentCell;
  return true;
}

// The common case of 8-bit RGB or RGBA, taken straight from the row's
// bytes: the same rules as cellOf.
bool Decoder::takeEightBitColourRow(std::uint32_t y, std::uint32_t x0,
                                    std::uint32_t step, std::uint32_t count,
                                    std::uint32_t* out) {
  const int channels = channelsOf(header_.colourType);
  const png_byte* p = row_.data();
  for (std::uint32_t i = 0; i < count; ++i, p += channels) {
    const std::uint32_t x = x0 + i * step;
    const std::uint32_t colour =
        std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
    const std::uint8_t alpha = channels == 4 ? p[3] : 255;
    const bool keyed = header_.hasKey && p[0] == header_.key.red &&
                       p[1] == header_.key.green && p[2] == header_.key.blue;
    bool transparent = keyed || alpha == 0;
    if (!transparent && alpha != 255) {
      transparent = isTransparent(alpha, x, y);
      if (!reason_.empty()) return false;
    }
    out[x] = transparent ? transparentCell : colour;
  }
  return true;
}

bool Decoder::takeRow(std::uint32_t y, std::uint32_t x0, std::uint32_t step,
                      std::uint32_t count) {
  if (indexed_) {
    unpackSamples(count);
    return takeIndexedRow(y, x0, step, count);
  }
  std::uint32_t* out =
      cells_.data() + (header_.interlaced ? std::size_t{y} * header_.width : 0);
  const bool eightBitColour = header_.depth == 8 &&
                              purpose_ == Purpose::picture &&
                              (header_.colourType == PNG_COLOR_TYPE_RGB ||
                               header_.colourType == PNG_COLOR_TYPE_RGB_ALPHA);
  if (eightBitColour) {
    if (!takeEightBitColourRow(y, x0, step, count, out)) return false;
  } else {
    unpackSamples(count);
    const int channels = channelsOf(header_.colourType);
    for (std::uint32_t i = 0; i < count; ++i)
      if (!cellOf(samples_.data() + std::size_t{i} * channels, x0 + i * step, y,
                  out[x0 + i * step]))
        return false;
  }
  return header_.interlaced || numberRow(y);
}

bool Decoder::finishRows(std::uint32_t fromY, std::uint32_t toY) {
  if (indexed_ || !header_.interlaced) return true;
  for (std::uint32_t y = fromY; y < toY; ++y)
    if (!numberRow(y)) return false;
  return true;
}

// Gives the cells of row `y` their indices: transparent 0, each new colour
// the next one.
bool Decoder::numberRow(std::uint32_t y) {
  const std::uint32_t* cells =
      cells_.data() + (header_.interlaced ? std::size_t{y} * header_.width : 0);
  std::uint8_t* out = picture_.indices.data() + std::size_t{y} * header_.width;
  if (purpose_ == Purpose::palette) {
    for (std::uint32_t x = 0; x < header_.width; ++x) {
      const auto [where, added] = paletteColours_.try_emplace(
          cells[x], static_cast<std::uint16_t>(paletteOrder_.size()));
      if (!added) continue;
      if (paletteOrder_.size() == paletteEntries)
        return fail("holds more than 256 colours, more than a palette takes");
      paletteOrder_.push_back(cells[x]);
    }
    return true;
  }
  // Pixels often repeat the one before: its index is kept at hand.
  std::uint32_t previousCell = transparentCell;
  std::uint8_t previousIndex = transparentIndex;
  for (std::uint32_t x = 0; x < header_.width; ++x) {
    const std::uint32_t cell = cells[x];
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

Colour sixBitColour(const png_color& colour) {
  return {toSixBits(colour.red), toSixBits(colour.green),
          toSixBits(colour.blue)};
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

Result<IndexedPicture> Decoder::indexedPicture() {
  IndexedPicture& picture = picture_;
  for (int i = 0; i < header_.paletteSize; ++i)
    picture.palette.colours[i] = sixBitColour(header_.plte[i]);
  picture.palette.count = header_.paletteSize;
  markUsedEntries(picture);
  // Each entry's alpha from tRNS (255 beyond it), judged by the alpha rule;
  // a partial alpha matters only for the entries pixels take.
  std::optional<std::uint8_t> firstTransparent;
  for (int i = 0; i < header_.alphaCount; ++i) {
    const std::uint8_t alpha = header_.alpha[i];
    if (alpha == 255) continue;
    const bool transparent = alpha == 0 || (options_.alphaThreshold &&
                                            alpha < *options_.alphaThreshold);
    if (!transparent && !options_.alphaThreshold && picture.used[i])
      return Failure{"has pixels of palette entry " + std::to_string(i) +
                     " of partial alpha " + std::to_string(alpha) +
                     "; a sprite has no partial transparency "
                     "(--alpha-threshold N makes alpha below N transparent)"};
    if (!transparent) continue;
    picture.transparent[i] = true;
    if (!firstTransparent) firstTransparent = static_cast<std::uint8_t>(i);
  }
  if (firstTransparent) makeTransparentEntryZero(picture, *firstTransparent);
  return std::move(picture);
}

Result<IndexedPicture> Decoder::truecolourPicture() {
  if (colours_.count() >= paletteEntries)
    return Failure{
        "has " + withThousands(colours_.count()) +
        " opaque colours in 6-bit register values; a sprite takes at most "
        "255 besides the transparent 0: map it onto a palette with --palette "
        "FILE --nearest, or reduce its colours in an editor"};
  IndexedPicture& picture = picture_;
  picture.palette.count = static_cast<int>(colours_.count()) + 1;
  picture.transparent[transparentIndex] = true;
  markUsedEntries(picture);
  return std::move(picture);
}

Result<IndexedPicture> Decoder::picture() {
  return indexed_ ? indexedPicture() : truecolourPicture();
}

Result<Palette> Decoder::palette() {
  Palette palette;
  if (indexed_) {
    for (int i = 0; i < header_.paletteSize; ++i)
      palette.colours[i] = sixBitColour(header_.plte[i]);
    palette.count = header_.paletteSize;
    return palette;
  }
  for (std::size_t i = 0; i < paletteOrder_.size(); ++i) {
    const std::uint32_t cell = paletteOrder_[i];
    palette.colours[i] = sixBitColour({static_cast<png_byte>(cell >> 16),
                                       static_cast<png_byte>(cell >> 8),
                                       static_cast<png_byte>(cell)});
  }
  palette.count = static_cast<int>(paletteOrder_.size());
  return palette;
}

void readHeader(png_structp png, png_infop info, Header& header) {
  int interlace = 0;
  png_get_IHDR(png, info, &header.width, &header.height, &header.depth,
               &header.colourType, &interlace, nullptr, nullptr);
  header.interlaced = interlace != PNG_INTERLACE_NONE;
  png_colorp plte = nullptr;
  int plteSize = 0;
  if (png_get_PLTE(png, info, &plte, &plteSize) != 0) {
    header.paletteSize = std::clamp(plteSize, 0, paletteEntries);
    std::copy(plte, plte + header.paletteSize, header.plte);
  }
  png_bytep alpha = nullptr;
  int alphaCount = 0;
  png_color_16p key = nullptr;
  if (png_get_tRNS(png, info, &alpha, &alphaCount, &key) == 0) return;
  if (header.colourType == PNG_COLOR_TYPE_PALETTE && alpha != nullptr) {
    header.alphaCount = std::clamp(alphaCount, 0, paletteEntries);
    std::copy(alpha, alpha + header.alphaCount, header.alpha);
  } else if (key != nullptr) {
    header.hasKey = true;
    header.key = *key;
  }
}

// The rows of every pass, placed where they belong.
void readRows(png_structp png, Decoder& decoder, const Header& header) {
  const int passes = header.interlaced ? PNG_INTERLACE_ADAM7_PASSES : 1;
  for (int pass = 0; pass < passes; ++pass) {
    const bool all = !header.interlaced;
    const png_uint_32 columns =
        all ? header.width : PNG_PASS_COLS(header.width, pass);
    const png_uint_32 rows =
        all ? header.height : PNG_PASS_ROWS(header.height, pass);
    if (columns == 0 || rows == 0) continue;
    const png_uint_32 x0 = all ? 0 : PNG_PASS_START_COL(pass);
    const png_uint_32 xStep = all ? 1 : 1u << PNG_PASS_COL_SHIFT(pass);
    const png_uint_32 y0 = all ? 0 : PNG_PASS_START_ROW(pass);
    const png_uint_32 yStep = all ? 1 : 1u << PNG_PASS_ROW_SHIFT(pass);
    for (png_uint_32 r = 0; r < rows; ++r) {
      png_read_row(png, decoder.rowBuffer(), nullptr);
      if (!decoder.takeRow(y0 + r * yStep, x0, xStep, columns))
        png_error(png, "refused");
    }
  }
  if (!decoder.finishRows(0, header.height)) png_error(png, "refused");
}

// libpng's part of a decode. Only plain values live in this frame, so the
// long jump from libpng's errors skips no destructor.
bool runLibpng(Source& source, Decoder& decoder, ErrorText& error) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &error,
                                           jumpOnError, ignoreWarning);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, &source, readFromMemory);
  png_set_user_limits(png, maxPictureSide, maxPictureSide);
  png_set_chunk_malloc_max(png, maxChunkBytes);
  png_set_chunk_cache_max(png, maxKeptChunks);
  // A damaged ancillary chunk (tRNS among them) is refused, not dropped.
  png_set_crc_action(png, PNG_CRC_DEFAULT, PNG_CRC_ERROR_QUIT);
  png_set_benign_errors(png, 0);
  // Chunks whose content is not used (colour spaces, text, times) are
  // skipped unread but for their CRC, so their faults refuse nothing.
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  // Pixels of entries the PLTE lacks are taken as black, not refused.
  png_set_check_for_invalid_index(png, 0);
  png_read_info(png, info);
  Header header;
  readHeader(png, info, header);
  if (!decoder.begin(header)) png_error(png, "refused");
  readRows(png, decoder, header);
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

std::string failureReason(const Decoder& decoder, const ErrorText& error) {
  if (!decoder.reason().empty()) return decoder.reason();
  if (error.text[0] == '\0') return outOfMemoryFailure().reason;
  return std::string("is not a readable PNG: ") + error.text;
}

std::uint32_t bigEndianWord(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 |
         std::uint32_t{p[2]} << 8 | p[3];
}

// The size the IHDR chunk declares, checked before libpng reads the chunks
// behind it; a file whose first chunk is not IHDR is left to libpng.
bool declaresTakenSize(const std::uint8_t* bytes, std::size_t size,
                       Decoder& decoder) {
  constexpr std::size_t ihdrType = 12, ihdrWidth = 16, ihdrHeight = 20;
  if (size < ihdrHeight + 4 || std::memcmp(bytes + ihdrType, "IHDR", 4) != 0)
    return true;
  return decoder.checkSize(bigEndianWord(bytes + ihdrWidth),
                           bigEndianWord(bytes + ihdrHeight));
}

// Runs the decode; false with the reason in `reason`.
bool decodeInto(Decoder& decoder, const std::uint8_t* bytes, std::size_t size,
                std::string& reason) {
  if (!hasPngSignature(bytes, size)) {
    reason = "is not a PNG picture (no PNG signature)";
    return false;
  }
  ErrorText error;
  Source source{bytes, size, 0};
  if (declaresTakenSize(bytes, size, decoder) &&
      runLibpng(source, decoder, error))
    return true;
  reason = failureReason(decoder, error);
  return false;
}

}  // namespace

bool pngSupported() { return true; }

Result<IndexedPicture> decodePng(const std::uint8_t* bytes, std::size_t size,
                                 const DecodeOptions& options) {
  try {
    Decoder decoder(options, Purpose::picture);
    std::string reason;
    if (!decodeInto(decoder, bytes, size, reason)) return Failure{reason};
    return decoder.picture();
  } catch (const std::bad_alloc&) {
    return outOfMemoryFailure();
  }
}

Result<IndexedPicture> readPng(const char* filename,
                               const DecodeOptions& options) {
  const auto bytes = loadFileBytes(filename, maxPictureFileBytes);
  if (!bytes) return Failure{bytes.reason()};
  return decodePng(bytes->data(), bytes->size(), options);
}

Result<Palette> pngPaletteOf(const std::uint8_t* bytes, std::size_t size) {
  try {
    Decoder decoder(DecodeOptions{}, Purpose::palette);
    std::string reason;
    if (!decodeInto(decoder, bytes, size, reason)) return Failure{reason};
    return decoder.palette();
  } catch (const std::bad_alloc&) {
    return outOfMemoryFailure();
  }
}

}  // namespace qub
