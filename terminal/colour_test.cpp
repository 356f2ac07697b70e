// colour_test.cpp -- the colour driver sets and the door channel's bytes.
#include <gtest/gtest.h>

#include <string>

#include "app/settings.h"
#include "terminal/terminal.h"

namespace keld {
namespace {

// Runs f with the door channel in force and returns the bytes it sent.
template <class F>
std::string door_bytes(int with_ansi, F f) {
  std::string got;
  noConsole();
  ansi = with_ansi;
  ansi_toggle();
  door_flush();
  door_capture = &got;
  f();
  door_flush();
  door_capture = nullptr;
  return got;
}

TEST(DoorChannel, AnsiSetSendsOneSequencePerSlot) {
  EXPECT_EQ("\x1b[1m\x1b[33m", door_bytes(1, [] { Bold(); Yellow(); }));
  EXPECT_EQ("\x1b[0m\x1b[5m\x1b[31m\x1b[32m\x1b[34m\x1b[35m\x1b[36m"
            "\x1b[37m\x1b[2J",
            door_bytes(1, [] {
              AttrOff(); Blink(); Red(); Green(); Blue(); Magenta(); Cyan();
              White(); Clear();
            }));
}

TEST(DoorChannel, NoColourClearIsFiveUncountedLineEnds) {
  lines = 0;
  page_length = 3;
  std::string got = door_bytes(0, [] { Bold(); Red(); Clear(); });
  EXPECT_EQ("\r\r\n\r\r\n\r\r\n\r\r\n\r\r\n",
            got);
  EXPECT_EQ(0, lines);
}

TEST(DoorChannel, LineEndsArriveAsCrCrLfAndOutfCounts) {
  int n = 0;
  std::string got = door_bytes(0, [&] {
    n = Outf("%d ", 12);
    CRLF();
    Outs("a\nb");
    Outc('\n');
  });
  EXPECT_EQ(3, n);
  EXPECT_EQ("12 \r\r\na\r\nb\r\n", got);
}

TEST(DoorChannel, FormatIsInterpreted) {
  EXPECT_EQ("Genesis 100%",
            door_bytes(0, [] { Outf("Genesis 100%%"); }));
}

}  // namespace
}  // namespace keld
