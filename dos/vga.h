/* Mode X on the real card: unchained 256 colours, 320 x 240 shown at
 * 60 Hz, any logical width the kit takes, and the kit's operations with
 * its addressing: pixel (x, y) of the page at P lies in plane x mod 4 at
 * (P + y x width / 4 + floor(x / 4)) mod 65,536. Nothing clips; addresses
 * wrap at 16 bits, as the kit's do. */
#ifndef VGA_H
#define VGA_H

#include "qubload.h"

#define VGA_MIN_WIDTH 8
#define VGA_MAX_WIDTH 2040
#define VGA_DEFAULT_WIDTH 320
#define VGA_COLOURS 256

/* True for a width the kit's reset takes: a multiple of 8, 8 to 2,040. */
int vga_width_accepted(unsigned width);
/* Sets the mode with rows `width` pixels long (an accepted width), clears
 * all video memory and the 768 colour-register bytes, shows page 0. */
void vga_start(unsigned width);
/* Text mode again. */
void vga_stop(void);
unsigned vga_row_bytes(void);

/* An unrolled picture, every pixel or colour 0 left out. */
void vga_put_picture(int x, int y, unsigned page,
                     const struct ql_sprite* sprite, int masked);
/* A compiled picture (qubcomp.h) in far memory. */
void vga_put_compiled(int x, int y, unsigned page, unsigned segment);
/* The kit's x_cp_vid_rect, through the latches: (toX - fromX0) mod 4 must
 * be 0; the two rectangles must not overlap. */
void vga_copy_rect(int fromX0, int fromY0, int fromX1, int fromY1, int toX,
                   int toY, unsigned fromPage, unsigned toPage,
                   unsigned fromWidth, unsigned toWidth);
/* Pixels x0 <= x < x1, y0 <= y < y1 of `page` in colour
 * (c + cx x + cy y) mod 256. */
void vga_fill(unsigned page, int x0, int y0, int x1, int y1, unsigned c,
              unsigned cx, unsigned cy);
/* One pixel. */
void vga_set_pixel(int x, int y, unsigned page, unsigned colour);

/* The colour registers, three bytes each from `first` on (numbers wrap
 * past 255); the registers keep six bits. */
void vga_put_palette(const ql_u8* palette, unsigned count, unsigned first);
void vga_get_palette(ql_u8* palette, unsigned count, unsigned first);
void vga_set_rgb(unsigned colour, unsigned r, unsigned g, unsigned b);
/* Turns `count` entries by one place in memory: direction 0 each up and
 * the last to the front, else each down and the first to the end. */
void vga_rotate(ql_u8* palette, int direction, unsigned count);
/* Moves every byte of `palette` one step toward `target`. */
void vga_fade_step(ql_u8* palette, const ql_u8* target, unsigned bytes);

/* The page shown (the CRTC start address), switched at vertical
 * retrace; and the start address read back from the CRTC. */
void vga_show_page(unsigned page);
/* The start address set at once, for timing the drawing alone. */
void vga_set_page(unsigned page);
unsigned vga_shown_page(void);
void vga_wait_retrace(void);

/* Writes the four planes (plane 0 first, 65,536 bytes each, read through
 * the read map select) and the 768 register bytes; 0 when written. */
int vga_dump(const char* memoryFile, const char* registerFile);

#endif
