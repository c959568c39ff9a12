/* The DOS loader's parsers, natively: archives, sprite files and members,
 * palettes, and the refusal lines. Run in a scratch folder, with the
 * folder of the damaged files as the first argument. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "host_port.h"
#include "qubload.h"

/* Writes small archives, sprites and palettes to the working folder, reads them back through the
   loader and compares the reason, the positions and the bytes with what was written. Archives are
   built in shared static buffers: start_archive, then add_record or add_member, then
   finish_archive. Failed checks are counted and printed but do not stop the run, while a fixture
   that cannot be read or written ends it. Many tests close by asking that no far block is in use,
   so a leak is laid to the test that caused it. */
static int failures = 0;
static int checks = 0;

/* A macro, so that the text of the condition and the line of the caller reach the message. */
#define CHECK(condition) check((condition) != 0, #condition, __LINE__)

static void check(int holds, const char* what, int line) {
  ++checks;
  if (holds) return;
  ++failures;
  fprintf(stderr, "loader_test.c:%d: failed: %s\n", line, what);
}

/* Compares reasons by number but prints them in the loader's own words. */
static void check_reason(int got, int wanted, const char* what, int line) {
  ++checks;
  if (got == wanted) return;
  ++failures;
  fprintf(stderr, "loader_test.c:%d: %s: got \"%s\", wanted \"%s\"\n", line,
          what, ql_describe(got), ql_describe(wanted));
}

#define CHECK_REASON(got, wanted, what) \
  check_reason((got), (wanted), (what), __LINE__)

/* --- fixtures ------------------------------------------------------------- */

static void write_file(const char* name, const unsigned char* bytes,
                       unsigned long size) {
  FILE* f = fopen(name, "wb");
  /* A size of 0 passes, since fwrite then returns 0 as well, and leaves an empty file. */
  if (f == NULL || fwrite(bytes, 1, size, f) != size) {
    fprintf(stderr, "cannot write %s\n", name);
    /* Leaves with 2, so a broken set-up can be told from failed checks, for which main returns 1. */
    exit(2);
  }
  fclose(f);
}

/* Stores the low byte first, whatever the host's own order: 258 becomes 2, 1, 0, 0. */
static void put_long(unsigned char* to, unsigned long value) {
  int i;
  for (i = 0; i < 4; ++i) to[i] = (unsigned char)((value >> (8 * i)) & 0xFF);
}

/* An archive being built: data, then records, then a count. */
#define ARCHIVE_BYTES 70000L
static unsigned char data[ARCHIVE_BYTES];
/* Has room for more than QL_MAX_MEMBERS records, because one test writes a record too many. */
static unsigned char records[QL_ENTRY_SIZE * 1500L];
static unsigned long dataLength;
static unsigned long recordLength;
static int recordCount;

/* Only the lengths go back to 0; old bytes stay in the buffers, but finish_archive copies no
   further than the lengths. */
static void start_archive(void) {
  dataLength = 0;
  recordLength = 0;
  recordCount = 0;
}

/* A record as given (name field of 15 bytes, copied as far as `name`
 * goes, zero after), without data. */
static void add_record(const char* name, unsigned long index,
                       unsigned long size) {
  unsigned char* r = records + recordLength;
  memset(r, 0, QL_ENTRY_SIZE);
  /* A name of 15 characters fills the field and leaves no zero after it; a longer one is cut to
     its first 15. */
  memcpy(r, name, strlen(name) < 15 ? strlen(name) : 15);
  put_long(r + 15, index);
  put_long(r + 19, size);
  recordLength += QL_ENTRY_SIZE;
  ++recordCount;
}

/* Measures the bytes with strlen, so data with a zero byte in it must be added by hand with
   add_record. The record is made first, while dataLength is still the start of the new data. */
static void add_member(const char* name, const char* bytes) {
  unsigned long size = (unsigned long)strlen(bytes);
  add_record(name, dataLength, size);
  memcpy(data + dataLength, bytes, size);
  dataLength += size;
}

/* Writes the archive with `count` as its stored count. */
static void finish_archive(const char* file, int count) {
  static unsigned char whole[ARCHIVE_BYTES + sizeof records + 2];
  unsigned long length = 0;
  memcpy(whole, data, dataLength);
  length += dataLength;
  memcpy(whole + length, records, recordLength);
  length += recordLength;
  whole[length++] = (unsigned char)(count & 0xFF);
  whole[length++] = (unsigned char)((count >> 8) & 0xFF);
  write_file(file, whole, length);
}

