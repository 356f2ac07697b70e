// refline.cpp -- a verse as one line for the shell: its reference, then its
// text ("John 3:16 For God so loved the world, ...").
//
// Without a width the line is written as it is, marks and control bytes
// plain, so that grep, wc and cut work on it. With a width (a terminal)
// the text wraps there, the continuation lines indented under the start
// of the text, cut at the last plain space that fits as the screen's
// layout is. The matches are highlighted by display() while the colour
// slots are the ANSI set.
#include <cstdio>
#include <cstring>

#include "app/settings.h"
#include "present/present.h"
#include "store/bookfile.h"
#include "terminal/terminal.h"

namespace keld {

namespace {
// The character a byte of the text stands for: its mark cleared, a
// control byte (only a damaged book file has one) as a blank.
char plain(char c) {
  unsigned char u = static_cast<unsigned char>(c) & 0x7F;
  return u < 32 || u == 127 ? ' ' : static_cast<char>(u);
}

// One piece of the text through the channel: highlighted by display() in
// colour, else plain.
void piece(char *s, int *vstart) {
  if (ansi) {
    display(s, vstart);
    return;
  }
  char line[VERSESIZE];
  std::size_t n = 0;
  for (; s[n] && n < sizeof line - 1; n++) line[n] = plain(s[n]);
  line[n] = 0;
  Outs(line);
}
}  // namespace

void p_refline(int booknum, int width) {
  char ref[48];
  int tick = std::snprintf(ref, sizeof ref, "%s %d:%d ", book[booknum],
                           vinfo.chapter, vinfo.verse);
  if (tick < 0) return;
  int size = vinfo.size < VERSESIZE ? vinfo.size : VERSESIZE - 1;
  if (width <= 0 && !ansi) {
    // The plain line in one piece: the common case, and the fast one.
    char line[sizeof ref + VERSESIZE + 1];
    std::memcpy(line, ref, static_cast<std::size_t>(tick));
    char *d = line + tick;
    for (int k = 0; k < size; k++) *d++ = plain(verse[k]);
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
    while (cut > start && verse[cut] != ' ') cut--;
    bool space = cut > start;
    if (!space) cut = start + room;
    char save = verse[cut];
    verse[cut] = 0;
    piece(verse + start, &vstart);
    verse[cut] = save;
    dputraw("\n", 1);
    static const char blanks[] = "                                        ";
    for (int n = indent; n > 0; n -= static_cast<int>(sizeof blanks - 1))
      dputraw(blanks, static_cast<std::size_t>(
                          n < static_cast<int>(sizeof blanks - 1)
                              ? n : static_cast<int>(sizeof blanks - 1)));
    start = space ? cut + 1 : cut;
    room = width - indent;
  }
  piece(verse + start, &vstart);
  AttrOff();
  dputraw("\n", 1);
}

}  // namespace keld
