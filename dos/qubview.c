/* QUBVIEW.COM: shows the sprites of an archive, or one sprite file, in
 * Mode X; and, with /SCENE, draws a test scene from a command file and
 * writes the card's video memory and colour registers. */
#include <string.h>

#include "qubcomp.h"
#include "qubload.h"
#include "scene.h"
#include "show.h"
#include "vga.h"

/* Turns the command line into one of two jobs: a request handed to show_view, or a scene run from
   a text file. For a scene, run_scene reads the whole file, and each line goes through scene_parse
   and then scene_run, which draws by way of the vga functions. A scene_state carries the screen
   width, whether the screen is started and the reason for a failure. The first failing line ends
   the run through scene_failed, which returns to text mode and writes ERR.TXT; otherwise the video
   memory and colours are dumped before the screen is stopped. */
#define EXIT_DONE 0
#define EXIT_REFUSED 1
/* ql_message needs a buffer of at least 200 bytes, so this must not shrink. */
#define LINE 200

static const char usage[] =
    "QUBVIEW -- shows the sprites of a tavrick archive or sprite file\r\n"
    "usage : QUBVIEW GAME.QAR\r\n"
    "        QUBVIEW SHIP.QUB [SHIP.QPL]\r\n"
    "        QUBVIEW /D SHIP.QUB GAME.PAL   (a DM256 palette)\r\n"
    "        QUBVIEW /SCENE CMDS.TXT        (writes VRAM.BIN and DAC.BIN)\r\n"
    "keys  : arrows, PgUp, PgDn the sprite before or after; M masked or\r\n"
    "        plain; F the fast form; B the background; S writes the\r\n"
    "        screen to VRAM.BIN and DAC.BIN; Esc ends\r\n"
    "Without a palette the colours are the archive's one .qpl member, else\r\n"
    "a grey ramp.\r\n";

/* --- the scene ------------------------------------------------------------ */

#define SCENE_BYTES 16384
/* The extra byte holds the zero that ends the text when the file fills the buffer. */
static char sceneText[SCENE_BYTES + 1];

/* The width counts only until the screen is started; `started` also tells scene_failed whether
   text mode must be restored. */
struct scene_state {
  unsigned width;
  int started;
  char problem[LINE];
};

/* Put off until the first command that needs the screen, so that a WIDTH line can still choose the
   width. */
static void start_screen(struct scene_state* state) {
  if (state->started) return;
  vga_start(state->width);
  state->started = 1;
}

/* Returns 1 so that a caller can record the reason and fail in one statement. */
static int scene_refusal(struct scene_state* state, const char* subject,
                         int reason, const struct ql_sprite* sprite) {
  ql_message(state->problem, "qubview", subject, reason, sprite);
  return 1;
}

/* Draws a sprite read from `from` in the command's form. */
static int scene_sprite(struct scene_state* state, const char* subject,
                        const struct ql_span* from, int form,
                        const unsigned short* at) {
  struct ql_sprite sprite;
  unsigned compiled = 0;
  ql_u16 length;
  int x = scene_signed(at[0]);
  int y = scene_signed(at[1]);
  int result = ql_sprite_read(&sprite, from, form == SCENE_FAST);
  /* Compiling takes the screen's row length, so the screen must be started first; scene_run sees
     to that. */
  if (result == QL_DONE && form == SCENE_FAST)
    result = qc_compile(&sprite, vga_row_bytes(), &compiled, &length);
  if (result != QL_DONE) {
    ql_sprite_free(&sprite);
    /* The sprite is passed along because the negative-size reasons name its stored width or height
       word. */
    return scene_refusal(state, subject, result, &sprite);
  }
  if (form == SCENE_FAST) {
    vga_put_compiled(x, y, at[2], compiled);
    qp_free(compiled);
  } else {
    vga_put_picture(x, y, at[2], &sprite, form == SCENE_MASK);
  }
  ql_sprite_free(&sprite);
  return 0;
}

static int scene_file_sprite(struct scene_state* state,
                             const struct scene_command* c) {
  struct ql_span file;
  int result = ql_open_file(&file, c->name[0]);
  if (result != QL_DONE) return scene_refusal(state, c->name[0], result, NULL);
  /* The command's own op serves as the form here, while scene_member takes it from c->form. */
  result = scene_sprite(state, c->name[0], &file, c->op, c->number);
  qp_close(file.handle);
  return result;
}

