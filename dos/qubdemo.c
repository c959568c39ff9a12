/* QUBDEMO.COM: sprites of an archive moving over a background, half of
 * them masked and half in the fast form, the damage repaired from a
 * background page, pages flipped at retrace, a fade in from black and
 * colour cycling. /TEST runs a fixed number of frames, writes the command
 * file of its last frame (DEMO.TXT), the card's dump (VRAM.BIN, DAC.BIN)
 * and the frame times. */
#include <string.h>

#include "qubcomp.h"
#include "qubload.h"
#include "vga.h"

/* Three pages of video memory share the work: two are drawn and shown in turn, the third keeps the
   background that repairs are copied from. A page takes 320 / 4 * 240 = 19200 bytes, so the
   background begins at 38400. main loads the archive, then hands over to the interactive loop or
   the test run; both go through start_pages and then frame, which expects its frame numbers to
   rise by one from 0. The drawing routines can also write what they do as text into one shared
   buffer, which the test run saves. */
#define ACTORS 16
#define MAX_KINDS 8
#define WIDTH 320
#define HEIGHT 240
#define PAGE_BYTES 19200u
#define BACKGROUND (2 * PAGE_BYTES)
#define CYCLE_FIRST 240
#define CYCLE_COUNT 16
#define BAND_ROWS 15
#define FADE_STEPS 64
#define LINE 200

static const char usage[] =
    "QUBDEMO -- sprites of a tavrick archive moving in Mode X\r\n"
    "usage : QUBDEMO [GAME.QAR]        Esc ends\r\n"
    "        QUBDEMO /TEST n [GAME.QAR] n frames, then DEMO.TXT, VRAM.BIN,\r\n"
    "                                   DAC.BIN and the frame times\r\n";

/* A sprite member in both forms. */
struct kind {
  char name[QL_NAME_FIELD + 1];
  struct ql_sprite sprite;
  unsigned compiled; /* 0 when the fast form refuses it */
};

/* The two drawn pairs are needed because the pages alternate: the page about to be drawn still
   shows the actor where it stood two frames ago, not where it stood last. */
struct actor {
  int kind;
  int fast;
  int x, y, dx, dy;
  int drawnX[2], drawnY[2]; /* where it was last drawn on each page */
};

struct demo {
  struct ql_archive archive;
  char archiveName[QL_OPENED_SIZE];
  struct kind kinds[MAX_KINDS];
  int kindCount;
  int tile; /* the kind tiled over the background, or -1 */
  struct actor actors[ACTORS];
  /* The palette the fade works towards; shown is the one last sent to the card. Both hold three
     bytes a colour and are rotated together. */
  ql_u8 target[QL_PALETTE_BYTES];
  ql_u8 shown[QL_PALETTE_BYTES];
  int masking; /* 0: half and half; 1: all masked; 2: all fast */
};

/* Static storage starts as zeros, and the loading relies on that: kindCount begins at 0 and
   masking at half and half without being set. */
static struct demo theDemo;

/* Returns 1 so that a caller can pass it on as the exit code. The NULL sprite is enough as long as
   the reason is not a negative width or height, where ql_message reads the sprite. */
static int refuse(const char* subject, int reason) {
  char line[LINE];
  ql_message(line, "qubdemo", subject, reason, NULL);
  qp_print(line);
  return 1;
}

/* --- loading ----------------------------------------------------------------
 */

static int load_kind(struct demo* d, const struct ql_entry* entry) {
  /* The slot counts only once kindCount is raised at the end, so a member that is not a readable
     sprite leaves it free for the next one. */
  struct kind* k = &d->kinds[d->kindCount];
  struct ql_span member;
  ql_u16 length;
  member.handle = d->archive.file.handle;
  member.start = entry->dataStart;
  member.size = entry->size;
  /* The last argument 0 leaves out the fast form's limits: a sprite too large for that form is
     still loaded and drawn masked. */
  if (ql_sprite_read(&k->sprite, &member, 0) != QL_DONE) return 0;
  k->compiled = 0;
  if (qc_compile(&k->sprite, WIDTH / 4, &k->compiled, &length) != QL_DONE)
    k->compiled = 0;
  strcpy(k->name, entry->name);
  ++d->kindCount;
  return 1;
}

