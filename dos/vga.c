/* Mode X through the VGA's registers. Plane rows are copied by the row
 * primitives of qubport.h; a destination offset wraps within the video
 * segment by itself, as the kit's addresses wrap. */
#include "vga.h"

#include "qubcomp.h"

#define SEQUENCER 0x3C4
#define GRAPHICS 0x3CE
#define CRTC 0x3D4
#define STATUS 0x3DA
#define DAC_READ 0x3C7
#define DAC_WRITE 0x3C8
#define DAC_DATA 0x3C9
#define MAP_MASK 2
#define READ_MAP 4
#define GRAPHICS_MODE 5
#define IN_RETRACE 8
#define DAC_BITS 0x3F

/* Bytes of one row in one plane, set by vga_start. Pictures, fills and single pixels use it; a
   compiled picture brings its own row length and vga_copy_rect is given its widths. */
static unsigned rowBytes = VGA_DEFAULT_WIDTH / 4;

/* The CRTC of the 60 Hz, 480-line timing shown as 240 rows, byte mode. */
static const ql_u8 tweak[][2] = {
    {0x06, 0x0D}, {0x07, 0x3E}, {0x09, 0x41}, {0x10, 0xEA}, {0x11, 0xAC},
    {0x12, 0xDF}, {0x14, 0x00}, {0x15, 0xE7}, {0x16, 0x06}, {0x17, 0xE3}};

static void put_register(unsigned port, unsigned number, unsigned value) {
  qp_outb(port, number);
  qp_outb(port + 1, value);
}

static void select_plane(int plane) {
  /* Writes follow the map mask and reads the read map, two separate registers; setting both lets
     drawing and vga_dump share this. */
  put_register(SEQUENCER, MAP_MASK, 1u << plane);
  put_register(GRAPHICS, READ_MAP, (unsigned)plane);
}

/* floor(x / 4) as a 16-bit address part. */
static unsigned quad_of(int x) { return (unsigned)((x - (x & 3)) / 4); }

/* The address of column x + p's byte in row y of `page`, and its plane. */
static unsigned address_of(unsigned page, int x, int p, int y, unsigned row,
                           int* plane) {
  /* The four columns of a group move through the planes, and those past plane 3 belong to the next
     byte. With x = 5 and p = 3 the phase is 4: plane 0, byte 1 + 1 = 2, as for column 8. quad_of
     rounds down, so x = -1 gives plane 3 of byte -1. */
  int phase = (x & 3) + p;
  *plane = phase & 3;
  return page + (unsigned)y * row + quad_of(x) + (unsigned)(phase >> 2);
}

int vga_width_accepted(unsigned width) {
  /* The CRTC row offset is width / 8 in one byte, so the width must divide by 8, and 2040 / 8 =
     255 is the most it holds. */
  return width % 8 == 0 && width >= VGA_MIN_WIDTH && width <= VGA_MAX_WIDTH;
}

void vga_start(unsigned width) {
  unsigned i;
  /* The BIOS sets up the standard 256-colour mode first; the writes below change only what differs
     from it. */
  qp_video_bios(0x0013);
  put_register(SEQUENCER, 4, 0x06); /* chain 4 off */
  /* The sequencer is held in reset while the clock selection changes, and released after it. */
  put_register(SEQUENCER, 0, 0x01); /* synchronous reset */
  qp_outb(0x3C2, 0xE3);             /* 25 MHz clock, 480 lines */
  put_register(SEQUENCER, 0, 0x03);
  qp_outb(CRTC, 0x11);
  /* Bit 7 of register 0x11 locks registers 0 to 7. Without clearing it the table's entries for 6
     and 7 would have no effect. */
  qp_outb(CRTC + 1, qp_inb(CRTC + 1) & 0x7F); /* unprotect 0-7 */
  for (i = 0; i < sizeof tweak / sizeof tweak[0]; ++i)
    put_register(CRTC, tweak[i][0], tweak[i][1]);
  rowBytes = width / 4;
  put_register(CRTC, 0x13, width / 8);
  /* An emulated card (DOSBox) takes the new mode at a retrace: memory
   * written before it would land where the chained mode keeps it. */
  vga_wait_retrace();
  /* The first wait may end almost at once, when a retrace is about to start; the second makes sure
     a full frame has passed. */
  vga_wait_retrace();
  put_register(SEQUENCER, MAP_MASK, 0x0F);
  qp_row_fill(QP_VIDEO_SEGMENT, 0, 0, 0);
  /* The registers are blanked, so the caller has to load a palette before anything can be seen. */
  qp_outb(DAC_WRITE, 0);
  for (i = 0; i < 3 * VGA_COLOURS; ++i) qp_outb(DAC_DATA, 0);
  put_register(CRTC, 0x0C, 0);
  put_register(CRTC, 0x0D, 0);
}

