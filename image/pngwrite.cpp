#include "pngwrite.h"

#include <csetjmp>

namespace image {

namespace {

void jumpOnError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void ignoreWarning(png_structp, png_const_charp) {}

// Where libpng's output goes: the caller's sink.
struct Output {
  TakeBytes take;
  void* sink;
};

void writeToOutput(png_structp png, png_bytep data, png_size_t length) {
  const auto* output = static_cast<const Output*>(png_get_io_ptr(png));
  if (!output->take(output->sink, data, length)) png_error(png, "write failed");
}

// Output written through a callback needs no flushing.
void flushNothing(png_structp) {}

// Creates both structures; false, with none left, when libpng has no memory.
bool createPngWriter(png_structp& png, png_infop& info) {
  png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, jumpOnError,
                                ignoreWarning);
  if (png == nullptr) return false;
  info = png_create_info_struct(png);
  if (info != nullptr) return true;
  png_destroy_write_struct(&png, nullptr);
  return false;
}

}  // namespace

// libpng reports errors through a long jump back here: only plain values
// live in this frame, so the jump skips no destructor.
bool writePng(const PngPicture& picture, FillRow fill, const void* source,
              png_byte* row, TakeBytes take, void* sink) {
  png_structp png = nullptr;
  png_infop info = nullptr;
  if (!createPngWriter(png, info)) return false;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  Output output{take, sink};
  png_set_write_fn(png, &output, writeToOutput, flushNothing);
  const bool paletted = picture.palette != nullptr;
  png_set_IHDR(png, info, picture.width, picture.height, 8,
               paletted ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (paletted)
    png_set_PLTE(png, info, picture.palette, PNG_MAX_PALETTE_LENGTH);
  png_write_info(png, info);
  for (png_uint_32 y = 0; y < picture.height; ++y) {
    fill(source, y, row);
    png_write_row(png, row);
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace image