/* The sprites at least 16 pixels wide, and the tile. */
static int load_archive(struct demo* d, const char* name) {
  int i, result, palettes = 0;
  struct ql_entry palette;
  result = ql_archive_open(&d->archive, name, d->archiveName);
  if (result != QL_DONE) return refuse(d->archiveName, result);
  d->tile = -1;
  ql_grey_ramp(d->target);
  /* Stops as soon as the table of kinds is full; members after that are not looked at. */
  for (i = 0; i < d->archive.count && d->kindCount < MAX_KINDS; ++i) {
    struct ql_entry entry;
    ql_archive_entry(&d->archive, i, &entry);
    if (ql_ends_with(entry.name, ".qpl")) {
      palette = entry;
      ++palettes;
      continue;
    }
    if (!load_kind(d, &entry)) continue;
    /* load_kind has already counted this sprite, so the count is taken back here. After the
       decrement kindCount is the index of the dropped slot, which the next two lines use to free
       its compiled form. */
    if (d->kinds[d->kindCount - 1].sprite.width < 16) {
      ql_sprite_free(&d->kinds[--d->kindCount].sprite);
      if (d->kinds[d->kindCount].compiled != 0)
        qp_free(d->kinds[d->kindCount].compiled);
      continue;
    }
    if (strcmp(entry.name, "tile.qub") == 0) d->tile = d->kindCount - 1;
  }
  /* The tile alone is not enough: place_actors leaves it out of the moving kinds and divides by
     their number, which would be 0. */
  if (d->kindCount == 0 || (d->kindCount == 1 && d->tile == 0))
    return refuse(d->archiveName, QL_NO_SPRITE);
  /* With no palette member, or with several, the grey ramp set above stays. */
  if (palettes == 1) {
    struct ql_span member;
    member.handle = d->archive.file.handle;
    member.start = palette.dataStart;
    member.size = palette.size;
    /* A palette refused for a value out of range has already overwritten target, so the ramp is
       written again. */
    if (ql_palette_read(d->target, &member, 0) != QL_DONE)
      ql_grey_ramp(d->target);
  }
  /* The cycled colours: a blue ramp up and down. */
  for (i = 0; i < CYCLE_COUNT; ++i) {
    /* Rises 0 to 7 over the first eight colours and falls 7 to 0 over the rest: i = 8 gives 15 - 8
       = 7. The peak is 28, 42, 55, within the VGA's limit of 63. These entries replace whatever
       the archive's palette had there. */
    int level = i < CYCLE_COUNT / 2 ? i : CYCLE_COUNT - 1 - i;
    ql_u8* rgb = d->target + 3 * (CYCLE_FIRST + i);
    rgb[0] = (ql_u8)(4 * level);
    rgb[1] = (ql_u8)(6 * level);
    rgb[2] = (ql_u8)(20 + 5 * level);
  }
  return 0;
}

/* --- the command file of a frame -------------------------------------------
 */

static char script[14000];
/* Points at the terminating zero of the text so far; it has to be set to script before the first
   say. */
static char* scriptEnd;

/* A text that does not fit is left out whole, so the buffer stays terminated. */
static void say(const char* text) {
  if (scriptEnd + strlen(text) < script + sizeof script - 1) {
    strcpy(scriptEnd, text);
    scriptEnd += strlen(text);
  }
}

static void say_number(long value) {
  char digits[12];
  int count = 0;
  if (value < 0) {
    say("-");
    value = -value;
  }
  /* Digits come out last first, so 305 is stored as 5, 0, 3 and said backwards below. Testing
     after the division lets 0 still give one digit. */
  do {
    digits[count++] = (char)('0' + (int)(value % 10));
    value /= 10;
  } while (value != 0);
  digits[count] = '\0';
  while (count > 0) {
    char digit[2];
    digit[0] = digits[--count];
    digit[1] = '\0';
    say(digit);
  }
}

