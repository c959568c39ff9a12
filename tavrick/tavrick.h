// The converter's entry routine, apart from main() so that it can also be run
// inside a test program.
#ifndef TAVRICK_TAVRICK_TAVRICK_H
#define TAVRICK_TAVRICK_TAVRICK_H

// Converts the PCX picture named by the first argument after the options
// (-h/--help, --version, --) into a sprite file and a palette file beside
// it. Returns the exit status: 0 after the usage text, the help, the version
// or a conversion, 1 after the error line, 2 after a usage error.
int tavrickMain(int argCount, char** argVector);

#endif
