// verse.cpp -- the layout of one verse: its number and its text
// word-wrapped to the screen width, matches highlighted; and its transcript
// form, the chapter:verse prefix and the text wrapped at 65 columns with
// the matches framed by "<" and ">".
//
// A match mark is the position of the first or the last byte of a matched
// term (verse_value's marks); the text itself is only read. A line is cut
// at the last plain space that fits (a marked space does not count); a
// word longer than the line, or a width too small for the prefix, is cut
// hard at the width, so every line holds at least one character of text
// and the layout always advances.
//
// The layout is one pass over each line: its cut is found by a look back
// from the end of the room for the last plain blank, and its text is
// copied 16 bytes at a time up to the next mark, each block tested for
// control bytes as it is stored, straight into the door buffer (or the
// transcript's buffer for the verse). Only the console and other channels
// take the text through Outs and the colour functions, a run at a time.
#include <cstdio>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "settings/settings.h"
#include "present/present.h"
#include "store/bookfile.h"
#include "terminal/terminal.h"

namespace keld {

namespace {
constexpr int FILEWIDTH = 65;
// A copy may store up to this many bytes past the end of what it copies.
constexpr std::size_t OVERRUN = 16;
// The longest highlight sequence the door layout stores in one move.
constexpr std::size_t SEQ = 16;

// Copies the plain bytes (blank to tilde) at the front of src[0, k) to dst
// and returns how many there are: k, or the position of the first
// control, zero or 8-bit byte. 16 bytes at a time, each block stored as it is
// tested, so dst must have OVERRUN bytes to spare; `readable` bytes from
// src on may be loaded (at least k).
inline int copy_plain(char *dst, const char *src, int k, int readable) {
  int i = 0;
#if defined(__SSE2__)
  // One signed compare: a byte plus one is above 32 exactly for the blank
  // to the tilde (a control byte gives 1 to 32, DEL and the 8-bit bytes
  // wrap round to -128 to 0).
  const __m128i one = _mm_set1_epi8(1), limit = _mm_set1_epi8(32);
  auto stop_bits = [&](__m128i x) {
    return ~static_cast<unsigned>(_mm_movemask_epi8(
               _mm_cmpgt_epi8(_mm_add_epi8(x, one), limit))) &
           0xFFFFu;
  };
  if (k + 16 <= readable) {  // the common case: every block may be loaded
    for (; i < k; i += 16) {
      __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + i));
      _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + i), x);
      if (unsigned stop = stop_bits(x)) {
        int at = i + __builtin_ctz(stop);
        return at < k ? at : k;
      }
    }
    return k;
  }
  for (; i < k && i + 16 <= readable; i += 16) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + i));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + i), x);
    if (unsigned stop = stop_bits(x)) {
      int at = i + __builtin_ctz(stop);
      return at < k ? at : k;
    }
  }
  if (i >= k) return k;
#endif
  for (; i < k; i++) {
    unsigned char c = static_cast<unsigned char>(src[i]);
    if (c < 32 || c >= 127) return i;
    dst[i] = static_cast<char>(c);
  }
  return k;
}

// The last blank in text[lo, hi], or -1; 16 positions at a time from hi
// down.
inline int last_blank(const char *text, int lo, int hi) {
  int at = hi;
#if defined(__SSE2__)
  const __m128i blank = _mm_set1_epi8(' ');
  for (; at - 15 >= lo; at -= 16) {
    __m128i x =
        _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + at - 15));
    unsigned b = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(x, blank)));
    if (b) return at - 15 + 31 - __builtin_clz(b);
  }
#endif
  for (; at >= lo; at--)
    if (text[at] == ' ') return at;
  return -1;
}

// The character a byte of the text stands for (a control as a blank): in
// a UTF-8 translation a byte from 128 on is itself, in an ASCII one (where
// only a damaged file has one) it loses bit 7.
// p_verse_beside lays out a verse of a UTF-8 translation: its PC bytes stay.
bool keep_high = false;

char unmarked(char c) {
  if (static_cast<unsigned char>(c) >= 0x80 && (keep_high || text_utf8()))
    return c;
  char u = static_cast<char>(c & 0x7F);
  return u < 32 || u == 127 ? ' ' : u;
}

