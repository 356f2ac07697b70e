// refline_test.cpp -- a verse as one line for the shell: the plain line
// for a pipe, and the wrapped, highlighted lines for a terminal.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "settings/settings.h"
#include "present/present.h"
#include "store/bookfile.h"
#include "store/testbooks.h"
#include "terminal/testdoor.h"

namespace keld {
namespace {

// The door bytes of p_refline for `marked` as John 3:16 ("^x" is x
// carrying a match mark, "~" a control byte), colour shown as [ for a
// highlight's start, ] for its end, every other sequence left out.
std::string line(std::string marked, int width, int with_ansi) {
  for (char &c : marked)
    if (c == '~') c = '\x07';
  testbooks::Marked m(marked, 42, 3, 16);
  std::string got =
      testdoor::door_bytes(with_ansi, [&] { p_refline(m.v, width); });
  std::string out;
  for (std::size_t i = 0; i < got.size();) {
    if (got.compare(i, 9, "\x1b[1m\x1b[37m") == 0) {
      out += '[';
      i += 9;
    } else if (got.compare(i, 9, "\x1b[0m\x1b[36m") == 0) {
      out += ']';
      i += 9;
    } else if (got[i] == '\x1b') {
      i = got.find('m', i) + 1;
    } else {
      out += got[i++];
    }
  }
  return out;
}

TEST(RefLine, PlainForAPipeWrappedOnATerminal) {
  struct Case {
    const char *text;
    int width, ansi;
    const char *want;
    const char *what;
  };
  const Case cases[] = {
      {"For God so ^love^d the world", 0, 0,
       "John 3:16 For God so loved the world\n",
       "a pipe: one line, marks and all plain"},
      {"a~b", 0, 0, "John 3:16 a b\n", "a control byte becomes a blank"},
      {"For God so loved the world, that he gave", 30, 0,
       "John 3:16 For God so loved the\n"
       "          world, that he gave\n",
       "cut at the last blank that fits, indented under the text"},
      {"For God so loved", 26, 0, "John 3:16 For God so loved\n",
       "a line exactly as wide as the width stays whole"},
      {"Abcdefghijklmnopqrstuvwxyz end", 20, 0,
       "John 3:16 Abcdefghij\n          klmnopqrst\n          uvwxyz end\n",
       "a word longer than the room is cut hard"},
      {"ab cd^ efgh", 18, 0, "John 3:16 ab\n         cd efgh\n",
       "a marked blank is no place to cut; the indent at most half"},
      {"so ^love^d the ^worl^d, that he", 22, 1,
       "John 3:16 so [loved] the\n          [world], that\n          he\n",
       "colour: the highlights on a terminal"},
      {"so ^love^d the world", 0, 1, "John 3:16 so [loved] the world\n",
       "colour through a pipe: highlighted, not wrapped"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(std::string(c.want), line(c.text, c.width, c.ansi));
  }
}

TEST(RefLine, LongNamesAndNumbers) {
  testbooks::Marked x("x", 51, 119, 176);
  std::string got = testdoor::door_bytes(0, [&] { p_refline(x.v, 0); });
  EXPECT_EQ(std::string(book[51]) + " 119:176 x\n", got);
  // "1-Thessalonians 3:16 " is wider than half of 30: the indent is 15.
  testbooks::Marked words("aaaa bbbb cccc dddd", 51, 3, 16);
  EXPECT_EQ(std::string(book[51]) + " 3:16 aaaa bbbb\n" + std::string(15, ' ') +
                "cccc dddd\n",
            testdoor::door_bytes(0, [&] { p_refline(words.v, 30); }));
}

}  // namespace
}  // namespace keld
