// timeleft.cpp -- the caller's time: the limit a bulletin board gives a
// door, the notices before the prompts as it runs short, and the end of
// the session when it has run out.
//
// The limit is a moment of the monotonic clock, so a change of the wall
// clock neither shortens nor lengthens it. readch and a write that waits
// for the line wake for it, crlf and the long loops look at it through
// check_interrupt: nothing polls.
#include <ctime>

#include "terminal/terminal.h"

namespace keld {

namespace {
long long up_at = 0;  // monotonic nanoseconds at which time is up, 0 none
int told = 0;         // the smallest notice given so far, in minutes; 0 none
constexpr int NOTICES[] = {5, 3, 2, 1};  // minutes left, largest first

long long now_ns() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}
}  // namespace

void time_limit(long seconds) {
  up_at = seconds > 0 ? now_ns() + seconds * 1000000000LL : 0;
  told = 0;
}

long long ns_to_time_up() {
  if (!up_at) return -1;
  long long left = up_at - now_ns();
  return left > 0 ? left : 0;
}

void time_up_message() {
  up_at = 0;  // the message ends the session once
  set_way_out("time up");
  Red();
  unpaged_crlf();
  Outs("Your time is up.");
  unpaged_crlf();
}

void time_check() {
  if (!up_at || now_ns() < up_at) return;
  time_up_message();
  quit(1);
}

void time_notice() {
  long long left = ns_to_time_up();
  if (left < 0) return;
  // Minutes left, rounded up: the notice says no less than what remains.
  long long minutes = (left + 59999999999LL) / 60000000000LL;
  int due = 0;
  for (int m : NOTICES)
    if (minutes <= m && (told == 0 || m < told)) due = m;
  if (!due) return;
  told = due;
  Yellow();
  unpaged_crlf();
  Outf("You have %lld minute%s left.", minutes, minutes == 1 ? "" : "s");
}

}  // namespace keld
