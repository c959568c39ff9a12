/* The DOS loader's only compiler-specific part: port I/O, memory outside
 * the program's data segment, and the DOS and BIOS calls. Everything else
 * in dos/ is C89 over these functions.
 *
 * Porting to another DOS compiler: rewrite qubport.c (here for Debian's
 * bcc, whose #asm blocks do the work) keeping these declarations. Far
 * memory is named by a segment and an offset, so no far pointer type is
 * needed; with a compiler that has one (Turbo C, Watcom, Microsoft C),
 * each function is a line or two over MK_FP, inp/outp, int86 and intdos,
 * and the row functions may stay in C (_fmemcpy) or use its inline
 * assembler. Arguments are 16-bit `unsigned` or pointers only: bcc does
 * not convert arguments to the declared types, so no `long` is passed by
 * value; 32-bit positions go by pointer. */
#ifndef QUBPORT_H
#define QUBPORT_H

#ifdef __cplusplus
extern "C" {
#endif

/* bcc takes `const` nowhere in a parameter list. */
#ifdef __BCC__
#define const
#endif

/* --- memory from DOS (int 21h, AH = 48h / 49h) --------------------------
 * A block of `paragraphs` 16-byte units at offset 0 of the segment
 * returned; 0 when DOS cannot meet the request. 4,096 paragraphs are one
 * whole 64 KB segment. */
unsigned qp_alloc(unsigned paragraphs);
void qp_free(unsigned segment);

unsigned qp_peek(unsigned segment, unsigned offset);
void qp_poke(unsigned segment, unsigned offset, unsigned value);
/* Copies between the data segment and far memory. */
void qp_to_far(unsigned segment, unsigned offset, const void* from,
               unsigned count);
void qp_from_far(void* to, unsigned segment, unsigned offset, unsigned count);

/* --- row primitives -------------------------------------------------------
 * `count` bytes from source to destination; destination offsets wrap
 * within their 64 KB segment, as a plane's addresses do. */
void qp_row_copy(unsigned toSegment, unsigned toOffset, unsigned fromSegment,
                 unsigned fromOffset, unsigned count);
/* The same, leaving the destination byte where the source byte is 0. */
void qp_row_solid(unsigned toSegment, unsigned toOffset, unsigned fromSegment,
                  unsigned fromOffset, unsigned count);
/* to = (to & mask) | pixel over `count` bytes, the masks at maskOffset
 * and the pixels right behind them. */
void qp_row_mask(unsigned toSegment, unsigned toOffset, unsigned fromSegment,
                 unsigned maskOffset, unsigned count);
/* `count` bytes of `value` (count 0: the whole 64 KB). */
void qp_row_fill(unsigned segment, unsigned offset, unsigned value,
                 unsigned count);
/* Latched copy of `count` bytes: each read loads the four latches, each
 * write stores them (the VGA in write mode 1), both in the video
 * segment. */
void qp_row_latch(unsigned toOffset, unsigned fromOffset, unsigned count);

/* --- files (int 21h) ------------------------------------------------------
 * Handles are 0 or more; a failed open gives -1 and the DOS error code
 * in *error (2: no such file, 3: no such path, 5: access denied). */
int qp_open(const char* name, int* error);
int qp_create(const char* name, int* error);
void qp_close(int handle);
/* Bytes moved, or 0xFFFF on an error. */
unsigned qp_read(int handle, void* to, unsigned count);
unsigned qp_read_far(int handle, unsigned segment, unsigned offset,
                     unsigned count);
unsigned qp_write(int handle, const void* from, unsigned count);
unsigned qp_write_far(int handle, unsigned segment, unsigned offset,
                      unsigned count);
/* Moves to *position from the start; 0 when done. */
int qp_seek(int handle, const unsigned long* position);
/* The file's length into *length (the position is left at the end); 0
 * when done. */
int qp_length(int handle, unsigned long* length);
/* Text on DOS's standard output (handle 1, so a redirection catches it). */
void qp_print(const char* text);

/* --- the display and the keyboard -----------------------------------------
 */
void qp_outb(unsigned port, unsigned value);
unsigned qp_inb(unsigned port);
/* int 10h with AX = ax. */
void qp_video_bios(unsigned ax);
/* Non-zero when a VGA answers int 10h, AX = 1A00h. */
unsigned qp_has_vga(void);
/* Where the BIOS keeps its 8 x 8 font (int 10h, AX = 1130h): 8 bytes a
 * character, the top row first, the leftmost pixel in the high bit. */
void qp_font(unsigned* segment, unsigned* offset);
/* Non-zero when a key waits; the key (scan code << 8 | character). */
unsigned qp_key_ready(void);
unsigned qp_key_read(void);
/* The BIOS tick count (18.2 a second). */
void qp_ticks(unsigned long* ticks);
/* Ctrl-C and Ctrl-Break end the program in text mode with exit code 1
 * from here until qp_break_off. */
void qp_break_on(void);
void qp_break_off(void);
/* True once Ctrl-Break was pressed since qp_break_on. */
unsigned qp_break_pressed(void);

/* The segment of the VGA's video memory. */
#define QP_VIDEO_SEGMENT 0xA000u

#ifdef __cplusplus
}
#endif

#endif