/* The numbers, each after a blank. */
static void say_numbers(int count, const long* numbers) {
  int i;
  for (i = 0; i < count; ++i) {
    say(" ");
    say_number(numbers[i]);
  }
}

/* A command's line: its word, then its numbers. */
static void say_line(const char* word, int count, const long* numbers) {
  say(word);
  say_numbers(count, numbers);
  say("\r\n");
}

/* While recording, what is drawn is also said; while not drawing, only
 * said (the pages as an earlier frame left them). */
static int recording = 0;
/* Only draw_background and copy_background look at this. repair and draw_actor draw regardless, so
   it matters only while the pages are being described. */
static int drawing = 1;

/* Does nothing unless recording, so the drawing code can call it without a test of its own. The
   line is ARC, archive, member, x, y, page and form. */
static void record_sprite(const struct demo* d, const char* name, int x, int y,
                          unsigned page, const char* form) {
  long numbers[3];
  if (!recording) return;
  say("ARC ");
  say(d->archiveName);
  say(" ");
  say(name);
  numbers[0] = x;
  numbers[1] = y;
  numbers[2] = (long)page;
  say_numbers(3, numbers);
  say(" ");
  say(form);
  say("\r\n");
}

/* --- drawing
 * ------------------------------------------------------------------ */

static void draw_background(struct demo* d) {
  int band, x, y;
  /* Sixteen bands of 15 rows fill the 240 rows, one for each cycled colour: band 0 takes colour
     240, band 15 takes 255. Rotating those colours makes the bands appear to travel without
     redrawing. */
  for (band = 0; band < HEIGHT / BAND_ROWS; ++band) {
    long numbers[8];
    if (drawing)
      vga_fill(BACKGROUND, 0, band * BAND_ROWS, WIDTH, (band + 1) * BAND_ROWS,
               CYCLE_FIRST + band % CYCLE_COUNT, 0, 0);
    numbers[0] = (long)BACKGROUND;
    numbers[1] = 0;
    numbers[2] = band * BAND_ROWS;
    numbers[3] = WIDTH;
    numbers[4] = (band + 1) * BAND_ROWS;
    numbers[5] = CYCLE_FIRST + band % CYCLE_COUNT;
    numbers[6] = 0;
    numbers[7] = 0;
    if (recording) say_line("FILL", 8, numbers);
  }
  if (d->tile < 0) return;
  /* Tiles stand two heights and two widths apart, and the start of each row shifts with y: a tile
     16 high gives y = 0, 32, 64 and first x = 0, 16, 32. Both steps are above 0 because
     ql_sprite_read refuses sprites without pixels. */
  for (y = 0; y < HEIGHT; y += 2 * d->kinds[d->tile].sprite.height)
    for (x = (y / 2) % 80; x < WIDTH; x += 2 * d->kinds[d->tile].sprite.width) {
      if (drawing)
        vga_put_picture(x, y, BACKGROUND, &d->kinds[d->tile].sprite, 1);
      record_sprite(d, d->kinds[d->tile].name, x, y, BACKGROUND, "MASK");
    }
}

static void copy_background(unsigned page) {
  long numbers[10];
  if (drawing)
    vga_copy_rect(0, 0, WIDTH, HEIGHT, 0, 0, BACKGROUND, page, WIDTH, WIDTH);
  numbers[0] = 0;
  numbers[1] = 0;
  numbers[2] = WIDTH;
  numbers[3] = HEIGHT;
  numbers[4] = 0;
  numbers[5] = 0;
  numbers[6] = (long)BACKGROUND;
  numbers[7] = (long)page;
  numbers[8] = WIDTH;
  numbers[9] = WIDTH;
  if (recording) say_line("COPY", 10, numbers);
}

