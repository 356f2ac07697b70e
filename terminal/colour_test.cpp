// colour_test.cpp -- the colour driver sets and the door channel's bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings/settings.h"
#include "terminal/terminal.h"
#include "terminal/testdoor.h"

namespace keld {
namespace {

using testdoor::door_bytes;

TEST(DoorChannel, AnsiSetSendsOneSequencePerSlot) {
  // Bold and colour stay separate sequences here, unlike the console set, which merges them into
  // one attribute.
  EXPECT_EQ("\x1b[1m\x1b[33m", door_bytes(1, [] { Bold(); Yellow(); }));
  EXPECT_EQ("\x1b[0m\x1b[5m\x1b[31m\x1b[32m\x1b[34m\x1b[35m\x1b[36m"
            "\x1b[37m\x1b[2J\x1b[H",
            door_bytes(1, [] {
              AttrOff(); Blink(); Red(); Green(); Blue(); Magenta(); Cyan();
              White(); Clear();
            }));
}

TEST(DoorChannel, NoColourClearIsFiveUncountedLineEnds) {
  paging_reset();
  // Three lines is fewer than the five that Clear sends, so line ends that counted would show up
  // in paged_lines().
  set_page_length(3);
  std::string got = door_bytes(0, [] { Bold(); Red(); Clear(); });
  EXPECT_EQ("\r\r\n\r\r\n\r\r\n\r\r\n\r\r\n",
            got);
  EXPECT_EQ(0, paged_lines());
}

TEST(DoorChannel, LineEndsArriveAsCrCrLfAndOutfCounts) {
  int n = 0;
  std::string got = door_bytes(0, [&] {
    // Outf returns the length of the formatted text: "12 " makes 3.
    n = Outf("%d ", 12);
    unpaged_crlf();
    Outs("a\nb");
    Outc('\n');
  });
  EXPECT_EQ(3, n);
  // unpaged_crlf() arrives with two carriage returns, a bare LF in text or from Outc with one.
  EXPECT_EQ("12 \r\r\na\r\nb\r\n", got);
}

TEST(DoorChannel, FormatIsInterpreted) {
  EXPECT_EQ("Genesis 100%",
            door_bytes(0, [] { Outf("Genesis 100%%"); }));
}

// ---- the direct-console set, on the cells of the screen model ----

// The attributes of the characters that `f` writes on a fresh screen,
// from the top-left cell to the cursor.
template <class F>
std::vector<int> cell_attrs(F f) {
  scr_reset();
  // Pending bold and blink are globals that outlive a case, so they are dropped before `f` runs.
  rawAttrOff();
  f();
  std::vector<int> got;
  // Columns count from 1 and the cursor stands one past the last character, so `f` must stay on
  // the first row.
  for (int c = 1; c < wherex(); c++) got.push_back(scr_attr(1, c));
  return got;
}

TEST(DirectConsole, ColoursLandOnTheCells) {
  auto x = [] { scr_putc('x'); };
  // Red is 4 and pending bold adds 8.
  EXPECT_EQ(std::vector<int>{12}, cell_attrs([&] {
              rawBold(); rawRed(); x();
            })) << "Bold then Red";
  EXPECT_EQ(std::vector<int>{4}, cell_attrs([&] {
              rawBold(); rawBlink(); rawAttrOff(); rawRed(); x();
            })) << "AttrOff then Red";
  // White 7, bold 8 and blink 128 add up to 143, whichever flag was raised first.
  EXPECT_EQ(std::vector<int>{143}, cell_attrs([&] {
              rawBlink(); rawBold(); rawWhite(); x();
            })) << "Blink, Bold, White";
  // rawBold() only raises a flag; the attribute changes at the next colour call, from 3 to 3 + 8.
  EXPECT_EQ((std::vector<int>{3, 3, 11}), cell_attrs([&] {
              rawCyan(); x(); rawBold(); x(); rawCyan(); x();
            })) << "Bold alone leaves the colour";
  // Bold stays pending across colours: 2 + 8, then 3 + 8.
  EXPECT_EQ((std::vector<int>{10, 11}), cell_attrs([&] {
              rawBold(); rawGreen(); x(); rawCyan(); x();
            })) << "Bold, Green, Cyan";
  EXPECT_EQ((std::vector<int>{6, 14, 1, 5, 13, 7}), cell_attrs([&] {
              rawYellow(); x(); rawBold(); rawYellow(); x(); rawAttrOff();
              rawBlue(); x(); rawMagenta(); x(); rawBold(); rawMagenta(); x();
              rawAttrOff(); x();
            })) << "the other colours, AttrOff is light grey";
}

TEST(DirectConsole, ClearBlanksTheWindowOnly) {
  scr_reset();
  scr_puts("KELD title");
  // The window starts at row 3, which leaves the title on row 1 outside it.
  window(1, 3, SCR_COLS, SCR_ROWS);
  scr_puts("menu");
  rawCyan();
  rawClear();
  EXPECT_EQ('K', scr_char(1, 1));
  EXPECT_EQ(' ', scr_char(3, 1));
  // Cleared cells take the current attribute, here cyan.
  EXPECT_EQ(3, scr_attr(3, 1));
  // The cursor position is relative to the window, so its home is 1,1 although that is screen row
  // 3.
  EXPECT_EQ(1, wherex());
  EXPECT_EQ(1, wherey());
}

}  // namespace
}  // namespace keld