// A verse's marks taken in order as its lines are laid out: a line takes
// those before its end, so the next line finds its own first.
struct mark_cursor {
  const std::uint16_t *m, *end;  // the marks not taken yet
  explicit mark_cursor(const verse_value &v)
      : m(v.marks), end(v.marks + v.nmarks) {}
  // The position of the next mark if it lies before e, else e.
  int next(int e) const { return m < end && *m < e ? *m : e; }
  // Passes over the marks before e (after a zero byte that ends a line).
  void pass(int e) {
    while (m < end && *m < e) m++;
  }
};

// True when one of v's marks is on a blank: then a line cut must pass it
// over. It never is unless a term begins or ends with a blank.
bool blank_marked(const verse_value &v) {
  for (int i = 0; i < v.nmarks; i++)
    if (v.text[v.marks[i]] == ' ') return true;
  return false;
}

// The last plain blank of v's text[lo, hi] (a marked one does not count),
// or -1.
__attribute__((noinline)) int last_plain_blank(const verse_value &v, int lo,
                                               int hi) {
  for (;;) {
    int at = last_blank(v.text, lo, hi);
    if (at < 0 || !v.marked(at)) return at;
    hi = at - 1;
  }
}

// Lays out v's text from the prefix width `tick` at width `width`. For
// each line, out.line(s, e) gets the part of the text it holds, and
// out.end_line() follows. The last line is left out when it is empty or
// its first byte is a zero (a zero byte of a damaged file).
template <class Out>
void lay_out(const verse_value &v, int width, int tick, Out &out) {
  const int n = v.size;
  const bool cuts_marked = v.nmarks && blank_marked(v);
  int start = 0;
  for (;;) {
    long long wide = static_cast<long long>(width) - tick;  // any width
    int room = wide < 1 ? 1 : wide > VERSESIZE ? VERSESIZE
                                                : static_cast<int>(wide);
    if (n - start <= room) {
      if (start == n || !v.text[start]) return;
      out.line(start, n);
      out.end_line();
      return;
    }
    // the last plain blank that fits; without one, a hard cut
    int cut = cuts_marked ? last_plain_blank(v, start + 1, start + room)
                          : last_blank(v.text, start + 1, start + room);
    out.line(start, cut >= 0 ? cut : start + room);
    out.end_line();
    start = cut >= 0 ? cut + 1 : start + room;
    tick = 0;
  }
}

// Writes text[s, e) at p as it is shown: the plain runs copied, a control
// byte as a blank, each marked byte through mark(p, at) (which returns the
// new end); a zero byte ends the text there. `readable` bytes of text may
// be loaded. Returns the end of what was written; up to OVERRUN bytes past
// it may have been stored.
template <class Mark>
inline char *copy_line(char *p, const char *text, int readable,
                       mark_cursor &marks, int s, int e, Mark mark) {
  int at = s;
  int next = marks.next(e);
  while (at < e) {
    int k = copy_plain(p, text + at, next - at, readable - at);
    p += k;
    at += k;
    if (at == e) break;
    if (at == next) {
      p = mark(p, at);
      marks.m++;
      next = marks.next(e);
    } else {
      char c = text[at];
      if (c == 0) {  // a zero byte ends the line's text
        marks.pass(e);
        break;
      }
      *p++ = unmarked(c);
    }
    at++;
  }
  return p;
}

// What the forms below lay out: the text, the bytes of it that may be
// loaded, and its marks from the line being laid out on.
struct verse_lines {
  const char *text;
  int readable;
  mark_cursor marks;
  verse_lines(const verse_value &v)  // not explicit: each form is made from {v}
      : text(v.text), readable(v.size + VTEXT_SLACK), marks(v) {}
};

// The transcript form, built whole in a buffer: "<" before and ">" after
// each highlight, a line feed after each line.
struct file_out : verse_lines {
  char *p;
  int vstart = 1;
  void line(int s, int e) {
    p = copy_line(p, text, readable, marks, s, e, [this](char *q, int at) {
      char c = unmarked(text[at]);
      if (vstart) *q++ = '<';
      *q++ = c;
      if (!vstart) *q++ = '>';
      vstart = !vstart;
      return q;
    });
  }
  void end_line() { *p++ = '\n'; }
};

// The door's bytes for the layout's colours, worked out again only when
// the channel or the colours change.
struct door_colours {
  unsigned generation = 0;  // output_generation() they were worked out for
  int ansi_was = -1;
  bool usable = false;
  // the verse's opening (AttrOff, White), the text colour (Cyan), and the
  // bytes before and after a highlight
  char head[24], text[16], on[SEQ], off[SEQ];
  std::size_t head_n = 0, text_n = 0, on_n = 0, off_n = 0;
  std::size_t per_byte = 1;  // the most bytes one text byte can become

