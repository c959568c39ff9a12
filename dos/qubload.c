/* The DOS loader. Numbers are read byte by byte, little endian; every
 * 32-bit quantity stays in a variable (bcc converts no argument), and
 * positions reach the DOS calls by pointer. */
#include "qubload.h"

#include <string.h>

/* The reason codes index this table, so its order has to follow their values. The routines below
   return such a code and leave the wording to ql_message. Archives, sprites and palettes are all
   read through a span, a handle with a start and a size, so a reader works the same on a whole
   file and on a member. */
static const char* const reasonText[QL_REASONS] = {
    "done",
    "no such member",
    "cannot be read",
    "cannot be read: No such file or directory",
    "damaged archive",
    "is not a sprite file",
    "is cut short: fewer bytes than its width and height need",
    "holds no pixels (width or height not above 0)",
    "holds a picture larger than 65,535 bytes",
    "is inconsistent: its plane header disagrees with its size",
    "is too large for the fast form (over 255 wide or high, or over 18,717 "
    "pixels)",
    "is shorter than a palette",
    "holds a value above 63, outside the VGA range",
    "needs more memory than can be had",
    "empty",
    "has a negative width",
    "has a negative height",
    "holds no sprite",
    "has a name too long (over 75 characters)"};

/* A code outside the table gets a general text instead of reading past its ends. */
const char* ql_describe(int reason) {
  if (reason < 0 || reason >= QL_REASONS) return "unknown error";
  return reasonText[reason];
}

/* --- bytes and files ------------------------------------------------------ */

static ql_u16 word_at(const ql_u8* bytes) {
  /* The high byte is made unsigned before the shift; as a 16-bit int, a byte from 80h up would run
     into the sign. Bytes 34h 12h give 1234h. */
  return (ql_u16)(bytes[0] | ((ql_u16)bytes[1] << 8));
}

static ql_u32 long_at(const ql_u8* bytes) {
  /* Starts from the top byte in a 32-bit variable, so no shift is done in 16 bits. Bytes 78h 56h
     34h 12h give 12345678h. */
  ql_u32 value = bytes[3];
  value = (value << 8) | bytes[2];
  value = (value << 8) | bytes[1];
  return (value << 8) | bytes[0];
}

/* offset counts from the start of the span, not of the file. True means the seek worked. */
static int seek_in(const struct ql_span* span, const ql_u32* offset) {
  ql_u32 position = span->start + *offset;
  return qp_seek(span->handle, &position) == 0;
}

/* `count` bytes at `offset` of the span into the data segment; true when
 * all came. */
static int read_at(const struct ql_span* span, ql_u32 offset, void* to,
                   unsigned count) {
  /* Neither this nor read_far_at compares with the span's size; their callers check it first. A
     short read counts as a failure. */
  return seek_in(span, &offset) && qp_read(span->handle, to, count) == count;
}

/* `count` bytes at `offset` of the span into far memory, in chunks. */
static int read_far_at(const struct ql_span* span, ql_u32 offset,
                       unsigned segment, unsigned count) {
  /* done is both the count so far and the offset in the segment. One seek is enough, since each
     read goes on where the last one ended. */
  unsigned done = 0;
  if (!seek_in(span, &offset)) return 0;
  while (done < count) {
    unsigned chunk = count - done;
    if (chunk > QL_CHUNK) chunk = QL_CHUNK;
    if (qp_read_far(span->handle, segment, done, chunk) != chunk) return 0;
    done += chunk;
  }
  return 1;
}

/* Paragraphs for `bytes` bytes (at most 65,535). */
static unsigned paragraphs_for(ql_u16 bytes) {
  /* Rounds up to units of 16 bytes: 16 gives 1, 17 gives 2, 65,535 gives 4096. Adding 15 before
     the shift would wrap in 16 bits for the largest sizes. */
  return (unsigned)((bytes >> 4) + ((bytes & 15) != 0));
}

