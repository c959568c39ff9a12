/* The command file of a test scene: one operation a line, "#" or ";"
 * starts a comment, numbers decimal or 0x hex, optionally negative, taken
 * modulo 65,536. QUBVIEW /SCENE draws it on the card; the native replay
 * draws it through the kit; both read it with this parser.
 *
 *   WIDTH w                          the logical width (first, if given)
 *   PAL f.qpl                        the registers from a palette file
 *   FILL page x0 y0 x1 y1 c cx cy    x0 <= x < x1, y0 <= y < y1 get
 *                                    (c + cx x + cy y) mod 256
 *   PUT|MASK|FAST f.qub x y page     a sprite file in that form
 *   ARC a.qar member x y page FORM   a member, FORM PUT, MASK or FAST
 *   COPY sx0 sy0 sx1 sy1 dx dy srcpage dstpage srcw dstw
 *   RGB i r g b                      one register
 *   ROT first last dir               registers first..last turned by one
 *   SHOW page                        the page shown */
#ifndef SCENE_H
#define SCENE_H

#include "qubport.h" /* what the compiler takes of C89 */

#ifdef __cplusplus
extern "C" {
#endif

enum {
  SCENE_WIDTH,
  SCENE_PAL,
  SCENE_FILL,
  SCENE_PUT,
  SCENE_MASK,
  SCENE_FAST,
  SCENE_ARC,
  SCENE_COPY,
  SCENE_RGB,
  SCENE_ROT,
  SCENE_SHOW,
  SCENE_NONE /* a blank or comment line */
};

#define SCENE_NAME 80
#define SCENE_NUMBERS 10

struct scene_command {
  int op;
  int form; /* for ARC: SCENE_PUT, SCENE_MASK or SCENE_FAST */
  char name[2][SCENE_NAME];
  unsigned short number[SCENE_NUMBERS];
};

/* Parses one line (no line end) into `command`; 0 when it is one, else
 * the reason in `problem` (at least 120 bytes). `seenDrawing` tells
 * whether an operation came before, which WIDTH may not follow. */
int scene_parse(const char* line, int seenDrawing,
                struct scene_command* command, char* problem);

/* The numbers as the signed 16-bit values positions are. */
int scene_signed(unsigned short value);

#ifdef __cplusplus
}
#endif

#endif