void vga_stop(void) { qp_video_bios(0x0003); }

unsigned vga_row_bytes(void) { return rowBytes; }

void vga_put_picture(int x, int y, unsigned page,
                     const struct ql_sprite* sprite, int masked) {
  unsigned quads = qp_peek(sprite->picture, 0);
  unsigned height = qp_peek(sprite->picture, 1);
  /* The planes' data lie one after another, so this runs on through all four and is not reset.
     With 3 bytes a row and 10 rows, plane 1 starts 30 bytes after plane 0. */
  unsigned from = QL_PLANAR_HEADER;
  int p;
  for (p = 0; p < 4; ++p) {
    int plane;
    unsigned to = address_of(page, x, p, y, rowBytes, &plane);
    unsigned r;
    select_plane(plane);
    for (r = 0; r < height; ++r, from += quads, to += rowBytes) {
      if (masked)
        qp_row_solid(QP_VIDEO_SEGMENT, to, sprite->picture, from, quads);
      else
        qp_row_copy(QP_VIDEO_SEGMENT, to, sprite->picture, from, quads);
    }
  }
}

/* Solid and Mixed orders over `rows` rows from `start`, their data from
 * `data`; returns where the next order's data starts. */
static unsigned draw_rows(unsigned segment, unsigned data, int kind,
                          unsigned start, unsigned rows, unsigned length,
                          unsigned row) {
  unsigned r;
  for (r = 0; r < rows; ++r, start += row) {
    /* Kind 0 takes one data byte for each screen byte, the masked kind two, so the data pointer
       advances by a different amount. */
    if (kind == 0) {
      qp_row_copy(QP_VIDEO_SEGMENT, start, segment, data, length);
      data += length;
    } else {
      qp_row_mask(QP_VIDEO_SEGMENT, start, segment, data, length);
      data += 2 * length;
    }
  }
  return data;
}

/* The Dots of one order: `count` pixels at offsets from `rowStart`. */
static unsigned draw_dots(unsigned segment, unsigned data, unsigned count,
                          unsigned rowStart) {
  unsigned i;
  for (i = 0; i < count; ++i, data += 3) {
    /* Three bytes a dot: the offset, low byte first, then the colour. The offset counts from the
       row start given, so one order's dots may lie in several rows. */
    unsigned offset =
        qp_peek(segment, data) | (qp_peek(segment, data + 1) << 8);
    qp_poke(QP_VIDEO_SEGMENT, rowStart + offset, qp_peek(segment, data + 2));
  }
  return data;
}

void vga_put_compiled(int x, int y, unsigned page, unsigned segment) {
  /* The header holds the row length the picture was compiled for, then where the data starts, both
     low byte first. Offsets among the dots depend on that row length, so it has to match the mode
     in use. */
  unsigned row = qp_peek(segment, 0) | (qp_peek(segment, 1) << 8);
  unsigned data = qp_peek(segment, 2) | (qp_peek(segment, 3) << 8);
  unsigned order = QC_HEADER;
  int p;
  /* One list of orders for each plane, back to back. The break at a list's end skips the inner
     step, and the step here passes the end mark. The data pointer is not reset between planes. */
  for (p = 0; p < 4; ++p, order += 2) {
    int plane;
    unsigned rowStart = address_of(page, x, p, y, row, &plane);
    int kind = 0;
    unsigned column = 0;
    unsigned length = 0;
    select_plane(plane);
    for (;; order += 2) {
      unsigned a = qp_peek(segment, order);
      unsigned b = qp_peek(segment, order + 1);
      unsigned rows = 1;
      /* The top two bits of a choose the order: 0 solid, 1 masked, 2 a repeat, 3 a mark. Mark 0
         ends the plane, 1 to 62 move down that many rows, and 63 draws b dots and then moves down
         by a count taken from the data. */
      if (a >> 6 == 3) {
        unsigned mark = a & 63;
        if (mark == 0) break;
        if (mark != 63) {
          rowStart += mark * row;
          continue;
        }
        mark = qp_peek(segment, data++);
        data = draw_dots(segment, data, b, rowStart);
        rowStart += mark * row;
        continue;
      }
      /* A repeat draws b more rows with the kind, column and length of the order before it,
         starting one row down. */
      if (a >> 6 == 2) {
        rows = b;
        rowStart += row;
      } else {
        /* With a = 0x45 and b = 0x83 this is a masked run at column 5, 4 bytes long, 2 rows
           further down. Length is stored less one, so 1 to 64 bytes. */
        kind = (int)(a >> 6);
        column = a & 63;
        length = (b & 63) + 1;
        rowStart += (b >> 6) * row;
      }
      data =
          draw_rows(segment, data, kind, rowStart + column, rows, length, row);
      /* Leaves rowStart at the last row drawn, from which the next order counts its way down. */
      rowStart += (rows - 1) * row;
    }
  }
}

