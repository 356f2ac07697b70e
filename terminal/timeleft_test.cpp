// timeleft_test.cpp -- the notices before the prompts as the caller's time
// runs short.
#include <gtest/gtest.h>

#include <string>

#include "terminal/terminal.h"
#include "terminal/testdoor.h"

namespace keld {
namespace {

// The bytes of one notice check with `seconds` left from now.
std::string notice_with(long seconds, int repeats = 1) {
  return testdoor::door_bytes(1, [&] {
    time_limit(seconds);
    for (int i = 0; i < repeats; i++) time_notice();
  });
}

TEST(TimeLeft, NoticesAtFiveThreeTwoAndOneMinutes) {
  struct Case {
    long seconds;
    const char *notice;  // "" for none
  };
  const Case cases[] = {
      {0, ""},  // no limit
      {3600, ""},
      {301, ""},  // more than five minutes
      {300, "You have 5 minutes left."},
      {299, "You have 5 minutes left."},
      {230, "You have 4 minutes left."},  // the five-minute notice, late
      {170, "You have 3 minutes left."},
      {100, "You have 2 minutes left."},
      {60, "You have 1 minute left."},
      {5, "You have 1 minute left."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.seconds);
    std::string want = *c.notice ? std::string("\x1b[33m\r\r\n") + c.notice
                                 : std::string();
    EXPECT_EQ(want, notice_with(c.seconds));
  }
  time_limit(0);
}

TEST(TimeLeft, EachNoticeComesOnce) {
  EXPECT_EQ("\x1b[33m\r\r\nYou have 3 minutes left.", notice_with(170, 3));
  time_limit(0);
  EXPECT_EQ(-1, ns_to_time_up());
}

}  // namespace
}  // namespace keld
