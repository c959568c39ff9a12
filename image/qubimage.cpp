/*
 * Turns a planar sprite file and a VGA palette file into a zoomed PNG. Both inputs are read whole
 * under a size limit and checked before their contents reach the caller, and the sprite's four
 * planes become plain rows of palette indices. The writer then scales the colours to eight bits
 * and sends the enlarged rows through libpng into a replacement file, committed only after the
 * encoding succeeds. The first failure ends the run and comes back as an ImageStatus. Because
 * writePng can be called on its own, it checks its picture and palette again.
 */
#include "qubimage.h"

#include <png.h>

#include <csetjmp>
#include <cstring>

#include "block.h"
#include "fileio.h"
#include "spritefile.h"

namespace qub {
namespace {

// 256 colours of three bytes each: red, green, blue.
constexpr std::size_t paletteSize = 768;
// The largest sprite file: its planar picture fills one whole block.
constexpr std::size_t maxSpriteFile = spriteHeaderSize + maxBlockSize;
// libpng's default limit on each side of a picture it writes.
constexpr long maxPngSide = 1000000;

struct LoadedBytes {
  std::unique_ptr<unsigned char[]> data;
  std::size_t size = 0;
};

// Reads a regular file of at most `limit` bytes whole. A longer file yields
// `tooLong` without being read, so a huge file never fills memory.
ImageStatus loadBounded(const char* filename, std::size_t limit,
                        ImageStatus tooLong, LoadedBytes& loaded) {
  int ignored = 0;
  const File file = openRegularForReading(filename, false, ignored);
  if (!file) return ImageStatus::cannotRead;
  const long long length = fileLength(file.get());
  // Tested before the cast below: a length of -1 would turn into a huge unsigned number and be
  // reported as too long instead of unreadable.
  if (length < 0) return ImageStatus::cannotRead;
  if (static_cast<unsigned long long>(length) > limit) return tooLong;
  const auto size = static_cast<std::size_t>(length);
  std::unique_ptr<unsigned char[]> data(allocateBytes(size));
  if (!data) return ImageStatus::outOfMemory;
  if (!readChunked(file.get(), data.get(), size))
    return ImageStatus::cannotRead;
  // The caller's structure changes only here, after the whole read succeeded, so a failed load
  // leaves it as it was.
  loaded.data = std::move(data);
  loaded.size = size;
  return ImageStatus::ok;
}

// The checks of a sprite file image, in the order a reader meets its fields.
ImageStatus checkSpriteFile(const unsigned char* data, std::size_t size) {
  // The size test comes first because the magic, the two size words and the two plane header bytes
  // are all read from this fixed start of the file.
  if (size < spriteHeaderSize + 2 ||
      std::memcmp(data, spriteMagic, spriteMagicSize) != 0)
    return ImageStatus::notSpriteFile;
  const auto width = static_cast<std::int16_t>(readWord(data + 10));
  const auto height = static_cast<std::int16_t>(readWord(data + 12));
  // The words are read as signed, so 0xFFFF is a width of -1 and stops here, before the size
  // arithmetic that needs positive values.
  if (width <= 0 || height <= 0) return ImageStatus::spriteEmpty;
  const std::uint64_t planar = unrolledSize(width, height);
  if (!fitsBlock(planar)) return ImageStatus::spriteTooLarge;
  const auto quads = static_cast<unsigned>(roundUp(width, 4) / 4);
  // Each header byte holds only the low eight bits of its count: a height of 300 is expected as
  // 44, a width of 6 as 2 quads.
  if (data[14] != (quads & 0xFF) || data[15] != (height & 0xFF))
    return ImageStatus::spriteHeader;
  if (size < spriteHeaderSize + planar) return ImageStatus::spriteCutShort;
  if (size > spriteHeaderSize + planar) return ImageStatus::spriteTooLong;
  return ImageStatus::ok;
}

// Pixel (x, y) of the planar picture lies in plane x mod 4, row y, byte
// x div 4 of that row.
void rollPlanes(const unsigned char* planes, int width, int height,
                unsigned char* rows) {
  // Width 6 and height 2 give 2 quads and planes of 4 bytes, so pixel (5, 1) is at 1 * 4 + 1 * 2 +
  // 1 = 7. The fill columns 6 and 7 are never copied.
  const std::size_t quads = static_cast<std::size_t>(roundUp(width, 4) / 4);
  const std::size_t planeSize = quads * static_cast<std::size_t>(height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      rows[static_cast<std::size_t>(y) * width + x] =
          planes[(x % 4) * planeSize + y * quads + x / 4];
}

bool inVgaRange(const unsigned char* palette) {
  for (std::size_t i = 0; i < paletteSize; ++i)
    if (palette[i] > 63) return false;
  return true;
}

// libpng reports errors through a long jump back into encodePng; nothing
// with a destructor may live in the frames it jumps over.
void jumpOnError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void ignoreWarning(png_structp, png_const_charp) {}
// A null flush callback would make libpng use its default one, which treats the write pointer as a
// stdio FILE.
void flushNothing(png_structp) {}

void writeToReplacement(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<ReplacementFile*>(png_get_io_ptr(png));
  // png_error does not return: it jumps to the setjmp in encodePng, which turns the failed write
  // into a false result.
  if (!out->write(data, length)) png_error(png, "write failed");
}

// Fills one output row: each source pixel repeated `zoom` times, as an
// index or as its red, green and blue.
void zoomRow(const SpritePicture& picture, int y, const png_color* colours,
             PngLayout layout, int zoom, unsigned char* row) {
  for (int x = 0; x < picture.width; ++x) {
    // An index is one byte, so it cannot run past the 256 colours.
    const unsigned char index = picture.at(x, y);
    for (int k = 0; k < zoom; ++k) {
      if (layout == PngLayout::paletted) {
        *row++ = index;
      } else {
        *row++ = colours[index].red;
        *row++ = colours[index].green;
        *row++ = colours[index].blue;
      }
    }
  }
}

// The PNG encoding proper. Returns false when libpng failed, including a
// failed write.
bool encodePng(ReplacementFile& out, const SpritePicture& picture,
               const png_color* colours, PngLayout layout, int zoom,
               unsigned char* row) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr,
                                            jumpOnError, ignoreWarning);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  // Errors raised by the libpng calls below land here with a nonzero value. Both pointers are set
  // before this point and stay unchanged until they are destroyed, so they are still valid after
  // the jump. The row buffer belongs to the caller for the same reason: its destructor must not be
  // jumped over.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &out, writeToReplacement, flushNothing);
  const bool paletted = layout == PngLayout::paletted;
  png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width * zoom),
               static_cast<png_uint_32>(picture.height * zoom), 8,
               paletted ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // The palette has to be set before png_write_info, which writes it out ahead of the pixel rows.
  if (paletted) png_set_PLTE(png, info, colours, 256);
  png_write_info(png, info);
  for (int y = 0; y < picture.height; ++y) {
    zoomRow(picture, y, colours, layout, zoom, row);
    // Vertical zoom sends the same finished row again; libpng only reads it.
    for (int k = 0; k < zoom; ++k) png_write_row(png, row);
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

const char* describe(ImageStatus status) {
  switch (status) {
    case ImageStatus::ok:
      return "done";
    case ImageStatus::cannotRead:
      return "cannot be read";
    case ImageStatus::notSpriteFile:
      return "is not a sprite file";
    case ImageStatus::spriteCutShort:
      return "is cut short: fewer bytes than its width and height need";
    case ImageStatus::spriteTooLong:
      return "is inconsistent: more bytes than its width and height need";
    case ImageStatus::spriteHeader:
      return "is inconsistent: its plane header disagrees with its size";
    case ImageStatus::spriteEmpty:
      return "holds no pixels (width or height not above 0)";
    case ImageStatus::spriteTooLarge:
      return "holds a picture larger than 65,535 bytes";
    case ImageStatus::notPaletteFile:
      return "is not a palette file (768 bytes)";
    case ImageStatus::paletteRange:
      return "holds a value above 63, outside the VGA range";
    case ImageStatus::badZoom:
      return "cannot be zoomed that far";
    case ImageStatus::outOfMemory:
      return "needs more memory than can be had";
    case ImageStatus::cannotWrite:
      return "cannot be written";
  }
  // Reached only by a value that is none of the enumerators.
  return "unknown error";
}

ImageStatus spriteFromFileImage(const unsigned char* data, std::size_t size,
                                SpritePicture& picture) {
  const ImageStatus status = checkSpriteFile(data, size);
  if (status != ImageStatus::ok) return status;
  const auto width = static_cast<std::int16_t>(readWord(data + 10));
  const auto height = static_cast<std::int16_t>(readWord(data + 12));
  std::unique_ptr<unsigned char[]> pixels(
      allocateBytes(static_cast<std::size_t>(width) * height));
  if (!pixels) return ImageStatus::outOfMemory;
  // The pixels start after the file header and the two plane header bytes. The size check has
  // already shown that all four planes lie within the data.
  rollPlanes(data + spriteHeaderSize + 2, width, height, pixels.get());
  picture.width = width;
  picture.height = height;
  picture.pixels = std::move(pixels);
  return ImageStatus::ok;
}

ImageStatus loadSpriteFile(const char* filename, SpritePicture& picture) {
  LoadedBytes file;
  const ImageStatus status =
      loadBounded(filename, maxSpriteFile, ImageStatus::notSpriteFile, file);
  if (status != ImageStatus::ok) return status;
  return spriteFromFileImage(file.data.get(), file.size, picture);
}

ImageStatus loadPaletteFile(const char* filename, unsigned char palette[768]) {
  LoadedBytes file;
  const ImageStatus status =
      loadBounded(filename, paletteSize, ImageStatus::notPaletteFile, file);
  if (status != ImageStatus::ok) return status;
  // The limit caught longer files; this catches shorter ones, before the range check reads all 768
  // bytes.
  if (file.size != paletteSize) return ImageStatus::notPaletteFile;
  if (!inVgaRange(file.data.get())) return ImageStatus::paletteRange;
  std::memcpy(palette, file.data.get(), paletteSize);
  return ImageStatus::ok;
}

ImageStatus writePng(const char* filename, const SpritePicture& picture,
                     const unsigned char palette[768], PngLayout layout,
                     int zoom) {
  if (picture.width <= 0 || picture.height <= 0 || !picture.pixels)
    return ImageStatus::spriteEmpty;
  // Both limits are needed: a width of 32,767 at zoom 32 would give 1,048,544 pixels, over
  // libpng's limit, so at that zoom 31,250 is the widest picture.
  if (zoom < 1 || zoom > maxZoom ||
      static_cast<long>(picture.width) * zoom > maxPngSide ||
      static_cast<long>(picture.height) * zoom > maxPngSide)
    return ImageStatus::badZoom;
  // Must precede the conversion: 64 would become 259 and wrap to 3 in eight bits, whereas 63 gives
  // exactly 255.
  if (!inVgaRange(palette)) return ImageStatus::paletteRange;
  png_color colours[256];
  for (int i = 0; i < 256; ++i)
    colours[i] = {vgaToEightBit(palette[3 * i]),
                  vgaToEightBit(palette[3 * i + 1]),
                  vgaToEightBit(palette[3 * i + 2])};
  // Bytes per output pixel: a picture 3 wide at zoom 2 needs a row of 6 bytes paletted, 18 as RGB.
  const std::size_t channels = layout == PngLayout::paletted ? 1 : 3;
  std::unique_ptr<unsigned char[]> row(
      allocateBytes(static_cast<std::size_t>(picture.width) * zoom * channels));
  if (!row) return ImageStatus::outOfMemory;
  // Opened only after the checks and the allocation have passed, so a refused request never starts
  // a replacement.
  ReplacementFile out(filename, qub::Durability::atomicOnly);
  if (!out.good()) return ImageStatus::cannotWrite;
  // The commit is tried only when the encoding succeeded, so a partly written PNG never takes the
  // place of an existing file.
  if (!encodePng(out, picture, colours, layout, zoom, row.get()) ||
      !out.commit())
    return ImageStatus::cannotWrite;
  return ImageStatus::ok;
}

ImageStatus writeSpritePng(const char* spriteFile, const char* paletteFile,
                           const char* pngFile, PngLayout layout, int zoom) {
  SpritePicture picture;
  ImageStatus status = loadSpriteFile(spriteFile, picture);
  if (status != ImageStatus::ok) return status;
  unsigned char palette[768];
  status = loadPaletteFile(paletteFile, palette);
  if (status != ImageStatus::ok) return status;
  return writePng(pngFile, picture, palette, layout, zoom);
}

}  // namespace qub
