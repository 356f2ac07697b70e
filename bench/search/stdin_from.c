/* stdin_from FILE PROGRAM ARGS...: runs PROGRAM with FILE as its standard
   input, so that hyperfine can time a program fed from a file without a
   shell. Linked statically: its own cost is one small exec. */
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

int main(int argc, char **argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: stdin_from FILE PROGRAM [ARGS...]\n");
    return 2;
  }
  int fd = open(argv[1], O_RDONLY);
  if (fd < 0 || dup2(fd, 0) < 0) {
    perror(argv[1]);
    return 2;
  }
  close(fd);
  execvp(argv[2], argv + 2);
  perror(argv[2]);
  return 127;
}
