/*
 * Switches the console to binary before the converter can print anything, then returns the
 * converter's exit status.
 */
#include "console.h"
#include "tavrick.h"

int main(int argc, char** argv) {
  tool::writeConsoleAsBinary();
  return tavrickMain(argc, argv);
}
