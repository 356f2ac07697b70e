// reference_test.cpp -- references as written on the command line: book
// names, places and ranges read without a file, then measured against
// small fixture books.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "store/bookfile.h"
#include "store/testbooks.h"

namespace keld {
namespace {

// "book c1:v1-c2:v2" of a reference as read, or its message.
std::string read_one(const char *text) {
  // Eight entries are enough for the cases here; a case that reads into more than eight passages
  // gets the table-full message back instead of its passages.
  passage p[8];
  char msg[256] = "";
  int n = parse_refs(text, p, 8, msg, sizeof msg);
  // Zero and negative counts are treated alike, so blank input and unreadable input both come back
  // as the message parse_refs left in msg.
  if (n <= 0) return msg;
  std::string out;
  for (int i = 0; i < n; i++) {
    char b[128];
    // The separator shows whether a colon was written, which the numbers alone can't: "John 3"
    // prints as 3.0, while 3:16 keeps its colon. The figure after the slash is parts: 0 for a bare
    // book, 1 for one place, 2 for a range.
    std::snprintf(b, sizeof b, "%s%s %d%s%d-%d%s%d/%d", i ? "; " : "",
                  book[p[i].book], p[i].c1, p[i].colon1 ? ":" : ".", p[i].v1,
                  p[i].c2, p[i].colon2 ? ":" : ".", p[i].v2, p[i].parts);
    out += b;
  }
  return out;
}

// Compares the exact table spelling, hyphen and capitals included, so "1-John" is found and "1
// John" is not. Expected names in the cases must be spelled that way, because -1 is also what
// find_book_name gives for a name it can't settle.
int index_of(const char *name) {
  for (int i = 0; i < NUMBOOKS; i++)
    if (std::string(book[i]) == name) return i;
  return -1;
}

TEST(Reference, BooksAsUsersWriteThem) {
  struct Case {
    const char *name;
    const char *book;  // program's name, or null for an error
  };
  // The number in front may be a digit, a Roman numeral or an ordinal, with a blank, a hyphen or
  // nothing after it. "Phil" begins both Philippians and Philemon, and the short form settles it
  // for Philippians.
  const Case cases[] = {
      {"John", "John"},         {"john", "John"},
      {"JOHN", "John"},         {"Joh", "John"},
      {"1 John", "1-John"},     {"1John", "1-John"},
      {"1-John", "1-John"},     {"I John", "1-John"},
      {"III John", "3-John"},   {"First John", "1-John"},
      {"2nd Kings", "2-Kings"}, {"1 Jn", "1-John"},
      {"Jn", "John"},           {"Mt", "Matthew"},
      {"Mk", "Mark"},           {"Lk", "Luke"},
      {"Jg", "Judges"},         {"Phm", "Philemon"},
      {"Php", "Philippians"},   {"Phil", "Philippians"},
      {"Ps", "Psalms"},         {"Pss", "Psalms"},
      {"Psalm", "Psalms"},      {"Prv", "Proverbs"},
      {"Ecc", nullptr},         {"Eccl", nullptr},
      {"Qoh", nullptr},         {"Sg", "Song of Solomon"},
      {"Song of Solomon", "Song of Solomon"},
      {"Song of Songs", "Song of Solomon"},
      {"Ezk", "Ezekiel"},       {"Jl", "Joel"},
      {"Nm", "Numbers"},        {"Dt", "Deuteronomy"},
      {"Jb", "Job"},            {"Gen.", "Genesis"},
      {"1 Cor.", "1-Corinthians"}, {"2 Thess", "2-Thessalonians"},
      {"Rev", "Revelation"},    {"Revelations", "Revelation"},
      {"Jude", "Jude"},         {"Judg", "Judges"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    char msg[256] = "";
    int b = find_book_name(c.name, msg, sizeof msg);
    // A null name still stands for a successful lookup: Ecc, Eccl and Qoh must each give index 20,
    // not -1.
    if (c.book) {
      EXPECT_EQ(index_of(c.book), b) << msg;
    } else {  // book 21, whatever its spelling in the table
      EXPECT_EQ(20, b) << msg;
    }
  }
}

TEST(Reference, UnknownAndAmbiguousNamesSaySo) {
  struct Case {
    const char *name, *msg;
  };
  // Candidates are listed in table order with "or" before the last. "Jo" does not offer the
  // numbered books of John, whereas "Kings", which no unnumbered book bears, offers both of its
  // numbered ones.
  const Case cases[] = {
      {"Jo", "\"Jo\" could be Joshua, Job, Joel, Jonah or John."},
      {"Ju", "\"Ju\" could be Judges or Jude."},
      {"Ph", "\"Ph\" could be Philippians or Philemon."},
      // without its number, a numbered book's name names them all
      {"Kings", "\"Kings\" could be 1-Kings or 2-Kings."},
      {"John's", "No such book [John's]."},
      {"Hezekiah", "No such book [Hezekiah]."},
      {"4 John", "No such book [4 John]."},
      {"1 Genesis", "No such book [1 Genesis]."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared for each case, so a message left by the case before can't satisfy the comparison
    // below.
    char msg[256] = "";
    int b = find_book_name(c.name, msg, sizeof msg);
    EXPECT_EQ(-1, b);
    EXPECT_EQ(std::string(c.msg), msg);
  }
}

// A short form never changes what a prefix alone already names: it only
// reaches books a prefix cannot, or settles a prefix that names two.
TEST(Reference, ShortFormsNeverShadowAPrefix) {
  // Kept in lower case because they are compared with lower-cased letters below; a capital here
  // would match no name and its check would be skipped.
  const char *forms[] = {"gn", "lv", "nm", "dt", "jg", "jb", "pss", "prv",
                         "sg", "ezk", "jl", "mt", "mk", "lk", "jn", "phm",
                         "php", "phil", "jas", "rv", "sm", "kgs", "pt", "tm"};
  for (const char *f : forms) {
    SCOPED_TRACE(f);
    // Zero stands for no number in front, so each form is tried both bare and as "1 jn", "2 jn"
    // and "3 jn".
    for (int num = 0; num <= 3; num++) {
      // what the letters alone reach as a prefix of a name
      int unique = -1, hits = 0;
      for (int i = 0; i < NUMBOOKS; i++) {
        // Splits a table name into its leading number and its bare letters: "1-John" gives 1 and
        // "john", "Song of Solomon" gives 0 and "songofsolomon".
        std::string name = book[i], letters;
        int n = name[0] >= '1' && name[0] <= '3' ? name[0] - '0' : 0;
        for (char c : name)
          if (std::isalpha(static_cast<unsigned char>(c)))
            letters += static_cast<char>(std::tolower(c));
        // The number must agree as well as the letters, so "jn" without a number is never measured
        // against 1-John.
        if (n == num && letters.compare(0, std::strlen(f), f) == 0) {
          unique = i;
          hits++;
        }
      }
      // With no hit or several, the prefix alone names no single book and the short form may
      // decide. "phil" without a number hits two books and is passed over here.
      if (hits != 1) continue;
      std::string written = num ? std::to_string(num) + " " + f : f;
      char msg[256];
      EXPECT_EQ(unique, find_book_name(written.c_str(), msg, sizeof msg));
    }
  }
}

TEST(Reference, PlacesRangesAndLists) {
  struct Case {
    const char *text, *want;
  };
  // The wanted text shows the reference before the book's length is known. "Jude 3" therefore
  // stays 3.0 like a chapter, and the 18 in "John 3:16-18" stays a bare 18.0. After a comma the
  // carried chapter is filled in at both ends, so "18-20" becomes 3:18-3:20. The latest chapter
  // written is the one that carries: in "3:36, 4:1, 3" the last number becomes 4:3.
  const Case cases[] = {
      {"John 3:16", "John 3:16-0.0/1"},
      {"John 3:16-18", "John 3:16-18.0/2"},
      {"John 3:16-4:3", "John 3:16-4:3/2"},
      {"John 3", "John 3.0-0.0/1"},
      {"John 3-4", "John 3.0-4.0/2"},
      {"John", "John 0.0-0.0/0"},
      {"Gen 1:1-2:3", "Genesis 1:1-2:3/2"},
      {"jn3:16", "John 3:16-0.0/1"},
      {"1John3:16", "1-John 3:16-0.0/1"},
      {"Song of Solomon 2:1", "Song of Solomon 2:1-0.0/1"},
      {"  John 3:16 ; Jude 3;Phm 5 ",
       "John 3:16-0.0/1; Jude 3.0-0.0/1; Philemon 5.0-0.0/1"},
      // the arguments of `keld -r John 3:16 Gen 1:1`, joined by blanks
      {"John 3:16 Gen 1:1", "John 3:16-0.0/1; Genesis 1:1-0.0/1"},
      {"Gen 1 2 Kings 3", "Genesis 1.0-0.0/1; 2-Kings 3.0-0.0/1"},
      {"John 3:", "Can't read the reference [John 3:]."},
      {"John 3:16-", "Can't read the reference [John 3:16-]."},
      // Lists: the chapter carries over to a number after a comma when
      // verses were written before it.
      {"John 3:16,18", "John 3:16-0.0/1; John 3:18-0.0/1"},
      {"John 3:16, 18-20", "John 3:16-0.0/1; John 3:18-3:20/2"},
      {"Rom 8:28, 38", "Romans 8:28-0.0/1; Romans 8:38-0.0/1"},
      {"John 3:16-18, 4:1", "John 3:16-18.0/2; John 4:1-0.0/1"},
      {"John 3:36, 4:1, 3", "John 3:36-0.0/1; John 4:1-0.0/1; John 4:3-0.0/1"},
      {"Ps 23, 24", "Psalms 23.0-0.0/1; Psalms 24.0-0.0/1"},
      {"John 3:16,", "Can't read the reference [John 3:16,]."},
      {"John 3:16,x", "Can't read the reference [John 3:16,x]."},
      {"John 3:16, 0", "Chapters and verses count from 1 [John 3:16, 0]."},
      // Ranges into a later book: the first to its end, the books between
      // whole, the last from its beginning.
      {"Gen 50:26-Ex 1:2", "Genesis 50:26-0.0/2; Exodus 1.0-1:2/2"},
      {"Gen 50-Lev 1", "Genesis 50.0-0.0/2; Exodus 0.0-0.0/0; "
                       "Leviticus 1.0-1.0/2"},
      {"Mal 4:6-Matt 1", "Malachi 4:6-0.0/2; Matthew 1.0-1.0/2"},
      {"Ex 1-Gen 2", "Ex 1-Gen 2 ends before it begins."},
      {"Gen 1-Xyz 2", "No such book [Xyz]."},
      {"3:16", "Can't read the reference [3:16]."},
      {"John 0", "Chapters and verses count from 1 [John 0]."},
      {"John 3:0", "Chapters and verses count from 1 [John 3:0]."},
      {"Jo 3:16", "\"Jo\" could be Joshua, Job, Joel, Jonah or John."},
      {"", "No reference was given."},
      {" ; ", "No reference was given."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(std::string(c.want), read_one(c.text));
  }
}

TEST(Reference, ManyReferencesStopAtTheTable) {
  passage p[2];
  char msg[128] = "";
  // Three references for a table of two fail as a whole with -1 rather than returning the first
  // two, and the message quotes the table's size.
  EXPECT_EQ(-1, parse_refs("Gen 1; Gen 2; Gen 3", p, 2, msg, sizeof msg));
  EXPECT_STREQ("Only 2 references can be read at once.", msg);
}

TEST(Reference, SpansInBooksOfOneAndManyChapters) {
  struct Case {
    const char *text;
    int chapters;
    span want;
  };
  // The chapter count decides what a bare number means: 3 is a chapter in John with 21, but verse
  // 3 of chapter 1 in Jude with 1. Verse 0 in a span means no verse was given. "Jude 2:1" passes
  // through as 2:1, since passage_span doesn't refuse a chapter that isn't there; check_passage
  // does.
  const Case cases[] = {
      {"John 3:16", 21, {3, 16, 3, 16}},
      {"John 3:16-18", 21, {3, 16, 3, 18}},
      {"John 3:16-4:3", 21, {3, 16, 4, 3}},
      {"John 3", 21, {3, 0, 3, 0}},
      {"John 3-4", 21, {3, 0, 4, 0}},
      {"John", 21, {1, 0, 21, 0}},
      {"Jude 3", 1, {1, 3, 1, 3}},
      {"Jude 3-5", 1, {1, 3, 1, 5}},
      {"Jude 1:3", 1, {1, 3, 1, 3}},
      {"Jude 2:1", 1, {2, 1, 2, 1}},
      {"Jude", 1, {1, 0, 1, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    passage p;
    char msg[128];
    // An assertion rather than an expectation, because p is used right after; a failure leaves the
    // whole test, later cases included.
    ASSERT_EQ(1, parse_refs(c.text, &p, 1, msg, sizeof msg)) << msg;
    span s;
    passage_span(p, c.chapters, &s);
    EXPECT_EQ(c.want.c1, s.c1);
    EXPECT_EQ(c.want.v1, s.v1);
    EXPECT_EQ(c.want.c2, s.c2);
    EXPECT_EQ(c.want.v2, s.v2);
  }
}

TEST(Reference, ARangeIntoALaterBookSpansBothEnds) {
  // A range across books takes one passage for each book it touches, so the table must hold the 65
  // from Genesis to Jude used below.
  passage p[70];
  char msg[128];
  span s;
  ASSERT_EQ(2, parse_refs("Gen 50:26-Ex 1:2", p, 70, msg, sizeof msg));
  // The first passage has no written end, so it gets the last of the 50 chapters handed in, with
  // verse 0 as its end verse.
  passage_span(p[0], 50, &s);
  EXPECT_EQ((std::vector<int>{50, 26, 50, 0}),
            (std::vector<int>{s.c1, s.v1, s.c2, s.v2}));
  passage_span(p[1], 40, &s);
  EXPECT_EQ((std::vector<int>{1, 0, 1, 2}),
            (std::vector<int>{s.c1, s.v1, s.c2, s.v2}));
  // Into a book of one chapter, the number is a verse.
  ASSERT_EQ(65, parse_refs("Gen 50-Jude 3", p, 70, msg, sizeof msg));
  // Index 64 is the last of the 65 passages. Its start was filled in rather than typed, and it
  // becomes verse 1 just as the typed 3 becomes verse 3, giving 1:1 to 1:3.
  passage_span(p[64], 1, &s);
  EXPECT_EQ((std::vector<int>{1, 1, 1, 3}),
            (std::vector<int>{s.c1, s.v1, s.c2, s.v2}));
  // Even the last passage keeps the whole range as typed, not only its own end.
  EXPECT_STREQ("Gen 50-Jude 3", p[64].text);
}

// A book of three chapters (3, 2 and 1 verses) and one of one chapter:
// what lies past the end is refused with what exists.
TEST(Reference, PastTheEndSaysWhatExists) {
  // Must exist before openbook is called, since it points BIBLE at the fixtures, and must outlive
  // the cases, since its destructor removes them.
  testbooks::Dir dir;
  // put counts books from 1, so John is 43 here although its index in the book table is 42.
  dir.put(43, bookformat::book_bytes(3, {{1, 1, "a"},
                                         {1, 2, "b"},
                                         {1, 3, "c"},
                                         {2, 1, "d"},
                                         {2, 2, "e"},
                                         {3, 1, "f"}}));
  dir.put(65, bookformat::book_bytes(1, {{1, 1, "g"}, {1, 2, "h"}}));
  struct Case {
    const char *text, *msg;  // msg empty: accepted
  };
  // A bare end is resolved before it is checked: "John 1:3-2" is 1:3 to 1:2 and runs backwards,
  // while "John 3:1-2" is in order but ends past the chapter's single verse. "Jude 2" is accepted
  // as verse 2, yet "Jude 2:1" asks for a second chapter. The 1-verse and 1-chapter cases also pin
  // the singular wording.
  const Case cases[] = {
      {"John 3:1", ""},
      {"John 1:2-3:1", ""},
      {"John 4", "There are only 3 chapters in John."},
      {"John 2-4", "There are only 3 chapters in John."},
      {"John 2:3", "John 2 has 2 verses."},
      {"John 3:1-2", "John 3 has 1 verse."},
      {"John 1:3-2", "John 1:3-2 ends before it begins."},
      {"John 3-2", "John 3-2 ends before it begins."},
      {"Jude 2", ""},
      {"Jude 3", "Jude 1 has 2 verses."},
      {"Jude 2:1", "There is only 1 chapter in Jude."},
  };
  // Each case runs with both read buffers, so the counts found can't depend on the buffer's size.
  // A failed assertion leaves only the current pass.
  testbooks::each_buffer([&] {
    for (const Case &c : cases) {
      SCOPED_TRACE(c.text);
      passage p;
      char msg[128] = "";
      ASSERT_EQ(1, parse_refs(c.text, &p, 1, msg, sizeof msg)) << msg;
      // Declared before openbook so that anything it prints goes to the capture rather than the
      // test's output.
      testbooks::Capture quiet;
      ASSERT_EQ(1, openbook(p.book));
      span s;
      // An accepted passage returns 1 and a refused one 0; the message is compared only after a
      // refusal.
      EXPECT_EQ(c.msg[0] ? 0 : 1, check_passage(p, p.book, &s, msg,
                                                sizeof msg));
      if (c.msg[0]) {
        EXPECT_STREQ(c.msg, msg);
      }
    }
  });
}

}  // namespace
}  // namespace keld
