// command_test.cpp -- the summary after each book: the found sentences and
// the "None found." lines, on the door line and in the transcript.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "settings/settings.h"
#include "present/present.h"
#include "search/search.h"
#include "store/bookfile.h"
#include "terminal/terminal.h"

namespace keld {
namespace {

// Parses expr and gives group g the tallies (chapters, verses).
void table(const char *expr, std::initializer_list<std::pair<int, int>> tot) {
  parse_token(expr);
  init_tot();
  int g = 0;
  for (auto [chapters, verses] : tot) {
    search[g].totchap = chapters;
    search[g].totver = verses;
    g++;
  }
}

// Everything written to a temporary stream.
std::string contents(std::FILE *f) {
  std::fflush(f);
  std::rewind(f);
  std::string s;
  char buf[512];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  return s;
}

struct Out {
  std::string door, transcript;
};

// Runs f in door mode with the transcript written (or not) into a
// temporary file; returns both.
template <class F>
Out run(int with_ansi, int writing, F f) {
  Out o;
  noConsole();
  set_ansi(with_ansi);
  ansi_toggle();
  set_page_length(0);
  std::FILE *t = std::tmpfile();
  use_transcript_stream(t);
  set_transcript_on(writing);
  door_flush();
  capture_door(&o.door);
  f();
  door_flush();
  capture_door(nullptr);
  o.transcript = contents(t);
  std::fclose(t);
  use_transcript_stream(nullptr);
  set_transcript_on(0);
  return o;
}

TEST(SearchSummary, FoundSentenceWording) {
  struct Case {
    const char *expr;
    int chapters, verses, booknum;
    const char *sentence;
  };
  const Case cases[] = {
      {"love", 1, 1, 0,
       "Found \"love\" in 1 Chapter and 1 Verse in the Book of Genesis."},
      {"faith&hope", 2, 3, 44,
       "Found \"faith\", \"hope\" in 2 Chapters and 3 Verses in the Book of "
       "Romans."},
      // Only chapter 0 in a book file gives no chapter tally.
      {"x", 0, 5, 18, "Found \"x\" in 5 Verses in the Book of Psalms."},
      {"x", 0, 1, 65, "Found \"x\" in 1 Verse in the Book of Revelation."},
      {"in the &the ", 12, 40, 39,
       "Found \"in the \", \"the \" in 12 Chapters and 40 Verses in the Book "
       "of Matthew."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.sentence);
    table(c.expr, {{c.chapters, c.verses}});
    Out o = run(0, 1, [&] {
      p_result(0, stdout, c.booknum);
      p_result(0, fout, c.booknum);
    });
    EXPECT_EQ(c.sentence, o.door);
    EXPECT_EQ(c.sentence, o.transcript);
  }
}

// Groups are listed in table order, whether found or not.
TEST(SearchSummary, NoneFoundLineBeforeAFoundLine) {
  table("zzz&yyy|love", {{0, 0}, {1, 2}});
  Out o = run(1, 1, [] { p_tot(0); });
  EXPECT_EQ("          \r\r\n"
            "\x1b[0m\x1b[37m\"zzz\", \"yyy\" - \x1b[31mNone found.\r\r\n"
            "\x1b[0m\x1b[37mFound \"love\" in 1 Chapter and 2 Verses in the "
            "Book of Genesis.\r\r\n"
            "\r\r\n",
            o.door);
  EXPECT_EQ("\n"
            "\"zzz\", \"yyy\" - None found.\n"
            "Found \"love\" in 1 Chapter and 2 Verses in the Book of Genesis.\n"
            "\n",
            o.transcript);
}

TEST(SearchSummary, TranscriptOffChangesOnlyTheTranscript) {
  table("a|b&c", {{3, 4}, {0, 0}});
  Out on = run(0, 1, [] { p_tot(42); });
  Out off = run(0, 0, [] { p_tot(42); });
  EXPECT_EQ(on.door, off.door);
  EXPECT_EQ("", off.transcript);
  EXPECT_EQ("          \r\r\n"
            "Found \"a\" in 3 Chapters and 4 Verses in the Book of John.\r\r\n"
            "\"b\", \"c\" - None found.\r\r\n"
            "\r\r\n",
            on.door);
}

TEST(SearchSummary, NoGroupGivesOnlyTheEmptyRows) {
  table("|&", {});
  Out o = run(0, 1, [] { p_tot(0); });
  EXPECT_EQ("          \r\r\n\r\r\n", o.door);
  EXPECT_EQ("\n\n", o.transcript);
}

TEST(SearchSummary, InitTotClearsEveryEntry) {
  for (search_entry &s : search) s.totver = s.totchap = s.lastchap = 9;
  init_tot();
  for (const search_entry &s : search) {
    EXPECT_EQ(0, s.totver);
    EXPECT_EQ(0, s.totchap);
    EXPECT_EQ(0, s.lastchap);
  }
}

}  // namespace
}  // namespace keld
