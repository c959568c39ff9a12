// What the page calls to convert a picture the user gives it: the
// converter's own library function, as `tavrick PICTURE` runs it.
#include <emscripten/emscripten.h>

#include "convert.h"

extern "C" {

// Converts a PCX or PNG picture as `tavrick PATH` does: the sprite and
// palette files appear beside it, and the converter's line, if any, is
// printed. Returns the converter's exit status. The path is a picture's
// name only, never read as an option.
EMSCRIPTEN_KEEPALIVE int tvConvertPicture(const char* path) {
  tavrick::conversionOptions options;
  options.pictures.emplace_back(path);
  return tavrick::exitStatusOf(tavrick::convertPictures(options));
}

}  // extern "C"
