// verse_test.cpp -- the word-wrapped verse on the screen and in the
// transcript, with match marks.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "settings/settings.h"
#include "present/present.h"
#include "store/bookfile.h"
#include "store/testbooks.h"
#include "terminal/terminal.h"

namespace keld {
namespace {

using testbooks::Marked;  // "^x" is x carrying a match mark

// Splits at each '\n'. A tail with no newline after it is kept and gets "<no line end>" appended,
// so a missing final newline shows up in the comparison: "a\nb" gives "a" and "b<no line end>".
// Empty text gives an empty vector.
std::vector<std::string> split_lines(const std::string &t) {
  std::vector<std::string> v;
  std::size_t p = 0, q;
  while ((q = t.find('\n', p)) != std::string::npos) {
    v.push_back(t.substr(p, q - p));
    p = q + 1;
  }
  if (p < t.size()) v.push_back(t.substr(p) + "<no line end>");
  return v;
}

// The screen lines of one verse, without colour.
std::vector<std::string> screen(int width, int num, const std::string &text) {
  testbooks::Capture door;
  set_column_size(width);
  // Off, because with the transcript on p_verse would write the verse to fout as well.
  set_transcript_on(0);
  Marked m(text, 0, 1, num);
  p_verse(m.v);
  // The width outlives the call, so it goes back to the 78 columns the other tests here leave
  // behind.
  set_column_size(78);
  return split_lines(door.text());
}

// The transcript lines of one verse; the verse's text must come back as
// it went in.
std::vector<std::string> transcript(int chap, int num,
                                    const std::string &text) {
  std::FILE *saved = fout;
  // fp_verse takes no stream and its output is found in fout, so a temporary file stands in for
  // fout until the old stream is put back below.
  fout = std::tmpfile();
  Marked m(text, 0, chap, num);
  // Taken by sizeof, not up to the terminator, so that a change to the bytes after the verse's end
  // is noticed too.
  std::string before(m.text, sizeof m.text);
  fp_verse(m.v);
  EXPECT_EQ(before, std::string(m.text, sizeof m.text)) << "verse changed";
  std::string got;
  // A stream that was just written must be repositioned before it is read.
  std::rewind(fout);
  // An int, so that EOF stays distinct from a byte 0xFF.
  int c;
  while ((c = std::fgetc(fout)) != EOF) got += static_cast<char>(c);
  std::fclose(fout);
  fout = saved;
  return split_lines(got);
}

using Lines = std::vector<std::string>;

// The prefix counts towards the width on the first line only. At width 10 the prefix "1 " leaves 8
// characters: "abcd fgh ij" has a space at index 8, so the line is "1 abcd fgh", and "ij" begins
// the next with all 10 free.
TEST(VerseLayout, ScreenLinesWrapAtTheWidth) {
  struct Case {
    int width, num;
    std::string text;  // ^x: x is marked
    Lines lines;
    const char *what;
  };
  // With the three characters of "10 " these 75 fill a 78-column line exactly.
  const std::string t75(75, 'w');
  const Case cases[] = {
      {10, 1, "abc defg", {"1 abc defg"}, "prefix and text exactly W"},
      {10, 1, "abcd fgh ij", {"1 abcd fgh", "ij"},
       "one more: cut at the space at W - prefix"},
      {10, 1, "abc defghi", {"1 abc", "defghi"}, "cut at the last space"},
      {10, 1, "abcdefgh  ij", {"1 abcdefgh", " ij"},
       "two spaces: the first dropped, the second begins the line"},
      {10, 1, "ab cdefghijkl", {"1 ab", "cdefghijkl"},
       "a remainder of exactly W is one line"},
      {10, 1, "abcdefgh ", {"1 abcdefgh"},
       "text ends at the cut: no empty line"},
      {20, 1, "the ^LOR^D is", {"1 the <LORD> is"},
       "marks without colour are framed and not counted"},
      {12, 1, "the ^LOR^D isgood", {"1 the <LORD>", "isgood"},
       "framed lines can pass W"},
      {7, 1, "xx ^my Go^d", {"1 xx <my", "God>"},
       "a match cut at its inner space continues on the next line"},
      {6, 1, "ab^ cd^e f", {"1 ab< c", "de> f"},
       "a marked space is no cut: hard cut instead"},
      {5, 1, "abcdefghijkl", {"1 abc", "defgh", "ijkl"},
       "a word longer than the line is cut hard at the width"},
      {0, 1, "ab cd", {"1 a", "b", "c", "d"},
       "width 0: one character a line"},
      {-5, 1, "abc", {"1 a", "b", "c"}, "negative width"},
      {INT_MIN, 1, "ab", {"1 a", "b"}, "the smallest width"},
      {INT_MAX, 1, "ab cd", {"1 ab cd"}, "the largest width"},
      {2, 100, "xy", {"100 x", "y"}, "prefix wider than the width"},
      {78, 10, t75 + " z", {"10 " + t75, "z"},
       "verse 10 at 78: 75 text characters on the first line"},
      {78, 10, t75 + "w z", {"10 " + t75, "w z"},
       "76 without a space: hard cut"},
      {10, 1, "", {}, "empty text: the prefix alone, no line end"},
      {40, 1, "ab\x1b[2J\r\ncd\x7f^\x07" "e^f", {"1 ab [2J  cd < ef>"},
       "control bytes of a damaged file show as blanks"},
      {80, 1,
       std::string(16, 'a') + "\x7f" + std::string(15, 'b') + "\x01^c" +
           std::string(20, 'd') + "^e~",
       {"1 " + std::string(16, 'a') + " " + std::string(15, 'b') + " <c" +
        std::string(20, 'd') + "e>~"},
       "controls and marks after whole 16-byte blocks of plain text"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Lines want = c.lines;
    // An empty list in the table means the bare prefix, which split_lines returns as one
    // unfinished line.
    if (want.empty()) want = {"1 <no line end>"};
    EXPECT_EQ(want, screen(c.width, c.num, c.text));
  }
}

TEST(VerseLayout, ScreenColourHighlightsInBoldWhite) {
  testbooks::Capture door(1);
  set_column_size(78);
  set_transcript_on(0);
  Marked m("For ^Go^d so", 42, 3, 16);
  p_verse(m.v);
  // Escape 0 drops the colour along with the bold, so cyan (36) has to be set again after the
  // match for the rest of the text.
  EXPECT_EQ("\x1b[0m\x1b[37m16 \x1b[36mFor \x1b[1m\x1b[37mGod\x1b[0m\x1b[36m"
            " so\n",
            door.text());
  // the screen pass only reads the verse: text and marks as they were
  EXPECT_STREQ("For God so", m.text);
  EXPECT_EQ(2, m.v.nmarks);
}

// Marks work in pairs, the first opening the highlight and the second closing it after its
// character. A lone mark therefore gives "<" with no ">", and the second verse shows that this
// open state isn't carried over.
TEST(VerseLayout, OddMarkLeavesTheHighlightOpenToTheEnd) {
  EXPECT_EQ(Lines({"1 a <bc d"}), screen(40, 1, "a ^bc d"));
  // and the next verse starts closed again
  EXPECT_EQ(Lines({"2 <abc> d"}), screen(40, 2, "^ab^c d"));
}

// Every line holds at least one character and at most the room the width
// leaves; the lines put together give back the text less the cut spaces.
TEST(VerseLayout, AnyWidthAdvancesAndKeepsTheText) {
  // The 52 letters without a space force hard cuts at narrow widths; the runs of spaces leave
  // blanks over after a cut has dropped one.
  const char *texts[] = {"a", "In the beginning God created the heaven and "
                         "the earth.", "   lead  and   runs   ",
                         "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz",
                         "x y z w v u t s r q p o n m l k j i h g f e d c b a"};
  for (const char *text : texts)
    for (int w = -1; w <= 60; w++) {
      SCOPED_TRACE(std::string(text) + " @" + std::to_string(w));
      Lines ls = screen(w, 7, text);
      // Fatal, because ls[0] is read next.
      ASSERT_FALSE(ls.empty());
      ASSERT_EQ(0u, ls[0].find("7 "));
      std::string rest = text, joined;
      for (std::size_t i = 0; i < ls.size(); i++) {
        std::string body = i == 0 ? ls[0].substr(2) : ls[i];
        int room = w - (i == 0 ? 2 : 0);
        // Even with no room left a line must take one character, or wrapping would never end. With
        // the prefix "7 ", widths up to 2 all come down to 1 here.
        if (room < 1) room = 1;
        EXPECT_GE(body.size(), 1u);
        EXPECT_LE(body.size(), static_cast<std::size_t>(room));
        joined += body;
      }
      // Cuts drop spaces, so both sides are compared without them. A "<no line end>" tail would
      // still show as extra letters.
      std::string flat;
      for (char ch : rest)
        if (ch != ' ') flat += ch;
      std::string jflat;
      for (char ch : joined)
        if (ch != ' ') jflat += ch;
      EXPECT_EQ(flat, jflat);
    }
}

TEST(VerseLayout, TranscriptWrapsAt65WithChapterAndVerse) {
  std::string text =
      "For God so loved the world, that he gave his only begotten Son, that "
      "whosoever believeth in him should not perish, but have everlasting "
      "life.";
  // The prefix "3:16 " leaves 60 of the 65 columns. The text up to "begotten" takes 58, and "
  // Son," would make it 63.
  EXPECT_EQ(Lines({"3:16 For God so loved the world, that he gave his only "
                   "begotten",
                   "Son, that whosoever believeth in him should not perish, "
                   "but have",
                   "everlasting life."}),
            transcript(3, 16, text));
  // without a chapter the prefix is the verse number alone
  EXPECT_EQ(Lines({"5 short"}), transcript(0, 5, "short"));
  EXPECT_EQ(Lines({"1:1 the <LORD> is <my God>"}),
            transcript(1, 1, "the ^LOR^D is ^my Go^d"));
  // The newline and the escape byte become blanks, and the marked blank stays inside the frame.
  EXPECT_EQ(Lines({"1:1 a b <  c>"}), transcript(1, 1, "a\nb ^\x1b ^c"));
  std::string w70(70, 'q');
  // The prefix "1:2 " leaves 61 columns, so the 70 letters are cut hard into 61 and 9.
  EXPECT_EQ(Lines({"1:2 " + w70.substr(0, 61), w70.substr(61)}),
            transcript(1, 2, w70));
  std::string exact(61, 'e');  // 4 + 61 = 65
  EXPECT_EQ(Lines({"1:2 " + exact}), transcript(1, 2, exact));
}

// One p_verse call feeds both outputs, each wrapped to its own width. On the 20-column screen "105
// " leaves 16: "Thy word is a" takes 13, and " lamp" would make it 18. The transcript has room for
// the whole verse on one line.
TEST(VerseLayout, WithTheTranscriptOnBothGetTheVerse) {
  testbooks::Capture door;
  std::FILE *saved = fout;
  fout = std::tmpfile();
  set_transcript_on(1);
  set_column_size(20);
  Marked m("Thy ^wor^d is a lamp unto my feet", 18, 119, 105);
  p_verse(m.v);
  // Switched off while fout still points at the open temporary file; the old stream comes back
  // right after the close.
  set_transcript_on(0);
  set_column_size(78);
  std::rewind(fout);
  char buf[200] = {};
  std::size_t n = std::fread(buf, 1, sizeof buf - 1, fout);
  std::fclose(fout);
  fout = saved;
  EXPECT_EQ("119:105 Thy <word> is a lamp unto my feet\n", std::string(buf, n));
  EXPECT_EQ("105 Thy <word> is a\nlamp unto my feet\n", door.text());
}

}  // namespace
}  // namespace keld
