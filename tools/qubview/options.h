// qubview's options, which the PNG output and the window both take.
#ifndef TAVRICK_QUBVIEW_OPTIONS_H
#define TAVRICK_QUBVIEW_OPTIONS_H

#include <tavrick/icon.h>
#include <tavrick/pagepng.h>

#include <string>

#include "view.h"

namespace qubview {

struct Options {
  bool window = false;
  std::string sprite;  // in a window: a sprite file, or the member to start at
  std::string output;
  std::string archive;
  view::PaletteChoice colours;
  icon::flagType form = icon::normal;
  view::Drawing drawing;
  int scale = 0;  // 0 when not given: 1 for a PNG, a fitting one in a window
  image::PngLayout layout = image::PngLayout::paletted;
};

}  // namespace qubview

#endif