  bool current() const {
    return generation == output_generation() && ansi_was == settings().ansi;
  }
  static bool join(char *dst, std::size_t cap, std::size_t &n, const char *a,
                   const char *b) {
    std::size_t x = std::strlen(a), y = std::strlen(b);
    if (x + y > cap) return false;
    std::memcpy(dst, a, x);
    std::memcpy(dst + x, b, y);
    n = x + y;
    return true;
  }
  // True when the channel takes bytes in place and every colour the layout
  // uses writes fixed bytes.
  bool update() {
    if (current()) return usable;
    generation = output_generation();
    ansi_was = settings().ansi;
    usable = false;
    if (!out_in_place()) return false;
    const char *o = colour_bytes(AttrOff), *w = colour_bytes(White),
               *c = colour_bytes(Cyan), *b = colour_bytes(Bold);
    if (!o || !w || !c || !b) return false;
    if (!join(head, sizeof head, head_n, o, w) ||
        !join(text, sizeof text, text_n, c, "") ||
        !join(on, sizeof on, on_n, b, settings().ansi ? w : "<") ||
        !join(off, sizeof off, off_n, o, settings().ansi ? c : ">"))
      return false;
    per_byte = 1 + (on_n > off_n ? on_n : off_n);
    // a whole line of marks must fit the door buffer
    usable = per_byte * VERSESIZE + OVERRUN + 3 <= DOOR_BLOCK;
    return usable;
  }
};
door_colours colours;

// The screen form straight into the door buffer: each line reserved whole,
// its line end included, then the rest of crlf.
struct door_out : verse_lines {
  int vstart = 1;
  __attribute__((always_inline)) void line(int s, int e) {
    const door_colours &k = colours;
    char *p = out_reserve(static_cast<std::size_t>(e - s) * k.per_byte +
                          OVERRUN + 3);
    p = copy_line(p, text, readable, marks, s, e, [&](char *q, int at) {
      char c = unmarked(text[at]);
      // the sequences are stored 16 bytes at a time (OVERRUN covers it)
      if (vstart) {
        std::memcpy(q, k.on, SEQ);
        q += k.on_n;
        *q++ = c;
      } else {
        *q++ = c;
        std::memcpy(q, k.off, SEQ);
        q += k.off_n;
      }
      vstart = !vstart;
      return q;
    });
    // crlf's CR LF as the door sends it
    std::memcpy(p, "\r\r\n", 3);
    out_commit(p + 3);
  }
  void end_line() { line_done(); }
};

// The screen form through the output channel and the colour functions, for
// the console and any other channel: the runs between the marks go out
// whole.
struct channel_out : verse_lines {
  int vstart = 1;
  void line(int s, int e) {
    char piece[VERSESIZE + OVERRUN];
    int at = s;
    while (at < e) {
      int next = marks.next(e);
      int run = next - at < VERSESIZE ? next - at : VERSESIZE - 1;
      int k = copy_plain(piece, text + at, run, readable - at);
      if (k) {
        piece[k] = 0;
        Outs(piece);
      }
      at += k;
      if (at == e) break;
      if (at == next) {
        mark(unmarked(text[at]));
        marks.m++;
      } else {
        if (k == run) continue;
        char c = text[at];
        if (c == 0) {
          marks.pass(e);
          break;
        }
        const char shown[2] = {unmarked(c), 0};
        Outs(shown);
      }
      at++;
    }
  }
  void mark(char c) {
    if (vstart) {
      Bold();
      if (settings().ansi) White(); else Outc('<');
      Outc(c);
    } else {
      Outc(c);
      AttrOff();
      if (settings().ansi) Cyan(); else Outc('>');
    }
    vstart = !vstart;
  }
  void end_line() { crlf(); }
};

// The verse number and a blank, built here rather than formatted: there
// is one per verse shown. Returns its length.
int verse_number(char *num, int number) {
  int n = 0;
  unsigned v = static_cast<unsigned>(number) & 0xFF;  // one byte in a file
  if (v >= 100) num[n++] = static_cast<char>('0' + v / 100);
  if (v >= 10) num[n++] = static_cast<char>('0' + v / 10 % 10);
  num[n++] = static_cast<char>('0' + v % 10);
  num[n++] = ' ';
  num[n] = '\0';
  return n;
}
}  // namespace

