/* The viewer's state, its drawing and its keys. */
#include "show.h"

#include <string.h>

#include "qubcomp.h"
#include "qubload.h"
#include "vga.h"

/* Size of the buffers for messages and status text. It is far wider than the 40 characters a
   screen row shows; draw_text cuts off the rest. */
#define LINE 200
#define SCREEN_ROWS 240
/* The 32 rows from here to the bottom belong to the status text, four lines of 8 rows; a taller
   sprite is covered there. */
#define TEXT_TOP 208
#define KEY_ESC 0x1B
#define KEY_CTRL_C 0x03
#define SCAN_UP 0x48
#define SCAN_DOWN 0x50
#define SCAN_LEFT 0x4B
#define SCAN_RIGHT 0x4D
#define SCAN_PAGE_UP 0x49
#define SCAN_PAGE_DOWN 0x51

/* The backgrounds B steps through: colour 0, the palette's entry of
 * middle brightness, its brightest. */
#define BACKGROUNDS 3

struct viewer {
  const struct view_request* request;
  struct ql_archive archive;
  /* Decides who owns the file handle: with an archive it stays open for the whole run and the
     members share it, else the sprite file is opened and closed at each load. */
  int isArchive;
  char archiveName[QL_OPENED_SIZE];
  int members[QL_MAX_MEMBERS]; /* positions of the sprite members */
  int memberCount;
  /* An index into members, not a position in the archive; load_current maps it through members. */
  int current;
  ql_u8 palette[QL_PALETTE_BYTES];
  char paletteNote[LINE];
  struct ql_sprite sprite;
  /* The far memory segment that qc_compile filled. It belongs to the viewer and is released by
     free_sprite. */
  unsigned compiled; /* the fast form, or 0 */
  char fastNote[LINE];
  int masked, fast, background;
  unsigned shades[BACKGROUNDS]; /* the backgrounds' colours */
  unsigned dark;                /* the text band's colour */
  char shownName[QL_NAME_FIELD + 1 + 60];
  char subject[LINE];
  /* Bytes of the sprite's file or member as stored, for the status line. */
  ql_u32 size;
  char failure[LINE];
};

/* One static instance, so these buffers take no stack; show_view zeroes it at the start of a run,
   and the code relies on that for the first free_sprite and for the flags being off. */
static struct viewer theViewer;

/* Keeps the refusal's line, to be written once the screen is back in
 * text mode. */
static int refuse(struct viewer* v, const char* subject, int reason,
                  const struct ql_sprite* sprite) {
  ql_message(v->failure, "qubview", subject, reason, sprite);
  return 1;
}

static char* append(char* to, const char* text) {
  while (*text != '\0') *to++ = *text++;
  *to = '\0';
  /* The result points at the terminating zero, so the next append starts there without searching
     for the end. */
  return to;
}

/* --- what is shown -------------------------------------------------------- */

static void member_subject(struct viewer* v, const char* member) {
  strcpy(v->subject, member);
  strcat(v->subject, " in ");
  strcat(v->subject, v->archiveName);
}

/* The sprites among the members, as the viewers pass over the rest. */
static void find_sprites(struct viewer* v) {
  int i;
  v->memberCount = 0;
  for (i = 0; i < v->archive.count; ++i) {
    struct ql_entry entry;
    struct ql_span member;
    struct ql_sprite probe;
    ql_archive_entry(&v->archive, i, &entry);
    member.handle = v->archive.file.handle;
    member.start = entry.dataStart;
    member.size = entry.size;
    /* Reading the whole member is the test for a sprite, whatever its name. The probe is freed at
       once, since only the position is kept and load_current reads the member again when it is
       shown. */
    if (ql_sprite_read(&probe, &member, 0) != QL_DONE) continue;
    ql_sprite_free(&probe);
    v->members[v->memberCount++] = i;
  }
}