/* Uses no random numbers, so each call with the same kinds gives the same scene; the timed runs
   differ only in how the actors are drawn. */
static void place_actors(struct demo* d) {
  int i;
  int movers = d->kindCount - (d->tile >= 0);
  for (i = 0; i < ACTORS; ++i) {
    struct actor* a = &d->actors[i];
    int k = i % movers;
    const struct ql_sprite* s;
    /* Steps over the tile's index. With four kinds and the tile at 1, movers is 3 and k = 0, 1, 2
       becomes 0, 2, 3. */
    if (d->tile >= 0 && k >= d->tile) ++k;
    s = &d->kinds[k].sprite;
    a->kind = k;
    /* Half and half gives the odd actors the fast form. A kind without a compiled form is drawn
       masked in every mode. */
    a->fast = (d->masking == 2 || (d->masking == 0 && i % 2 == 1)) &&
              d->kinds[k].compiled != 0;
    a->x = (i * 37) % (WIDTH - s->width);
    a->y = (i * 53) % (HEIGHT - s->height);
    /* Speeds run through the nine pairs of 1 to 3: actor 4 gets dx = 2 and dy = 1 + 1 = 2. */
    a->dx = 1 + i % 3;
    a->dy = 1 + (i / 3) % 3;
    /* Nothing has been drawn yet; with the start position on both pages, the first repair of each
       merely copies background over background. */
    a->drawnX[0] = a->drawnX[1] = a->x;
    a->drawnY[0] = a->drawnY[1] = a->y;
  }
}

/* The direction turns before the step, not after it. For a sprite 32 wide the limit is 288: at x =
   287 with dx = 3 the sum 290 is too far, so dx becomes -3 and x 284. */
static void move(struct actor* a, const struct ql_sprite* s) {
  if (a->x + a->dx < 0 || a->x + a->dx > WIDTH - s->width) a->dx = -a->dx;
  if (a->y + a->dy < 0 || a->y + a->dy > HEIGHT - s->height) a->dy = -a->dy;
  a->x += a->dx;
  a->y += a->dy;
}

/* Works from the position remembered for this page, so it has to run before draw_actor overwrites
   that position. */
static void repair(struct demo* d, const struct actor* a, int side,
                   unsigned page) {
  const struct ql_sprite* s = &d->kinds[a->kind].sprite;
  int x = a->drawnX[side], y = a->drawnY[side];
  long numbers[10];
  vga_copy_rect(x, y, x + s->width, y + s->height, x, y, BACKGROUND, page,
                WIDTH, WIDTH);
  if (!recording) return;
  numbers[0] = x;
  numbers[1] = y;
  numbers[2] = x + s->width;
  numbers[3] = y + s->height;
  numbers[4] = x;
  numbers[5] = y;
  numbers[6] = (long)BACKGROUND;
  numbers[7] = (long)page;
  numbers[8] = WIDTH;
  numbers[9] = WIDTH;
  say_line("COPY", 10, numbers);
}

static void draw_actor(struct demo* d, struct actor* a, int side,
                       unsigned page) {
  const struct kind* k = &d->kinds[a->kind];
  if (a->fast)
    vga_put_compiled(a->x, a->y, page, k->compiled);
  else
    vga_put_picture(a->x, a->y, page, &k->sprite, 1);
  a->drawnX[side] = a->x;
  a->drawnY[side] = a->y;
  record_sprite(d, k->name, a->x, a->y, page, a->fast ? "FAST" : "MASK");
}