void display(const verse_value &v, int s, int e, int *vstart) {
  channel_out out{{v}};
  out.vstart = *vstart;
  out.marks.pass(s);
  out.line(s, e);
  *vstart = out.vstart;
}

void fp_verse(const verse_value &v) {
  if (!fout || v.size > VERSESIZE - 1) return;
  // the prefix, then at most two bytes for a text byte and a line end for
  // each (a line holds at least one byte)
  constexpr int PREFIX = 32;
  char buf[PREFIX + 3 * VERSESIZE + OVERRUN];
  int tick = v.chapter
                 ? std::snprintf(buf, PREFIX, "%d:%d ", v.chapter, v.number)
                 : std::snprintf(buf, PREFIX, "%d ", v.number);
  if (tick < 0 || tick >= PREFIX) tick = 0;
  file_out out{{v}, buf + tick};
  lay_out(v, FILEWIDTH, tick, out);
  std::fwrite(buf, 1, static_cast<std::size_t>(out.p - buf), fout);
}

// Shows the verse on the screen, and first in the transcript while it is
// written.
namespace {
// A verse of a UTF-8 translation as the screen and the door line take it:
// each character one PC byte (pc_byte), so that the layout counts columns,
// its marks moved to the characters they were on. Kept here, with the
// slack a verse's text has behind it, until the next verse is shown.
char pc_text[VERSESIZE + VTEXT_SLACK];
verse_value pc_shown;

const verse_value &pc_verse(const verse_value &v) {
  pc_shown = v;
  std::uint16_t at[VERSESIZE];  // the character of each byte
  int n = 0;
  for (int i = 0; i < v.size;) {
    auto c = static_cast<unsigned char>(v.text[i]);
    int len = c < 0xC0 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    if (i + len > v.size) len = v.size - i;
    unsigned cp = c;
    if (len > 1) {
      cp = c & (0x7Fu >> len);
      for (int k = 1; k < len; k++)
        cp = (cp << 6) | (static_cast<unsigned char>(v.text[i + k]) & 0x3Fu);
    }
    for (int k = 0; k < len; k++) at[i + k] = static_cast<std::uint16_t>(n);
    pc_text[n++] = static_cast<char>(pc_byte(cp));
    i += len;
  }
  std::memset(pc_text + n, 0, sizeof pc_text - static_cast<std::size_t>(n));
  pc_shown.text = pc_text;
  pc_shown.size = n;
  for (int m = 0; m < v.nmarks; m++) pc_shown.marks[m] = at[v.marks[m]];
  return pc_shown;
}
}  // namespace

void p_verse(const verse_value &given) {
  if (given.size > VERSESIZE - 1) return;  // only a sound record is shown
  if (settings().transcript_on && text_utf8()) fp_verse(given);
  const verse_value &v = text_utf8() ? pc_verse(given) : given;
  char num[8];
  int tick = verse_number(num, v.number);
  if (colours.update()) {
    if (settings().transcript_on && !text_utf8()) fp_verse(v);
    const door_colours &k = colours;
    // whole arrays copied, each in a move or two, the next one over the
    // rest of the last
    char *p = out_reserve(sizeof k.head + sizeof num + sizeof k.text);
    std::memcpy(p, k.head, sizeof k.head);
    p += k.head_n;
    std::memcpy(p, num, sizeof num);  // the blank after it included
    p += tick;
    std::memcpy(p, k.text, sizeof k.text);
    out_commit(p + k.text_n);
    door_out out{{v}};
    lay_out(v, settings().column_size, tick, out);
    return;
  }
  AttrOff();
  White();
  if (settings().transcript_on && !text_utf8()) fp_verse(v);
  tick = Outs(num);
  Cyan();
  channel_out out{{v}};
  lay_out(v, settings().column_size, tick, out);
}

void p_verse_beside(const verse_value &given, bool utf8, const char *lead) {
  if (given.size > VERSESIZE - 1) return;
  keep_high = utf8;
  const verse_value &v = utf8 ? pc_verse(given) : given;
  AttrOff();
  Green();
  int tick = Outs(lead);
  White();
  char num[8];
  verse_number(num, v.number);
  tick += Outs(num);
  Cyan();
  channel_out out{{v}};
  lay_out(v, settings().column_size, tick, out);
  keep_high = false;
}

}  // namespace keld
