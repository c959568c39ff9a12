/* The compiler of the fast form. It makes the orders twice: once only
 * counting, so that the data's offset and the whole length are known,
 * then writing them into a block of exactly that length. The group rows
 * are the plane rows of the sprite's unrolled picture, without its fill
 * columns. */
#include "qubcomp.h"

#include <string.h>

enum { SOLID = 0, MIXED = 1, REPEAT = 2, MOVE = 3 };

#define MAX_LENGTH 64
#define MAX_STEP_IN_ORDER 3
#define MAX_MOVE 62
#define END_MARK 0
#define DOTS_MARK 63
#define MAX_REPEAT 254
#define MIN_DOTS 6
#define MAX_DOTS 255
/* Runs this close in one row go out as one Mixed order over the row. */
#define JOIN_GAP 8

struct dot {
  int row;
  int column;
  ql_u8 pixel;
};

/* The order written last, while following rows may still repeat it. */
struct last {
  int kind;
  int column;
  int length;
  int repeats;
  ql_u16 repeatAt;
};

struct writer {
  unsigned rowBytes;
  unsigned segment; /* 0: counting only */
  ql_u16 dataOffset;
  ql_u16 orderLength;
  ql_u16 dataLength;
  int row;
  struct last last;
  struct dot dots[MAX_DOTS];
  int dotCount;
};

static unsigned packed(int top, int low) {
  return (unsigned)((top << 6) | low);
}

static void forget_last(struct writer* w) {
  w->last.kind = MOVE;
  w->last.column = 0;
  w->last.length = 0;
  w->last.repeats = 0;
  w->last.repeatAt = 0;
}

static void put(struct writer* w, unsigned a, unsigned b) {
  if (w->segment != 0) {
    qp_poke(w->segment, QC_HEADER + w->orderLength, a);
    qp_poke(w->segment, QC_HEADER + w->orderLength + 1, b);
  }
  w->orderLength += 2;
}

static void copy_data(struct writer* w, const ql_u8* bytes, int count) {
  if (w->segment != 0)
    qp_to_far(w->segment, w->dataOffset + w->dataLength, bytes,
              (unsigned)count);
  w->dataLength += (ql_u16)count;
}

/* Writes Move orders until `row` is at most three rows below; returns the
 * step left for the next order. */
static int step_to(struct writer* w, int row) {
  int step = row - w->row;
  while (step > MAX_STEP_IN_ORDER) {
    int rows = step < MAX_MOVE ? step : MAX_MOVE;
    put(w, packed(MOVE, rows), 0);
    step -= rows;
    forget_last(w);
  }
  w->row = row;
  return step;
}

/* The single pixels kept back: six or more as Dots, fewer as Solid
 * orders one by one. */
static void flush_dots(struct writer* w) {
  int count = w->dotCount;
  int i;
  ql_u8 advance;
  w->dotCount = 0;
  if (count == 0) return;
  if (count < MIN_DOTS) {
    for (i = 0; i < count; ++i) {
      int step = step_to(w, w->dots[i].row);
      put(w, packed(SOLID, w->dots[i].column), packed(step, 0));
      copy_data(w, &w->dots[i].pixel, 1);
    }
    forget_last(w);
    return;
  }
  put(w, packed(MOVE, DOTS_MARK), (unsigned)count);
  advance = (ql_u8)(w->dots[count - 1].row - w->row);
  copy_data(w, &advance, 1);
  for (i = 0; i < count; ++i) {
    ql_u8 entry[3];
    ql_u16 offset =
        (ql_u16)((ql_u16)(w->dots[i].row - w->row) * (ql_u16)w->rowBytes +
                 (ql_u16)w->dots[i].column);
    entry[0] = (ql_u8)(offset & 0xFF);
    entry[1] = (ql_u8)(offset >> 8);
    entry[2] = w->dots[i].pixel;
    copy_data(w, entry, 3);
  }
  w->row = w->dots[count - 1].row;
  forget_last(w);
}

static void repeat_once(struct writer* w) {
  if (w->last.repeats == 0) {
    w->last.repeatAt = w->orderLength;
    put(w, packed(REPEAT, 0), 0);
  }
  ++w->last.repeats;
  if (w->segment != 0)
    qp_poke(w->segment, QC_HEADER + w->last.repeatAt + 1,
            (unsigned)w->last.repeats);
}

/* A Solid or Mixed order at `row`, or one more row of the order before's
 * Repeat when it is the same run on the next row. */
static void order(struct writer* w, int kind, int column, int row, int length) {
  int step;
  flush_dots(w);
  if (w->last.kind == kind && w->last.column == column &&
      w->last.length == length && row == w->row + 1 &&
      w->last.repeats < MAX_REPEAT) {
    repeat_once(w);
    w->row = row;
    return;
  }
  step = step_to(w, row);
  put(w, packed(kind, column), packed(step, length - 1));
  w->last.kind = kind;
  w->last.column = column;
  w->last.length = length;
  w->last.repeats = 0;
  w->last.repeatAt = 0;
}

