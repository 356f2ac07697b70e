// scan_test.cpp -- the verse scan on small book files (store/testbooks.h):
// which group wins, where the marks land, the tallies, the chapter
// headings and where a damaged book ends.
#include <gtest/gtest.h>

#include <csignal>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "settings/settings.h"
#include "present/present.h"
#include "search/bytesearch.h"
#include "search/search.h"
#include "store/bookfile.h"
#include "store/bookformat.h"
#include "store/testbooks.h"
#include "terminal/terminal.h"

namespace keld {
namespace {

using V = bookformat::Verse;

// A book file of `vs`, with as many chapters as the highest one among them;
// `tail` is appended raw after the records, for damaged endings.
std::string book_file(const std::vector<V> &vs, const std::string &tail = "") {
  int numchaps = 0;
  for (const V &v : vs) numchaps = std::max(numchaps, v.chapter);
  return bookformat::book_bytes(numchaps, vs) + tail;
}

// One record whose size field says `size`, whatever the text's length.
std::string record(int chapter, int verse, const std::string &text,
                   unsigned size) {
  return bookformat::record_header(chapter, verse, size, 0) + text;
}

// The menu's screen sink, which also records what the scan reported; the
// book's tally is recorded, not shown.
struct Recorder : screen_sink {
  struct Match {
    int book, chapter, number, group;
    std::string text;
    std::vector<int> marks;
    bool operator==(const Match &) const = default;
  };
  std::vector<int> headings, tallies;
  std::vector<Match> matches;

  void on_heading(int chapter) override {
    headings.push_back(chapter);
    screen_sink::on_heading(chapter);
  }
  void on_match(const verse_value &v, int group) override {
    matches.push_back({v.book, v.chapter, v.number, group,
                       std::string(v.text, v.size),
                       std::vector<int>(v.marks, v.marks + v.nmarks)});
    screen_sink::on_match(v, group);
  }
  void on_tally(int book) override { tallies.push_back(book); }
};

// Scans book `booknum` for expr as the search command would (lowered when
// case is ignored) and returns the door bytes, without colour; *reported,
// when given, gets what the scan reported.
std::string scan(int booknum, const char *expr, int ignore_case,
                 Recorder *reported = nullptr) {
  Recorder own;
  Recorder &sink = reported ? *reported : own;
  std::string got;
  noConsole();
  set_ansi(0);
  ansi_toggle();
  set_page_length(0);
  set_column_size(78);
  set_transcript_on(0);
  set_ignore_case(ignore_case);
  std::string table(expr);
  if (ignore_case)
    for (char &c : table)
      if (c >= 'A' && c <= 'Z') c += 32;
  parse_token(table.c_str());
  door_flush();
  capture_door(&got);
  if (openbook(booknum)) {
    init_tot();
    findverse(sink);
  } else {
    ADD_FAILURE() << "book " << booknum << " did not open";
  }
  door_flush();
  capture_door(nullptr);
  set_ignore_case(0);
  return got;
}

// Each test writes its books into a directory of its own, named by BIBLE
// while the test runs.
class VerseScan : public ::testing::Test {
 protected:
  void SetUp() override { alloc_filebuf(); }

  // Writes the file of book index `booknum` (0 to 65).
  void write_book(int booknum, const std::string &bytes) {
    books.put(booknum + 1, bytes);
  }

  // The scanned text of a one-verse book, from the verse number on,
  // without the line end.
  std::string one_verse(const std::string &text, const char *expr,
                        int ignore_case, Recorder *reported = nullptr) {
    write_book(0, book_file({{1, 1, text}}));
    std::string got = scan(0, expr, ignore_case, reported);
    std::size_t p = got.find("1 ", std::strlen("Chapter 1"));
    if (p == std::string::npos) return "(no verse) " + got;
    std::size_t e = got.find('\r', p);
    return got.substr(p + 2, e - p - 2);
  }