/* The archive's one .qpl member, else the grey ramp, saying why. */
static void archive_palette(struct viewer* v) {
  struct ql_entry entry, palette;
  struct ql_span member;
  int i, found = 0, result;
  ql_grey_ramp(v->palette);
  strcpy(v->paletteNote, "grey ramp");
  for (i = 0; i < v->archive.count; ++i) {
    ql_archive_entry(&v->archive, i, &entry);
    if (ql_ends_with(entry.name, ".qpl")) {
      palette = entry;
      ++found;
    }
  }
  /* With no palette member, or with two or more, there is no clear choice and the ramp set above
     stays. */
  if (found != 1) return;
  member.handle = v->archive.file.handle;
  member.start = palette.dataStart;
  member.size = palette.size;
  result = ql_palette_read(v->palette, &member, 0);
  if (result == QL_DONE) {
    strcpy(v->paletteNote, palette.name);
    return;
  }
  /* The failed read may have changed some entries, so the ramp is written again in full. */
  ql_grey_ramp(v->palette);
  strcpy(v->paletteNote, "grey ramp (");
  strcat(v->paletteNote, palette.name);
  strcat(v->paletteNote, ": ");
  strncat(v->paletteNote, ql_describe(result), 60);
  strcat(v->paletteNote, ")");
}

/* The palette named on the command line: a refusal ends the run. */
static int named_palette(struct viewer* v) {
  const char* name = v->request->palette;
  struct ql_span from;
  int result;
  /* A DM256 palette comes from disk even when the sprites come from an archive. Otherwise the name
     is looked up among the members, and the span found shares the archive's handle. */
  if (v->isArchive && !v->request->dm256) {
    member_subject(v, name);
    result = ql_archive_find(&v->archive, name, &from);
  } else {
    strcpy(v->subject, name);
    result = ql_open_file(&from, name);
  }
  if (result == QL_DONE)
    result = ql_palette_read(v->palette, &from,
                             v->request->dm256 ? QL_DM256_OFFSET : 0);
  /* A member's span carries the archive's own handle, which must stay open for the sprites still
     to be read; a palette file opened here is closed whether or not its reading succeeded. */
  if (from.handle >= 0 && !(v->isArchive && !v->request->dm256))
    qp_close(from.handle);
  if (result != QL_DONE) return refuse(v, v->subject, result, NULL);
  strncpy(v->paletteNote, name, 60);
  v->paletteNote[60] = '\0';
  return 0;
}

static void free_sprite(struct viewer* v) {
  ql_sprite_free(&v->sprite);
  /* 0 means no fast form. Resetting it below lets this be called again, as happens at each load
     and once more at the end of show_view. */
  if (v->compiled != 0) qp_free(v->compiled);
  v->compiled = 0;
}

/* Reads the current sprite, and its fast form when asked: one the fast
 * form refuses is shown in the normal form with the reason. */
static int load_current(struct viewer* v) {
  struct ql_span from;
  int result;
  ql_u16 length;
  /* The old sprite goes before the new one is read, so the two never need memory at the same time.
     After a failure there is no old picture to return to, and act ends the run. */
  free_sprite(v);
  if (v->isArchive) {
    struct ql_entry entry;
    ql_archive_entry(&v->archive, v->members[v->current], &entry);
    member_subject(v, entry.name);
    strcpy(v->shownName, entry.name);
    from.handle = v->archive.file.handle;
    from.start = entry.dataStart;
    from.size = entry.size;
  } else {
    strcpy(v->subject, v->request->sprite);
    /* strncpy leaves the last byte alone; it is still zero from show_view's memset and ends a name
       that fills the field. */
    strncpy(v->shownName, v->request->sprite, sizeof v->shownName - 1);
    result = ql_open_file(&from, v->request->sprite);
    if (result != QL_DONE) return refuse(v, v->subject, result, NULL);
  }
  v->size = from.size;
  result = ql_sprite_read(&v->sprite, &from, 0);
  /* The sprite is in memory by now. An archive's handle is kept for the next member. */
  if (!v->isArchive) qp_close(from.handle);
  if (result != QL_DONE) return refuse(v, v->subject, result, &v->sprite);
  v->fastNote[0] = '\0';
  if (!v->fast) return 0;
  /* The row length is built into the fast form, so it has to be that of the mode in use. The first
     load comes before vga_start but with fast still off, so compiling happens only after the mode
     is set. */
  result = qc_compile(&v->sprite, vga_row_bytes(), &v->compiled, &length);
  /* Not an error for the viewer: with compiled at 0, draw falls back to the unrolled picture and
     draw_status prints the note. */
  if (result != QL_DONE) {
    v->compiled = 0;
    strcpy(v->fastNote, ql_describe(result));
  }
  return 0;
}

/* --- drawing ----------------------------------------------------------------
 */

static unsigned fontSegment, fontOffset;

/* The palette's darkest, middle and brightest entries (the first of
 * each), by the sum of red, green and blue. */