/* A sprite file of `width` x `height` with the header bytes given, its
 * pixel (x, y) = (x + 3y) % 7 (0 included), the fill columns 0; `cut`
 * bytes left off its end. */
static unsigned long sprite_bytes(unsigned char* to, int width, int height,
                                  int quadsByte, int heightByte,
                                  unsigned long cut) {
  /* Rounds up to whole groups of four pixels: width 5 gives 2, so a 5 x 2 file has 16 + 4 * 2 * 2
     = 32 bytes. */
  int quads = (width + 3) / 4;
  unsigned long size = 16 + 4UL * quads * height;
  int p, y, c;
  memcpy(to, QL_MAGIC, 10);
  to[10] = (unsigned char)(width & 0xFF);
  to[11] = (unsigned char)((width >> 8) & 0xFF);
  to[12] = (unsigned char)(height & 0xFF);
  to[13] = (unsigned char)((height >> 8) & 0xFF);
  to[14] = (unsigned char)quadsByte;
  to[15] = (unsigned char)heightByte;
  /* Plane p holds the pixels x = p, p + 4, p + 8 and so on, row after row, and the planes follow
     each other. In a 5 x 2 sprite pixel (1, 0) is in plane 1, at 16 + (1 * 2 + 0) * 2 + 0 = 20.
     Plane 1 also has a column for x = 5, which is past the width and so gets 0. */
  for (p = 0; p < 4; ++p)
    for (y = 0; y < height; ++y)
      for (c = 0; c < quads; ++c) {
        int x = 4 * c + p;
        to[16 + ((unsigned long)p * height + y) * quads + c] =
            (unsigned char)(x < width ? (x + 3 * y) % 7 : 0);
      }
  /* The buffer holds the whole file; a cut only shortens the length that the caller writes. */
  return size - cut;
}

/* The largest case, 1020 x 65, needs 66,316 bytes. */
static unsigned char spriteFile[70000L];

/* --- reading ---------------------------------------------------------------
 */

static int read_sprite_file(const char* name, int fast,
                            struct ql_sprite* sprite) {
  struct ql_span file;
  int result = ql_open_file(&file, name);
  if (result != QL_DONE) return result;
  result = ql_sprite_read(sprite, &file, fast);
  qp_close(file.handle);
  return result;
}

/* For tests that do not look at the name the loader opened; that text is dropped on return. */
static int open_archive(const char* name, struct ql_archive* archive) {
  char opened[QL_OPENED_SIZE];
  return ql_archive_open(archive, name, opened);
}

/* The damaged file `name` of `folder` copied into the working folder, so
 * that it is opened by its own short name however deep the checkout is (a
 * DOS path is short). */
static void copy_in(const char* folder, const char* name) {
  /* At most 4,096 bytes are copied, so a damaged file must not be longer than that. */
  static unsigned char bytes[4096];
  char path[512];
  size_t size;
  FILE* f;
  sprintf(path, "%s/%s", folder, name);
  f = fopen(path, "rb");
  if (f == NULL) {
    fprintf(stderr, "cannot read %s\n", path);
    exit(2);
  }
  size = fread(bytes, 1, sizeof bytes, f);
  fclose(f);
  write_file(name, bytes, (unsigned long)size);
}

/* --- the damaged files ---------------------------------------------------- */

struct damaged {
  const char* file;
  int archive;
  int reason;
};

static const struct damaged damagedFiles[] = {
    {"count-above-gapped-members.qar", 1, QL_DAMAGED_ARCHIVE},
    {"count-above-members-out-of-order.qar", 1, QL_DAMAGED_ARCHIVE},
    {"count-above-unfilled-name.qar", 1, QL_DAMAGED_ARCHIVE},
    {"data-past-directory.qar", 1, QL_DAMAGED_ARCHIVE},
    {"huge-count.qar", 1, QL_DAMAGED_ARCHIVE},
    {"index-past-directory.qar", 1, QL_DAMAGED_ARCHIVE},
    {"negative-count.qar", 1, QL_DAMAGED_ARCHIVE},
    {"one-byte.qar", 1, QL_DAMAGED_ARCHIVE},
    {"overlapping-members.qar", 1, QL_DAMAGED_ARCHIVE},
    {"second-record-bad.qar", 1, QL_DAMAGED_ARCHIVE},
    {"size-wraps-around.qar", 1, QL_DAMAGED_ARCHIVE},
    {"height-over-header-byte.qub", 0, QL_HEADER},
    {"negative-width.qub", 0, QL_NEGATIVE_WIDTH},
    {"picture-cut-short.qub", 0, QL_CUT_SHORT},
    {"plane-header-disagrees.qub", 0, QL_HEADER},
    {"shorter-than-header.qub", 0, QL_CUT_SHORT},
    {"wrong-magic.qub", 0, QL_NOT_SPRITE},
};

