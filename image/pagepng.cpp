#include <png.h>
#include <tavrick/pagepng.h>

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

bool takeIntoSink(void* sink, const png_byte* data, std::size_t size) {
  return static_cast<PngSink*>(sink)->write(data, size);
}

struct Picture {
  const modex::Screen& screen;
  PageRegion region;
  png_color colours[modex::colourCount];
  PngLayout layout;
  int zoom;
};

// Fills output row y: each page pixel repeated `zoom` times, as a colour
// number or as its red, green and blue. The zoom - 1 rows below a page row
// repeat it, and the row already holds it.
void zoomRow(const void* source, png_uint_32 y, png_byte* row) {
  const auto& picture = *static_cast<const Picture*>(source);
  if (y % picture.zoom != 0) return;
  const PageRegion& r = picture.region;
  const int pageY = r.y + static_cast<int>(y) / picture.zoom;
  for (int x = 0; x < r.width; ++x) {
    const unsigned char index = picture.screen.pixel(r.x + x, pageY, r.page);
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
bool encodePng(PngSink& sink, const Picture& picture, png_byte* row) {
  const PageRegion& r = picture.region;
  const PngPicture png{
      static_cast<png_uint_32>(r.width * picture.zoom),
      static_cast<png_uint_32>(r.height * picture.zoom),
      picture.layout == PngLayout::paletted ? picture.colours : nullptr};
  return writePng(png, zoomRow, &picture, row, takeIntoSink, &sink);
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
