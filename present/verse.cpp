// verse.cpp -- the layout of one verse: its number and its text
// word-wrapped to the screen width, matches highlighted; and its transcript
// form, the chapter:verse prefix and the text wrapped at 65 columns with
// the matches framed by "<" and ">".
//
// A match mark is bit 7 on the first and the last byte of a matched term.
// A line is cut at the last plain space that fits (a marked space does not
// count); a word longer than the line, or a width too small for the
// prefix, is cut hard at the width, so every line holds at least one
// character of text and the layout always advances.
#include <cstdio>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "app/settings.h"
#include "present/present.h"
#include "store/bookfile.h"
#include "terminal/terminal.h"

namespace keld {

namespace {
constexpr int FILEWIDTH = 65;

bool marked(char c) { return (static_cast<unsigned char>(c) & 0x80) != 0; }
// A control byte can only come from a damaged book file; it is shown as a
// blank, so that no escape sequence or line end of its own reaches the
// screen, the caller's terminal or the transcript.
bool control(char c) {
  unsigned char u = static_cast<unsigned char>(c) & 0x7F;
  return u < 32 || u == 127;
}
// The character a byte stands for: without its mark, a control as a blank.
char shown(char c) { return control(c) ? ' ' : static_cast<char>(c & 0x7F); }

// Where the line that starts at `start` ends: the position of the plain
// space it is cut at (*space = true), or, when none fits, the position of
// the first character of the next line (*space = false). `room` is the
// text width of the line and at least 1; the text from `start` is longer
// than that.
int cut_point(const char *text, int start, int room, bool *space) {
  for (int cur = start + room; cur > start; cur--) {
    if (text[cur] == ' ') {
      *space = true;
      return cur;
    }
  }
  *space = false;
  return start + room;
}

// The length of the run of plain characters (blank to tilde) at s, at
// most n: a marked byte or a control byte ends it. 16 bytes at a time,
// never reading past s[n - 1].
std::size_t plain_run(const char *s, std::size_t n) {
  std::size_t k = 0;
#if defined(__SSE2__)
  const __m128i below = _mm_set1_epi8(' ' - 1), del = _mm_set1_epi8(127);
  for (; k + 16 <= n; k += 16) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + k));
    // Signed compare: a marked byte is negative, below the blank like a
    // control byte.
    unsigned stop =
        (~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpgt_epi8(x, below))) &
         0xFFFFu) |
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, del)));
    if (stop) return k + static_cast<std::size_t>(__builtin_ctz(stop));
  }
#endif
  while (k < n && !marked(s[k]) && !control(s[k])) k++;
  return k;
}

// Writes a piece of verse through `put` one run at a time: the runs of
// plain characters go out whole, each marked byte through `mark`, each
// control byte as a blank.
template <class Put, class Mark>
void runs(char *cs, Put put, Mark mark) {
  char *end = cs + std::strlen(cs);
  while (cs < end) {
    char *m = cs + plain_run(cs, static_cast<std::size_t>(end - cs));
    if (m != cs) {
      char save = *m;
      *m = 0;
      put(cs);
      *m = save;
    }
    if (m == end) break;
    if (marked(*m))
      mark(m);
    else
      put(" ");
    cs = m + 1;
  }
}

// Lays out `verse` from the prefix width `tick` at width `width`, handing
// each line's text (NUL-terminated in place) to `line`. A cut space is
// replaced by the terminator; `restore` puts it back afterwards. A hard
// cut always restores the character it covered.
template <class Line>
void layout(int width, int tick, bool restore, Line line) {
  int start = 0;
  int end = vinfo.size;  // the text ends at verse[end], the terminator
  for (;;) {
    long long wide = static_cast<long long>(width) - tick;  // any width
    int room = wide < 1 ? 1 : wide > VERSESIZE ? VERSESIZE
                                                : static_cast<int>(wide);
    if (end - start <= room) break;
    bool space;
    int cur = cut_point(verse, start, room, &space);
    char save = verse[cur];
    verse[cur] = 0;
    line(verse + start);
    if (restore || !space) verse[cur] = save;
    start = space ? cur + 1 : cur;
    tick = 0;
  }
  if (verse[start]) line(verse + start);
}
}  // namespace

void display(char *cs, int *vstart) {
  runs(
      cs, [](const char *s) { Outs(s); },
      [vstart](char *m) {
        *m = static_cast<char>(*m & 0x7F);
        if (*vstart) {
          Bold();
          if (ansi) White(); else Outc('<');
          Outc(shown(*m));
          *vstart = 0;
        } else {
          Outc(shown(*m));
          AttrOff();
          if (ansi) Cyan(); else Outc('>');
          *vstart = 1;
        }
      });
}

void fdisplay(char *cs, int *vstart) {
  runs(
      cs, [](const char *s) { std::fputs(s, fout); },
      [vstart](char *m) {
        std::fprintf(fout, *vstart ? "<%c" : "%c>", shown(*m));
        *vstart = !*vstart;
      });
  std::fputc('\n', fout);
}

void fp_verse() {
  if (!fout) return;
  int vstart = 1;
  int tick = chapnum ? std::fprintf(fout, "%d:%d ", chapnum, vinfo.verse)
                     : std::fprintf(fout, "%d ", vinfo.verse);
  if (tick < 0) tick = 0;
  layout(FILEWIDTH, tick, true, [&vstart](char *s) { fdisplay(s, &vstart); });
}

// Shows the verse in `verse` on the screen, and first in the transcript
// while it is written. The transcript pass must come first: the screen pass
// strips the match marks from `verse` as it shows them.
void p_verse() {
  int vstart = 1;
  if (vinfo.size > VERSESIZE - 1) return;  // only a sound record is shown
  AttrOff();
  White();
  if (wrtfile) fp_verse();
  // The verse number and a blank, built here rather than formatted: there
  // is one per verse shown.
  char num[8];
  int n = 0;
  unsigned v = vinfo.verse;
  if (v >= 100) num[n++] = static_cast<char>('0' + v / 100);
  if (v >= 10) num[n++] = static_cast<char>('0' + v / 10 % 10);
  num[n++] = static_cast<char>('0' + v % 10);
  num[n++] = ' ';
  num[n] = '\0';
  int tick = Outs(num);
  Cyan();
  layout(column_size, tick, false, [&vstart](char *s) {
    display(s, &vstart);
    crlf();
  });
}

}  // namespace keld
