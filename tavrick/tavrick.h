// The converter's entry routine, apart from main() so that it can also be run
// inside a test program. A program that converts without a command line (the
// page) calls the library function behind it, convertPictures (convert.h).
#ifndef TAVRICK_TAVRICK_TAVRICK_H
#define TAVRICK_TAVRICK_TAVRICK_H

// Runs the converter on its command line: every picture named (PCX or PNG)
// into sprite and palette files, as the options say, or a palette file into
// another format. Returns the exit status: 0 after the usage text, the help,
// the version or a conversion, 1 after the error line, 2 after a usage
// error.
int tavrickMain(int argCount, char** argVector);

#endif