/* One frame on the page not shown: repair, move, draw, colours, flip. */
static void frame(struct demo* d, long number, int waitRetrace) {
  /* Even frames draw page 0, odd frames the page at 19200. */
  int side = (int)(number & 1);
  unsigned page = side ? PAGE_BYTES : 0;
  int i;
  /* Every repair comes before the first drawing. In a single loop, the repair of a later actor
     could wipe out part of an earlier one just drawn. */
  for (i = 0; i < ACTORS; ++i) repair(d, &d->actors[i], side, page);
  for (i = 0; i < ACTORS; ++i) {
    move(&d->actors[i], &d->kinds[d->actors[i].kind].sprite);
    draw_actor(d, &d->actors[i], side, page);
  }
  /* Frames 3, 7, 11 and so on turn the cycled colours by one. Turning shown as well keeps each
     faded colour matched with its own target. */
  if (number % 4 == 3) {
    vga_rotate(d->target + 3 * CYCLE_FIRST, 1, CYCLE_COUNT);
    vga_rotate(d->shown + 3 * CYCLE_FIRST, 1, CYCLE_COUNT);
  }
  if (number < FADE_STEPS) vga_fade_step(d->shown, d->target, QL_PALETTE_BYTES);
  /* During the fade the whole palette changes; afterwards only the 16 cycled colours do, so only
     they are sent. */
  if (number < FADE_STEPS)
    vga_put_palette(d->shown, VGA_COLOURS, 0);
  else
    vga_put_palette(d->shown + 3 * CYCLE_FIRST, CYCLE_COUNT, CYCLE_FIRST);
  if (waitRetrace)
    vga_show_page(page);
  else
    vga_set_page(page);
}

/* Sets up each run afresh, and the order counts: the background has to be drawn before it is
   copied to both pages. target is not reset, so the cycled colours carry on from where the last
   run left them. */
static void start_pages(struct demo* d) {
  vga_start(WIDTH);
  memset(d->shown, 0, sizeof d->shown);
  draw_background(d);
  copy_background(0);
  copy_background(PAGE_BYTES);
  place_actors(d);
}

/* --- the modes
 * ------------------------------------------------------------------ */

static int run_interactive(struct demo* d) {
  long number = 0;
  qp_break_on();
  start_pages(d);
  for (;; ++number) {
    frame(d, number, 1);
    if (qp_break_pressed()) break;
    /* The key is read only once one is waiting, so the animation does not stop for input. The low
       byte 1Bh is Esc. */
    if (qp_key_ready() && (qp_key_read() & 0xFF) == 0x1B) break;
  }
  qp_break_off();
  vga_stop();
  return 0;
}

/* Milliseconds x 10 per frame over `frames` frames. */
static long timed(struct demo* d, long frames) {
  unsigned long before, after;
  long number;
  start_pages(d);
  qp_ticks(&before);
  for (number = 0; number < frames; ++number) frame(d, number, 0);
  /* The result is in tenths of a millisecond: 91 ticks over 100 frames give 91 * 549 / 100 = 499,
     which say_time prints as 49.9. */
  qp_ticks(&after);
  /* 54.925 ms a tick. */
  return (long)((after - before) * 549UL / (unsigned long)frames);
}

static void say_time(const char* what, long tenths) {
  say(what);
  say(": ");
  say_number(tenths / 10);
  say(".");
  say_number(tenths % 10);
  say(" ms a frame\r\n");
}

/* Returns 0 on success and 1 on failure. A short write counts as a failure, and the file is closed
   either way. */
static int write_text(const char* name) {
  int error;
  int handle = qp_create(name, &error);
  unsigned length = (unsigned)(scriptEnd - script);
  if (handle < 0) return 1;
  error = qp_write(handle, script, length) != length;
  qp_close(handle);
  return error;
}