static void test_damaged_files(const char* folder) {
  unsigned i;
  for (i = 0; i < sizeof damagedFiles / sizeof damagedFiles[0]; ++i) {
    const char* name = damagedFiles[i].file;
    int result;
    copy_in(folder, name);
    if (damagedFiles[i].archive) {
      struct ql_archive archive;
      result = open_archive(name, &archive);
    } else {
      struct ql_sprite sprite;
      result = read_sprite_file(name, 0, &sprite);
    }
    CHECK_REASON(result, damagedFiles[i].reason, damagedFiles[i].file);
    /* Nothing is closed or freed after a refusal, so the loader itself must have released whatever
       it took. */
    CHECK(host_blocks_in_use() == 0);
  }
}

static void test_negative_width_line(const char* folder) {
  char line[200];
  struct ql_sprite sprite;
  copy_in(folder, "negative-width.qub");
  CHECK_REASON(read_sprite_file("negative-width.qub", 0, &sprite),
               QL_NEGATIVE_WIDTH, "negative width");
  /* The number in the line can only come from the sprite, so the reader must leave the width in it
     even when it refuses the file. 0xFFFB is 65,531, and 65,531 - 65,536 = -5. */
  ql_message(line, "qubview", "negative-width.qub", QL_NEGATIVE_WIDTH, &sprite);
  CHECK(strcmp(line,
               "qubview: negative-width.qub: has a negative width: "
               "its width word 0xFFFB is -5 as the signed 16-bit "
               "number it is read as\r\n") == 0);
  /* The same sprite is passed, but for this reason its width must not show in the line. */
  ql_message(line, "qubdemo", "X.QAR", QL_DAMAGED_ARCHIVE, &sprite);
  CHECK(strcmp(line, "qubdemo: X.QAR: damaged archive\r\n") == 0);
}

/* --- archives ----------------------------------------------------------------
 */

static void check_member(struct ql_archive* archive, const char* name,
                         int reason, unsigned long start, unsigned long size) {
  struct ql_span member;
  int result = ql_archive_find(archive, name, &member);
  CHECK_REASON(result, reason, name);
  if (result == QL_DONE) {
    CHECK(member.start == start);
    CHECK(member.size == size);
  }
}

static void test_two_members(void) {
  struct ql_archive archive;
  struct ql_entry entry;
  start_archive();
  add_member("a.qub", "0123456789");
  add_member("b.pcx", "abcde");
  finish_archive("two.qar", 2);
  /* Opened without its extension, so the loader must add .qar by itself. */
  CHECK_REASON(open_archive("two", &archive), QL_DONE, "two");
  CHECK(archive.count == 2);
  /* The records begin where the data ends: 10 + 5 = 15 bytes. */
  CHECK(archive.directory == 15);
  ql_archive_entry(&archive, 1, &entry);
  CHECK(strcmp(entry.name, "b.pcx") == 0 && entry.dataStart == 10 &&
        entry.size == 5);
  /* Case does not matter in a lookup, but the length does: a name one character shorter or longer
     than the member's must not find it. */
  check_member(&archive, "A.QUB", QL_DONE, 0, 10);
  check_member(&archive, "b.pcx", QL_DONE, 10, 5);
  check_member(&archive, "a.qu", QL_ABSENT, 0, 0);
  check_member(&archive, "a.qub2", QL_ABSENT, 0, 0);
  ql_archive_close(&archive);
  CHECK(host_blocks_in_use() == 0);
}

/* A name longer than the loader takes is refused, never cut: cut, it would
 * name another archive (here one that exists). A name of the longest length
 * opens. */