  testbooks::Dir books;
};

// A small fixed-seed generator, so that the randomized cases are the same
// in every run.
struct Lcg {
  unsigned seed;
  unsigned operator()(unsigned n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  }
};

// Without colour, the layout frames a marked stretch by "<" and ">",
// taking the marks in order as start, end, start...
TEST_F(VerseScan, MarksOneOccurrenceOfEveryTermOfTheWinner) {
  struct Case {
    const char *text, *expr;
    int ignore_case;
    const char *shown;
  };
  const Case cases[] = {
      // "the" would take in the marked "h" of "he": the second one is marked.
      {"the heaven and the earth", "he&the", 0, "t<he> heaven and <the> earth"},
      // Ignoring case both terms find their first occurrence: bytes 0, 1, 2.
      {"the heaven and the earth", "he&the", 1, "<th><e heaven and the earth"},
      {"the LORD said", "lord", 1, "the <LORD> said"},
      {"And the Lord spake unto Moses", "LORD", 1, "And the <Lord> spake unto "
       "Moses"},
      // Every term ignores case, not only the one that finds the verse.
      {"The Lord spake unto MOSES", "lord&moses&THE", 1,
       "<The> <Lord> spake unto <MOSES>"},
      // A doubled term ignoring case: the same occurrence, one mark a byte.
      {"the heaven", "the&the", 1, "<the> heaven"},
      // With case the second one needs an occurrence of its own.
      {"the heaven and the earth", "the&the", 0,
       "<the> heaven and <the> earth"},
      // ...and gets no mark when there is none; the verse is still shown.
      {"the heaven", "the&the", 0, "<the> heaven"},
      {"then came he", "the&then", 0, "<the>n came he"},
      // A one-character term is a single mark: its highlight stays open.
      {"I am", "I", 0, "<I am"},
      {"so be it", "be&it", 0, "so <be> <it>"},
      {"a b", " ", 0, "a< b"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.expr) + " in " + c.text +
                 (c.ignore_case ? ", ignoring case" : ""));
    EXPECT_EQ(c.shown, one_verse(c.text, c.expr, c.ignore_case));
  }
}

// Whole words over verses of the KJV as they stand: a word ends at a blank,
// punctuation, an apostrophe and the verse's ends, never at a letter or a
// digit; a term with blanks is a phrase; "sin*" takes the words that begin
// with sin, its mark the whole word.
TEST_F(VerseScan, WholeWordsMatchOnlyAtTheEndsOfWords) {
  const char *gen1_1 = "In the beginning God created the heaven and the earth.";
  const char *ps23_1 = "The LORD is my shepherd; I shall not want.";
  const char *matt9_6 =
      "But that ye may know that the Son of man hath power on earth to "
      "forgive sins, (then saith he to the sick of the palsy,) Arise, take "
      "up thy bed, and go unto thine house.";
  const char *ezra2_6 = "The children of Pahathmoab, of the children of "
                        "Jeshua and Joab, two thousand eight hundred and "
                        "twelve.";
  const char *john3_16 = "For God so loved the world, that he gave his only "
                         "begotten Son, that whosoever believeth in him "
                         "should not perish, but have everlasting life.";
  const char *gen4_7 = "If thou doest well, shalt thou not be accepted? and "
                       "if thou doest not well, sin lieth at the door.";
  const char *gen16_12 = "And he will be a wild man; his hand will be "
                         "against every man, and every man's hand against "
                         "him; and he shall dwell in the presence of all his "
                         "brethren.";
  struct Case {
    const char *text, *expr;
    int ignore_case;
    const char *shown;  // null: the verse does not match
  };
  const Case cases[] = {
      {gen1_1, "In", 0, "<In> the beginning God created the heaven and the "
                        "earth."},  // the verse's start
      {gen1_1, "earth", 0, "In the beginning God created the heaven and the "
                           "<earth>."},  // before a full stop, at the end
      {gen1_1, "he", 0, nullptr},        // inside the, heaven
      {gen1_1, "begin", 0, nullptr},
      {gen1_1, "begin*", 0, "In the <beginning> God created the heaven and "
                            "the earth."},
      {ps23_1, "LORD", 0, "The <LORD> is my shepherd; I shall not want."},
      {ps23_1, "lord", 1, "The <LORD> is my shepherd; I shall not want."},
      {ps23_1, "shepherd", 0, "The LORD is my <shepherd>; I shall not want."},
      {ps23_1, "the", 0, nullptr},       // only "The": case counts
      {ps23_1, "the", 1, "<The> LORD is my shepherd; I shall not want."},
      {ps23_1, "my&want", 0, "The LORD is <my> shepherd; I shall not <want>."},
      {matt9_6, "son of man", 1,
       "But that ye may know that the <Son of man> hath power on earth to "
       "forgive sins, (then saith he to the sick of the palsy,) Arise, "
       "take up thy bed, and go unto thine house."},
      {matt9_6, "sin", 0, nullptr},      // sins
      {matt9_6, "sin*", 0,
       "But that ye may know that the Son of man hath power on earth to "
       "forgive <sins>, (then saith he to the sick of the palsy,) Arise, "
       "take up thy bed, and go unto thine house."},
      {matt9_6, "palsy", 0,
       "But that ye may know that the Son of man hath power on earth to "
       "forgive sins, (then saith he to the sick of the <palsy>,) Arise, "
       "take up thy bed, and go unto thine house."},
      {ezra2_6, "moab", 1, nullptr},     // inside Pahathmoab
      {ezra2_6, "Joab", 0, "The children of Pahathmoab, of the children of "
                           "Jeshua and <Joab>, two thousand eight hundred "
                           "and twelve."},
      {john3_16, "love", 0, nullptr},    // loved
      {john3_16, "love*&life", 0,
       "For God so <loved> the world, that he gave his only begotten Son, "
       "that whosoever believeth in him should not perish, but have "
       "everlasting <life>."},
      {gen4_7, "sin", 0, "If thou doest well, shalt thou not be accepted? "
                         "and if thou doest not well, <sin> lieth at the "
                         "door."},
      {gen4_7, "door", 0, "If thou doest well, shalt thou not be accepted? "
                          "and if thou doest not well, sin lieth at the "
                          "<door>."},
      // An apostrophe ends a word: "man's" holds the word man.
      {gen16_12, "man&every man's", 0,
       "And he will be a wild <man>; his hand will be against every man, "
       "and <every man's> hand against him; and he shall dwell in the "
       "presence of all his brethren."},
      {gen16_12, "bret", 0, nullptr},
      // Digits are word bytes: 12 is no whole word of 123.
      {"a 123 b", "12", 0, nullptr},
      {"a 123 b", "123", 0, "a <123> b"},
      // The first occurrence stands in a word, the second alone.
      {"the heathen and he", "he", 0, "the heathen and <he>"},
      {"sin* and sin", "sin*", 0, "<sin>* and sin"},
  };
  // The verse with its marked stretches framed, as the layout frames them,
  // or "(no verse)".
  auto marked = [&](const char *text, const char *expr, int ignore_case) {
    Recorder r;
    write_book(0, book_file({{1, 1, text}}));
    scan(0, expr, ignore_case, &r);
    if (r.matches.empty()) return std::string("(no verse)");
    const Recorder::Match &m = r.matches[0];
    std::string s;
    std::size_t k = 0;
    bool open = false;
    for (std::size_t i = 0; i < m.text.size(); i++) {
      bool at = k < m.marks.size() && m.marks[k] == static_cast<int>(i);
      if (at) k++;
      if (at && !open) s += '<';
      s += m.text[i];
      if (at && open) s += '>';
      if (at) open = !open;
    }
    return s;
  };
  set_whole_words(true);
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.expr) + " in " + c.text +
                 (c.ignore_case ? ", ignoring case" : ""));
    EXPECT_EQ(c.shown ? c.shown : "(no verse)",
              marked(c.text, c.expr, c.ignore_case));
  }
  set_whole_words(false);
  // A star is an ordinary byte when whole words are off.
  EXPECT_EQ("(no verse) Chapter 1\r", one_verse(gen1_1, "begin*", 0));
  EXPECT_EQ("In the <begin>ning God created the heaven and the earth.",
            one_verse(gen1_1, "begin", 0));
}