static void find_shades(struct viewer* v) {
  /* The starting values lose to the first entry compared, and the strict comparisons below keep
     the first of equals. In an all-black palette nothing exceeds 0, so the brightest stays colour
     0. */
  unsigned i, low = 0xFFFF, high = 0, nearest = 0xFFFF;
  v->shades[0] = 0;
  for (i = 0; i < VGA_COLOURS; ++i) {
    const ql_u8* rgb = v->palette + 3 * i;
    unsigned sum = rgb[0] + rgb[1] + rgb[2];
    /* The sum of three six-bit values is at most 3 * 63 = 189, and its middle is 94.5. Doubling
       avoids the fraction: sums 94 and 95 give 188 and 190, both at distance 1. The two branches
       keep the unsigned difference from wrapping. */
    unsigned distance = 2 * sum > 189 ? 2 * sum - 189 : 189 - 2 * sum;
    if (sum < low) {
      low = sum;
      v->dark = i;
    }
    if (sum > high) {
      high = sum;
      v->shades[2] = i;
    }
    if (distance < nearest) {
      nearest = distance;
      v->shades[1] = i;
    }
  }
}

static void draw_text(int x, int y, const char* text, unsigned colour) {
  /* The last start that fits is column 312, so a line holds 40 characters and the rest is dropped. */
  for (; *text != '\0' && x <= 320 - 8; ++text, x += 8) {
    /* A glyph is eight bytes, one a row, with the leftmost pixel in the top bit; 'A', code 65,
       starts 520 bytes in. The cast keeps codes above 127 from turning negative. Clear bits are
       left undrawn, so the band must be filled first. */
    unsigned glyph = fontOffset + 8u * (ql_u8)*text;
    int row, column;
    for (row = 0; row < 8; ++row) {
      unsigned bits = qp_peek(fontSegment, glyph + (unsigned)row);
      for (column = 0; column < 8; ++column)
        if (bits & (0x80u >> column))
          vga_set_pixel(x + column, y + row, 0, colour);
    }
  }
}

static char* append_number(char* to, ql_u32 value) {
  char digits[12];
  int count = 0;
  /* Digits come out lowest first and are copied back in reverse. The loop runs at least once, so 0
     gives "0". */
  do {
    digits[count++] = (char)('0' + (int)(value % 10));
    value /= 10;
  } while (value != 0);
  while (count > 0) *to++ = digits[--count];
  *to = '\0';
  return to;
}

static void draw_status(struct viewer* v) {
  char line[LINE];
  char* end;
  unsigned bright = v->shades[2];
  /* All four planes are enabled again, because drawing the sprite leaves a single one selected and
     the fill would then colour one column in four. */
  qp_outb(0x3C4, 2);
  qp_outb(0x3C5, 0x0F);
  qp_row_fill(QP_VIDEO_SEGMENT, TEXT_TOP * vga_row_bytes(), v->dark,
              (SCREEN_ROWS - TEXT_TOP) * vga_row_bytes());
  strncpy(line, v->shownName, 60);
  line[60] = '\0';
  end = line + strlen(line);
  end = append(end, ", ");
  end = append_number(end, v->size);
  end = append(end, " bytes, ");
  end = append_number(end, (ql_u32)v->sprite.width);
  end = append(end, " x ");
  append_number(end, (ql_u32)v->sprite.height);
  draw_text(0, TEXT_TOP, line, bright);
  strcpy(line, v->fast && v->compiled != 0 ? "fast"
               : v->fast                   ? "fast refused"
               : v->masked                 ? "masked"
                                           : "plain");
  strcat(line, ", ");
  strncat(line, v->paletteNote, 30);
  if (v->isArchive) {
    end = line + strlen(line);
    end = append(end, " (");
    end = append_number(end, (ql_u32)v->current + 1);
    end = append(end, " of ");
    end = append_number(end, (ql_u32)v->memberCount);
    append(end, ")");
  }
  draw_text(0, TEXT_TOP + 8, line, bright);
  /* The fast form's refusal, over two lines. */
  if (v->fast && v->compiled == 0) {
    draw_text(0, TEXT_TOP + 16, v->fastNote, bright);
    /* The second line starts at character 40, where draw_text cut off the first. */
    if (strlen(v->fastNote) > 40)
      draw_text(0, TEXT_TOP + 24, v->fastNote + 40, bright);
  }
}