static void test_archive_name_lengths(void) {
  char longest[QL_ARCHIVE_NAME_MAX + 1];
  char longer[QL_ARCHIVE_NAME_MAX + 2];
  char cut[QL_ARCHIVE_NAME_MAX + 5];
  char opened[QL_OPENED_SIZE];
  struct ql_archive archive;
  /* The extension counts towards the limit, so there are four fewer letters; with the 75
     characters of the refusal text that makes 71 letters and .qar. */
  memset(longest, 'n', QL_ARCHIVE_NAME_MAX - 4);
  strcpy(longest + QL_ARCHIVE_NAME_MAX - 4, ".qar");
  memset(longer, 'n', QL_ARCHIVE_NAME_MAX + 1);
  longer[QL_ARCHIVE_NAME_MAX + 1] = '\0';
  /* This is the name that cutting would lead to. Its archive is really written, so a loader that
     cut the longer name would open it and fail the check. */
  memcpy(cut, longer, QL_ARCHIVE_NAME_MAX);
  strcpy(cut + QL_ARCHIVE_NAME_MAX, ".qar");
  start_archive();
  add_member("a.qub", "0123456789");
  finish_archive(longest, 1);
  finish_archive(cut, 1);

  CHECK_REASON(ql_archive_open(&archive, longest, opened), QL_DONE, "longest");
  CHECK(strcmp(opened, longest) == 0 && archive.count == 1);
  ql_archive_close(&archive);
  CHECK_REASON(ql_archive_open(&archive, longer, opened), QL_NAME_TOO_LONG,
               "longer");
  /* The refused name is shortened for display only, to the full length allowed with three dots as
     its end. */
  CHECK(strlen(opened) == QL_ARCHIVE_NAME_MAX &&
        strcmp(opened + QL_ARCHIVE_NAME_MAX - 3, "...") == 0);
  CHECK(host_blocks_in_use() == 0);
  CHECK(strcmp(ql_describe(QL_NAME_TOO_LONG),
               "has a name too long (over 75 characters)") == 0);
}

/* Layouts earlier software left, and the edges of the count. */
static void test_layouts(void) {
  struct ql_archive archive;
  int i;

  /* No bytes are written, not even a count, and this still opens as an archive without members. */
  write_file("empty.qar", data, 0);
  CHECK_REASON(open_archive("empty.qar", &archive), QL_DONE, "empty");
  CHECK(archive.count == 0);
  ql_archive_close(&archive);

  start_archive();
  /* The file is just the two bytes of the count. */
  finish_archive("zero.qar", 0);
  CHECK_REASON(open_archive("zero.qar", &archive), QL_DONE, "zero");
  CHECK(archive.count == 0 && archive.directory == 0);
  ql_archive_close(&archive);

  CHECK_REASON(open_archive("missing", &archive), QL_NO_SUCH_FILE, "missing");

  /* A full name field, no terminator: found by its 15 characters. */
  start_archive();
  add_member("a.qub", "0123456789");
  add_member("abcdefghijklmno", "LONG");
  add_member("b.pcx", "abcde");
  finish_archive("full.qar", 3);
  CHECK_REASON(open_archive("full.qar", &archive), QL_DONE, "full");
  check_member(&archive, "ABCDEFGHIJKLMNO", QL_DONE, 10, 4);
  /* Only the first 15 characters of a wanted name take part, so this longer name finds the member
     too; one of 14 characters does not. */
  check_member(&archive, "abcdefghijklmnopq.qub", QL_DONE, 10, 4);
  check_member(&archive, "abcdefghijklmn", QL_ABSENT, 0, 0);
  ql_archive_close(&archive);

  /* A count above the records, as a deletion next to an empty member
   * left it: the records that describe the file exactly. */
  start_archive();
  add_member("a.qub", "0123456789");
  add_member("b.pcx", "abcde");
  /* Two records of 23 bytes and 15 bytes of data stand before the count. Three records would take
     69 bytes where only 61 are, so the loader cannot take the count at its word and must settle on
     2. */
  finish_archive("old.qar", 3);
  CHECK_REASON(open_archive("old.qar", &archive), QL_DONE, "old layout");
  CHECK(archive.count == 2 && archive.directory == 15);
  check_member(&archive, "b.pcx", QL_DONE, 10, 5);
  ql_archive_close(&archive);

  /* The newest of two records of one name; an empty member. */
  start_archive();
  /* The second x.qub starts after the 5 bytes of the first and has 6 bytes, so a lookup must give
     5 and 6, not 0 and 5. */
  add_member("x.qub", "first");
  add_member("x.qub", "second");
  /* The index 11 is the end of the data, 5 + 6. A member of size 0 is found but reported as empty,
     not as absent. */
  add_record("e.qub", 11, 0);
  finish_archive("dup.qar", 3);
  CHECK_REASON(open_archive("dup.qar", &archive), QL_DONE, "duplicates");
  check_member(&archive, "x.qub", QL_DONE, 5, 6);
  check_member(&archive, "e.qub", QL_EMPTY, 0, 0);
  ql_archive_close(&archive);

  /* 1,424 members open; a 1,425th record never fitted the format. */
  start_archive();
  /* Each member has 2 bytes, so number 1423 starts at 2 * 1423 = 2846. */
  for (i = 0; i < QL_MAX_MEMBERS; ++i) {
    char name[16];
    sprintf(name, "m%d.qub", i);
    add_member(name, "ab");
  }
  finish_archive("most.qar", QL_MAX_MEMBERS);
  CHECK_REASON(open_archive("most.qar", &archive), QL_DONE, "1,424");
  CHECK(archive.count == QL_MAX_MEMBERS);
  check_member(&archive, "m1423.qub", QL_DONE, 2846, 2);
  check_member(&archive, "m0.qub", QL_DONE, 0, 2);
  ql_archive_close(&archive);
  /* Goes on from the archive above without a new start, so the one record too many is all that is
     wrong with it. */
  add_member("over.qub", "ab");
  finish_archive("over.qar", QL_MAX_MEMBERS + 1);
  CHECK_REASON(open_archive("over.qar", &archive), QL_DAMAGED_ARCHIVE, "1,425");

  /* No memory for the records: said so, nothing kept. */
  host_limit_memory(0);
  /* Uses the file test_two_members wrote, which must therefore run before this test. */
  CHECK_REASON(open_archive("two.qar", &archive), QL_OUT_OF_MEMORY,
               "no memory");
  /* The limit holds for the whole program; left at 0, it would make the later sprite reads fail. */
  host_limit_memory(0xFFFFFFFFUL);
  CHECK(host_blocks_in_use() == 0);
}

