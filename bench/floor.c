/* The floor of the whole-process comparison: the least a converter must do,
 * read the picture and write bytes to a file, in the fewest system calls.
 *
 *   floor IN OUT               reads IN whole and writes it to OUT.
 *   floor -s IN OUT [OUT2]     the same, replacing OUT durably as archive
 *                              rewrites do (temporary file, fsync, rename,
 *                              fsync of the directory); with OUT2 also writes
 *                              the last 768 bytes of IN to OUT2 that way.
 */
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

static int writePlain(const char* path, const unsigned char* data,
                      size_t size) {
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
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

static int writeDurable(const char* path, const unsigned char* data,
                        size_t size) {
  char temp[4096];
  snprintf(temp, sizeof temp, "%s.floor-tmp", path);
  int fd = open(temp, O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (fd < 0) return -1;
  if (writeAll(fd, data, size) != 0 || fsync(fd) != 0) {
    close(fd);
    unlink(temp);
    return -1;
  }
  if (close(fd) != 0 || rename(temp, path) != 0) {
    unlink(temp);
    return -1;
  }
  return syncDirectoryOf(path);
}

int main(int argc, char** argv) {
  int durable = argc > 1 && strcmp(argv[1], "-s") == 0;
  int first = durable ? 2 : 1;
  if (argc - first < 2 || (!durable && argc - first != 2) || argc - first > 3) {
    fputs("usage: floor [-s] IN OUT [OUT2]\n", stderr);
    return 2;
  }
  int fd = open(argv[first], O_RDONLY);
  struct stat status;
  if (fd < 0 || fstat(fd, &status) != 0) return 1;
  size_t size = (size_t)status.st_size;
  unsigned char* data = malloc(size > 0 ? size : 1);
  if (data == NULL) return 1;
  size_t got = 0;
  while (got < size) {
    ssize_t n = read(fd, data + got, size - got);
    if (n <= 0) return 1;
    got += (size_t)n;
  }
  close(fd);
  int result;
  if (!durable) {
    result = writePlain(argv[first + 1], data, size);
  } else {
    result = writeDurable(argv[first + 1], data, size);
    if (result == 0 && argc - first == 3) {
      size_t tail = size < 768 ? size : 768;
      result = writeDurable(argv[first + 2], data + size - tail, tail);
    }
  }
  free(data);
  return result == 0 ? 0 : 1;
}
