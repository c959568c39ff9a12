// Uses each public header of the installed library once; built with
// CONSUMER_WITH_IMAGE, also the PNG page writer, saving a page to the file
// named by its argument.
#include <tavrick/icon.h>
#include <tavrick/qublib.h>
#include <tavrick/qubpal.h>

#include <cstdio>
#include <cstring>

#ifdef CONSUMER_WITH_IMAGE
#include <tavrick/modex.h>
#include <tavrick/pagepng.h>

// Draws a sprite on a page, saves the page as a PNG and checks that the
// file starts with the PNG signature.
static bool savesAPage(const char* path) {
  modex::Screen screen;
  modex::useScreen(&screen);
  for (int x = 0; x < 8; ++x) screen.setPixel(x, 1, 0, 9);
  x_set_rgb(9, 63, 0, 0);
  const image::PageRegion region{0, 0, 8, 4, 0};
  const bool written =
      image::writePagePng(path, screen, region, image::PngLayout::paletted,
                          2) == qub::Status::done;
  modex::useScreen(nullptr);
  std::FILE* const file = std::fopen(path, "rb");
  if (file == nullptr) return false;
  unsigned char signature[8] = {};
  const bool whole = std::fread(signature, 1, 8, file) == 8;
  std::fclose(file);
  return written && whole &&
         std::memcmp(signature, "\x89PNG\r\n\x1a\n", 8) == 0;
}
#endif

// The archive the build made holds the picture's sprite and palette.
bool artWasMade() {
  char archiveName[] = CONSUMER_ARCHIVE;
  qubLib archive(archiveName, qubLib::creation::onFirstChange);
  char spriteName[] = "ship.qub";
  char paletteName[] = "ship.qpl";
  icon ship;
  ship.load(spriteName, icon::normal, &archive);
  return !archive.missing() && archive.numberOfEntries == 2 && ship.width > 0 &&
         ship.height > 0 && archive.fileSize(paletteName) == 768;
}

// The sheet's archive holds the whole picture, its first frame and the one
// palette.
bool sheetWasMade() {
  char archiveName[] = CONSUMER_SHEET;
  qubLib archive(archiveName, qubLib::creation::onFirstChange);
  char whole[] = "ship.qub";
  char frame[] = "ship-0.qub";
  char paletteName[] = "game.qpl";
  icon ship;
  icon first;
  ship.load(whole, icon::normal, &archive);
  first.load(frame, icon::normal, &archive);
  return ship.width > 0 && first.width == 8 && first.height == 8 &&
         archive.fileSize(paletteName) == 768;
}

int main(int argc, char** argv) {
  icon sprite;
  qubPalette palette;
  char name[] = "CONSUMER";
  tolower(name);
  bool ok = widthFour(5) == 8 && sprite.unrolledPic == nullptr &&
            palette.paletteData[0] == 0 && name[0] == 'c' && artWasMade() &&
            sheetWasMade();
#ifdef CONSUMER_WITH_IMAGE
  ok = ok && argc > 1 && savesAPage(argv[1]);
#else
  (void)argc;
  (void)argv;
#endif
  std::puts(ok ? "consumer ok" : "consumer FAILED");
  return ok ? 0 : 1;
}
