// refline.cpp -- a verse as one line for the shell: its reference, then its
// text ("John 3:16 For God so loved the world, ...").
//
// Without a width the line is written as it is, marks and control bytes
// plain, so that grep, wc and cut work on it. With a width (a terminal)
// the text wraps there, the continuation lines indented under the start
// of the text, cut at the last plain space that fits as the screen's
// layout is. The matches are highlighted by display() while the ANSI
// colour set is in force; without it the marks are not shown.
#include <cstdio>
#include <cstring>
#include <string>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "settings/settings.h"
#include "present/present.h"
#include "store/bookfile.h"
#include "terminal/terminal.h"

namespace keld {

namespace {
// The character a byte of the text stands for: its bit 7 cleared, a
// control byte (only a damaged book file has one) as a blank.
char plain(char c) {
  unsigned char u = static_cast<unsigned char>(c) & 0x7F;
  return u < 32 || u == 127 ? ' ' : static_cast<char>(u);
}

// The same for a UTF-8 translation, whose bytes from 128 on are its
// letters.
char plain8(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return u < 32 || u == 127 ? ' ' : c;
}

// Copies n bytes of text to d as plain() has them, 16 at a time: there
// is one line per verse found.
void plain_copy(char *d, const char *s, std::size_t n) {
  std::size_t k = 0;
  if (text_utf8()) {
    for (; k < n; k++) d[k] = plain8(s[k]);
    return;
  }
#if defined(__SSE2__)
  const __m128i low7 = _mm_set1_epi8(0x7F), del = _mm_set1_epi8(127);
  const __m128i blank = _mm_set1_epi8(' ');
  for (; k + 16 <= n; k += 16) {
    __m128i x = _mm_and_si128(
        _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + k)), low7);
    // bit 7 cleared, so the compares see 0 to 127
    __m128i ctl = _mm_or_si128(_mm_cmpgt_epi8(blank, x),
                               _mm_cmpeq_epi8(x, del));
    x = _mm_or_si128(_mm_and_si128(ctl, blank), _mm_andnot_si128(ctl, x));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(d + k), x);
  }
#endif
  for (; k < n; k++) d[k] = plain(s[k]);
}

// The tag named after each reference, "(WEB) ", or "" (set_refline_tag).
char ref_tag[8] = "";

// Writes "Book c:v " at d (and the tag); returns its length. Built by
// hand: there is one per verse shown.
int reference(char *d, const verse_value &v) {
  const char *name = book[v.book];
  int n = 0;
  while (name[n]) {
    d[n] = name[n];
    n++;
  }
  d[n++] = ' ';
  for (int part = 0; part < 2; part++) {
    // one byte each in a book file
    unsigned x = static_cast<unsigned>(part ? v.number : v.chapter) & 0xFF;
    if (x >= 100) d[n++] = static_cast<char>('0' + x / 100);
    if (x >= 10) d[n++] = static_cast<char>('0' + x / 10 % 10);
    d[n++] = static_cast<char>('0' + x % 10);
    d[n++] = part ? ' ' : ':';
  }
  for (const char *t = ref_tag; *t; t++) d[n++] = *t;
  d[n] = 0;
  return n;
}

// The text of v from s to e (or to a zero byte before e) through the
// channel: highlighted by display() in colour, else plain.
void piece(const verse_value &v, int s, int e, int *vstart) {
  if (settings().ansi) {
    display(v, s, e, vstart);
    return;
  }
  char line[VERSESIZE];
  const char *from = v.text + s;
  const void *zero = std::memchr(from, 0, static_cast<std::size_t>(e - s));
  std::size_t n =
      zero ? static_cast<std::size_t>(static_cast<const char *>(zero) - from)
           : static_cast<std::size_t>(e - s);
  if (n > sizeof line - 1) n = sizeof line - 1;
  plain_copy(line, from, n);
  line[n] = 0;
  Outs(line);
}
}  // namespace

void set_refline_tag(const char *tag) {
  ref_tag[0] = 0;
  if (*tag && std::strlen(tag) <= 3)
    std::snprintf(ref_tag, sizeof ref_tag, "(%s) ", tag);
}

void p_refline(const verse_value &v, int width) {
  // the longest name, two three-digit numbers and a tag
  char ref[64];
  int tick = reference(ref, v);
  int size = v.size < VERSESIZE ? v.size : VERSESIZE - 1;
  if (width <= 0 && !settings().ansi) {
    // The plain line in one piece: the common case, and the fast one.
    char line[sizeof ref + VERSESIZE + 1];
    std::memcpy(line, ref, static_cast<std::size_t>(tick));
    char *d = line + tick;
    plain_copy(d, v.text, static_cast<std::size_t>(size));
    d += size;
    *d++ = '\n';
    dputraw(line, static_cast<std::size_t>(d - line));
    return;
  }
  int vstart = 1;
  Green();
  Outs(ref);
  Cyan();
  int indent = width > 0 && tick > width / 2 ? width / 2 : tick;
  int start = 0, room = width - tick;
  while (width > 0 && size - start > (room < 1 ? 1 : room)) {
    if (room < 1) room = 1;
    // The last plain space that fits ends the line; else a hard cut.
    int cut = start + room;
    while (cut > start && (v.text[cut] != ' ' || v.marked(cut))) cut--;
    bool space = cut > start;
    if (!space) cut = start + room;
    piece(v, start, cut, &vstart);
    dputraw("\n", 1);
    static const char blanks[] = "                                        ";
    for (int n = indent; n > 0; n -= static_cast<int>(sizeof blanks - 1))
      dputraw(blanks, static_cast<std::size_t>(
                          n < static_cast<int>(sizeof blanks - 1)
                              ? n : static_cast<int>(sizeof blanks - 1)));
    start = space ? cut + 1 : cut;
    room = width - indent;
  }
  piece(v, start, size, &vstart);
  AttrOff();
  dputraw("\n", 1);
}

void p_reference(const verse_value &v) {
  char ref[64];
  int n = reference(ref, v);
  ref[n - 1] = '\n';  // the blank after the verse number
  dputraw(ref, static_cast<std::size_t>(n));
}

void json_string(std::string &out, const char *s, std::size_t n) {
  out += '"';
  for (std::size_t i = 0; i < n; i++) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", c);
      out += esc;
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
}

void p_json(const verse_value &v, bool matches) {
  std::string out = "{\"book\":";
  json_string(out, book[v.book], std::strlen(book[v.book]));
  out += ",\"number\":" + std::to_string(v.book + 1) +
         ",\"chapter\":" + std::to_string(v.chapter) +
         ",\"verse\":" + std::to_string(v.number);
  // the translation, where the run names one: not the KJV, or several
  if (ref_tag[0] || *translation_note()) {
    out += ",\"translation\":";
    json_string(out, settings().translation,
                std::strlen(settings().translation));
  }
  out += ",\"text\":";
  json_string(out, v.text, static_cast<std::size_t>(v.size));
  if (matches) {
    // The marks in order open and close a highlight, as on the screen; a
    // last one left open runs to the end of the text.
    out += ",\"matches\":[";
    for (int i = 0; i < v.nmarks; i += 2) {
      int from = v.marks[i];
      int to = i + 1 < v.nmarks ? v.marks[i + 1] + 1 : v.size;
      if (i) out += ',';
      out += '[' + std::to_string(from) + ',' + std::to_string(to) + ']';
    }
    out += ']';
  }
  out += "}\n";
  dputraw(out.data(), out.size());
}

}  // namespace keld
