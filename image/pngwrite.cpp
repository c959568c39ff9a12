#include "pngwrite.h"

namespace image {

namespace {

void jumpOnError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void ignoreWarning(png_structp, png_const_charp) {}

}  // namespace

bool createPngWriter(png_structp& png, png_infop& info) {
  png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, jumpOnError,
                                ignoreWarning);
  if (png == nullptr) return false;
  info = png_create_info_struct(png);
  if (info != nullptr) return true;
  png_destroy_write_struct(&png, nullptr);
  return false;
}

void flushNothing(png_structp) {}

}  // namespace image