int ql_open_file(struct ql_span* file, const char* name) {
  int error = 0;
  file->start = 0;
  file->size = 0;
  file->handle = qp_open(name, &error);
  /* DOS error 2 is file not found and 3 is path not found; other errors count as unreadable. */
  if (file->handle < 0)
    return error == 2 || error == 3 ? QL_NO_SUCH_FILE : QL_UNREADABLE;
  if (qp_length(file->handle, &file->size) != 0) {
    qp_close(file->handle);
    /* Marks the handle as closed, so ql_archive_close passes over it. */
    file->handle = -1;
    return QL_UNREADABLE;
  }
  return QL_DONE;
}

void ql_lower(char* name) {
  for (; *name != '\0'; ++name)
    if (*name >= 'A' && *name <= 'Z') *name = (char)(*name - 'A' + 'a');
}

/* Only the letters of name are folded, so ending has to be given in lower case. An empty ending
   matches every name. */
int ql_ends_with(const char* name, const char* ending) {
  unsigned length = (unsigned)strlen(name);
  unsigned endLength = (unsigned)strlen(ending);
  unsigned i;
  if (length < endLength) return 0;
  for (i = 0; i < endLength; ++i) {
    char c = name[length - endLength + i];
    if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
    if (c != ending[i]) return 0;
  }
  return 1;
}

/* --- the archive ------------------------------------------------------------
 */

static void entry_from(const ql_u8* bytes, struct ql_entry* entry) {
  /* A name may fill its whole field without a terminator, so a zero is added behind it. The start
     and the size follow the name, four bytes each. */
  memcpy(entry->name, bytes, QL_NAME_FIELD);
  entry->name[QL_NAME_FIELD] = '\0';
  entry->dataStart = long_at(bytes + QL_NAME_FIELD);
  entry->size = long_at(bytes + QL_NAME_FIELD + 4);
}

/* Record `position` of a reading with `records` records, out of the
 * `usable` records read before the count into `segment`. */
static void tail_entry(unsigned segment, int usable, int records, int position,
                       struct ql_entry* entry) {
  ql_u8 bytes[QL_ENTRY_SIZE];
  /* The records in memory are the last ones before the count, so a smaller directory is made of
     the last of them. With usable = 5 and records = 3, position 0 is the third record read. */
  unsigned at = (unsigned)(usable - records + position) * QL_ENTRY_SIZE;
  qp_from_far(bytes, segment, at, QL_ENTRY_SIZE);
  entry_from(bytes, entry);
}

/* The name field as this library and earlier software write it: zero
 * after its terminator. */
static int zero_filled(const struct ql_entry* entry) {
  unsigned i = 0;
  while (i < QL_NAME_FIELD && entry->name[i] != '\0') ++i;
  /* After the first zero the rest of the field has to be zero too. A name that fills the field has
     no rest and passes. */
  for (; i < QL_NAME_FIELD; ++i)
    if (entry->name[i] != '\0') return 0;
  return 1;
}

/* The end of the data region of a reading with `records` records, or
 * false when it cannot be one. */
static int data_end(ql_u32 length, int records, ql_u32* end) {
  ql_u32 directory = (ql_u32)records * QL_ENTRY_SIZE + QL_COUNT_SIZE;
  /* Tested before the subtraction, which would otherwise wrap to a huge unsigned value. The end
     found is also the offset at which the directory begins. */
  if (directory > length) return 0;
  *end = length - directory;
  return *end <= QL_MAX_ARCHIVE;
}

/* The members' spans, first byte and end, for the overlap test. */
static ql_u32 spanFirst[QL_MAX_MEMBERS];
/* Entry i here belongs to entry i of spanFirst, so sorting has to move both together. */
static ql_u32 spanEnd[QL_MAX_MEMBERS];

static int span_before(int a, int b) {
  /* Equal starts are ordered by end, which puts an empty member before a full one. Spans 10-10 and
     10-20 pass the sweep in loosely_fits in this order; the other way round, the empty one would
     seem to lie inside the other. */
  if (spanFirst[a] != spanFirst[b]) return spanFirst[a] < spanFirst[b];
  return spanEnd[a] < spanEnd[b];
}

/* A Shell sort in place: insertion sorts over gaps that halve down to 1. With no span or one span
   the first gap is 0 and nothing is done. */