TEST_F(VerseScan, CaseSensitiveSearchNeedsTheCaseOfTheText) {
  EXPECT_EQ("(no verse) Chapter 1\r", one_verse("the LORD said", "lord", 0));
  EXPECT_EQ("the <LORD> said", one_verse("the LORD said", "LORD", 0));
}

TEST_F(VerseScan, FirstMatchingGroupWinsAlone) {
  Recorder first, second;
  EXPECT_EQ("t<he> heaven and the earth",
            one_verse("the heaven and the earth", "he|earth", 0, &first));
  ASSERT_EQ(1u, first.matches.size());
  EXPECT_EQ(0, first.matches[0].group);
  EXPECT_EQ(1, search[0].totver);
  EXPECT_EQ(0, search[1].totver);

  EXPECT_EQ("the heaven and the <earth>",
            one_verse("the heaven and the earth", "moon|earth", 0, &second));
  ASSERT_EQ(1u, second.matches.size());
  EXPECT_EQ(1, second.matches[0].group);
  EXPECT_EQ(0, search[0].totver);
  EXPECT_EQ(1, search[1].totver);
}

TEST_F(VerseScan, GroupWithItsFirstTermMissingDoesNotMatch) {
  EXPECT_EQ("(no verse) Chapter 1\r",
            one_verse("the heaven and the earth", "moon&heaven&earth", 0));
  EXPECT_EQ(0, search[0].totver);
}

