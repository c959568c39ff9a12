#include <png.h>
#include <tavrick/pagepng.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

#include "block.h"
#include "fileio.h"
#include "pngwrite.h"

namespace image {
namespace {

// libpng's default limit on each side of a picture it writes.
constexpr long maxPngSide = 1000000;

// Where the encoded bytes go: a replacement file, or standard output.
class PngSink {
 public:
  explicit PngSink(const char* filename)
      : toStandardOutput_(std::strcmp(filename, standardOutputName) == 0) {
    if (!toStandardOutput_)
      file_ = std::make_unique<qub::ReplacementFile>(
          filename, qub::Durability::atomicOnly);
  }
  bool good() const { return toStandardOutput_ || file_->good(); }
  bool write(const unsigned char* data, std::size_t size) {
    if (!toStandardOutput_) return file_->write(data, size);
    return std::fwrite(data, 1, size, stdout) == size;
  }
  bool finish() {
    if (!toStandardOutput_) return file_->commit();
    return std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
  }

 private:
  bool toStandardOutput_;
  std::unique_ptr<qub::ReplacementFile> file_;
};

// libpng reports errors through a long jump back into encodePng; nothing
// with a destructor may live in the frames it jumps over.
void writeToSink(png_structp png, png_bytep data, png_size_t length) {
  auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
  if (!sink->write(data, length)) png_error(png, "write failed");
}

struct Picture {
  const modex::Screen& screen;
  PageRegion region;
  png_color colours[modex::colourCount];
  PngLayout layout;
  int zoom;
};

// Fills one output row: each page pixel repeated `zoom` times, as a colour
// number or as its red, green and blue.
void zoomRow(const Picture& picture, int y, unsigned char* row) {
  const PageRegion& r = picture.region;
  for (int x = 0; x < r.width; ++x) {
    const unsigned char index = picture.screen.pixel(r.x + x, r.y + y, r.page);
    const png_color& colour = picture.colours[index];
    for (int k = 0; k < picture.zoom; ++k) {
      if (picture.layout == PngLayout::paletted) {
        *row++ = index;
      } else {
        *row++ = colour.red;
        *row++ = colour.green;
        *row++ = colour.blue;
      }
    }
  }
}

// The PNG encoding proper. False when libpng failed, a failed write included.
bool encodePng(PngSink& sink, const Picture& picture, unsigned char* row) {
  png_structp png = nullptr;
  png_infop info = nullptr;
  if (!createPngWriter(png, info)) return false;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &sink, writeToSink, flushNothing);
  const bool paletted = picture.layout == PngLayout::paletted;
  const PageRegion& r = picture.region;
  png_set_IHDR(png, info, static_cast<png_uint_32>(r.width * picture.zoom),
               static_cast<png_uint_32>(r.height * picture.zoom), 8,
               paletted ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (paletted) png_set_PLTE(png, info, picture.colours, modex::colourCount);
  png_write_info(png, info);
  for (int y = 0; y < r.height; ++y) {
    zoomRow(picture, y, row);
    for (int k = 0; k < picture.zoom; ++k) png_write_row(png, row);
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

bool zoomFits(const PageRegion& region, int zoom) {
  return zoom >= 1 && zoom <= maxZoom &&
         static_cast<long>(region.width) * zoom <= maxPngSide &&
         static_cast<long>(region.height) * zoom <= maxPngSide;
}

}  // namespace

qub::Status writePagePng(const char* filename, const modex::Screen& screen,
                         const PageRegion& region, PngLayout layout, int zoom) {
  if (region.width <= 0 || region.height <= 0) return qub::Status::spriteEmpty;
  if (!zoomFits(region, zoom)) return qub::Status::badZoom;
  Picture picture{screen, region, {}, layout, zoom};
  const unsigned char* const registers = screen.registers();
  for (int i = 0; i < modex::colourCount; ++i)
    picture.colours[i] = {vgaToEightBit(registers[3 * i] & 63),
                          vgaToEightBit(registers[3 * i + 1] & 63),
                          vgaToEightBit(registers[3 * i + 2] & 63)};
  const std::size_t channels = layout == PngLayout::paletted ? 1 : 3;
  std::unique_ptr<unsigned char[]> row(qub::allocateBytes(
      static_cast<std::size_t>(region.width) * zoom * channels));
  if (!row) return qub::Status::outOfMemory;
  PngSink sink(filename);
  if (!sink.good()) return qub::Status::writeFailed;
  if (!encodePng(sink, picture, row.get()) || !sink.finish())
    return qub::Status::writeFailed;
  return qub::Status::done;
}

}  // namespace image
