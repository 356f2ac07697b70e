// reading.cpp -- the B command: asks for a book, a chapter and a verse, and
// prints every selected book from there to its end, with a heading at each
// chapter, on the screen and (while it is written) in the transcript.
#include <cstdio>
#include <cstring>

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
    if (v > 9999) break;  // the answers hold seven characters
  }
  return v;
}

// The one book the list chooses, or -1 when it chooses none or several.
int only_book() {
  int found = -1;
  for (int i = 0; i < NUMBOOKS; i++) {
    if (!sbook[i]) continue;
    if (found >= 0) return -1;
    found = i;
  }
  return found;
}

// A line in Red through the paged line end, as the B command's messages.
void say_red(const char *msg) {
  crlf();
  Red();
  Outs(msg);
  crlf();
}

void chapters_message(char *msg, std::size_t size, int book_index) {
  int n = numchaps();
  if (n == 1)
    std::snprintf(msg, size, "There is only %d chapter in %s.", n,
                  book[book_index]);
  else
    std::snprintf(msg, size, "There are only %d chapters in %s.", n,
                  book[book_index]);
}

// The book's name in Green, and in the transcript while it is written: the
// line before a book's verses.
void book_line(int book_index) {
  parallel_book(book_index);
  Green();
  Outf("%s%s", book[book_index], translation_note());
  crlf();
  if (settings().transcript_on && fout)
    std::fprintf(fout, "%s%s\n", book[book_index], translation_note());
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
      parallel_chapter_end();
      Bold();
      Yellow();
      Outf("%s %d", header(), vinfo.chapter);
      crlf();
      chapter = vinfo.chapter;
    }
    if (!read_vtext()) return parallel_chapter_end();
    p_verse(record_verse());
    parallel_verse(vinfo.chapter, vinfo.verse);
    if (!read_vhdr()) return parallel_chapter_end();
  }
}

namespace {
// Shows the verses of span s of the open book, a heading at each chapter.
void read_span(const span &s) {
  int chapter = 0;  // of the last heading shown
  if (!seek_chapter(s.c1)) return;
  while (read_vhdr()) {
    check_interrupt();
    int c = vinfo.chapter, v = vinfo.verse;
    if (c > s.c2 || (c == s.c2 && s.v2 && v > s.v2)) break;
    if (!read_vtext()) break;
    if (c == s.c1 && v < s.v1) continue;
    if (c != chapter) {
      parallel_chapter_end();
      Bold();
      Yellow();
      Outf("%s %d", header(), c);
      crlf();
      chapter = c;
    }
    p_verse(record_verse());
    parallel_verse(c, v);
  }
  if (!s.v2) parallel_chapter_end();
}

void end_of_reading() {
  block_end();
  Green();
  Outs("End of Reading.  Press [Enter] to Continue...");
  readch();
  AttrOff();
  Clear();
}
}  // namespace

int read_passages() {
  constexpr int MAXPASSAGES = 64;
  static passage ps[MAXPASSAGES];
  static span spans[MAXPASSAGES];
  char answer[77];
  char msg[256];
  int n = 0;
  for (;;) {
    set_help_topic(HELP_PASSAGE);
    if (!getstr("Passages to Read (as John 3:16-18; Ps 23)", set_string,
                answer, 76))
      return 0;
    // Every passage is measured before anything is shown.
    n = parse_refs(answer, ps, MAXPASSAGES, msg, sizeof msg);
    bool ok = n > 0, said = false;
    for (int i = 0; ok && i < n; i++) {
      if (!openbook(ps[i].book)) {  // it says so itself
        ok = false;
        said = true;
      } else {
        ok = check_passage(ps[i], ps[i].book, &spans[i], msg, sizeof msg);
      }
    }
    if (ok) break;
    if (!said) say_red(msg);
  }
  readings++;
  block_begin();
  for (int i = 0; i < n; i++) {
    if (!openbook(ps[i].book)) continue;
    book_line(ps[i].book);
    read_span(spans[i]);
  }
  end_of_reading();
  return 1;
}

// The B command. Returns 1 after the end prompt, 0 when a prompt was
// left empty or abandoned. When the book prompt chooses one book, a
// chapter or verse past its end is said at once and its prompt asked
// again; with several, each book that lacks the chapter says so in turn.
int go() {
  if (!settings().expert) displaybooks(NUMBOOKS, 0);
  set_help_topic(HELP_BOOK);
  char books[11];   // the book prompt's answer
  char place[8];    // the chapter prompt's ("150:176"), then the verse's
  if (!getstr("Please Choose a Book to Read", set_read, books, 10)) return 0;
  int one;
  bool known;
  {
    // A look at the list that says nothing: its refusals are said where
    // they always were, after the prompts.
    book_choices(books, 0, false);
    one = only_book();
    stderr_channel quiet(true);
    known = one >= 0 && openbook(one);
  }
  char msg[128];
  int c, v = 0;
  for (;;) {
    if (!getstr("Starting Chapter Number", set_chver, place, 7)) return 0;
    c = leading_number(place);
    if (c < 1) c = 1;
    const char *colon = std::strchr(place, ':');
    if (colon) v = leading_number(colon + 1);
    if (!known || c <= numchaps()) break;
    chapters_message(msg, sizeof msg, one);
    say_red(msg);
  }
  if (!std::strchr(place, ':')) {
    for (;;) {
      if (!getstr("Starting Verse Number", set_digits, place, 3)) return 0;
      v = leading_number(place);
      int last = known ? chapter_verses(c) : 0;
      if (!known || last == 0 || v <= last) break;
      std::snprintf(msg, sizeof msg, "%s %d has %d verse%s.", book[one], c,
                    last, last == 1 ? "" : "s");
      say_red(msg);
    }
  }
  if (v < 1) v = 1;

  book_choices(books, 0);
  readings++;
  block_begin();
  for (int i = 0; i < NUMBOOKS; i++) {
    if (!sbook[i]) continue;
    if (!openbook(i)) continue;
    if (numchaps() < c) {
      chapters_message(msg, sizeof msg, i);
      say_red(msg);
      continue;
    }
    book_line(i);
    readverse(c, v);
  }
  end_of_reading();
  return 1;
}

}  // namespace keld
