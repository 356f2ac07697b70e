// verse_test.cpp -- the word-wrapped verse on the screen and in the
// transcript, with match marks.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/settings.h"
#include "present/present.h"
#include "store/bookfile.h"
#include "store/testbooks.h"
#include "terminal/testdoor.h"
#include "terminal/terminal.h"

namespace keld {
namespace {

// Puts `marked` into `verse`: "^x" is x carrying a match mark.
void set_verse(int num, const std::string &marked) {
  std::string t;
  for (std::size_t i = 0; i < marked.size(); i++) {
    if (marked[i] == '^' && i + 1 < marked.size())
      t += static_cast<char>(marked[++i] | 0x80);
    else
      t += marked[i];
  }
  ASSERT_LT(t.size(), static_cast<std::size_t>(VERSESIZE));
  std::memcpy(verse, t.data(), t.size());
  verse[t.size()] = 0;
  vinfo.verse = static_cast<std::uint8_t>(num);
  vinfo.size = static_cast<std::uint16_t>(t.size());
}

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
  column_size = width;
  wrtfile = 0;
  set_verse(num, text);
  p_verse();
  column_size = 78;
  return split_lines(door.text());
}

// The transcript lines of one verse; the verse buffer must come back as
// it went in.
std::vector<std::string> transcript(int chap, int num,
                                    const std::string &text) {
  std::FILE *saved = fout;
  fout = std::tmpfile();
  chapnum = chap;
  set_verse(num, text);
  std::string before(verse, vinfo.size);
  fp_verse();
  EXPECT_EQ(before, std::string(verse, vinfo.size)) << "verse changed";
  std::string got;
  std::rewind(fout);
  int c;
  while ((c = std::fgetc(fout)) != EOF) got += static_cast<char>(c);
  std::fclose(fout);
  fout = saved;
  return split_lines(got);
}

using Lines = std::vector<std::string>;

TEST(VerseLayout, ScreenLinesWrapAtTheWidth) {
  struct Case {
    int width, num;
    std::string text;  // ^x: x is marked
    Lines lines;
    const char *what;
  };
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
    if (want.empty()) want = {"1 <no line end>"};
    EXPECT_EQ(want, screen(c.width, c.num, c.text));
  }
}

TEST(VerseLayout, ScreenColourHighlightsInBoldWhite) {
  testbooks::Capture door(1);
  column_size = 78;
  wrtfile = 0;
  set_verse(16, "For ^Go^d so");
  p_verse();
  EXPECT_EQ("\x1b[0m\x1b[37m16 \x1b[36mFor \x1b[1m\x1b[37mGod\x1b[0m\x1b[36m"
            " so\n",
            door.text());
  EXPECT_STREQ("For God so", verse);  // the screen pass consumes the marks
}

TEST(VerseLayout, OddMarkLeavesTheHighlightOpenToTheEnd) {
  EXPECT_EQ(Lines({"1 a <bc d"}), screen(40, 1, "a ^bc d"));
  // and the next verse starts closed again
  EXPECT_EQ(Lines({"2 <abc> d"}), screen(40, 2, "^ab^c d"));
}

