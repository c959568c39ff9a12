// Uses each public header of the installed library once.
#include <icon.h>
#include <qublib.h>
#include <qubpal.h>

#include <cstdio>

int main() {
  icon sprite;
  qubPalette palette;
  char name[] = "CONSUMER";
  tolower(name);
  const bool ok = widthFour(5) == 8 && sprite.unrolledPic == nullptr &&
                  palette.paletteData[0] == 0 && name[0] == 'c';
  std::puts(ok ? "consumer ok" : "consumer FAILED");
  return ok ? 0 : 1;
}