TEST_F(VerseScan, TalliesCountVersesAndChapters) {
  write_book(0, book_file({{1, 1, "grace be"},
                           {1, 2, "no match"},
                           {1, 3, "grace and peace"},
                           {2, 1, "nothing here"},
                           {3, 1, "of grace"},
                           {3, 2, "peace"}}));
  Recorder reported;
  std::string got = scan(0, "grace|peace", 0, &reported);
  EXPECT_EQ(3, search[0].totver);
  EXPECT_EQ(2, search[0].totchap);
  EXPECT_EQ(3, search[0].lastchap);
  EXPECT_EQ(1, search[1].totver);  // "grace and peace" went to group 0
  EXPECT_EQ(1, search[1].totchap);
  EXPECT_EQ(3, search[1].lastchap);
  EXPECT_EQ(3, reported.headings.back());
  // A chapter with matches keeps its heading on a line of its own; one
  // without is overwritten by the next heading.
  EXPECT_EQ(0u, got.find("Chapter 1\r\r\r\n1 <grace> be\r\r\n"
                         "3 <grace> and peace\r\r\n"
                         "Chapter 2\rChapter 3\r\r\r\n1 of <grace>\r\r\n"))
      << got;
}

// What the sink is told, in order: every chapter's heading (a chapter
// without a match too), each match with its group, its place and its marks
// beside the text as it lies in the file, and the tally once at the end.
TEST_F(VerseScan, ReportsHeadingsMatchesAndTheTallyToTheSink) {
  write_book(5, book_file({{1, 1, "grace be"},
                           {1, 2, "no match"},
                           {2, 1, "nothing"},
                           {3, 7, "peace and grace"},
                           {3, 8, "Peace, peace"}}));
  using M = Recorder::Match;
  struct Case {
    const char *expr;
    int ignore_case;
    std::vector<M> matches;
  };
  const Case cases[] = {
      {"grace|peace", 0,
       {{5, 1, 1, 0, "grace be", {0, 4}},
        {5, 3, 7, 0, "peace and grace", {10, 14}},
        {5, 3, 8, 1, "Peace, peace", {7, 11}}}},
      {"peace&and|peace", 1,
       {{5, 3, 7, 0, "peace and grace", {0, 4, 6, 8}},
        {5, 3, 8, 1, "Peace, peace", {0, 4}}}},
      // the second "ce" takes an occurrence of its own, when there is one
      {"ce&ce", 0,
       {{5, 1, 1, 0, "grace be", {3, 4}},
        {5, 3, 7, 0, "peace and grace", {3, 4, 13, 14}},
        {5, 3, 8, 0, "Peace, peace", {3, 4, 10, 11}}}},
      {"zzz", 0, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.expr);
    Recorder reported;
    scan(5, c.expr, c.ignore_case, &reported);
    EXPECT_EQ(std::vector<int>({1, 2, 3}), reported.headings);
    EXPECT_EQ(c.matches, reported.matches);
    EXPECT_EQ(std::vector<int>({5}), reported.tallies);
  }
}