static void draw(struct viewer* v) {
  /* The text of the last draw, or a dump, left one plane selected. With all four enabled a byte of
     the fill colours four pixels, so 240 rows take 240 * 80 bytes. */
  qp_outb(0x3C4, 2);
  qp_outb(0x3C5, 0x0F);
  qp_row_fill(QP_VIDEO_SEGMENT, 0, v->shades[v->background],
              SCREEN_ROWS * vga_row_bytes());
  if (v->compiled != 0)
    vga_put_compiled(0, 0, 0, v->compiled);
  else
    vga_put_picture(0, 0, 0, &v->sprite, v->masked);
  draw_status(v);
}

/* --- keys
 * --------------------------------------------------------------------- */

/* The next key, or KEY_CTRL_C once Ctrl-Break was pressed. */
static unsigned next_key(void) {
  for (;;) {
    /* Break is turned into a key so that the run ends by the usual way out, through qp_break_off
       and vga_stop, and not in the middle of graphics mode. */
    if (qp_break_pressed()) return KEY_CTRL_C;
    if (qp_key_ready()) return qp_key_read();
  }
}

/* Acts on `key`: 1 to go on, 0 to end, -1 when a sprite cannot be read. */
static int act(struct viewer* v, unsigned key) {
  /* The high byte is the scan code, which identifies the arrow and page keys; the low byte is the
     character, which identifies the letters. */
  unsigned scan = key >> 8;
  unsigned character = key & 0xFF;
  int step = 0;
  if (character == KEY_ESC || character == KEY_CTRL_C) return 0;
  if (scan == SCAN_RIGHT || scan == SCAN_DOWN || scan == SCAN_PAGE_DOWN)
    step = 1;
  else if (scan == SCAN_LEFT || scan == SCAN_UP || scan == SCAN_PAGE_UP)
    step = -1;
  if (character == 'm' || character == 'M') {
    v->masked = !v->masked;
    return 1;
  }
  if (character == 'b' || character == 'B') {
    v->background = (v->background + 1) % BACKGROUNDS;
    return 1;
  }
  if (character == 's' || character == 'S') {
    vga_dump("VRAM.BIN", "DAC.BIN");
    return 1;
  }
  if (character == 'f' || character == 'F')
    v->fast = !v->fast;
  else if (step != 0 && v->isArchive)
    v->current = (v->current + step + v->memberCount) % v->memberCount;
  else
    return 1;
  /* Both a new member and a switch of the fast form come here, since the compiled form is made as
     part of loading. */
  return load_current(v) == 0 ? 1 : -1;
}

static int prepare(struct viewer* v) {
  int result;
  v->isArchive = ql_ends_with(v->request->sprite, ".qar");
  ql_grey_ramp(v->palette);
  strcpy(v->paletteNote, "grey ramp");
  if (v->isArchive) {
    /* The archive is opened before the palette is looked for, because a named palette may be one
       of its members. */
    result = ql_archive_open(&v->archive, v->request->sprite, v->archiveName);
    if (result != QL_DONE) return refuse(v, v->archiveName, result, NULL);
    find_sprites(v);
    if (v->memberCount == 0)
      return refuse(v, v->archiveName, QL_NO_SPRITE, NULL);
    if (v->request->palette == NULL) archive_palette(v);
  }
  if (v->request->palette != NULL && named_palette(v) != 0) return 1;
  return load_current(v);
}

int show_view(const struct view_request* request) {
  struct viewer* v = &theViewer;
  int going = 1;
  memset(v, 0, sizeof *v);
  v->request = request;
  /* Handle 0 is a valid DOS handle, so the zeroed field would not mark an archive that was never
     opened. */
  v->archive.file.handle = -1;
  if (prepare(v) != 0) {
    qp_print(v->failure);
    free_sprite(v);
    ql_archive_close(&v->archive);
    return 1;
  }
  find_shades(v);
  qp_font(&fontSegment, &fontOffset);
  vga_start(VGA_DEFAULT_WIDTH);
  qp_break_on();
  /* Must follow vga_start, which sets all colour registers to black. */
  vga_put_palette(v->palette, VGA_COLOURS, 0);
  while (going > 0) {
    draw(v);
    going = act(v, next_key());
  }
  qp_break_off();
  vga_stop();
  /* Printed after vga_stop, since the mode change would clear it. going is below 0 only when a
     load failed, which has filled failure. */
  if (going < 0) qp_print(v->failure);
  free_sprite(v);
  ql_archive_close(&v->archive);
  return going < 0;
}
