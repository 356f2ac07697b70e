/* limit BYTES [DIR [TAG]]: the least work a whole-Bible search can do.
   Reads the book files BOOK01.TAG to BOOK66.TAG (by default the KJV's)
   from DIR (by default the current directory) through one 64 KiB buffer
   and writes BYTES bytes to standard output, taken from what it has read
   (repeated when BYTES is more than the books hold), as it reads. A search that prints as much as this
   cannot be faster than it. Linked statically: its start-up is one small
   exec. Exit status 1 when a book cannot be read or a write fails. */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

static char buf[65536];

static int put(const char *p, size_t n) {
  while (n > 0) {
    ssize_t w = write(1, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    p += w;
    n -= (size_t)w;
  }
  return 0;
}

int main(int argc, char **argv) {
  if (argc < 2 || argc > 4) {
    fprintf(stderr, "usage: limit BYTES [DIR [TAG]]\n");
    return 2;
  }
  const char *dir = argc >= 3 ? argv[2] : ".";
  const char *tag = argc == 4 ? argv[3] : "KJV";
  unsigned long long left = strtoull(argv[1], NULL, 10);
  size_t last = 0; /* bytes of buf the last read left, for the repeats */
  for (int b = 1; b <= 66; b++) {
    char name[4096];
    snprintf(name, sizeof name, "%s/BOOK%02d.%s", dir, b, tag);
    int fd = open(name, O_RDONLY);
    if (fd < 0) {
      perror(name);
      return 1;
    }
    for (;;) {
      ssize_t n = read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        perror(name);
        return 1;
      }
      if (n == 0) break;
      last = (size_t)n;
      size_t k = left < (unsigned long long)n ? (size_t)left : (size_t)n;
      if (k && put(buf, k) != 0) return 1;
      left -= k;
    }
    close(fd);
  }
  while (left > 0 && last > 0) {
    size_t k = left < last ? (size_t)left : last;
    if (put(buf, k) != 0) return 1;
    left -= k;
  }
  return 0;
}