/* One column of bytes of the rectangle, `rows` rows, under `mask`. */
static void copy_column(unsigned from, unsigned to, unsigned count,
                        unsigned rows, unsigned fromRow, unsigned toRow,
                        unsigned mask) {
  unsigned r;
  /* A rectangle two bytes wide has no middle columns and comes here with a count of 0. */
  if (count == 0 || mask == 0) return;
  put_register(SEQUENCER, MAP_MASK, mask);
  for (r = 0; r < rows; ++r, from += fromRow, to += toRow)
    qp_row_latch(to, from, count);
}

void vga_copy_rect(int fromX0, int fromY0, int fromX1, int fromY1, int toX,
                   int toY, unsigned fromPage, unsigned toPage,
                   unsigned fromWidth, unsigned toWidth) {
  /* Long arithmetic, since the difference of two 16-bit coordinates can exceed 32,767. */
  long width = (long)fromX1 - fromX0;
  long height = (long)fromY1 - fromY0;
  unsigned fromRow = fromWidth >> 2;
  unsigned toRow = toWidth >> 2;
  unsigned from, to, bytes, left, right;
  int lastX;
  if (width <= 0 || height <= 0) return;
  lastX = fromX1 - 1;
  from = fromPage + (unsigned)fromY0 * fromRow + quad_of(fromX0);
  to = toPage + (unsigned)toY * toRow + quad_of(toX);
  bytes = quad_of(lastX) - quad_of(fromX0) + 1;
  /* The edge masks choose the planes inside the rectangle. For columns 5 to 14, bytes 1 to 3 are
     touched: left is 0x0E, columns 5 to 7, and right is 0x07, columns 12 to 14. */
  left = (0x0Fu << (fromX0 & 3)) & 0x0F;
  right = 0x0Fu >> (3 - (lastX & 3));
  /* In this mode a read loads four latches and a write stores them, so one byte copied moves four
     pixels. The latches cannot shift between planes, hence the condition on the columns. */
  put_register(GRAPHICS, GRAPHICS_MODE, 0x41); /* write mode 1 */
  /* Both edges fall in the same byte, so both masks apply at once: columns 5 and 6 give 0x0E &
     0x07 = 0x06. */
  if (bytes == 1) {
    copy_column(from, to, 1, (unsigned)height, fromRow, toRow, left & right);
  } else {
    copy_column(from, to, 1, (unsigned)height, fromRow, toRow, left);
    copy_column(from + 1, to + 1, bytes - 2, (unsigned)height, fromRow, toRow,
                0x0F);
    copy_column(from + bytes - 1, to + bytes - 1, 1, (unsigned)height, fromRow,
                toRow, right);
  }
  /* Back to write mode 0. Otherwise later writes would store the latches and not the bytes given. */
  put_register(GRAPHICS, GRAPHICS_MODE, 0x40);
}

void vga_fill(unsigned page, int x0, int y0, int x1, int y1, unsigned c,
              unsigned cx, unsigned cy) {
  int p;
  for (p = 0; p < 4; ++p) {
    /* The first column of plane p from x0 on, x0 + skip. */
    int skip = (p - (x0 & 3)) & 3;
    /* With x0 = 6 and p = 1, skip is (1 - 2) & 3 = 3: the first column is 9, in byte 1 + ((2 + 3)
       >> 2) = 2. */
    unsigned quad = quad_of(x0) + (unsigned)(((x0 & 3) + skip) >> 2);
    long first = (long)x0 + skip;
    int y;
    /* A rectangle narrower than four columns may have none in this plane. */
    if (first >= x1) continue;
    put_register(SEQUENCER, MAP_MASK, 1u << p);
    for (y = y0; y < y1; ++y) {
      unsigned at = page + (unsigned)y * rowBytes + quad;
      unsigned colour =
          c + cx * ((unsigned)x0 + (unsigned)skip) + cy * (unsigned)y;
      long x;
      /* Neighbouring bytes of a plane are four columns apart, so the colour moves by 4 * cx.
         Unsigned wrapping does no harm, as only the low eight bits are used. */
      for (x = first; x < x1; x += 4, ++at, colour += 4 * cx)
        qp_poke(QP_VIDEO_SEGMENT, at, colour & 0xFF);
    }
  }
}