static void sort_spans(int count) {
  int gap;
  for (gap = count / 2; gap > 0; gap /= 2) {
    int i;
    for (i = gap; i < count; ++i) {
      int j;
      for (j = i - gap; j >= 0 && span_before(j + gap, j); j -= gap) {
        ql_u32 first = spanFirst[j];
        ql_u32 end = spanEnd[j];
        spanFirst[j] = spanFirst[j + gap];
        spanEnd[j] = spanEnd[j + gap];
        spanFirst[j + gap] = first;
        spanEnd[j + gap] = end;
      }
    }
  }
}

/* The stored count's reading: every member inside the data region, none
 * overlapping another. */
static int loosely_fits(unsigned segment, ql_u32 length, int usable,
                        int records) {
  ql_u32 end;
  ql_u32 covered = 0;
  int i;
  if (!data_end(length, records, &end)) return 0;
  for (i = 0; i < records; ++i) {
    struct ql_entry entry;
    tail_entry(segment, usable, records, i, &entry);
    /* Written without a sum, since dataStart + size could wrap in 32 bits. Once size is known to
       be at most end, the subtraction cannot wrap either. */
    if (entry.size > end || entry.dataStart > end - entry.size) return 0;
    spanFirst[i] = entry.dataStart;
    spanEnd[i] = entry.dataStart + entry.size;
  }
  sort_spans(records);
  /* covered is the furthest end so far, and a span that starts before it overlaps. Spans 0-10 and
     10-30 pass, 0-10 and 9-12 do not; gaps between members are allowed. */
  for (i = 0; i < records; ++i) {
    if (spanFirst[i] < covered) return 0;
    if (spanEnd[i] > covered) covered = spanEnd[i];
  }
  return 1;
}

/* A reading with fewer records than the count, as earlier software's
 * deletion next to an empty member left it: taken only when it describes
 * the file exactly (names zero filled, members back to back from 0 in
 * directory order up to the directory). */
static int exactly_fits(unsigned segment, ql_u32 length, int usable,
                        int records) {
  ql_u32 end;
  /* next is where the coming member has to start. It never passes end, so end - next does not
     wrap. */
  ql_u32 next = 0;
  int i;
  if (!data_end(length, records, &end)) return 0;
  for (i = 0; i < records; ++i) {
    struct ql_entry entry;
    tail_entry(segment, usable, records, i, &entry);
    if (!zero_filled(&entry) || entry.dataStart != next ||
        entry.size > end - next)
      return 0;
    next += entry.size;
  }
  /* The last member has to reach the directory. With no records this holds only when the file is
     nothing but its count. */
  return next == end;
}

/* Takes the stored count when its directory fits the file, else the
 * largest smaller count that describes the file exactly. */
static int read_directory(struct ql_archive* archive) {
  ql_u32 length = archive->file.size;
  ql_u8 countBytes[QL_COUNT_SIZE];
  ql_u32 tailBytes;
  int stored, usable, records, fewer;
  /* The count is the last thing in the file and the directory lies just before it, so reading goes
     backwards from the end. */
  if (length < QL_COUNT_SIZE || !read_at(&archive->file, length - QL_COUNT_SIZE,
                                         countBytes, QL_COUNT_SIZE))
    return QL_DAMAGED_ARCHIVE;
  /* Read as signed: FFFFh is -1 and is refused. */
  stored = (ql_s16)word_at(countBytes);
  if (stored < 0) return QL_DAMAGED_ARCHIVE;
  /* usable is how many records can be tried: no more than the count says, than the tables hold, or
     than fit before the count. */
  usable = stored < QL_MAX_MEMBERS ? stored : QL_MAX_MEMBERS;
  if ((ql_u32)usable > (length - QL_COUNT_SIZE) / QL_ENTRY_SIZE)
    usable = (int)((length - QL_COUNT_SIZE) / QL_ENTRY_SIZE);
  tailBytes = (ql_u32)usable * QL_ENTRY_SIZE;
  if (usable > 0) {
    archive->records = qp_alloc(paragraphs_for((ql_u16)tailBytes));
    /* Returning from here on without freeing is allowed, since ql_archive_open closes the archive
       on failure. */
    if (archive->records == 0) return QL_OUT_OF_MEMORY;
    if (!read_far_at(&archive->file, length - QL_COUNT_SIZE - tailBytes,
                     archive->records, (unsigned)tailBytes))
      return QL_UNREADABLE;
  }
  records = -1;
  /* A count above usable cannot be taken as it stands, and the && keeps loosely_fits from reading
     records that were not loaded. */
  if (stored <= usable &&
      loosely_fits(archive->records, length, usable, stored))
    records = stored;
  /* The search starts below the stored count and within what was read, then goes down to 0. With
     stored = 5 and usable = 5 it tries 4, 3, 2, 1, 0; a stored 0 tries nothing more. */
  fewer = stored - 1 < usable ? stored - 1 : usable;
  for (; records < 0 && fewer >= 0; --fewer)
    if (exactly_fits(archive->records, length, usable, fewer)) records = fewer;
  if (records < 0) return QL_DAMAGED_ARCHIVE;
  archive->count = records;
  /* Skips the loaded records that are not part of the chosen directory: with usable = 5 and
     records = 3, the first two. */
  archive->firstByte = (unsigned)(usable - records) * QL_ENTRY_SIZE;
  archive->directory = length - QL_COUNT_SIZE - (ql_u32)records * QL_ENTRY_SIZE;
  return QL_DONE;
}

