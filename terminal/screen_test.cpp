// screen_test.cpp -- the console's screen model, read cell by cell.
#include <gtest/gtest.h>

#include <string>

#include "settings/settings.h"
#include "terminal/terminal.h"

namespace keld {
namespace {

// The characters of screen row `row` from column `from`, `n` of them.
std::string row_text(int row, int from = 1, int n = SCR_COLS) {
  std::string s;
  for (int c = from; c < from + n && c <= SCR_COLS; c++)
    s += static_cast<char>(scr_char(row, c));
  return s;
}

// Trailing blanks removed, for comparing short rows.
std::string row_trim(int row) {
  std::string s = row_text(row);
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

// Fills every cell with `c` in attribute 7, cursor back at the top-left.
void fill(char c) {
  scr_reset();
  for (int i = 0; i < SCR_COLS * SCR_ROWS - 1; i++) scr_putc(c);
  gotoxy(1, 1);
}

TEST(ScreenModel, ControlCharactersMoveTheCursorOnly) {
  scr_reset();
  scr_puts("ab\ncd");  // LF keeps the column
  EXPECT_EQ("ab", row_trim(1));
  EXPECT_EQ("  cd", row_trim(2));
  scr_puts("\rX");  // CR goes to the first column
  EXPECT_EQ("X cd", row_trim(2));
  scr_puts("\a");  // BEL shows nothing and leaves the cursor
  EXPECT_EQ(2, wherex());
  scr_puts("\b\bY");  // BS erases nothing and stops at the first column
  EXPECT_EQ("Y cd", row_trim(2));
  scr_puts("pq\b\bZ");
  EXPECT_EQ("YZqd", row_trim(2));
  EXPECT_EQ(3, wherex());
  EXPECT_EQ(2, wherey());
}

TEST(ScreenModel, OtherBytesAreGlyphs) {
  scr_reset();
  scr_puts("\t\x0c\xcd\xff");
  EXPECT_EQ(9, scr_char(1, 1));  // TAB is a glyph, not a move
  EXPECT_EQ(12, scr_char(1, 2));
  EXPECT_EQ(205, scr_char(1, 3));
  EXPECT_EQ(255, scr_char(1, 4));
  EXPECT_EQ(5, wherex());
}

TEST(ScreenModel, WrapAfterTheLastColumn) {
  scr_reset();
  gotoxy(79, 1);
  scr_puts("abc");
  EXPECT_EQ('a', scr_char(1, 79));
  EXPECT_EQ('b', scr_char(1, 80));
  EXPECT_EQ('c', scr_char(2, 1));
  EXPECT_EQ(2, wherex());
  EXPECT_EQ(2, wherey());

  // The title's double line: 80 glyphs on row 2 leave the cursor on row 3.
  scr_reset();
  gotoxy(1, 2);
  for (int i = 0; i < SCR_COLS; i++) scr_putc(static_cast<char>(205));
  EXPECT_EQ(std::string(SCR_COLS, '\xcd'), row_text(2));
  EXPECT_EQ(1, wherex());
  EXPECT_EQ(3, wherey());
}

TEST(ScreenModel, ScrollingMovesTheWindowOnly) {
  scr_reset();
  scr_puts("title one\r\ntitle two");
  window(1, 3, SCR_COLS, SCR_ROWS);
  for (int i = 1; i <= 24; i++) {  // 23 rows of window: two scrolls
    textattr(i == 24 ? 14 : 3);
    scr_puts(("line " + std::to_string(i) + "\r\n").c_str());
  }
  EXPECT_EQ("title one", row_trim(1));
  EXPECT_EQ("title two", row_trim(2));
  EXPECT_EQ("line 3", row_trim(3));
  EXPECT_EQ("line 24", row_trim(24));
  EXPECT_EQ("", row_trim(25));
  EXPECT_EQ(14, scr_attr(24, 1));
  EXPECT_EQ(23, wherey());
  EXPECT_EQ(1, wherex());
  // A glyph in the bottom-right cell of the window scrolls at once.
  gotoxy(80, 23);
  scr_putc('z');
  EXPECT_EQ('z', scr_char(24, 80));
  EXPECT_EQ("line 4", row_trim(3));
  EXPECT_EQ("title two", row_trim(2));
}

TEST(ScreenModel, NarrowWindowWrapsAndScrollsInsideItself) {
  fill('.');
  window(10, 5, 12, 6);  // three columns, two rows
  scr_puts("abcdefgh");
  EXPECT_EQ(".def.", row_text(5, 9, 5));
  EXPECT_EQ(".gh .", row_text(6, 9, 5));
  EXPECT_EQ("...", row_text(4, 10, 3));
  EXPECT_EQ("...", row_text(7, 10, 3));
  EXPECT_EQ(3, wherex());
  EXPECT_EQ(2, wherey());
}

TEST(ScreenModel, ClearingTheWindowLeavesTheRest) {
  fill('x');
  window(1, 3, SCR_COLS, SCR_ROWS);
  textattr(3);
  clrscr();
  EXPECT_EQ(std::string(SCR_COLS, 'x'), row_text(1));
  EXPECT_EQ(std::string(SCR_COLS, 'x'), row_text(2));
  for (int r = 3; r <= SCR_ROWS; r++) {
    SCOPED_TRACE(r);
    EXPECT_EQ("", row_trim(r));
    EXPECT_EQ(3, scr_attr(r, 40));
  }
  EXPECT_EQ(1, wherex());
  EXPECT_EQ(1, wherey());
  scr_putc('k');
  EXPECT_EQ('k', scr_char(3, 1));
}

TEST(ScreenModel, ClearToEndOfRowStopsAtTheWindowEdge) {
  fill('x');
  gotoxy(3, 1);
  clreol();
  EXPECT_EQ("xx", row_trim(1));
  EXPECT_EQ(std::string(SCR_COLS, 'x'), row_text(2));
  EXPECT_EQ(3, wherex());  // the cursor stays

  fill('x');
  window(10, 5, 20, 10);
  gotoxy(4, 2);
  clreol();
  EXPECT_EQ("xxx" + std::string(8, ' ') + "x", row_text(6, 10, 12));
}

TEST(ScreenModel, CursorIsRelativeToTheWindow) {
  scr_reset();
  window(1, 3, SCR_COLS, SCR_ROWS);
  gotoxy(5, 2);
  EXPECT_EQ(5, wherex());
  EXPECT_EQ(2, wherey());
  scr_putc('q');
  EXPECT_EQ('q', scr_char(4, 5));
  gotoxy(1, 24);  // below the window: ignored
  gotoxy(0, 1);
  EXPECT_EQ(6, wherex());
  EXPECT_EQ(2, wherey());
  gotoxy(80, 23);
  EXPECT_EQ(80, wherex());
  EXPECT_EQ(23, wherey());
  // window() takes screen coordinates and homes the cursor.
  window(1, 1, SCR_COLS, SCR_ROWS);
  EXPECT_EQ(1, wherex());
  EXPECT_EQ(1, wherey());
  window(5, 5, 4, 4);  // an impossible window changes nothing
  gotoxy(1, 25);
  EXPECT_EQ(25, wherey());
}

TEST(ScreenModel, KeepattrWritesCharactersOnly) {
  scr_reset();
  textattr(14);
  scr_puts("AB");
  textattr(3);
  scr_puts("CD");
  gotoxy(1, 1);
  textattr(12);
  scr_puts_keepattr("wxyz\r\n");
  EXPECT_EQ("wxyz", row_trim(1));
  EXPECT_EQ(14, scr_attr(1, 1));
  EXPECT_EQ(14, scr_attr(1, 2));
  EXPECT_EQ(3, scr_attr(1, 3));
  EXPECT_EQ(3, scr_attr(1, 4));
  EXPECT_EQ(7, scr_attr(1, 5));
  EXPECT_EQ(2, wherey());
  EXPECT_EQ(12, gettextattr());
}

TEST(ScreenModel, GlyphsMapBackToTheirBytes) {
  struct Case {
    unsigned cp;
    int byte;
  };
  const Case cases[] = {
      {'A', 'A'},    {0x2550, 205}, {0x00E9, 130}, {0x263A, 1},
      {0x2302, 127}, {0x00A0, 255}, {0x03B1, 224}, {0x20AC, -1},
      {0x0007, -1},  {0x00E8, 138},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.cp);
    EXPECT_EQ(c.byte, scr_glyph_byte(c.cp));
  }
}

// The text window of rows 3 to the last, filled with numbered lines "L1"
// to "Ln" (the cursor after the last one), then resized.
struct Resized {
  int rows;
  std::string first, last;  // the window's first and last rows after
  int cursor_row;
  int page_length;
};

Resized fill_and_resize(int start_rows, int lines, int rows, int set) {
  scr_reset();
  scr_resize(start_rows);
  reset_settings();
  if (set)
    set_page_length(10);
  else
    fit_page_length(scr_page());
  window(1, 3, SCR_COLS, scr_rows());
  for (int i = 1; i <= lines; i++) {
    std::string line = "L" + std::to_string(i);
    scr_puts(line.c_str());
    if (i < lines) scr_puts("\r\n");
  }
  scr_resize(rows);
  Resized r = {scr_rows(), row_trim(3), row_trim(scr_rows()), wherey() + 2,
               settings().page_length};
  reset_settings();
  scr_reset();
  return r;
}

TEST(ScreenModel, ResizeKeepsTheCursorsLineAndFollowsThePage) {
  struct Case {
    int start, lines, rows, set;
    Resized want;
  };
  const Case cases[] = {
      // Shorter: the window's lines move up just far enough.
      {40, 38, 30, 0, {30, "L11", "L38", 30, 27}},
      {40, 20, 30, 0, {30, "L1", "", 22, 27}},
      {40, 28, 30, 0, {30, "L1", "L28", 30, 27}},
      // Taller: blank rows come in below; the lines stay.
      {24, 22, 40, 0, {40, "L1", "", 24, 37}},
      // Clamped to 24 and to the largest screen.
      {25, 23, 10, 0, {24, "L2", "L23", 24, 21}},
      {25, 1, 1000, 0, {SCR_MAX_ROWS, "L1", "", 3, SCR_MAX_ROWS - 3}},
      // A page length given by /PAGE_LENGTH or P stays.
      {40, 1, 24, 1, {24, "L1", "", 3, 10}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.start << " rows, " << c.lines
                                    << " lines, to " << c.rows);
    Resized r = fill_and_resize(c.start, c.lines, c.rows, c.set);
    EXPECT_EQ(c.want.rows, r.rows);
    EXPECT_EQ(c.want.first, r.first);
    EXPECT_EQ(c.want.last, r.last);
    EXPECT_EQ(c.want.cursor_row, r.cursor_row);
    EXPECT_EQ(c.want.page_length, r.page_length);
  }
}

TEST(ScreenModel, RowsThatComeBackAreBlank) {
  scr_reset();
  scr_resize(40);
  window(1, 3, SCR_COLS, scr_rows());
  for (int i = 0; i < 37; i++) scr_puts("x\r\n");
  scr_resize(24);
  scr_resize(40);
  for (int r = 25; r <= 40; r++) EXPECT_EQ("", row_trim(r)) << r;
  EXPECT_EQ("x", row_trim(23));
  EXPECT_EQ("", row_trim(24));  // the cursor's row
  scr_reset();
  EXPECT_EQ(SCR_ROWS, scr_rows());
}

}  // namespace
}  // namespace keld