/* --- sprites
 * ------------------------------------------------------------------- */

struct sprite_case {
  int width, height, quadsByte, heightByte;
  unsigned long cut;
  int fast;
  int reason;
};

/* 5 x 2 needs 2 quads, so a byte of 3 is refused. The last two rows have 256 quads and 256 rows,
   which a byte stores as 0. The limit of the fast form applies only when fast is 1, as the two
   rows of 256 x 1 show. */
static const struct sprite_case spriteCases[] = {
    {5, 2, 2, 2, 0, 0, QL_DONE},
    {5, 2, 2, 2, 0, 1, QL_DONE},
    {5, 2, 2, 2, 1, 0, QL_CUT_SHORT},
    {5, 2, 3, 2, 0, 0, QL_HEADER},
    {5, 2, 2, 1, 0, 0, QL_HEADER},
    {0, 3, 0, 3, 0, 0, QL_NO_PIXELS},
    {4, 0, 1, 0, 0, 0, QL_NO_PIXELS},
    {255, 73, 64, 73, 0, 1, QL_DONE}, /* 18,615 pixels */
    {256, 1, 64, 1, 0, 0, QL_DONE},
    {256, 1, 64, 1, 0, 1, QL_TOO_LARGE_FAST},
    {137, 137, 35, 137, 0, 1, QL_TOO_LARGE_FAST}, /* 18,769 */
    {516, 127, 129, 127, 0, 0, QL_DONE},          /* a 65,534-byte picture */
    {1020, 64, 255, 64, 0, 0, QL_DONE},
    {1020, 65, 255, 65, 0, 0, QL_TOO_LARGE},
    {1021, 1, 0, 1, 0, 0, QL_HEADER}, /* quads 256 */
    {4, 256, 1, 0, 0, 0, QL_HEADER},  /* height 256 */
};