int ql_archive_open(struct ql_archive* archive, const char* name,
                    char* opened) {
  int result;
  /* Set before anything can fail, so ql_archive_close can be called after every return. */
  archive->file.handle = -1;
  archive->count = 0;
  archive->directory = 0;
  archive->records = 0;
  archive->firstByte = 0;
  /* opened serves the messages as well as the open. A name too long is cut and ends in "...",
     making exactly QL_ARCHIVE_NAME_MAX characters; strncpy adds no terminator here, the strcpy
     after it does. */
  if (strlen(name) > QL_ARCHIVE_NAME_MAX) {
    strncpy(opened, name, QL_ARCHIVE_NAME_MAX - 3);
    strcpy(opened + QL_ARCHIVE_NAME_MAX - 3, "...");
    return QL_NAME_TOO_LONG;
  }
  strcpy(opened, name);
  if (!ql_ends_with(opened, ".qar")) strcat(opened, ".qar");
  result = ql_open_file(&archive->file, opened);
  /* An empty file is an archive without members: it succeeds with count 0 and its handle open. */
  if (result != QL_DONE || archive->file.size == 0) return result;
  result = read_directory(archive);
  if (result != QL_DONE) ql_archive_close(archive);
  return result;
}

/* Resets what it releases, so a second call does nothing. */
void ql_archive_close(struct ql_archive* archive) {
  if (archive->records != 0) qp_free(archive->records);
  if (archive->file.handle >= 0) qp_close(archive->file.handle);
  archive->records = 0;
  archive->file.handle = -1;
  archive->count = 0;
}

/* position has to be from 0 to count - 1; it is not checked here. */
void ql_archive_entry(const struct ql_archive* archive, int position,
                      struct ql_entry* entry) {
  ql_u8 bytes[QL_ENTRY_SIZE];
  qp_from_far(bytes, archive->records,
              archive->firstByte + (unsigned)position * QL_ENTRY_SIZE,
              QL_ENTRY_SIZE);
  entry_from(bytes, entry);
}

int ql_archive_find(const struct ql_archive* archive, const char* name,
                    struct ql_span* member) {
  char wanted[QL_NAME_FIELD + 1];
  struct ql_entry entry;
  int position;
  int found = -1;
  /* strncpy pads with zeros and cuts at the field's size. Only the wanted name is put in lower
     case; stored names are compared as they are. */
  strncpy(wanted, name, QL_NAME_FIELD);
  wanted[QL_NAME_FIELD] = '\0';
  ql_lower(wanted);
  for (position = 0; position < archive->count; ++position) {
    ql_archive_entry(archive, position, &entry);
    /* The loop does not stop at a match, so of several members with one name the last is taken. */
    if (strncmp(entry.name, wanted, QL_NAME_FIELD) == 0) found = position;
  }
  if (found < 0) return QL_ABSENT;
  ql_archive_entry(archive, found, &entry);
  member->handle = archive->file.handle;
  member->start = entry.dataStart;
  member->size = entry.size;
  /* An empty member still fills in the span, but is reported as QL_EMPTY. */
  return entry.size == 0 ? QL_EMPTY : QL_DONE;
}

