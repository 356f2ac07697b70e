// catalog_test.cpp -- book selection lists and the numbered book list.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "settings/settings.h"
#include "store/bookfile.h"
#include "store/testbooks.h"
#include "terminal/terminal.h"

namespace keld {
namespace {

// The selected book numbers as ranges: "1-3,40-66", "" for none.
std::string selected() {
  std::string s;
  for (int i = 0; i < NUMBOOKS; i++) {
    // Only the first book of a run gets past this test; the others have a selected neighbour below
    // them and were already covered by the range that began there.
    if (!sbook[i] || (i > 0 && sbook[i - 1])) continue;
    int j = i;
    while (j + 1 < NUMBOOKS && sbook[j + 1]) j++;
    if (!s.empty()) s += ",";
    s += std::to_string(i + 1);
    if (j > i) s += "-" + std::to_string(j + 1);
  }
  return s;
}

TEST(BookChoices, ListsSelectAndReportAsTyped) {
  struct Case {
    const char *list;
    int index;  // 0 whole Bible, 1 New Testament numbering
    const char *books;
    const char *reported;
  };
  const Case cases[] = {
      {"GEN", 0, "1", ""},
      {"1-SAM..2-KI", 0, "9-12", ""},
      {"OLD !PS", 0, "1-18,20-39", ""},
      {"NEW,1..3", 0, "1-3,40-66", ""},
      {"ALL !GEN", 0, "1-66", ""},  // the rest after All is ignored
      {"GEN !ALL", 0, "", ""},
      {"1..MARK", 0, "1-41", ""},
      {"EXO..GEN", 0, "", "No such choice [Exo..Gen]\n"},
      {"70", 0, "", "No such choice [70]\n"},
      {"ECCLESIASTES", 0, "21", ""},
      {"ECCLESIASTE", 0, "21", ""},
      {"ECCLESIATES", 0, "", "No such choice [Ecclesiates]\n"},
      {"1-5", 0, "", "No such choice [1-5]\n"},
      {"1..3", 1, "40-42", ""},
      {"MATT..3", 1, "40-42", ""},
      {"1-JOHN", 1, "62", ""},
      {"30", 1, "", "No such choice [30]\n"},
      {"GEN", 1, "", "No such choice [Gen]\n"},
      {"OLD", 1, "1-39", ""},
      // edge cases
      {" ;, ,;", 0, "", ""},
      {"GEN !", 0, "", ""},      // "!" alone deselects the first name
      {"NEW !", 1, "41-66", ""},
      {"SONG", 0, "22", ""},
      {"ECCL", 0, "21", ""},
      {"N", 0, "4", ""},
      {"N", 1, "", "No such choice [N]\n"},
      {"PS..PS", 0, "19", ""},
      {"0", 0, "", "No such choice [0]\n"},
      {"J JUD JUDE PHIL PHILE M", 0, "6-7,33,50,57,65", ""},
      {"M", 1, "40", ""},
      {"27", 1, "66", ""},
      {"28", 1, "", "No such choice [28]\n"},
      {"5X", 0, "5", ""},  // leading digits count
      // A number against a name is that numbered book (these once chose
      // book 1, 2 or 3 in silence); the short forms of references where
      // the prefix rule finds no book, and only there.
      {"1JOHN 2KI 1SAM 3JN", 0, "9,12,62,64", ""},
      {"1JOHN", 1, "62", ""},
      {"JN MT PHM JAS RV", 0, "40,43,57,59,66", ""},
      {"JHN PHP PS", 0, "19,43,50", ""},
      {"MT", 1, "40", ""},
      {"PS", 1, "", "No such choice [Ps]\n"},  // an Old Testament book
      {"J JO", 0, "6", ""},  // the prefix rule: Joshua, not ambiguous
      {"1JN..3JN", 0, "62-64", ""},
      {"1XYZ", 0, "", "No such choice [1XYZ]\n"},
      {"2", 0, "2", ""},  // a number alone is by number
      {"!OLD GEN", 0, "1", ""},
      // numbers beyond 16 bits are reported as typed, never wrapped round
      {"65601", 0, "", "No such choice [65601]\n"},
      {"99999999999999999999", 1, "",
       "No such choice [99999999999999999999]\n"},
      {"1..65537", 0, "", "No such choice [1..65537]\n"},
      {"32767", 1, "", "No such choice [32767]\n"},
      {"BAD,GEN;XY", 0, "1",
       "No such choice [Bad]\nNo such choice [Xy]\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.list) + (c.index ? " (NT)" : ""));
    testbooks::Capture door;
    std::memset(sbook, 1, sizeof sbook);  // every call starts from nothing
    book_choices(c.list, c.index);
    EXPECT_EQ(c.books, selected());
    EXPECT_EQ(c.reported, door.text());
  }
}

TEST(BookChoices, ReportsArePagedLineEnds) {
  testbooks::Capture door;
  set_page_length(100);
  paging_reset();
  book_choices("XX YY GEN", 0);
  EXPECT_EQ(2, paged_lines());
}

TEST(BookCatalogue, ConvnameNormalisesCase) {
  struct Case {
    const char *in, *out;
  };
  // After a leading digit the capital goes on the third character and the second is left as it is,
  // which is why the X of 1XSAM stays. A digit with fewer than two characters behind it comes back
  // unchanged.
  const Case cases[] = {{"GEN", "Gen"},   {"1-SAM", "1-Sam"}, {"ALL", "All"},
                        {"gen", "Gen"},   {"1-", "1-"},       {"1", "1"},
                        {"", ""},         {"1XSAM", "1XSam"}, {"G", "G"},
                        {"SONG", "Song"}, {"3-JOHN", "3-John"}};
  for (const Case &c : cases) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%s", c.in);
    convname(buf);
    EXPECT_STREQ(c.out, buf) << c.in;
  }
}

TEST(BookCatalogue, TableHasTheProgramsNames) {
  EXPECT_STREQ("Genesis", book[0]);
  EXPECT_STREQ("Psalms", book[18]);
  EXPECT_STREQ("Ecclesiastes", book[20]);
  EXPECT_STREQ("Song of Solomon", book[21]);
  EXPECT_STREQ("Matthew", book[39]);
  EXPECT_STREQ("Revelation", book[65]);
  // displaybooks() pads names to 16 columns, so 15 characters at most leave a space before the
  // next number.
  for (int i = 0; i < NUMBOOKS; i++) EXPECT_LE(std::strlen(book[i]), 15u);
}

TEST(DisplayBooks, FourPerRowAt78) {
  testbooks::Capture door;
  set_column_size(78);
  displaybooks(66, 0);
  std::string t = door.text();
  // no colour: Clear is five line ends
  ASSERT_EQ(0u, t.find("\n\n\n\n\n"));
  t = t.substr(5);
  EXPECT_EQ(0u, t.find(" 1) Genesis          2) Exodus          "
                       " 3) Leviticus        4) Numbers\n"
                       " 5) Deuteronomy"));
  EXPECT_NE(std::string::npos,
            t.find("61) 2-Peter         62) 1-John          "
                   "63) 2-John          64) 3-John\n"
                   "65) Jude            66) Revelation      \n"));
  EXPECT_EQ(17, std::count(t.begin(), t.end(), '\n'));  // 16 rows, last, end
  EXPECT_EQ('\n', t.back());
}

TEST(DisplayBooks, TwoPerRowAt38AndNewTestamentNumbering) {
  testbooks::Capture door;
  set_column_size(38);
  displaybooks(27, 39);
  std::string t = door.text().substr(5);
  EXPECT_EQ(0u, t.find(" 1) Matthew          2) Mark\n 3) Luke"));
  EXPECT_NE(std::string::npos,
            t.find("25) 3-John          26) Jude\n27) Revelation      \n"));
  EXPECT_EQ(14, std::count(t.begin(), t.end(), '\n'));  // 13 rows, last
  set_column_size(40);  // any width but 78 gives two per row
  door.got.clear();
  displaybooks(4, 0);
  EXPECT_EQ(" 1) Genesis          2) Exodus\n"
            " 3) Leviticus        4) Numbers\n\n",
            door.text().substr(5));
  set_column_size(78);
}

TEST(DisplayBooks, ColoursNumbersGreenAndNamesCyan) {
  testbooks::Capture door(1);
  set_column_size(78);
  displaybooks(1, 18);
  EXPECT_EQ("\x1b[0m\x1b[2J\x1b[H\x1b[32m 1\x1b[36m) Psalms          \n",
            door.text());
}

}  // namespace
}  // namespace keld