static int scene_member(struct scene_state* state,
                        const struct scene_command* c) {
  struct ql_archive archive;
  struct ql_span member;
  char opened[QL_OPENED_SIZE];
  char subject[LINE];
  int result = ql_archive_open(&archive, c->name[0], opened);
  if (result != QL_DONE) return scene_refusal(state, opened, result, NULL);
  strcpy(subject, c->name[1]);
  strcat(subject, " in ");
  strcat(subject, opened);
  result = ql_archive_find(&archive, c->name[1], &member);
  /* scene_sprite records its own reason, so only a failed search is reported here. */
  if (result == QL_DONE)
    result = scene_sprite(state, subject, &member, c->form, c->number);
  else
    scene_refusal(state, subject, result, NULL);
  ql_archive_close(&archive);
  /* The result may be a QL_ reason or the 1 of scene_sprite; both become 1. */
  return result != QL_DONE;
}

static int scene_palette(struct scene_state* state, const char* name) {
  ql_u8 palette[QL_PALETTE_BYTES];
  struct ql_span file;
  int result = ql_open_file(&file, name);
  if (result == QL_DONE) {
    result = ql_palette_read(palette, &file, 0);
    qp_close(file.handle);
  }
  /* Values above 63 go to the registers as the kit takes them. */
  if (result != QL_DONE && result != QL_PALETTE_RANGE)
    return scene_refusal(state, name, result, NULL);
  vga_put_palette(palette, VGA_COLOURS, 0);
  return 0;
}

static int scene_rotate(struct scene_state* state, const unsigned short* n) {
  ql_u8 palette[QL_PALETTE_BYTES];
  unsigned count;
  if (n[0] > n[1] || n[1] >= VGA_COLOURS) {
    strcpy(state->problem, "ROT needs first <= last <= 255");
    return 1;
  }
  /* Both ends are included: 10 to 20 is 11 colours, and 0 to 255 is 256, which just fills the
     palette buffer. */
  count = n[1] - n[0] + 1;
  vga_get_palette(palette, count, n[0]);
  vga_rotate(palette, n[2] != 0, count);
  vga_put_palette(palette, count, n[0]);
  return 0;
}

static int scene_copy(struct scene_state* state, const unsigned short* n) {
  /* One Mode X address holds four neighbouring pixels, so source and destination must start in the
     same plane: 3 to 11 passes, 3 to 12 is refused. Negative columns stored as unsigned words also
     work, since 65,536 is a multiple of 4. */
  if (((n[4] - n[0]) & 3) != 0) {
    strcpy(state->problem, "COPY needs (dx - sx0) mod 4 = 0");
    return 1;
  }
  vga_copy_rect(scene_signed(n[0]), scene_signed(n[1]), scene_signed(n[2]),
                scene_signed(n[3]), scene_signed(n[4]), scene_signed(n[5]),
                n[6], n[7], n[8], n[9]);
  return 0;
}

static int scene_show(struct scene_state* state, unsigned page) {
  vga_show_page(page);
  if (vga_shown_page() == page) return 0;
  strcpy(state->problem, "the CRTC does not read back the page shown");
  return 1;
}

static int scene_run(struct scene_state* state, const struct scene_command* c) {
  /* WIDTH is handled before start_screen because it must not start the screen itself. */
  if (c->op == SCENE_WIDTH) {
    if (!vga_width_accepted(c->number[0])) {
      strcpy(state->problem, "WIDTH takes 8 to 2040 in steps of 8");
      return 1;
    }
    state->width = c->number[0];
    return 0;
  }
  start_screen(state);
  switch (c->op) {
    case SCENE_PAL:
      return scene_palette(state, c->name[0]);
    case SCENE_FILL:
      vga_fill(c->number[0], scene_signed(c->number[1]),
               scene_signed(c->number[2]), scene_signed(c->number[3]),
               scene_signed(c->number[4]), c->number[5], c->number[6],
               c->number[7]);
      return 0;
    case SCENE_PUT:
    case SCENE_MASK:
    case SCENE_FAST:
      return scene_file_sprite(state, c);
    case SCENE_ARC:
      return scene_member(state, c);
    case SCENE_COPY:
      return scene_copy(state, c->number);
    case SCENE_RGB:
      vga_set_rgb(c->number[0], c->number[1], c->number[2], c->number[3]);
      return 0;
    case SCENE_ROT:
      return scene_rotate(state, c->number);
    /* Takes every op not named above as a page to show, so the caller must filter out SCENE_NONE. */
    default:
      return scene_show(state, c->number[0]);
  }
}

