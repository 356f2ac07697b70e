/* floor TERM [DIR]: what a whole-Bible search of one term costs when it is
   written as plainly and as lean as C allows, for the benchmark's floor
   row. Reads BOOK01.KJV to BOOK66.KJV from DIR (by default the current
   directory) through one 64 KiB buffer, as the limit program does; finds
   TERM (case and all) with one AVX2 pass from each match to the next; walks
   the records only to learn the verse numbers and the chapters; lays out
   each verse that holds the term at 79 columns (its number, the text cut
   at the last blank that fits, the first occurrence framed by < and >,
   each line ended by CR CR LF) and writes the chapter headings and a tally
   per book, all through a 32 KiB output buffer. The words of keld's
   menus, its checks of the book files, its second and later terms, its
   colours, its paging and its keys are left out: its output is within a
   few KB of keld's for the same search, never more work. Exit status 1
   when a book cannot be read. Linked statically, as the limit is. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <immintrin.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

enum { BUF = 65536, HDR = 6, WIDTH = 79 };
static char buf[BUF + 2048] __attribute__((aligned(4096)));
static char obuf[32768 + 4096];
static size_t on;
static const char *term;
static size_t tn;

static void flush(void) {
  size_t at = 0;
  while (at < on) {
    ssize_t w = write(1, obuf + at, on - at);
    if (w <= 0) exit(1);
    at += (size_t)w;
  }
  on = 0;
}

/* room for n more bytes at the end of the output buffer */
static char *room_for(size_t n) {
  if (on + n > sizeof obuf - 4096) flush();
  return obuf + on;
}

/* the first place of term in [p, e), or null */
__attribute__((target("avx2"))) static const char *find(const char *p,
                                                        const char *e) {
  const __m256i f = _mm256_set1_epi8(term[0]), l = _mm256_set1_epi8(term[tn - 1]);
  for (; p + 32 + tn <= e; p += 32) {
    __m256i a = _mm256_loadu_si256((const void *)p);
    __m256i b = _mm256_loadu_si256((const void *)(p + tn - 1));
    unsigned m = (unsigned)_mm256_movemask_epi8(
        _mm256_and_si256(_mm256_cmpeq_epi8(a, f), _mm256_cmpeq_epi8(b, l)));
    for (; m; m &= m - 1) {
      int i = __builtin_ctz(m);
      if (memcmp(p + i, term, tn) == 0) return p + i;
    }
  }
  for (; p + tn <= e; p++)
    if (memcmp(p, term, tn) == 0) return p;
  return NULL;
}

static char *number(char *q, unsigned v) {
  if (v >= 100) *q++ = (char)('0' + v / 100);
  if (v >= 10) *q++ = (char)('0' + v / 10 % 10);
  *q++ = (char)('0' + v % 10);
  return q;
}

/* the verse t[0, n) with the term at t[at], laid out */
static void lay_out(unsigned v, const char *t, int n, int at) {
  char *o = room_for(3 * (size_t)n + 16), *q = number(o, v);
  *q++ = ' ';
  int s = 0, room = WIDTH - (int)(q - o), me = at + (int)tn;
  for (;;) {
    int e = n;
    if (n - s > room) {
      e = s + room;
      while (e > s && t[e] != ' ') e--;
      if (e == s) e = s + room;
    }
    /* the line in up to three runs: before the term, of it, after it */
    int a = at > s ? (at < e ? at : e) : s, z = me > s ? (me < e ? me : e) : s;
    memcpy(q, t + s, (size_t)(a - s));
    q += a - s;
    if (at >= s && at < e) *q++ = '<';
    memcpy(q, t + a, (size_t)(z - a));
    q += z - a;
    if (me > s && me <= e) *q++ = '>';
    memcpy(q, t + z, (size_t)(e - z));
    q += e - z;
    memcpy(q, "\r\r\n", 3);
    q += 3;
    if (e >= n) break;
    s = e + (t[e] == ' ');
    room = WIDTH;
  }
  on += (size_t)(q - o);
}

int main(int argc, char **argv) {
  if (argc != 2 && argc != 3) {
    fprintf(stderr, "usage: floor TERM [DIR]\n");
    return 2;
  }
  term = argv[1];
  tn = strlen(term);
  if (tn == 0) return 2;
  const char *dir = argc == 3 ? argv[2] : ".";
  long total = 0;
  for (int b = 1; b <= 66; b++) {
    char name[4096];
    snprintf(name, sizeof name, "%s/BOOK%02d.KJV", dir, b);
    int fd = open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      perror(name);
      return 1;
    }
    ssize_t r = read(fd, buf, BUF);
    if (r < 2) {
      fprintf(stderr, "%s: not a book file\n", name);
      return 1;
    }
    const char *p = buf, *e = buf + r;
    int eof = r < BUF;
    unsigned nch = (uint8_t)p[0] | (unsigned)(uint8_t)p[1] << 8;
    p += 2 + 4 * nch;
    int chap = 0, found = 0;
    char *o = room_for(64);
    memcpy(o, "Book\r\r\n", 7);
    on += 7;
    const char *m = find(p, e);
    for (;;) {
      unsigned sz = 0;
      if (e - p >= HDR) sz = (uint8_t)p[2] | (unsigned)(uint8_t)p[3] << 8;
      if (e - p < HDR || (size_t)(e - p) < HDR + sz) {
        if (eof) break;  /* the rest of the book is in the buffer */
        size_t keep = (size_t)(e - p);
        memmove(buf, p, keep);
        r = read(fd, buf + keep, BUF - keep);
        if (r < 0) return 1;
        eof = (size_t)r < BUF - keep;
        p = buf;
        e = buf + keep + r;
        m = find(p, e);
        if (r == 0) break;
        continue;
      }
      unsigned c = (uint8_t)p[0], v = (uint8_t)p[1];
      const char *t = p + HDR;
      if (c != (unsigned)chap) {
        chap = (int)c;
        char *h = room_for(16);
        memcpy(h, "Chapter ", 8);
        h = number(h + 8, c);
        *h++ = '\r';
        on = (size_t)(h - obuf);
      }
      if (m && m < t) m = find(t, e);  /* the last one took in a header */
      if (m && m < t + sz) {
        if (m >= t && m + tn <= t + sz) {
          lay_out(v, t, (int)sz, (int)(m - t));
          found++;
        }
        m = find(t + sz, e);
      }
      p = t + sz;
    }
    close(fd);
    o = room_for(200);
    on += (size_t)sprintf(o, "          \r\r\nFound \"%s\" in %d Verses in the "
                          "Book of Book.\r\r\n\r\r\n", term, found);
    total += found;
  }
  flush();
  return total < 0;
}
