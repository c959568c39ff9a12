// What the PNG writers share: libpng's write structures, set up so that
// errors long-jump back to the caller's setjmp and warnings are dropped.
#ifndef TAVRICK_IMAGE_PNGWRITE_H
#define TAVRICK_IMAGE_PNGWRITE_H

#include <png.h>

namespace image {

// Creates both structures; false, with none left, when libpng has no memory.
// The caller sets png_jmpbuf next and destroys them with
// png_destroy_write_struct.
bool createPngWriter(png_structp& png, png_infop& info);

// Output written through a callback needs no flushing.
void flushNothing(png_structp png);

}  // namespace image

#endif
