// qub2png: shows a sprite file in the colours of a palette file as a PNG.
//
//   qub2png SPRITE.qub PALETTE.qpl OUT.png [--scale N] [--rgb]
//
// Writes an 8-bit paletted PNG (an RGB one with --rgb), each pixel N x N.
// Exit status 0 when written, 1 when a file is refused or cannot be written
// (one line on standard error), 2 on a usage error.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "qubimage.h"

namespace {

constexpr int exitRefused = 1;
constexpr int exitUsage = 2;

struct Options {
  const char* sprite = nullptr;
  const char* palette = nullptr;
  const char* png = nullptr;
  int scale = 1;
  qub::PngLayout layout = qub::PngLayout::paletted;
};

int usage() {
  std::fprintf(stderr,
               "usage: qub2png SPRITE.qub PALETTE.qpl OUT.png [--scale N] "
               "[--rgb]\n");
  return exitUsage;
}

// A whole number from 1 to qub::maxZoom, or 0.
int parseScale(const char* text) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || value < 1 || value > qub::maxZoom)
    return 0;
  return static_cast<int>(value);
}

// False on a usage error (already reported).
bool parseArguments(int argc, char** argv, Options& options) {
  const char** positional[] = {&options.sprite, &options.palette, &options.png};
  std::size_t count = 0;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "--rgb") == 0) {
      options.layout = qub::PngLayout::rgb;
    } else if (std::strcmp(arg, "--scale") == 0) {
      options.scale = i + 1 < argc ? parseScale(argv[++i]) : 0;
      if (options.scale == 0) {
        std::fprintf(stderr,
                     "qub2png: --scale takes a whole number from 1 to %d\n",
                     qub::maxZoom);
        return false;
      }
    } else if (arg[0] == '-' && arg[1] != '\0') {
      std::fprintf(stderr, "qub2png: unknown option %s\n", arg);
      return false;
    } else if (count < 3) {
      *positional[count++] = arg;
    } else {
      return false;
    }
  }
  return count == 3;
}

int refuse(const char* filename, qub::ImageStatus status) {
  std::fprintf(stderr, "qub2png: %s: %s\n", filename, qub::describe(status));
  return exitRefused;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parseArguments(argc, argv, options)) return usage();
  qub::SpritePicture picture;
  qub::ImageStatus status = qub::loadSpriteFile(options.sprite, picture);
  if (status != qub::ImageStatus::ok) return refuse(options.sprite, status);
  unsigned char palette[768];
  status = qub::loadPaletteFile(options.palette, palette);
  if (status != qub::ImageStatus::ok) return refuse(options.palette, status);
  status = qub::writePng(options.png, picture, palette, options.layout,
                         options.scale);
  if (status != qub::ImageStatus::ok) return refuse(options.png, status);
  return 0;
}
