/* stdout_to FILE PROGRAM [ARG...]: runs PROGRAM with its standard output sent
 * to FILE (created or truncated), as a shell's "> FILE" would, but with no
 * shell: one open, one dup2 and the exec. The benchmark measures this cost on
 * its own and takes it off the programs it wraps. */
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 3) {
    fputs("usage: stdout_to FILE PROGRAM [ARG...]\n", stderr);
    return 2;
  }
  int fd = open(argv[1], O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0) {
    perror(argv[1]);
    return 127;
  }
  close(fd);
  execvp(argv[2], argv + 2);
  perror(argv[2]);
  return 127;
}