/* --- sprites
 * ------------------------------------------------------------------ */

int ql_fits_fast(ql_s16 width, ql_s16 height) {
  /* The product is taken as a long because sides within the limit can still multiply past a 16-bit
     int: 255 * 255 is 65025. */
  return width >= 0 && height >= 0 && width <= QL_MAX_FAST_SIDE &&
         height <= QL_MAX_FAST_SIDE &&
         (long)width * height <= QL_MAX_FAST_PIXELS;
}

/* The header's checks, in the library's order, on the `available` bytes
 * of which `header` holds the first (up to 14). */
static int check_header(struct ql_sprite* sprite, const ql_u8* header,
                        ql_u32 available) {
  ql_u32 quads, pictureBytes;
  if (available == 0) return QL_EMPTY;
  if (available < QL_MAGIC_TESTED ||
      memcmp(header, QL_MAGIC, QL_MAGIC_TESTED) != 0)
    return QL_NOT_SPRITE;
  if (available < QL_SPRITE_HEADER) return QL_CUT_SHORT;
  /* The raw words are kept beside the signed values because ql_message shows them for a negative
     side. */
  sprite->widthWord = word_at(header + QL_WIDTH_OFFSET);
  sprite->heightWord = word_at(header + QL_HEIGHT_OFFSET);
  sprite->width = (ql_s16)sprite->widthWord;
  sprite->height = (ql_s16)sprite->heightWord;
  /* Negative sides are refused before the conversions to unsigned below, which would make them
     huge. */
  if (sprite->width < 0) return QL_NEGATIVE_WIDTH;
  if (sprite->height < 0) return QL_NEGATIVE_HEIGHT;
  /* Rows are stored rounded up to four pixels: a width of 17 gives 5 quads, so 20 bytes a row, and
     200 for 10 rows besides the plane header. */
  quads = ((ql_u32)sprite->width + 3) / 4;
  pictureBytes = QL_PLANAR_HEADER + quads * 4 * (ql_u32)sprite->height;
  if (pictureBytes > QL_MAX_BLOCK) return QL_TOO_LARGE;
  if (quads > QL_MAX_QUADS || sprite->height > QL_MAX_HEIGHT) return QL_HEADER;
  sprite->pictureBytes = (ql_u16)pictureBytes;
  return QL_DONE;
}

int ql_sprite_read(struct ql_sprite* sprite, const struct ql_span* from,
                   int fast) {
  ql_u8 header[QL_SPRITE_HEADER];
  ql_u8 planar[QL_PLANAR_HEADER];
  ql_u32 available = from->size;
  unsigned count =
      available < QL_SPRITE_HEADER ? (unsigned)available : QL_SPRITE_HEADER;
  int result;
  /* Set first, so ql_sprite_free does nothing after an early failure. */
  sprite->picture = 0;
  sprite->width = 0;
  sprite->height = 0;
  if (!read_at(from, (ql_u32)0, header, count)) return QL_UNREADABLE;
  result = check_header(sprite, header, available);
  if (result != QL_DONE) return result;
  /* check_header has made sure of the sprite header, so this subtraction cannot wrap. */
  if (available - QL_SPRITE_HEADER < QL_PLANAR_HEADER) return QL_CUT_SHORT;
  if (!read_at(from, (ql_u32)QL_SPRITE_HEADER, planar, QL_PLANAR_HEADER))
    return QL_UNREADABLE;
  if (planar[0] != (sprite->width + 3) / 4 || planar[1] != sprite->height)
    return QL_HEADER;
  if (available - QL_SPRITE_HEADER < sprite->pictureBytes) return QL_CUT_SHORT;
  /* Tested before memory is taken. With fast 0 the limits do not matter. */
  if (fast && !ql_fits_fast(sprite->width, sprite->height))
    return QL_TOO_LARGE_FAST;
  sprite->picture = qp_alloc(paragraphs_for(sprite->pictureBytes));
  if (sprite->picture == 0) return QL_OUT_OF_MEMORY;
  /* Reads from the plane header on, so the picture in memory begins with that header and the
     pixels follow. */
  if (!read_far_at(from, (ql_u32)QL_SPRITE_HEADER, sprite->picture,
                   sprite->pictureBytes)) {
    ql_sprite_free(sprite);
    return QL_UNREADABLE;
  }
  /* Comes last, so a file without pixels that is also damaged reports the damage. A caller that
     gets QL_DONE has both sides above 0. */
  if (sprite->width == 0 || sprite->height == 0) {
    ql_sprite_free(sprite);
    return QL_NO_PIXELS;
  }
  return QL_DONE;
}