static void test_sprite_cases(void) {
  unsigned i;
  for (i = 0; i < sizeof spriteCases / sizeof spriteCases[0]; ++i) {
    const struct sprite_case* c = &spriteCases[i];
    struct ql_sprite sprite;
    unsigned long size = sprite_bytes(spriteFile, c->width, c->height,
                                      c->quadsByte, c->heightByte, c->cut);
    char what[64];
    sprintf(what, "%d x %d, cut %lu, fast %d", c->width, c->height, c->cut,
            c->fast);
    write_file("case.qub", spriteFile, size);
    CHECK_REASON(read_sprite_file("case.qub", c->fast, &sprite), c->reason,
                 what);
    if (c->reason == QL_DONE) {
      /* A picture in memory is the file from byte 14 on: the quads byte, the height byte, then the
         four planes. For 5 x 2 that is 2 + 4 * 2 * 2 = 18 bytes, the 32 of the file less 14. */
      unsigned long bytes = 2 + 4UL * c->quadsByte * c->height;
      unsigned long at;
      int same = sprite.pictureBytes == bytes;
      /* Stops at the first byte that differs, so a wrong picture counts as one failure and not
         thousands. */
      for (at = 0; same && at < bytes; ++at)
        same = qp_peek(sprite.picture, (unsigned)at) == spriteFile[14 + at];
      CHECK(same);
      CHECK(sprite.width == c->width && sprite.height == c->height);
      ql_sprite_free(&sprite);
    }
    CHECK(host_blocks_in_use() == 0);
  }
}

/* The size is given apart because the bytes contain zeros, where strlen would stop. */
struct short_file {
  const char* bytes;
  unsigned size;
  int reason;
};

static void test_short_sprite_files(void) {
  /* The first seven characters decide whether it is a sprite: six are not enough, seven make it
     one cut short, and the last row is accepted with xyz in the three places after them. That row
     is a whole 1 x 1 sprite, 16 + 4 = 20 bytes. */
  static const struct short_file shortFiles[] = {
      {"", 0, QL_EMPTY},
      {"QARFIL", 6, QL_NOT_SPRITE},
      {"QARFILF   \5\0\2\0", 14, QL_NOT_SPRITE},
      {"QARFILE", 7, QL_CUT_SHORT},
      {"QARFILE   \5\0\2", 13, QL_CUT_SHORT},
      {"QARFILE   \5\0\2\0", 14, QL_CUT_SHORT},
      {"QARFILE   \5\0\2\0\2", 15, QL_CUT_SHORT},
      {"QARFILE   \5\0\xFF\xFF\2\2", 16, QL_NEGATIVE_HEIGHT},
      {"QARFILExyz\1\0\1\0\1\1\7\0\0\0", 20, QL_DONE},
  };
  unsigned i;
  for (i = 0; i < sizeof shortFiles / sizeof shortFiles[0]; ++i) {
    struct ql_sprite sprite;
    int result;
    write_file("short.qub", (const unsigned char*)shortFiles[i].bytes,
               shortFiles[i].size);
    result = read_sprite_file("short.qub", 0, &sprite);
    CHECK_REASON(result, shortFiles[i].reason, shortFiles[i].bytes);
    /* Goes by the result got and not the one wanted, so a file accepted by mistake does not leave
       its block to the files after it. */
    if (result == QL_DONE) ql_sprite_free(&sprite);
    CHECK(host_blocks_in_use() == 0);
  }
}

static void test_sprite_member_and_memory(void) {
  struct ql_archive archive;
  struct ql_span member;
  struct ql_sprite sprite;
  unsigned long size = sprite_bytes(spriteFile, 5, 2, 2, 2, 0);
  start_archive();
  /* Its 13 bytes put the sprite away from the start of the file, so a reader that forgot the
     member's own start would fail. */
  add_member("pal.qpl", "not a palette");
  add_record("ship.qub", dataLength, size);
  memcpy(data + dataLength, spriteFile, size);
  dataLength += size;
  finish_archive("game.qar", 2);
  CHECK_REASON(open_archive("game.qar", &archive), QL_DONE, "game");
  CHECK_REASON(ql_archive_find(&archive, "SHIP.QUB", &member), QL_DONE, "ship");
  CHECK_REASON(ql_sprite_read(&sprite, &member, 1), QL_DONE, "member");
  /* Byte 2 of the picture is byte 16 of the file, the first pixel, here 0. Fresh far memory is
     filled with 0xA5, so an unwritten picture would not pass. */
  CHECK(qp_peek(sprite.picture, 2) == spriteFile[16]);
  ql_sprite_free(&sprite);
  CHECK_REASON(ql_archive_find(&archive, "pal.qpl", &member), QL_DONE, "pal");
  CHECK_REASON(ql_sprite_read(&sprite, &member, 0), QL_NOT_SPRITE,
               "a palette member");
  /* The records' block is kept; a picture cannot be had beside it. */
  host_limit_memory(0);
  /* The lookup still works without free memory, since it uses the records read when the archive
     was opened. */
  CHECK_REASON(ql_archive_find(&archive, "ship.qub", &member), QL_DONE,
               "ship again");
  CHECK_REASON(ql_sprite_read(&sprite, &member, 0), QL_OUT_OF_MEMORY,
               "no memory");
  host_limit_memory(0xFFFFFFFFUL);
  ql_archive_close(&archive);
  CHECK(host_blocks_in_use() == 0);
}