// Every line holds at least one character and at most the room the width
// leaves; the lines put together give back the text less the cut spaces.
TEST(VerseLayout, AnyWidthAdvancesAndKeepsTheText) {
  const char *texts[] = {"a", "In the beginning God created the heaven and "
                         "the earth.", "   lead  and   runs   ",
                         "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz",
                         "x y z w v u t s r q p o n m l k j i h g f e d c b a"};
  for (const char *text : texts)
    for (int w = -1; w <= 60; w++) {
      SCOPED_TRACE(std::string(text) + " @" + std::to_string(w));
      Lines ls = screen(w, 7, text);
      ASSERT_FALSE(ls.empty());
      ASSERT_EQ(0u, ls[0].find("7 "));
      std::string rest = text, joined;
      for (std::size_t i = 0; i < ls.size(); i++) {
        std::string body = i == 0 ? ls[0].substr(2) : ls[i];
        int room = w - (i == 0 ? 2 : 0);
        if (room < 1) room = 1;
        EXPECT_GE(body.size(), 1u);
        EXPECT_LE(body.size(), static_cast<std::size_t>(room));
        joined += body;
      }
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
  EXPECT_EQ(Lines({"1:1 a b <  c>"}), transcript(1, 1, "a\nb ^\x1b ^c"));
  std::string w70(70, 'q');
  EXPECT_EQ(Lines({"1:2 " + w70.substr(0, 61), w70.substr(61)}),
            transcript(1, 2, w70));
  std::string exact(61, 'e');  // 4 + 61 = 65
  EXPECT_EQ(Lines({"1:2 " + exact}), transcript(1, 2, exact));
}

TEST(VerseLayout, WithTheTranscriptOnBothGetTheVerse) {
  testbooks::Capture door;
  std::FILE *saved = fout;
  fout = std::tmpfile();
  wrtfile = 1;
  chapnum = 119;
  column_size = 20;
  set_verse(105, "Thy ^wor^d is a lamp unto my feet");
  p_verse();
  wrtfile = 0;
  column_size = 78;
  std::rewind(fout);
  char buf[200] = {};
  std::size_t n = std::fread(buf, 1, sizeof buf - 1, fout);
  std::fclose(fout);
  fout = saved;
  EXPECT_EQ("119:105 Thy <word> is a lamp unto my feet\n", std::string(buf, n));
  EXPECT_EQ("105 Thy <word> is a\nlamp unto my feet\n", door.text());
}

// ---- the one-pass layout against the earlier one ----

// Everything one verse leaves behind: the door's bytes, the transcript's,
// and the verse buffer itself.
struct Left {
  std::string door, file, buffer;
  bool operator==(const Left &o) const {
    return door == o.door && file == o.file && buffer == o.buffer;
  }
};

struct Layout {
  int ansi, width, chap, num, wrt, channel, alone;
  std::string text;
};

Left lay_out_with(void (*screen)(), void (*file)(), const Layout &c) {
  Left left;
  std::FILE *saved = fout;
  fout = c.wrt ? std::tmpfile() : nullptr;
  left.door = testdoor::door_bytes(c.ansi, [&] {
    page_length = 0;
    lines = 0;
    int (*outs)(const char *) = Outs;
    int (*outc)(char) = Outc;
    if (c.channel) {  // a channel other than the door's own functions
      Outs = [](const char *s) { return dputstr(s); };
      Outc = [](char ch) { return dputchr(ch); };
    }
    std::memset(verse, 'Z', VERSESIZE);
    std::memcpy(verse, c.text.data(), c.text.size());
    verse[c.text.size()] = 0;
    vinfo.size = static_cast<std::uint16_t>(c.text.size());
    vinfo.verse = static_cast<std::uint8_t>(c.num);
    chapnum = c.chap;
    column_size = c.width;
    wrtfile = c.wrt;
    if (c.alone)
      file();
    else
      screen();
    Outs = outs;
    Outc = outc;
  });
  left.buffer.assign(verse, c.text.size() + 1);
  if (fout) {
    std::rewind(fout);
    int ch;
    while ((ch = std::fgetc(fout)) != EOF) left.file += static_cast<char>(ch);
    std::fclose(fout);
  }
  fout = saved;
  wrtfile = 0;
  column_size = 78;
  chapnum = 0;
  return left;
}

std::string shown_bytes(const std::string &b) {
  std::string t;
  for (unsigned char ch : b) {
    if (ch >= 32 && ch < 127) {
      t += static_cast<char>(ch);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", ch);
      t += hex;
    }
  }
  return t;
}

// Random verses (words, runs of blanks, marks on any byte, control and
// zero bytes of a damaged file), widths from below zero to past the
// verse, verse and chapter numbers, with and without colour, the
// transcript, a channel of its own, and the transcript pass alone: the
// one-pass layout leaves every byte as the earlier one did.
TEST(VerseLayout, OnePassMatchesTheEarlierLayoutOnRandomVerses) {
  unsigned seed = 20261220;
  auto next = [&](unsigned n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  const char odd[] = {'\0', '\n', '\r', '\x1b', '\x7f', '\x07', '\t'};
  for (int k = 0; k < 4000; k++) {
    Layout c;
    c.ansi = static_cast<int>(next(2));
    const int widths[] = {INT_MIN, -3, 0, 1, 2, 5, 10, 38, 65, 78, 200,
                          INT_MAX};
    c.width = next(3) ? static_cast<int>(next(90))
                      : widths[next(sizeof widths / sizeof *widths)];
    c.chap = next(4) ? static_cast<int>(next(151)) : 0;
    c.num = static_cast<int>(next(256));
    c.wrt = next(3) == 0;
    c.channel = next(4) == 0;
    c.alone = next(8) == 0;
    if (c.alone) c.wrt = 1;
    std::size_t len = next(10) ? next(300) : next(VERSESIZE);
    while (c.text.size() < len) {
      unsigned r = next(100);
      char ch;
      if (r < 18)
        ch = ' ';
      else if (r < 92)
        ch = static_cast<char>('a' + next(26));
      else if (r < 95)
        ch = odd[next(sizeof odd)];
      else
        ch = static_cast<char>(next(2) ? '.' : '~');
      if (next(12) == 0) ch = static_cast<char>(ch | 0x80);
      c.text += ch;
      if (next(30) == 0) c.text.append(next(90), next(2) ? ' ' : 'w');
    }
    if (c.text.size() > static_cast<std::size_t>(VERSESIZE - 1))
      c.text.resize(VERSESIZE - 1);
    Left want = lay_out_with(p_verse_old, fp_verse_old, c);
    Left got = lay_out_with(p_verse, fp_verse, c);
    if (!(got == want)) {
      ADD_FAILURE() << "case " << k << ": ansi " << c.ansi << ", width "
                    << c.width << ", " << c.chap << ":" << c.num
                    << ", transcript " << c.wrt << ", channel " << c.channel
                    << ", alone " << c.alone << ", text "
                    << shown_bytes(c.text) << "\n door  " << shown_bytes(got.door)
                    << "\n want  " << shown_bytes(want.door) << "\n file  "
                    << shown_bytes(got.file) << "\n want  "
                    << shown_bytes(want.file) << "\n buffer "
                    << shown_bytes(got.buffer) << "\n want   "
                    << shown_bytes(want.buffer);
      return;
    }
  }
}

}  // namespace
}  // namespace keld
