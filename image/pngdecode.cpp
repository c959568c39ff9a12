// PNG pictures as indexed pictures, through libpng without its
// transformations: the rows are read as stored, and the library's rules for
// every decoder (pngrules.cpp) take them apart.
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>

#include "imagecore.h"
#include "picture.h"

namespace image {

namespace {

// Ancillary chunks (text, profiles) that libpng keeps in memory are refused
// beyond this, and so are more than this many of them.
constexpr png_alloc_size_t maxChunkBytes = png_alloc_size_t{8} << 20;
constexpr png_uint_32 maxKeptChunks = 1000;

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

// The part of a decode that lives outside libpng's frames: it allocates and
// may fail, but never calls libpng, so libpng's long jump never crosses it.
class RawReader {
 public:
  explicit RawReader(const DecodeOptions& options) : options_(options) {}

  // False, with the reason, when a picture of that size is not taken.
  bool checkSize(std::uint32_t width, std::uint32_t height) {
    const Outcome size = checkPictureSize(width, height, options_);
    return size || fail(size.failure());
  }
  // Checks the header's size and allocates the rows; false with a reason.
  bool begin() {
    if (!checkSize(png_.width, png_.height)) return false;
    try {
      rowBytes_ = static_cast<std::size_t>(
          pngRowBytes(png_.width, png_.colourType, png_.depth));
      png_.rows.resize(rowBytes_ * png_.height);
    } catch (const std::bad_alloc&) {
      return fail(outOfMemoryFailure());
    }
    return true;
  }
  png_bytep row(std::uint32_t y) { return png_.rows.data() + y * rowBytes_; }

  DecodedPng& png() { return png_; }
  const std::optional<Failure>& failure() const { return failure_; }

 private:
  // Keeps the first failure.
  bool fail(Failure failure) {
    if (!failure_) failure_ = std::move(failure);
    return false;
  }

  DecodeOptions options_;
  DecodedPng png_;
  std::size_t rowBytes_ = 0;
  std::optional<Failure> failure_;
};

// What the header and the chunks before the picture data say. The raw form
// keeps at most 256 PLTE and tRNS entries, all a palette has.
void readHeader(png_structp png, png_infop info, DecodedPng& raw) {
  int depth = 0, colourType = 0;
  png_get_IHDR(png, info, &raw.width, &raw.height, &depth, &colourType, nullptr,
               nullptr, nullptr);
  raw.depth = static_cast<std::uint8_t>(depth);
  raw.colourType = static_cast<std::uint8_t>(colourType);
  png_colorp plte = nullptr;
  int plteSize = 0;
  if (png_get_PLTE(png, info, &plte, &plteSize) != 0) {
    raw.plte.resize(
        static_cast<std::size_t>(std::clamp(plteSize, 0, paletteEntries)));
    for (std::size_t i = 0; i < raw.plte.size(); ++i)
      raw.plte[i] = {plte[i].red, plte[i].green, plte[i].blue};
  }
  png_bytep alpha = nullptr;
  int alphaCount = 0;
  png_color_16p key = nullptr;
  if (png_get_tRNS(png, info, &alpha, &alphaCount, &key) == 0) return;
  if (raw.colourType == pngColour::indexed && alpha != nullptr) {
    raw.alpha.assign(alpha, alpha + std::clamp(alphaCount, 0, paletteEntries));
  } else if (key != nullptr) {
    if (raw.colourType == pngColour::grey)
      raw.key = {key->gray, 0, 0};
    else
      raw.key = {key->red, key->green, key->blue};
  }
}

// libpng's part of a decode. Only plain values live in this frame, so the
// long jump from libpng's errors skips no destructor.
bool runLibpng(Source& source, RawReader& reader, ErrorText& error) {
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
  readHeader(png, info, reader.png());
  if (!reader.begin()) png_error(png, "refused");
  // libpng puts each pass's pixels where they belong in the rows.
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const png_uint_32 height = reader.png().height;
  for (int pass = 0; pass < passes; ++pass)
    for (png_uint_32 y = 0; y < height; ++y)
      png_read_row(png, reader.row(y), nullptr);
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

Failure failureOf(const RawReader& reader, const ErrorText& error) {
  if (reader.failure()) return *reader.failure();
  if (error.text[0] == '\0') return outOfMemoryFailure();
  return Failure{qub::Status::badData, unreadablePng + error.text};
}

std::uint32_t bigEndianWord(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 |
         std::uint32_t{p[2]} << 8 | p[3];
}

// The size the IHDR chunk declares, checked before libpng reads the chunks
// behind it; a file whose first chunk is not IHDR is left to libpng.
bool declaresTakenSize(const std::uint8_t* bytes, std::size_t size,
                       RawReader& reader) {
  constexpr std::size_t ihdrType = 12, ihdrWidth = 16, ihdrHeight = 20;
  if (size < ihdrHeight + 4 || std::memcmp(bytes + ihdrType, "IHDR", 4) != 0)
    return true;
  return reader.checkSize(bigEndianWord(bytes + ihdrWidth),
                          bigEndianWord(bytes + ihdrHeight));
}

// Runs the decode into the reader.
Outcome decodeInto(RawReader& reader, const std::uint8_t* bytes,
                   std::size_t size) {
  if (!hasPngSignature(bytes, size))
    return Failure{qub::Status::badData, noPngSignature};
  ErrorText error;
  Source source{bytes, size, 0};
  if (declaresTakenSize(bytes, size, reader) &&
      runLibpng(source, reader, error))
    return Done{};
  return failureOf(reader, error);
}

}  // namespace

bool pngSupported() { return true; }

Result<IndexedPicture> decodePng(const std::uint8_t* bytes, std::size_t size,
                                 const DecodeOptions& options) {
  try {
    RawReader reader(options);
    if (const Outcome read = decodeInto(reader, bytes, size); !read)
      return read.failure();
    return pictureOfPng(reader.png(), options);
  } catch (const std::bad_alloc&) {
    return outOfMemoryFailure();
  }
}

Result<Palette> pngPaletteOf(const std::uint8_t* bytes, std::size_t size) {
  try {
    RawReader reader(DecodeOptions{});
    if (const Outcome read = decodeInto(reader, bytes, size); !read)
      return read.failure();
    return paletteOfPng(reader.png());
  } catch (const std::bad_alloc&) {
    return outOfMemoryFailure();
  }
}

}  // namespace image
