// Uses each public header of the installed library once.
#include <icon.h>
#include <qublib.h>
#include <qubpal.h>

#include <cstdio>

// The archive the build made holds the picture's sprite and palette.
bool artWasMade() {
  char archiveName[] = CONSUMER_ARCHIVE;
  qubLib archive(archiveName, qubLib::creation::onFirstChange);
  char spriteName[] = "ship.qub";
  char paletteName[] = "ship.qpl";
  icon ship;
  ship.load(spriteName, icon::normal, &archive);
  return !archive.missing() && archive.numberOfEntries == 2 &&
         ship.width > 0 && ship.height > 0 &&
         archive.fileSize(paletteName) == 768;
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

int main() {
  icon sprite;
  qubPalette palette;
  char name[] = "CONSUMER";
  tolower(name);
  const bool ok = widthFour(5) == 8 && sprite.unrolledPic == nullptr &&
                  palette.paletteData[0] == 0 && name[0] == 'c' &&
                  artWasMade() && sheetWasMade();
  std::puts(ok ? "consumer ok" : "consumer FAILED");
  return ok ? 0 : 1;
}
