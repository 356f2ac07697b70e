// reading.cpp -- the B command: asks for a book, a chapter and a verse, and
// prints every selected book from there to its end, with a heading at each
// chapter, on the screen and (while it is written) in the transcript.
#include <cstdio>

#include "settings/settings.h"
#include "present/present.h"
#include "store/bookfile.h"
#include "terminal/terminal.h"

namespace keld {

namespace {
int readings = 0;  // readings_run()
}  // namespace

int readings_run() { return readings; }

namespace {
// The value of the leading decimal digits of s, 0 when there are none.
int leading_number(const char *s) {
  int v = 0;
  for (; *s >= '0' && *s <= '9'; s++) {
    v = v * 10 + (*s - '0');
    if (v > 9999) break;  // the answers hold three characters
  }
  return v;
}
}  // namespace

// The first chapter shown always gets its heading (but for a damaged
// file's chapter 0).
void readverse(int c, int v) {
  int chapter = 0;  // of the last heading shown
  if (!seek_chapter(c)) return;
  for (;;) {  // skip to the starting verse
    if (!read_vhdr()) return;
    if (vinfo.verse >= v || vinfo.chapter > c) break;
    if (!read_vtext()) return;
  }
  for (;;) {
    check_interrupt();  // Ctrl-C stops a long reading at the next verse
    if (vinfo.chapter != chapter) {
      Bold();
      Yellow();
      Outf("%s %d", header(), vinfo.chapter);
      crlf();
      chapter = vinfo.chapter;
    }
    if (!read_vtext()) return;
    p_verse(record_verse());
    if (!read_vhdr()) return;
  }
}

// The B command. Returns 1 after the end prompt, 0 when a prompt was
// left empty or abandoned.
int go() {
  if (!settings().expert) displaybooks(NUMBOOKS, 0);
  set_help_topic(HELP_BOOK);
  char books[11];   // the book prompt's answer
  char place[4];    // the chapter prompt's, then the verse prompt's
  if (!getstr("Please Choose a Book to Read", set_read, books, 10)) return 0;
  if (!getstr("Starting Chapter Number", set_chver, place, 3)) return 0;
  int c = leading_number(place);
  if (c < 1) c = 1;
  const char *vtext;
  char *colon = nullptr;
  for (char *s = place; *s; s++)
    if (*s == ':') {
      colon = s;
      break;
    }
  if (colon) {
    *colon = 0;
    vtext = colon + 1;
  } else {
    if (!getstr("Starting Verse Number", set_digits, place, 3)) return 0;
    vtext = place;
  }
  int v = leading_number(vtext);
  if (v < 1) v = 1;

  book_choices(books, 0);
  readings++;
  block_begin();
  for (int i = 0; i < NUMBOOKS; i++) {
    if (!sbook[i]) continue;
    if (!openbook(i)) continue;
    if (numchaps() < c) {
      crlf();
      Red();
      if (numchaps() == 1)
        Outf("There is only %d chapter in %s.", numchaps(), book[i]);
      else
        Outf("There are only %d chapters in %s.", numchaps(), book[i]);
      crlf();
      continue;
    }
    Green();
    Outf("%s", book[i]);
    crlf();
    if (settings().transcript_on && fout) std::fprintf(fout, "%s\n", book[i]);
    readverse(c, v);
  }
  block_end();
  Green();
  Outs("End of Reading.  Press [Enter] to Continue...");
  readch();
  AttrOff();
  Clear();
  return 1;
}

}  // namespace keld
