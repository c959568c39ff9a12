// Reads and decodes one picture as the converter's first step does, and
// nothing more: the whole-process reference that bench/sheet_bench.sh reads
// the converter's sheets against. Exit 0 when it decoded.
#include "picture.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  return image::readPicture(argv[1]) ? 0 : 1;
}
