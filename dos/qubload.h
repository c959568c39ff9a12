/* The DOS loader: archives (.qar), sprite files and members (.qub),
 * palette files (.qpl) and DM256 palettes, read as the C++ library reads
 * them and refused where it refuses them. C89, over qubport.h only.
 *
 * The format's facts are kept here on their own (this side shares no code
 * with the C++ library); a native test holds them equal to the library's. */
#ifndef QUBLOAD_H
#define QUBLOAD_H

#ifdef __cplusplus
extern "C" {
#endif

#include "qubport.h"

/* Fixed-width types for every stored field: both bcc (16-bit int) and a
 * native compiler give these widths. */
typedef unsigned char ql_u8;
typedef unsigned short ql_u16;
typedef short ql_s16;
typedef unsigned long ql_u32;

/* --- the sprite file ------------------------------------------------------
 * "QARFILE   ", the width and height words, then the unrolled picture: a
 * quads byte (width rounded up to 4, / 4), a height byte, planes 0 to 3. */
#define QL_MAGIC "QARFILE   "
#define QL_MAGIC_SIZE 10
#define QL_MAGIC_TESTED 7 /* readers test the seven letters only */
#define QL_WIDTH_OFFSET 10
#define QL_HEIGHT_OFFSET 12
#define QL_SPRITE_HEADER 14
#define QL_PLANAR_HEADER 2
#define QL_MAX_QUADS 255
#define QL_MAX_HEIGHT 255
#define QL_MAX_BLOCK 65535L /* the largest picture block */
#define QL_MAX_FAST_SIDE 255
#define QL_MAX_FAST_PIXELS 18717L

/* --- palettes -------------------------------------------------------------
 */
#define QL_PALETTE_BYTES 768
#define QL_DM256_OFFSET 19
#define QL_MAX_INTENSITY 63

/* --- the archive ----------------------------------------------------------
 * Member data, then 23-byte records (a 15-byte name, a 32-bit index and a
 * 32-bit size), then a signed 16-bit count. */
#define QL_NAME_FIELD 15
#define QL_ENTRY_SIZE 23
#define QL_COUNT_SIZE 2
#define QL_MAX_MEMBERS 1424
#define QL_MAX_ARCHIVE 2147483647UL
#define QL_CHUNK 32000u /* bulk reads move at most this many bytes */

/* --- reasons ----------------------------------------------------------------
 * A result of 0 is success; every other value has its text in
 * ql_describe, in the words the viewers give. */
enum {
  QL_DONE,
  QL_ABSENT,
  QL_UNREADABLE,
  QL_NO_SUCH_FILE,
  QL_DAMAGED_ARCHIVE,
  QL_NOT_SPRITE,
  QL_CUT_SHORT,
  QL_NO_PIXELS,
  QL_TOO_LARGE,
  QL_HEADER,
  QL_TOO_LARGE_FAST,
  QL_NOT_PALETTE,
  QL_PALETTE_RANGE,
  QL_OUT_OF_MEMORY,
  QL_EMPTY,
  QL_NEGATIVE_WIDTH,
  QL_NEGATIVE_HEIGHT,
  QL_NO_SPRITE,
  QL_NAME_TOO_LONG,
  QL_REASONS
};

const char* ql_describe(int reason);

/* --- reading the files ------------------------------------------------------
 * A stretch of an open file: `size` bytes from `start`. */
struct ql_span {
  int handle;
  ql_u32 start;
  ql_u32 size;
};

/* Opens `name` for reading as a whole-file span; QL_NO_SUCH_FILE or
 * QL_UNREADABLE when it cannot be. */
int ql_open_file(struct ql_span* file, const char* name);

/* A directory record. */
struct ql_entry {
  char name[QL_NAME_FIELD + 1]; /* zero-terminated even when full */
  ql_u32 dataStart; /* the record's index: bcc's string.h takes the name */
  ql_u32 size;
};

/* An open archive: its records, in directory order, kept in far memory. */
struct ql_archive {
  struct ql_span file;
  int count;
  ql_u32 directory;   /* where the records start in the file */
  unsigned records;   /* segment of the records, or 0 */
  unsigned firstByte; /* offset of the first record in it */
};

/* The longest archive name taken: with ".qar" and its zero it fills
 * QL_OPENED_SIZE, and a DOS path is never longer. */
#define QL_ARCHIVE_NAME_MAX 75
#define QL_OPENED_SIZE 80

/* Opens the archive `name` (".qar" appended unless it ends in it in any
 * case; `opened` receives that name, QL_OPENED_SIZE bytes). QL_DONE,
 * QL_NO_SUCH_FILE, QL_UNREADABLE, QL_DAMAGED_ARCHIVE, QL_OUT_OF_MEMORY, or
 * QL_NAME_TOO_LONG for a name over QL_ARCHIVE_NAME_MAX characters, which is
 * refused rather than cut to the name of another file (`opened` then holds
 * its start and "..."). */
int ql_archive_open(struct ql_archive* archive, const char* name, char* opened);
void ql_archive_close(struct ql_archive* archive);
/* The record at `position` (0 to count - 1). */
void ql_archive_entry(const struct ql_archive* archive, int position,
                      struct ql_entry* entry);
/* The last record of that name (lower case is taken for A-Z; a name of 15
 * or more characters matches on its first 15); QL_ABSENT, QL_EMPTY (a
 * member of size 0) or QL_DONE with `member` its bytes. */
int ql_archive_find(const struct ql_archive* archive, const char* name,
                    struct ql_span* member);

/* A sprite in the normal form: the unrolled picture in far memory. */
struct ql_sprite {
  ql_s16 width;
  ql_s16 height;
  unsigned picture;    /* segment, picture at offset 0; 0 when none */
  ql_u16 pictureBytes; /* 2 + width4 x height */
  ql_u16 widthWord;    /* the words as stored, for the messages */
  ql_u16 heightWord;
};

/* Reads a sprite file or member from `from`, refusing what the library
 * refuses, checked in its order; QL_DONE with the picture allocated from
 * DOS. `fast` asks also the fast form's limits. */
int ql_sprite_read(struct ql_sprite* sprite, const struct ql_span* from,
                   int fast);
void ql_sprite_free(struct ql_sprite* sprite);
/* True when a sprite of that size can be compiled. */
int ql_fits_fast(ql_s16 width, ql_s16 height);

/* 768 bytes from `offset` of `from` (0 for a palette file, QL_DM256_OFFSET
 * for a DM256 file): QL_EMPTY, QL_NOT_PALETTE, QL_UNREADABLE,
 * QL_PALETTE_RANGE (then the bytes are read all the same) or QL_DONE. */
int ql_palette_read(ql_u8* palette, const struct ql_span* from,
                    unsigned offset);
/* Colour i at intensity i / 4, as the viewers show a sprite without a
 * palette. */
void ql_grey_ramp(ql_u8* palette);

/* The line a program writes for a refusal, "PROGRAM: SUBJECT: REASON\r\n",
 * into `line` (at least 200 bytes). The negative-size reasons name the
 * sprite's word. */
void ql_message(char* line, const char* program, const char* subject,
                int reason, const struct ql_sprite* sprite);

/* Lower-cases A-Z in place. */
void ql_lower(char* name);
/* True when `name` ends in `ending` in any case (ending lower case). */
int ql_ends_with(const char* name, const char* ending);

#ifdef __cplusplus
}
#endif

#endif
