// The converter's entry routine, apart from main() so that it can also be run
// inside a test program.
#ifndef TAVRICK_TAVRICK_TAVRICK_H
#define TAVRICK_TAVRICK_TAVRICK_H

// Converts the PCX picture named by argVector[1] into a sprite file and a
// palette file beside it. Returns the exit status: 0 after the usage text or
// a conversion, 1 after the error line.
int tavrickMain(int argCount, char** argVector);

#endif