void vga_set_pixel(int x, int y, unsigned page, unsigned colour) {
  int plane;
  unsigned at = address_of(page, x, 0, y, rowBytes, &plane);
  /* Leaves this one plane enabled; code that fills all four must set the mask again. */
  put_register(SEQUENCER, MAP_MASK, 1u << plane);
  qp_poke(QP_VIDEO_SEGMENT, at, colour);
}

void vga_put_palette(const ql_u8* palette, unsigned count, unsigned first) {
  unsigned i;
  /* The start number is set once, and the DAC moves on by itself after three bytes. */
  qp_outb(DAC_WRITE, first & 0xFF);
  for (i = 0; i < 3 * count; ++i) qp_outb(DAC_DATA, palette[i] & DAC_BITS);
}

void vga_get_palette(ql_u8* palette, unsigned count, unsigned first) {
  unsigned i;
  qp_outb(DAC_READ, first & 0xFF);
  for (i = 0; i < 3 * count; ++i)
    palette[i] = (ql_u8)(qp_inb(DAC_DATA) & DAC_BITS);
}

void vga_set_rgb(unsigned colour, unsigned r, unsigned g, unsigned b) {
  qp_outb(DAC_WRITE, colour & 0xFF);
  qp_outb(DAC_DATA, r & DAC_BITS);
  qp_outb(DAC_DATA, g & DAC_BITS);
  qp_outb(DAC_DATA, b & DAC_BITS);
}

void vga_rotate(ql_u8* palette, int direction, unsigned count) {
  ql_u8 kept[3];
  unsigned i, last;
  /* Without entries the position of the last one would wrap to a huge index. */
  if (count == 0) return;
  last = 3 * (count - 1);
  if (direction == 0) {
    for (i = 0; i < 3; ++i) kept[i] = palette[last + i];
    /* Runs from the top down so that a byte is moved before its place is overwritten; the other
       direction runs upward for the same reason. */
    for (i = last; i > 0; --i) palette[i + 2] = palette[i - 1];
    for (i = 0; i < 3; ++i) palette[i] = kept[i];
    return;
  }
  for (i = 0; i < 3; ++i) kept[i] = palette[i];
  for (i = 0; i < last; ++i) palette[i] = palette[i + 3];
  for (i = 0; i < 3; ++i) palette[last + i] = kept[i];
}

void vga_fade_step(ql_u8* palette, const ql_u8* target, unsigned bytes) {
  unsigned i;
  /* Equal bytes stay, so repeated calls reach the target and stop there, after as many steps as
     the largest difference. */
  for (i = 0; i < bytes; ++i) {
    if (palette[i] < target[i])
      ++palette[i];
    else if (palette[i] > target[i])
      --palette[i];
  }
}

void vga_wait_retrace(void) {
  /* A retrace already under way is waited out first, so the return comes at the start of one and
     leaves its whole length to the caller. */
  while (qp_inb(STATUS) & IN_RETRACE)
    ;
  while (!(qp_inb(STATUS) & IN_RETRACE))
    ;
}

void vga_show_page(unsigned page) {
  while (qp_inb(STATUS) & IN_RETRACE)
    ;
  /* The address is changed outside the retrace, and the card takes it up at the next one. After
     the second wait the old page is no longer shown and can be drawn on. */
  vga_set_page(page);
  while (!(qp_inb(STATUS) & IN_RETRACE))
    ;
}

void vga_set_page(unsigned page) {
  put_register(CRTC, 0x0C, page >> 8);
  put_register(CRTC, 0x0D, page & 0xFF);
}

unsigned vga_shown_page(void) {
  unsigned high, low;
  qp_outb(CRTC, 0x0C);
  high = qp_inb(CRTC + 1);
  qp_outb(CRTC, 0x0D);
  low = qp_inb(CRTC + 1);
  return (high << 8) | low;
}

int vga_dump(const char* memoryFile, const char* registerFile) {
  ql_u8 registers[3 * VGA_COLOURS];
  int error = 0;
  int handle = qp_create(memoryFile, &error);
  int p, failed = 0;
  if (handle < 0) return 1;
  for (p = 0; p < 4; ++p) {
    select_plane(p);
    /* A plane's 65,536 bytes exceed a 16-bit count, so it is written in two halves. Failures add
       up in failed, and the remaining planes are still written. */
    failed |= qp_write_far(handle, QP_VIDEO_SEGMENT, 0, 0x8000u) != 0x8000u;
    failed |=
        qp_write_far(handle, QP_VIDEO_SEGMENT, 0x8000u, 0x8000u) != 0x8000u;
  }
  qp_close(handle);
  vga_get_palette(registers, VGA_COLOURS, 0);
  handle = qp_create(registerFile, &error);
  if (handle < 0) return 1;
  failed |= qp_write(handle, registers, sizeof registers) != sizeof registers;
  qp_close(handle);
  return failed;
}