static int run_test(struct demo* d, long frames) {
  long mixed, masked, fast;
  long number;
  long numbers[4];
  int i, failed;
  /* The frame times: the drawing of a frame without the wait for the
   * retrace, half and half, then all masked, then all fast. */
  mixed = timed(d, frames);
  /* masking is read only by place_actors, so it has to be set before timed, which calls
     start_pages. */
  d->masking = 1;
  masked = timed(d, frames);
  d->masking = 2;
  fast = timed(d, frames);
  d->masking = 0;
  /* Then the frames again, the last one recorded. */
  start_pages(d);
  /* Stops one short, leaving the last frame to be drawn with recording on. */
  for (number = 0; number + 1 < frames; ++number) frame(d, number, 1);
  scriptEnd = script;
  say("; QUBDEMO's last frame, with the pages as it left them\r\n");
  recording = 1;
  drawing = 0;
  draw_background(d);
  copy_background(0);
  copy_background(PAGE_BYTES);
  {
    /* The page of the frame before last holds actors that stay visible in the dump, so they are
       recorded where they were drawn. With 100 frames that is frame 98 on page 0. The other page
       needs only its background, because the last frame repairs its old actors before drawing. */
    int side = (int)((frames - 2) & 1);
    unsigned page = side ? PAGE_BYTES : 0;
    for (i = 0; i < ACTORS; ++i) {
      struct actor* a = &d->actors[i];
      record_sprite(d, d->kinds[a->kind].name, a->drawnX[side], a->drawnY[side],
                    page, a->fast ? "FAST" : "MASK");
    }
  }
  drawing = 1;
  frame(d, frames - 1, 1);
  recording = 0;
  /* Taken after the last frame, so the colours include its rotation and fade step. */
  for (i = 0; i < VGA_COLOURS; ++i) {
    numbers[0] = i;
    numbers[1] = d->shown[3 * i];
    numbers[2] = d->shown[3 * i + 1];
    numbers[3] = d->shown[3 * i + 2];
    say_line("RGB", 4, numbers);
  }
  numbers[0] = (long)(((frames - 1) & 1) ? PAGE_BYTES : 0);
  say_line("SHOW", 1, numbers);
  failed = write_text("DEMO.TXT");
  /* The card is dumped before vga_stop ends the graphics mode. Failures are gathered with |=, so
     the later output is still attempted. */
  failed |= vga_dump("VRAM.BIN", "DAC.BIN");
  vga_stop();
  /* The command file is already written, so the buffer can be used again for the times. */
  scriptEnd = script;
  numbers[0] = frames;
  say_line("frames", 1, numbers);
  say_time("half masked, half fast", mixed);
  say_time("all masked", masked);
  say_time("all fast", fast);
  failed |= write_text("FRAMES.TXT");
  qp_print(script);
  return failed;
}

static long number_of(const char* text) {
  long value = 0;
  if (*text == '\0') return -1;
  for (; *text != '\0'; ++text) {
    /* The size is tested before the multiplication, so value never passes 1000009 and cannot
       overflow a long. An empty text or a character that is no digit also gives -1. */
    if (*text < '0' || *text > '9' || value > 100000L) return -1;
    value = value * 10 + (*text - '0');
  }
  return value;
}

int main(int argc, char** argv) {
  struct demo* d = &theDemo;
  const char* archive = "GAME.QAR";
  long frames = 0;
  /* The index at which the optional archive name may stand; /TEST and its number move it to 3. */
  int first = 1;
  if (argc == 2 && strcmp(argv[1], "/?") == 0) {
    qp_print(usage);
    return 0;
  }
  /* ql_ends_with ignores the case of the argument, and the length of 5 turns its test of the
     ending into one of the whole word. */
  if (argc >= 3 && ql_ends_with(argv[1], "/test") && strlen(argv[1]) == 5) {
    frames = number_of(argv[2]);
    first = 3;
    /* Two frames are the least, because run_test looks back at the frame before the last. */
    if (frames < 2) {
      qp_print(usage);
      return 1;
    }
  }
  if (argc > first + 1 || (argc == first + 1 && argv[first][0] == '/')) {
    qp_print(usage);
    return 1;
  }
  if (argc == first + 1) archive = argv[first];
  if (!qp_has_vga()) {
    qp_print("qubdemo: this program needs a VGA\r\n");
    return 1;
  }
  d->archive.file.handle = -1;
  if (load_archive(d, archive) != 0) return 1;
  return frames > 0 ? run_test(d, frames) : run_interactive(d);
}