static void dot(struct writer* w, int row, int column, ql_u8 pixel) {
  if (w->dotCount == MAX_DOTS) flush_dots(w);
  w->dots[w->dotCount].row = row;
  w->dots[w->dotCount].column = column;
  w->dots[w->dotCount].pixel = pixel;
  ++w->dotCount;
}

static void end_group(struct writer* w) {
  flush_dots(w);
  put(w, packed(MOVE, END_MARK), 0);
  w->row = 0;
  forget_last(w);
}

/* The end of the solid run that starts at `first`. */
static int run_end(const ql_u8* pixels, int count, int first) {
  while (first < count && pixels[first] != 0) ++first;
  return first;
}

/* True when two solid runs of the row lie at most JOIN_GAP bytes apart. */
static int runs_join(const ql_u8* pixels, int count) {
  int lastEnd = -1;
  int c = 0;
  while (c < count) {
    int end;
    if (pixels[c] == 0) {
      ++c;
      continue;
    }
    end = run_end(pixels, count, c);
    if (lastEnd >= 0 && c - lastEnd <= JOIN_GAP) return 1;
    lastEnd = end;
    c = end;
  }
  return 0;
}

/* One group row: whole when solid, one Mixed order when its runs lie
 * close or cover half of it, else run by run. */
static void write_row(struct writer* w, int row, const ql_u8* pixels,
                      int count) {
  int solid = 0;
  int c;
  for (c = 0; c < count; ++c) solid += pixels[c] != 0;
  if (solid == 0) return;
  if (solid == count) {
    order(w, SOLID, 0, row, count);
    copy_data(w, pixels, count);
    return;
  }
  if (count >= 2 && (2 * solid >= count || runs_join(pixels, count))) {
    ql_u8 mask[MAX_LENGTH];
    order(w, MIXED, 0, row, count);
    for (c = 0; c < count; ++c) mask[c] = (ql_u8)(pixels[c] == 0 ? 0xFF : 0x00);
    copy_data(w, mask, count);
    copy_data(w, pixels, count);
    return;
  }
  c = 0;
  while (c < count) {
    int end;
    if (pixels[c] == 0) {
      ++c;
      continue;
    }
    end = run_end(pixels, count, c);
    if (end - c == 1) {
      dot(w, row, c, pixels[c]);
    } else {
      order(w, SOLID, c, row, end - c);
      copy_data(w, pixels + c, end - c);
    }
    c = end;
  }
}

static void write_orders(struct writer* w, const struct ql_sprite* sprite) {
  int quads = (sprite->width + 3) / 4;
  ql_u8 groupRow[MAX_LENGTH];
  int p;
  for (p = 0; p < 4; ++p) {
    int count = sprite->width > p ? (sprite->width - p + 3) / 4 : 0;
    int row;
    for (row = 0; row < sprite->height && count != 0; ++row) {
      unsigned at =
          (unsigned)(QL_PLANAR_HEADER +
                     ((unsigned)p * sprite->height + row) * (unsigned)quads);
      qp_from_far(groupRow, sprite->picture, at, (unsigned)count);
      write_row(w, row, groupRow, count);
    }
    end_group(w);
  }
}

static void start_writer(struct writer* w, unsigned rowBytes, unsigned segment,
                         ql_u16 dataOffset) {
  w->rowBytes = rowBytes;
  w->segment = segment;
  w->dataOffset = dataOffset;
  w->orderLength = 0;
  w->dataLength = 0;
  w->row = 0;
  w->dotCount = 0;
  forget_last(w);
}

/* The writer is large (the dots kept back): one, outside the stack. */
static struct writer theWriter;

int qc_compile(const struct ql_sprite* sprite, unsigned rowBytes,
               unsigned* segment, ql_u16* length) {
  struct writer* w = &theWriter;
  ql_u16 dataOffset;
  ql_u32 total;
  if (!ql_fits_fast(sprite->width, sprite->height)) return QL_TOO_LARGE_FAST;
  start_writer(w, rowBytes, 0, 0);
  write_orders(w, sprite);
  dataOffset = (ql_u16)(QC_HEADER + w->orderLength);
  total = (ql_u32)dataOffset + w->dataLength;
  if (total > QL_MAX_BLOCK) return QL_TOO_LARGE_FAST;
  *length = (ql_u16)total;
  *segment = qp_alloc((unsigned)((total + 15) >> 4));
  if (*segment == 0) return QL_OUT_OF_MEMORY;
  qp_poke(*segment, 0, rowBytes & 0xFF);
  qp_poke(*segment, 1, (rowBytes >> 8) & 0xFF);
  qp_poke(*segment, 2, dataOffset & 0xFF);
  qp_poke(*segment, 3, (dataOffset >> 8) & 0xFF);
  qp_poke(*segment, 4, (unsigned)sprite->width);
  qp_poke(*segment, 5, (unsigned)sprite->height);
  start_writer(w, rowBytes, *segment, dataOffset);
  write_orders(w, sprite);
  return QL_DONE;
}
