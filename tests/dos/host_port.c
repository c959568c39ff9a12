/* qubport.h on the host, for the native tests of the loader: far memory is
 * a table of blocks named by number, files are stdio streams. It is also
 * how a port to another compiler looks. The display and keyboard calls do
 * nothing here. A test may limit the memory DOS would give. */
#include "host_port.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "qubport.h"

/* Serves memory and file requests with malloc and stdio. A segment is an index into block and a
   handle an index into file; index 0 of block stays unused, because segment 0 means that no memory
   was had. Far reads and writes pass through at, which aborts when they leave their block, and
   file calls look their handle up with stream. paragraphsLeft falls with an allocation and rises
   again with a release, which lets a test bring about a shortage. */
#define BLOCKS 64
#define FILES 16

static unsigned char* block[BLOCKS];
static unsigned long blockBytes[BLOCKS];
static unsigned long paragraphsLeft = 0xFFFFFFFFUL;
static FILE* file[FILES];

/* Sets what is left from now on; blocks already given out are not counted against it. */
void host_limit_memory(unsigned long paragraphs) {
  paragraphsLeft = paragraphs;
}

int host_blocks_in_use(void) {
  int used = 0;
  int i;
  for (i = 1; i < BLOCKS; ++i) used += block[i] != NULL;
  return used;
}

static unsigned char* at(unsigned segment, unsigned offset, unsigned count) {
  if (segment == 0 || segment >= BLOCKS || block[segment] == NULL ||
      (unsigned long)offset + count > blockBytes[segment]) {
    fprintf(stderr, "host_port: far access outside a block (%u:%u+%u)\n",
            segment, offset, count);
    abort();
  }
  return block[segment] + offset;
}

unsigned qp_alloc(unsigned paragraphs) {
  unsigned i;
  /* 4096 paragraphs are 65,536 bytes, as far as a 16-bit offset reaches. */
  if (paragraphs == 0 || paragraphs > 4096 || paragraphs > paragraphsLeft)
    return 0;
  for (i = 1; i < BLOCKS; ++i) {
    if (block[i] != NULL) continue;
    blockBytes[i] = (unsigned long)paragraphs * 16;
    block[i] = (unsigned char*)malloc(blockBytes[i]);
    if (block[i] == NULL) return 0;
    /* DOS gives memory as it was: not zero. */
    memset(block[i], 0xA5, blockBytes[i]);
    paragraphsLeft -= paragraphs;
    return i;
  }
  return 0;
}

void qp_free(unsigned segment) {
  if (segment == 0 || segment >= BLOCKS || block[segment] == NULL) {
    fprintf(stderr, "host_port: freeing no block (%u)\n", segment);
    abort();
  }
  /* At the top value there is no limit and nothing to give back. This happens when a limit is
     lifted while a block is still held; adding to a 32-bit count would then wrap it round to a
     tiny limit. */
  if (paragraphsLeft != 0xFFFFFFFFUL)
    paragraphsLeft += blockBytes[segment] / 16;
  free(block[segment]);
  block[segment] = NULL;
}

unsigned qp_peek(unsigned segment, unsigned offset) {
  return *at(segment, offset, 1);
}

void qp_poke(unsigned segment, unsigned offset, unsigned value) {
  *at(segment, offset, 1) = (unsigned char)value;
}

void qp_to_far(unsigned segment, unsigned offset, const void* from,
               unsigned count) {
  memcpy(at(segment, offset, count), from, count);
}

void qp_from_far(void* to, unsigned segment, unsigned offset, unsigned count) {
  memcpy(to, at(segment, offset, count), count);
}

static FILE* stream(int handle) {
  return handle >= 0 && handle < FILES ? file[handle] : NULL;
}

/* Takes over the stream: with all handles in use it is closed here, so the caller has nothing to
   release. */
static int handle_for(FILE* opened) {
  int i;
  for (i = 0; i < FILES; ++i) {
    if (file[i] == NULL) {
      file[i] = opened;
      return i;
    }
  }
  fclose(opened);
  return -1;
}

int qp_open(const char* name, int* error) {
  FILE* opened = fopen(name, "rb");
  if (opened == NULL) {
    *error = 2;
    return -1;
  }
  return handle_for(opened);
}

int qp_create(const char* name, int* error) {
  FILE* opened = fopen(name, "wb");
  if (opened == NULL) {
    *error = 5;
    return -1;
  }
  return handle_for(opened);
}

void qp_close(int handle) {
  if (stream(handle) != NULL) fclose(file[handle]);
  file[handle] = NULL;
}

/* 0xFFFF answers for a handle that is not open; at the end of the file the count is just smaller
   than asked for. */
unsigned qp_read(int handle, void* to, unsigned count) {
  FILE* from = stream(handle);
  return from == NULL ? 0xFFFFu : (unsigned)fread(to, 1, count, from);
}

/* The whole count must fit in the block, even if the file has fewer bytes left. */
unsigned qp_read_far(int handle, unsigned segment, unsigned offset,
                     unsigned count) {
  return qp_read(handle, at(segment, offset, count), count);
}

unsigned qp_write(int handle, const void* from, unsigned count) {
  FILE* to = stream(handle);
  return to == NULL ? 0xFFFFu : (unsigned)fwrite(from, 1, count, to);
}

unsigned qp_write_far(int handle, unsigned segment, unsigned offset,
                      unsigned count) {
  return qp_write(handle, at(segment, offset, count), count);
}

int qp_seek(int handle, const unsigned long* position) {
  FILE* f = stream(handle);
  return f == NULL || fseek(f, (long)*position, SEEK_SET) != 0;
}

/* Leaves the file position at the end, so a caller must seek before it reads. */
int qp_length(int handle, unsigned long* length) {
  FILE* f = stream(handle);
  long end;
  if (f == NULL || fseek(f, 0L, SEEK_END) != 0) return 1;
  end = ftell(f);
  if (end < 0) return 1;
  *length = (unsigned long)end;
  return 0;
}

void qp_print(const char* text) { fputs(text, stdout); }
