/* The floors of the whole-process comparisons: the least a converter must
 * do, in the fewest system calls.
 *
 *   floor IN OUT OUT2          reads IN whole and writes two files, as
 *                              `tavrick IN` promises its two outputs: OUT
 *                              gets all but the last 768 bytes of IN, OUT2
 *                              those 768, each written under a temporary
 *                              name and renamed into place (no fsync).
 *   floor -p IN OUT            reads IN whole and writes it to OUT, straight
 *                              (created or truncated: not atomic).
 *   floor -s IN OUT [OUT2]     as the first form with one or two files, but
 *                              durably, as archive rewrites do (temporary
 *                              file, fsync, rename, fsync of the directory).
 *   floor -f COUNT SIZE DIR    creates DIR/sheet-K.qub for K < COUNT, SIZE
 *                              bytes each, each appearing whole, as a sheet
 *                              cut into a folder does: an unnamed file
 *                              linked under its name (O_TMPFILE), else a
 *                              temporary name and a rename.
 *   floor -F COUNT SIZE DIR    the same files created straight (not atomic).
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <libgen.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static int writeAll(int fd, const unsigned char* data, size_t size) {
  while (size > 0) {
    ssize_t written = write(fd, data, size);
    if (written <= 0) return -1;
    data += written;
    size -= (size_t)written;
  }
  return 0;
}

static int writePlainAt(int dir, const char* path, const unsigned char* data,
                        size_t size) {
  int fd = openat(dir, path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  int result = writeAll(fd, data, size);
  return close(fd) == 0 ? result : -1;
}

static int syncDirectoryOf(const char* path) {
  char copy[4096];
  snprintf(copy, sizeof copy, "%s", path);
  int fd = open(dirname(copy), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return -1;
  int result = fsync(fd);
  close(fd);
  return result;
}

/* A temporary file beside the target, renamed over it once written; with
 * `durable`, flushed first and the directory after. */
static int writeReplacing(int dir, const char* path, const unsigned char* data,
                          size_t size, int durable) {
  char temp[4096];
  snprintf(temp, sizeof temp, "%s.floor-tmp", path);
  int fd = openat(dir, temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  if (writeAll(fd, data, size) != 0 || (durable && fsync(fd) != 0)) {
    close(fd);
    unlinkat(dir, temp, 0);
    return -1;
  }
  if (close(fd) != 0 || renameat(dir, temp, dir, path) != 0) {
    unlinkat(dir, temp, 0);
    return -1;
  }
  return durable ? syncDirectoryOf(path) : 0;
}

/* A new file that appears whole: unnamed until linked, where the file
 * system allows. */
static int writeNew(int dir, const char* name, const unsigned char* data,
                    size_t size) {
#ifdef O_TMPFILE
  int fd = openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
  if (fd >= 0) {
    int result = writeAll(fd, data, size);
    if (result == 0 && linkat(fd, "", dir, name, AT_EMPTY_PATH) != 0) {
      char own[64];
      snprintf(own, sizeof own, "/proc/self/fd/%d", fd);
      result = linkat(AT_FDCWD, own, dir, name, AT_SYMLINK_FOLLOW);
    }
    close(fd);
    return result;
  }
#endif
  return writeReplacing(dir, name, data, size, 0);
}

static unsigned char* readWhole(const char* path, size_t* size) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  struct stat status;
  if (fd < 0 || fstat(fd, &status) != 0) return NULL;
  *size = (size_t)status.st_size;
  unsigned char* data = malloc(*size > 0 ? *size : 1);
  size_t got = 0;
  while (data != NULL && got < *size) {
    ssize_t n = read(fd, data + got, *size - got);
    if (n <= 0) {
      free(data);
      data = NULL;
    } else {
      got += (size_t)n;
    }
  }
  close(fd);
  return data;
}

static int makeFiles(int atomic, const char* countText, const char* sizeText,
                     const char* directory) {
  long count = strtol(countText, NULL, 10);
  long size = strtol(sizeText, NULL, 10);
  if (count < 0 || size < 0) return 2;
  unsigned char* data = calloc((size_t)size + 1, 1);
  int dir = open(directory, O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (data == NULL || dir < 0) return 1;
  int result = 0;
  for (long k = 0; k < count && result == 0; ++k) {
    char name[64];
    snprintf(name, sizeof name, "sheet-%ld.qub", k);
    data[0] = (unsigned char)k;
    result = atomic ? writeNew(dir, name, data, (size_t)size)
                    : writePlainAt(dir, name, data, (size_t)size);
  }
  close(dir);
  free(data);
  return result == 0 ? 0 : 1;
}

int main(int argc, char** argv) {
  const char* mode = argc > 1 && argv[1][0] == '-' ? argv[1] : "";
  int given = argc - (mode[0] != '\0' ? 2 : 1);
  char** args = argv + (mode[0] != '\0' ? 2 : 1);
  if (strcmp(mode, "-f") == 0 && given == 3)
    return makeFiles(1, args[0], args[1], args[2]);
  if (strcmp(mode, "-F") == 0 && given == 3)
    return makeFiles(0, args[0], args[1], args[2]);
  int plain = strcmp(mode, "-p") == 0 && given == 2;
  int durable = strcmp(mode, "-s") == 0 && (given == 2 || given == 3);
  int fair = mode[0] == '\0' && given == 3;
  if (!plain && !durable && !fair) {
    fputs(
        "usage: floor IN OUT OUT2 | -p IN OUT | -s IN OUT [OUT2]\n"
        "       floor -f COUNT SIZE DIR | -F COUNT SIZE DIR\n",
        stderr);
    return 2;
  }
  size_t size = 0;
  unsigned char* data = readWhole(args[0], &size);
  if (data == NULL) return 1;
  int result;
  if (plain) {
    result = writePlainAt(AT_FDCWD, args[1], data, size);
  } else if (given == 2) {
    result = writeReplacing(AT_FDCWD, args[1], data, size, durable);
  } else {
    size_t tail = size < 768 ? size : 768;
    result = writeReplacing(AT_FDCWD, args[1], data, size - tail, durable);
    if (result == 0)
      result =
          writeReplacing(AT_FDCWD, args[2], data + size - tail, tail, durable);
  }
  free(data);
  return result == 0 ? 0 : 1;
}
