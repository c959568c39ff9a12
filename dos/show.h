/* QUBVIEW's interactive viewer: an archive's sprites one at a time, or
 * one sprite file, in Mode X with a line of text about each. */
#ifndef SHOW_H
#define SHOW_H

#include "qubport.h" /* what the compiler takes of C89 */

struct view_request {
  const char* sprite;  /* a sprite file, or an archive ending in .qar */
  const char* palette; /* a palette file (a member, with an archive) */
  int dm256;           /* the palette is a DM256 file on disk */
};

/* Shows until Esc; the exit code. Refusals are one line on standard
 * output, written in text mode. */
int show_view(const struct view_request* request);

#endif