/* --- palettes
 * ------------------------------------------------------------------ */

struct palette_case {
  /* The offset is where the palette starts in the file; the size is that of the whole file. */
  unsigned long size;
  unsigned offset;
  int highAt; /* a byte of 64 at this offset of the file, or -1 */
  int reason;
};

static void test_palettes(void) {
  /* From the start a palette needs 768 bytes, so 767 are refused. With the DM256 offset of 19 it
     needs 19 + 768 = 787, so byte 5 lies before it and byte 19 is its first. */
  static const struct palette_case cases[] = {
      {768, 0, -1, QL_DONE},
      {800, 0, 790, QL_DONE}, /* past the palette: never read */
      {767, 0, -1, QL_NOT_PALETTE},
      {0, 0, -1, QL_EMPTY},
      {768, 0, 767, QL_PALETTE_RANGE},
      {787, QL_DM256_OFFSET, 5, QL_DONE}, /* its own bytes: not read */
      {786, QL_DM256_OFFSET, -1, QL_NOT_PALETTE},
      {787, QL_DM256_OFFSET, 19, QL_PALETTE_RANGE},
  };
  static unsigned char bytes[1000];
  unsigned i, b;
  for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    ql_u8 palette[QL_PALETTE_BYTES];
    struct ql_span file;
    int result;
    /* Gives values from 0 to 63, which are all in range; 64 is the first one outside, so a single
       changed byte decides the case. */
    for (b = 0; b < sizeof bytes; ++b) bytes[b] = (unsigned char)(b % 64);
    if (cases[i].highAt >= 0) bytes[cases[i].highAt] = 64;
    write_file("case.qpl", bytes, cases[i].size);
    CHECK_REASON(ql_open_file(&file, "case.qpl"), QL_DONE, "open");
    result = ql_palette_read(palette, &file, cases[i].offset);
    qp_close(file.handle);
    CHECK_REASON(result, cases[i].reason, "palette");
    if (result == QL_DONE)
      CHECK(memcmp(palette, bytes + cases[i].offset, QL_PALETTE_BYTES) == 0);
  }
}

static void test_grey_ramp_and_names(void) {
  ql_u8 palette[QL_PALETTE_BYTES];
  char name[16];
  ql_grey_ramp(palette);
  /* These values fit a ramp of the colour number divided by 4: colour 4 gives 1 and colour 255
     gives 63. */
  CHECK(palette[0] == 0 && palette[3 * 4 + 2] == 1 && palette[3 * 255] == 63 &&
        palette[3 * 255 + 1] == 63);
  /* The byte 0x80 is outside ASCII and must come through unchanged. */
  strcpy(name, "Ship.QUB\x80");
  ql_lower(name);
  CHECK(strcmp(name, "ship.qub\x80") == 0);
  CHECK(ql_ends_with("GAME.QAR", ".qar"));
  CHECK(ql_ends_with("game.qar", ".qar"));
  /* The text is shorter than the ending, so the answer must be no without a look before its first
     character. */
  CHECK(!ql_ends_with("qar", ".qar"));
  CHECK(!ql_ends_with("game.qa", ".qar"));
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: loader_test DAMAGED-FILES-FOLDER\n");
    return 2;
  }
  /* The order matters in one place: test_layouts opens an archive that test_two_members wrote. */
  test_damaged_files(argv[1]);
  test_negative_width_line(argv[1]);
  test_two_members();
  test_archive_name_lengths();
  test_layouts();
  test_sprite_cases();
  test_short_sprite_files();
  test_sprite_member_and_memory();
  test_palettes();
  test_grey_ramp_and_names();
  printf("%d passed, %d failed\n", checks - failures, failures);
  return failures != 0;
}
