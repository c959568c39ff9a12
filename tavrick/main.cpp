/*
 * Sets the console to binary before tavrickMain can write any output.
 */
#include "console.h"
#include "tavrick.h"

int main(int argc, char** argv) {
  qub::writeConsoleAsBinary();
  return tavrickMain(argc, argv);
}