/* Clearing the segment makes a second call harmless. */
void ql_sprite_free(struct ql_sprite* sprite) {
  if (sprite->picture != 0) qp_free(sprite->picture);
  sprite->picture = 0;
}

/* --- palettes ---------------------------------------------------------------
 */

int ql_palette_read(ql_u8* palette, const struct ql_span* from,
                    unsigned offset) {
  unsigned i;
  if (from->size == 0) return QL_EMPTY;
  /* Only a lack of bytes is refused; whatever follows the palette is ignored. */
  if (from->size < (ql_u32)offset + QL_PALETTE_BYTES) return QL_NOT_PALETTE;
  if (!read_at(from, (ql_u32)offset, palette, QL_PALETTE_BYTES))
    return QL_UNREADABLE;
  /* The bytes are already in the caller's palette when a value fails, so after an error its
     contents have to be replaced. */
  for (i = 0; i < QL_PALETTE_BYTES; ++i)
    if (palette[i] > QL_MAX_INTENSITY) return QL_PALETTE_RANGE;
  return QL_DONE;
}

void ql_grey_ramp(ql_u8* palette) {
  unsigned i;
  /* i / 3 is the colour and the shift brings 0-255 down to 0-63, the same for its three bytes:
     colour 100 gives 25, colour 255 gives 63. */
  for (i = 0; i < QL_PALETTE_BYTES; ++i) palette[i] = (ql_u8)(i / 3 >> 2);
}

/* --- messages
 * ------------------------------------------------------------------ */

static char* append(char* to, const char* text) {
  while (*text != '\0') *to++ = *text++;
  *to = '\0';
  /* The address of the terminator lets the next call carry on there. The room is not checked, so
     the line has to be large enough for the whole message. */
  return to;
}

static char* append_hex(char* to, ql_u16 value) {
  static const char digits[] = "0123456789ABCDEF";
  int shift;
  to = append(to, "0x");
  /* Takes the highest four bits first and always writes four digits: 255 becomes 0x00FF. */
  for (shift = 12; shift >= 0; shift -= 4)
    *to++ = digits[(value >> shift) & 15];
  *to = '\0';
  return to;
}

static char* append_signed(char* to, ql_s16 value) {
  char digits[8];
  int count = 0;
  /* Held as a long so that -32768 can be negated, which a 16-bit value could not hold. */
  long magnitude = value;
  if (magnitude < 0) {
    *to++ = '-';
    magnitude = -magnitude;
  }
  do {
    digits[count++] = (char)('0' + (int)(magnitude % 10));
    magnitude /= 10;
  } while (magnitude != 0);
  while (count > 0) *to++ = digits[--count];
  *to = '\0';
  return to;
}

/* sprite is read only for the two negative sides and may be NULL otherwise. A width word of FFF0h
   is shown as 0xFFF0 and as -16. */
void ql_message(char* line, const char* program, const char* subject,
                int reason, const struct ql_sprite* sprite) {
  char* end = append(line, program);
  end = append(end, ": ");
  end = append(end, subject);
  end = append(end, ": ");
  end = append(end, ql_describe(reason));
  if (reason == QL_NEGATIVE_WIDTH || reason == QL_NEGATIVE_HEIGHT) {
    const char* side = reason == QL_NEGATIVE_WIDTH ? "width" : "height";
    ql_u16 word =
        reason == QL_NEGATIVE_WIDTH ? sprite->widthWord : sprite->heightWord;
    end = append(end, ": its ");
    end = append(end, side);
    end = append(end, " word ");
    end = append_hex(end, word);
    end = append(end, " is ");
    end = append_signed(end, (ql_s16)word);
    end = append(end, " as the signed 16-bit number it is read as");
  }
  append(end, "\r\n");
}
