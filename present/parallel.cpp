// parallel.cpp -- the parallel reading: each verse of a reading followed,
// indented, by the same verse of a second translation (/PARALLEL, the T
// command), a verse that one of them lacks shown as missing.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "settings/settings.h"
#include "present/present.h"
#include "store/bookfile.h"
#include "terminal/terminal.h"

namespace keld {

namespace {

// The book of the second translation being read beside the first: its
// verses, whether they are UTF-8, and the first one not shown yet. Set by
// parallel_book alone.
std::vector<bookformat::Verse> beside;
bool beside_utf8 = false;
std::size_t next_beside = 0;
int beside_chapter = 0;  // the chapter of the verse shown last

// "    (RV) ": what a verse of the second translation starts with.
std::string lead() {
  return std::string("    (") + settings().parallel + ") ";
}

void show(const bookformat::Verse &p) {
  verse_value v;
  v.book = opened_book();
  v.chapter = p.chapter;
  v.number = p.verse;
  std::string text = p.text;
  text.append(VTEXT_SLACK, '\0');
  v.text = text.data();
  v.size = static_cast<int>(p.text.size());
  p_verse_beside(v, beside_utf8, lead().c_str());
}

// "16 missing in the KJV" or "    (RV) 16 missing": a verse one of them
// lacks.
void missing(const char *before, int number, const char *where) {
  AttrOff();
  Green();
  Outs(before);
  White();
  Outf("%d ", number);
  Red();
  Outs(where);
  AttrOff();
  crlf();
}

bool on() { return !beside.empty(); }

}  // namespace

void parallel_book(int b) {
  beside.clear();
  next_beside = 0;
  beside_chapter = 0;
  if (!settings().parallel[0] ||
      std::strcmp(settings().parallel, settings().translation) == 0)
    return;
  beside = book_verses(b, settings().parallel, &beside_utf8);
}

void parallel_verse(int c, int v) {
  if (!on()) return;
  // the first's verses start later, or it skipped some: pass over what
  // comes before this chapter, show what it lacks of this one
  while (next_beside < beside.size() && beside[next_beside].chapter < c)
    next_beside++;
  std::string first_lacks = std::string("missing in the ") +
                            settings().translation;
  if (beside_chapter == c) {
    while (next_beside < beside.size() && beside[next_beside].chapter == c &&
           beside[next_beside].verse < v) {
      missing("", beside[next_beside].verse, first_lacks.c_str());
      show(beside[next_beside++]);
    }
  } else {
    while (next_beside < beside.size() && beside[next_beside].chapter == c &&
           beside[next_beside].verse < v)
      next_beside++;
  }
  beside_chapter = c;
  if (next_beside < beside.size() && beside[next_beside].chapter == c &&
      beside[next_beside].verse == v) {
    show(beside[next_beside++]);
    return;
  }
  missing(lead().c_str(), v, "missing");
}

void parallel_chapter_end() {
  if (!on() || beside_chapter == 0) return;
  std::string first_lacks = std::string("missing in the ") +
                            settings().translation;
  while (next_beside < beside.size() &&
         beside[next_beside].chapter == beside_chapter) {
    missing("", beside[next_beside].verse, first_lacks.c_str());
    show(beside[next_beside++]);
  }
}

}  // namespace keld