TEST_F(VerseScan, WithoutAnyGroupOnlyTheHeadingsAreShown) {
  write_book(0, book_file({{1, 1, "a"}, {2, 1, "b"}, {2, 2, "c"}, {3, 1, "d"}}));
  EXPECT_EQ("Chapter 1\rChapter 2\rChapter 3\r", scan(0, "|&|", 0));
  EXPECT_EQ(0, search[0].totver);
}

TEST_F(VerseScan, PsalmsHaveTheirOwnHeadingWord) {
  write_book(18, book_file({{1, 1, "Blessed is the man"}}));
  EXPECT_EQ(0u, scan(18, "man", 0).find("Psalm 1\r\r\r\n1 Blessed is the "
                                        "<man>"));
}

// A record that does not fit the verse buffer, one of size 0, or a text cut
// short ends the book there; the verses after it are not scanned.
TEST_F(VerseScan, UnreadableRecordEndsTheBook) {
  const std::vector<V> good = {{1, 1, "love one"}};
  const std::string after = record(1, 3, "love three", 10);
  struct Case {
    std::string tail;
    const char *what;
  };
  const Case cases[] = {
      {record(1, 2, std::string(1024, 'x'), 1024) + after, "size 1024"},
      {record(1, 2, std::string(2000, 'x'), 65535) + after, "size 65535"},
      {record(1, 2, "", 0) + after, "size 0"},
      {record(1, 2, "love tw", 8), "text cut short"},
      {std::string("\x01\x02\x08", 3), "header cut short"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    write_book(0, book_file(good, c.tail));
    std::string got = scan(0, "love", 0);
    EXPECT_EQ(1, search[0].totver);
    EXPECT_NE(std::string::npos, got.find("<love> one"));
    EXPECT_EQ(std::string::npos, got.find("three"));
  }
}

// A verse of the full 1023 bytes with the term at its very end.
TEST_F(VerseScan, TermAtTheEndOfTheLongestVerse) {
  std::string text(1019, 'a');
  text += " end";
  write_book(0, book_file({{1, 1, text}}));
  scan(0, "END", 1);
  EXPECT_EQ(1, search[0].totver);
  scan(0, "end", 0);
  EXPECT_EQ(1, search[0].totver);
}

// The scan tests 16 positions at a time; whatever the verse length and
// wherever the term lies (the first and last positions, block edges, the
// longest verse), it finds what a plain search finds.
TEST_F(VerseScan, FindsWhatAPlainSearchFinds) {
  std::vector<V> vs;
  Lcg rnd{12345u};
  const char alphabet[] = "abAB ";
  const char *const terms[] = {"a", "ab", "abba", "bAb a", "aBaB",
                               "ab ba ab", "aabbaabbaabbaabba"};
  for (int k = 0; k < 1500; k++) {
    unsigned len = k < 1000 ? 1 + rnd(48) : 990 + rnd(34);  // up to 1023
    std::string t;
    for (unsigned i = 0; i < len; i++) t += alphabet[rnd(5)];
    // Plant a term in most verses, often at the very end, in mixed case.
    std::string p = terms[k % 7];
    for (char &c : p)
      if (rnd(2)) c = static_cast<char>(std::toupper(c));
    if (p.size() <= len && rnd(4)) {
      std::size_t at = rnd(3) ? rnd(len - p.size() + 1) : len - p.size();
      t.replace(at, p.size(), p);
    }
    vs.push_back({1 + k / 200, 1 + k % 200, t});
  }
  write_book(0, book_file(vs));
  const int wide = scan_paths.avx2;
  for (int vectors : {wide, 0}) {
    scan_paths.avx2 = vectors;
    for (const char *term : terms) {
      for (int ignore_case : {0, 1}) {
        SCOPED_TRACE(std::string(term) +
                     (ignore_case ? ", ignoring case" : "") +
                     (vectors ? ", 32-byte vectors" : ""));
        std::string t = term;
        if (ignore_case)
          for (char &c : t) c = static_cast<char>(std::tolower(c));
        int want = 0;
        for (const V &v : vs) {
          std::string x = v.text;
          if (ignore_case)
            for (char &c : x) c = static_cast<char>(std::tolower(c));
          want += x.find(t) != std::string::npos;
        }
        scan(0, term, ignore_case);
        EXPECT_EQ(want, search[0].totver);
      }
    }
  }
  scan_paths.avx2 = wide;
}

// The scan passes over the verses ahead that hold no group's first term.
// Whatever it passes over, a book shows, in order, exactly the verses (and
// marks) that each of its verses shows alone in a book of its own, for
// several groups and terms, in both case modes, across the refills of the
// shared and of the small fallback buffer.
TEST_F(VerseScan, LookAheadShowsWhatEachVerseShowsAlone) {
  std::vector<V> vs;
  Lcg rnd{777u};
  const char *const words[] = {"Hay", "needle", "straw", "in", "the", "a"};
  for (int k = 0; k < 300; k++) {
    std::string t;
    unsigned len = k % 3 == 0 ? 900 + rnd(120) : 5 + rnd(400);
    while (t.size() < len) {
      // Mostly filler, and the words, often first or last in the verse.
      if (!t.empty()) t += ' ';
      t += rnd(6) ? std::string(1 + rnd(7), static_cast<char>('j' + rnd(4)))
                  : words[rnd(6)];
    }
    if (t.size() > 1023) t.resize(1023);  // else it ends in a whole word
    vs.push_back({1 + k / 60, 1 + k % 60, t});
  }
  const char *const exprs[] = {"needle", "Hay&needle|straw", "a",
                               "jjjjjjj|kkkkkkk", "zzz|in&the"};
  const std::string heading = "Chapter 1\r\r\r\n";
  for (const char *expr : exprs) {
    for (int ignore_case : {0, 1}) {
      std::vector<std::string> alone;
      for (const V &v : vs) {
        write_book(2, book_file({{1, v.verse, v.text}}));
        std::string got = scan(2, expr, ignore_case);
        if (got.compare(0, heading.size(), heading) == 0)
          alone.push_back(got.substr(heading.size()));
      }
      // the whole book crosses the shared buffer's refills more than once
      ASSERT_GT(book_file(vs).size(), 2u * FILEBUFMAX);
      write_book(1, book_file(vs));
      SCOPED_TRACE(std::string(expr) + (ignore_case ? ", ignoring case" : ""));
      testbooks::each_buffer([&] {
        std::string got = scan(1, expr, ignore_case);
        int shown = 0;
        for (int g = 0; g < MAXGROUPS; g++) shown += search[g].totver;
        EXPECT_EQ(static_cast<int>(alone.size()), shown);
        std::size_t at = 0;
        for (const std::string &a : alone) {
          std::size_t p = got.find(a, at);
          ASSERT_NE(std::string::npos, p) << a;
          at = p + a.size();
        }
      });
    }
  }
}

TEST_F(VerseScan, CtrlCAbandonsTheScanAtTheNextRecord) {
  write_book(0, book_file({{1, 1, "love"}, {1, 2, "love"}}));
  noConsole();
  set_ansi(0);
  ansi_toggle();
  parse_token("love");
  ASSERT_EQ(1, openbook(0));
  init_tot();
  std::string got;
  door_flush();
  capture_door(&got);
  cntrl_c(SIGINT);  // as the handler does
  int code = 0;
  Recorder reported;
  try {
    findverse(reported);
  } catch (const landing &l) {
    code = l.code;
  }
  door_flush();
  capture_door(nullptr);
  EXPECT_EQ(1, code);
  EXPECT_EQ(0, interrupted);
  EXPECT_EQ(0, search[0].totver);
  // nothing reported, not even the tally of the abandoned book
  EXPECT_TRUE(reported.headings.empty() && reported.matches.empty() &&
              reported.tallies.empty());
}

TEST_F(VerseScan, LoweringCopyTurnsOnlyAToZ) {
  char out[64];
  lower_copy(out, "ABC xyz @[`{ The LORD, Z");
  EXPECT_STREQ("abc xyz @[`{ the lord, z", out);
  lower_copy(out, "");
  EXPECT_STREQ("", out);
}

}  // namespace
}  // namespace keld
