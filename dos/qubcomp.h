/* The fast form: a sprite turned into the kit's compiled orders, for one
 * row length of the screen.
 *
 * The format. Bytes 0-1: the row length in bytes; bytes 2-3: the offset
 * of the data; byte 4 the width, byte 5 the height. From byte 6 the
 * orders, two bytes each (A, B), in four groups, one per column phase p
 * (columns p, p + 4, ...: one run of bytes of one plane per row), each
 * ended by an End order; from the data offset the bytes they draw, in the
 * same order. The kind is in A's top two bits:
 *   Solid (0): A & 63 the first byte c of the run in the group's row; B's
 *     top two bits the rows to move down first, its low six the length
 *     L - 1. Data: L pixels.
 *   Mixed (1): as Solid. Data: L masks (FFh: keep), then L pixels:
 *     screen = (screen & mask) | pixel.
 *   Repeat (2): B = K: the order before it again on each of the next K
 *     rows, with each row's data in turn.
 *   Move (3): A & 63 = 1..62 rows down; 0 the End of a group; 63 Dots:
 *     B = K pixels; data a byte of rows to move down after them, then K
 *     entries of a 16-bit offset from the row's start and the pixel.
 * Pixels of colour 0 are never drawn. The orders come in the order the
 * masked drawing writes the same pixels, so the two draw the same. */
#ifndef QUBCOMP_H
#define QUBCOMP_H

#include "qubload.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QC_HEADER 6

/* Compiles `sprite` (normal form, within the fast form's limits) for rows
 * of `rowBytes` bytes into far memory allocated here: QL_DONE with its
 * segment and length, QL_TOO_LARGE_FAST or QL_OUT_OF_MEMORY. */
int qc_compile(const struct ql_sprite* sprite, unsigned rowBytes,
               unsigned* segment, ql_u16* length);

#ifdef __cplusplus
}
#endif

#endif