/* Writes the reason to ERR.TXT, in text mode. */
static int scene_failed(struct scene_state* state, int line) {
  char text[LINE + 40];
  int error, handle;
  char number[8];
  int digits = 0;
  if (state->started) vga_stop();
  do {
    number[digits++] = (char)('0' + line % 10);
    line /= 10;
  } while (line != 0);
  strcpy(text, "line ");
  while (digits > 0) {
    char digit[2];
    digit[0] = number[--digits];
    digit[1] = '\0';
    strcat(text, digit);
  }
  strcat(text, ": ");
  strcat(text, state->problem);
  /* Reasons from ql_message already end in a line break; the ones copied in here do not. */
  if (text[strlen(text) - 1] != '\n') strcat(text, "\r\n");
  handle = qp_create("ERR.TXT", &error);
  if (handle >= 0) {
    qp_write(handle, text, (unsigned)strlen(text));
    qp_close(handle);
  }
  return EXIT_REFUSED;
}

static int run_scene(const char* name) {
  static struct scene_command command;
  struct scene_state state;
  struct ql_span file;
  unsigned length;
  char* line;
  int number = 0;
  state.width = VGA_DEFAULT_WIDTH;
  state.started = 0;
  state.problem[0] = '\0';
  if (ql_open_file(&file, name) != QL_DONE || file.size > SCENE_BYTES) {
    strcpy(state.problem,
           "the command file cannot be read, or is over "
           "16,384 bytes");
    return scene_failed(&state, 0);
  }
  {
    /* The span says nothing of the file's current position, so reading starts with a seek to 0. */
    unsigned long start = 0;
    qp_seek(file.handle, &start);
  }
  length = qp_read(file.handle, sceneText, (unsigned)file.size);
  qp_close(file.handle);
  /* Catches a short read and the error value 0xFFFF alike, since the size is at most 16,384. */
  if (length != (unsigned)file.size) {
    strcpy(state.problem, "the command file cannot be read");
    return scene_failed(&state, 0);
  }
  sceneText[length] = '\0';
  for (line = sceneText; *line != '\0';) {
    char* end = line;
    /* Taken before the line runs, so scene_parse learns whether an earlier line started the
       screen. */
    int drawn = state.started;
    while (*end != '\0' && *end != '\n') ++end;
    /* Cuts the line off and steps to the next. A last line without a newline leaves `end` on the
       final zero, which stops the loop. */
    if (*end == '\n') *end++ = '\0';
    ++number;
    if (scene_parse(line, drawn, &command, state.problem) != 0)
      return scene_failed(&state, number);
    if (command.op != SCENE_NONE && scene_run(&state, &command) != 0)
      return scene_failed(&state, number);
    line = end;
  }
  /* A file with no drawing commands still gets a started screen to dump. */
  start_screen(&state);
  if (vga_dump("VRAM.BIN", "DAC.BIN") != 0) {
    strcpy(state.problem, "VRAM.BIN or DAC.BIN cannot be written");
    return scene_failed(&state, number);
  }
  vga_stop();
  return EXIT_DONE;
}

/* --- the viewer ------------------------------------------------------------
 */

/* True for the option `option` (lower case) in any case. */
static int is_option(const char* word, const char* option) {
  /* Equal length makes the match on the ending a match of the whole word. */
  return strlen(word) == strlen(option) && ql_ends_with(word, option);
}

int main(int argc, char** argv) {
  struct view_request request;
  /* Help comes before the VGA test so that it can be read on a machine without one. */
  if (argc == 2 && strcmp(argv[1], "/?") == 0) {
    qp_print(usage);
    return EXIT_DONE;
  }
  if (!qp_has_vga()) {
    qp_print("qubview: this program needs a VGA\r\n");
    return EXIT_REFUSED;
  }
  if (argc == 3 && is_option(argv[1], "/scene")) return run_scene(argv[2]);
  memset(&request, 0, sizeof request);
  if (argc == 4 && is_option(argv[1], "/d")) {
    request.sprite = argv[2];
    request.palette = argv[3];
    request.dm256 = 1;
  } else if ((argc == 2 || argc == 3) && argv[1][0] != '/') {
    request.sprite = argv[1];
    request.palette = argc == 3 ? argv[2] : NULL;
  } else {
    qp_print(usage);
    return EXIT_REFUSED;
  }
  return show_view(&request);
}
