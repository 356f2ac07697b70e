// keys_test.cpp -- readch: extended keys, the lone ESC, the interrupt key,
// and the ways a wait ends the program.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <poll.h>
#include <string>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

#include "settings/settings.h"
#include "terminal/terminal.h"

namespace keld {
namespace {

// ---- readch ----

// A pipe as the key source; the write end stays open until end(). A
// time-out guards the waits, so a readch that misses its key ends the test
// program (status 1) instead of hanging it.
struct KeyPipe {
  int fd[2] = {-1, -1};
  KeyPipe() {
    EXPECT_EQ(0, pipe(fd));
    key_source(fd[0]);
    noConsole();
    set_inactivity_timeout(10);
    set_watched_port(-1);
  }
  void send(const std::string &s) {
    EXPECT_EQ(static_cast<ssize_t>(s.size()), write(fd[1], s.data(), s.size()));
  }
  void end() {
    close(fd[1]);
    fd[1] = -1;
  }
  ~KeyPipe() {
    key_source(0);
    close(fd[0]);
    if (fd[1] >= 0) close(fd[1]);
  }
};

TEST(ReadKey, ExtendedKeyIsZeroThenItsScanCode) {
  KeyPipe k;
  k.send("\x1b[Bx\x1bOP");
  k.end();
  EXPECT_EQ(0, readch());
  EXPECT_EQ(80, readch());
  EXPECT_EQ('x', readch());
  EXPECT_EQ(0, readch());
  EXPECT_EQ(59, readch());
}

TEST(ReadKey, LoneEscIsTakenWhenNothingFollows) {
  KeyPipe k;  // the pipe stays open: the decoder has to stop waiting itself
  k.send("\x1b");
  EXPECT_EQ(27, readch());
  k.send("\x7f\r\n");
  EXPECT_EQ(8, readch());
  EXPECT_EQ(13, readch());
}

TEST(ReadKey, CrAndLfInSeparateReadsAreOneEnter) {
  KeyPipe k;
  k.send("\r");
  EXPECT_EQ(13, readch());
  k.send("\nz");
  EXPECT_EQ('z', readch());
}

TEST(ReadKey, ByteThreeIsTheInterruptKey) {
  KeyPipe k;
  k.send("\x03y");
  int code = 0;
  try {
    readch();
  } catch (const landing &l) {
    code = l.code;
  }
  EXPECT_EQ(1, code);
  EXPECT_EQ('y', readch());  // what was typed after it stays
}

// A Ctrl-C typed during long output is found at the next line end; the
// keys typed after it stay queued, in order.
TEST(ReadKey, TypedAheadCtrlCIsFoundWithoutWaiting) {
  struct Case {
    std::string typed;
    bool lands;
    std::string then;  // the keys readch gives afterwards
    const char *what;
  };
  const Case cases[] = {
      {"yn", false, "yn", "no Ctrl-C: every key stays"},
      {"ab\x03" "cd", true, "cd", "Ctrl-C: the keys before it go with it"},
      {"a\xff\xf4Q", true, "Q", "telnet's interrupt"},
      {std::string("\xff\xfa\x18\x03\xff\xf0k", 7), false, "k",
       "a 3 inside a subnegotiation"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    KeyPipe k;
    k.send(c.typed);
    k.end();
    bool landed = false;
    try {
      check_typed_interrupt();
    } catch (const landing &l) {
      landed = l.code == 1;
    }
    EXPECT_EQ(c.lands, landed);
    std::string got;
    for (std::size_t i = 0; i < c.then.size(); i++)
      got += static_cast<char>(readch());
    EXPECT_EQ(c.then, got);
  }
  // With nothing typed it returns at once.
  KeyPipe k;
  check_typed_interrupt();
  k.send("x");
  EXPECT_EQ('x', readch());
}

// Keys typed during output are held up to a bound, as a terminal's input
// queue: the rest are dropped, but a Ctrl-C among them is still found.
TEST(ReadKey, KeysTypedDuringOutputAreHeldUpToABound) {
  const std::string flood(20000, 'x');
  {
    KeyPipe k;
    k.send(flood);
    for (int i = 0; i < 1000; i++) EXPECT_FALSE(typed_interrupt(false));
    k.send("Q");
    k.end();
    std::size_t xs = 0;
    int c;
    while ((c = readch()) == 'x') xs++;
    EXPECT_EQ('Q', c);
    EXPECT_GT(xs, 0u);
    EXPECT_LE(xs, 4096u);
  }
  KeyPipe k;
  k.send(flood + "\x03k");
  k.end();
  bool found = false;
  for (int i = 0; i < 1000 && !found; i++) found = typed_interrupt(false);
  EXPECT_TRUE(found);
  EXPECT_EQ('k', readch());
}

// Ctrl-Cs typed ahead land once: those right behind the first go with it.
TEST(ReadKey, CtrlCsTypedAheadLandOnce) {
  for (bool during_output : {false, true}) {
    SCOPED_TRACE(during_output ? "during output" : "at a prompt");
    KeyPipe k;
    k.send("\x03\x03\xff\xf4\x03\x03k\x03");
    k.end();
    int landings = 0;
    try {
      if (during_output)
        check_typed_interrupt();
      else
        readch();
    } catch (const landing &) {
      landings++;
    }
    EXPECT_EQ(1, landings);
    EXPECT_EQ('k', readch());
  }
}

// A telnet command split across reads waits for its rest however long it
// takes, and a subnegotiation of any length is skipped up to its IAC SE.
TEST(ReadKey, TelnetCommandsSplitAcrossReadsStayCommands) {
  struct Case {
    std::string first, rest;
    const char *what;
  };
  const std::string body(600, 'a');
  const Case cases[] = {
      {"\xff", "\xf1k", "IAC, a pause, NOP"},
      {"\xff\xfb", "\x18k", "IAC WILL, a pause, its option"},
      {"\xff\xfa\x18\x00VT", "100\xff\xf0k", "a subnegotiation split"},
      {"\xff\xfa\x18" + body, body + "\xff\xf0k",
       "a subnegotiation of 1203 bytes, split"},
      {"\xff\xfa\x18" + body + "\xff", "\xf0k",
       "a long subnegotiation split inside its IAC SE"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    KeyPipe k;
    k.send(c.first);
    std::thread later([&] {
      usleep(200000);  // longer than a lone ESC's wait
      k.send(c.rest);
    });
    int key = readch();
    later.join();
    EXPECT_EQ('k', key);
  }
}

// The inactivity deadlines count whole seconds of the monotonic clock.
TEST(ReadKey, DeadlinesFollowTheMonotonicClock) {
  timespec before, after;
  clock_gettime(CLOCK_MONOTONIC, &before);
  std::int32_t d = deadline_in(0);
  clock_gettime(CLOCK_MONOTONIC, &after);
  EXPECT_GE(d, static_cast<std::int32_t>(before.tv_sec));
  EXPECT_LE(d, static_cast<std::int32_t>(after.tv_sec));
  EXPECT_FALSE(past(deadline_in(5)));
  EXPECT_TRUE(past(deadline_in(-2)));
}

// Keys typed ahead are taken without sending what the door buffer holds:
// a script's keys and the output between them go out in large writes, not
// a write per echo. The buffer goes out when the wait would begin.
TEST(ReadKey, KeysTypedAheadLeaveTheOutputBufferedUntilTheWait) {
  std::string sent;
  std::string *was = capture_door(nullptr);
  door_flush();
  capture_door(&sent);
  {
    KeyPipe k;
    k.send("ab");
    Outs("1");
    EXPECT_EQ('a', readch());
    Outs("2");
    EXPECT_EQ('b', readch());
    EXPECT_EQ("", sent);
    // nothing typed ahead now: the wait sends the buffer first, then takes
    // the key that comes
    Outs("3");
    std::thread later([&k] {
      usleep(50 * 1000);
      k.send("c");
    });
    EXPECT_EQ('c', readch());
    later.join();
    EXPECT_EQ("123", sent);
  }
  capture_door(was);
}

// ---- waits that end the program, each in a child process ----

struct ChildRun {
  int status = -1;  // exit status, or 128 + the signal that killed it
  std::string out;  // the child's door bytes
};

// Runs `body` in a forked child in door mode, its standard output on a
// pipe and its keys from a pipe holding `keys`, which stays open unless
// end_keys is set. `on_output` runs once, when the child's first bytes
// arrive (it is then waiting for a key), with the child's pid.
ChildRun run_child(const std::string &keys, const std::function<void()> &body,
                   const std::function<void(pid_t)> &on_output = nullptr,
                   bool end_keys = false) {
  int out[2], in[2];
  EXPECT_EQ(0, pipe(out));
  EXPECT_EQ(0, pipe(in));
  if (!keys.empty()) {
    EXPECT_EQ(static_cast<ssize_t>(keys.size()),
              write(in[1], keys.data(), keys.size()));
  }
  if (end_keys) {
    close(in[1]);
    in[1] = -1;
  }
  // Door bytes still buffered go out here, once, not from the child into
  // its pipe as well.
  door_flush();
  pid_t pid = fork();
  if (pid == 0) {
    alarm(30);  // a child that waits for ever fails the test instead
    close(out[0]);
    if (in[1] >= 0) close(in[1]);
    dup2(out[1], 1);
    close(out[1]);
    capture_door(nullptr);
    door_flush();
    noConsole();
    set_ansi(1);
    ansi_toggle();
    set_watched_port(-1);
    key_source(in[0]);
    body();
    door_flush();
    _exit(0);
  }
  close(out[1]);
  close(in[0]);
  ChildRun r;
  char buf[512];
  bool told = false;
  ssize_t n;
  while ((n = read(out[0], buf, sizeof buf)) > 0) {
    r.out.append(buf, static_cast<std::size_t>(n));
    if (!told && on_output) on_output(pid);
    told = true;
  }
  close(out[0]);
  int st = 0;
  waitpid(pid, &st, 0);
  if (in[1] >= 0) close(in[1]);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  return r;
}

TEST(ReadKey, TimeOutWritesItsRedMessageAndEndsWithOne) {
  // delay -1 puts the deadline a second in the past: the wait times out as
  // a real one does at its end, without waiting for it.
  ChildRun r = run_child("", [] {
    set_inactivity_timeout(-1);
    readch();
  });
  EXPECT_EQ(1, r.status);
  // The attributes are reset on the way out.
  EXPECT_EQ("\x1b[31m\r\r\n\aSorry, you timed out...\r\r\n\x1b[0m", r.out);
}

// The wall clock stepped an hour forward, then an hour back, while a door
// waits for a key with 2 s of /DELAY or of the caller's time left: the wait
// ends after its 2 s all the same. Run under libfaketime (the
// unit_wall_clock test), which moves the wall clock alone whenever the
// file FAKETIME_TIMESTAMP_FILE names is rewritten.
TEST(ReadKey, AStepOfTheWallClockMovesNoTimeOut) {
  const char *stamp = std::getenv("FAKETIME_TIMESTAMP_FILE");
  if (!stamp) GTEST_SKIP() << "no faked wall clock (see unit_wall_clock)";
  struct Limit {
    bool callers_time;  // else /DELAY
    const char *said;
  };
  for (Limit limit : {Limit{false, "Sorry, you timed out..."},
                      Limit{true, "Your time is up."}}) {
    for (const char *step : {"+1h", "-1h"}) {
      SCOPED_TRACE(std::string(limit.said) + " " + step);
      std::FILE *s = std::fopen(stamp, "w");
      ASSERT_NE(nullptr, s);
      std::fputs("+0", s);
      std::fclose(s);
      timespec began, ended;
      clock_gettime(CLOCK_MONOTONIC, &began);
      ChildRun r = run_child("", [stamp, step, limit] {
        set_inactivity_timeout(limit.callers_time ? 0 : 2);
        if (limit.callers_time) time_limit(2);
        std::thread later([stamp, step] {
          usleep(300 * 1000);  // the wait has begun
          std::FILE *f = std::fopen(stamp, "w");
          if (!f) return;
          std::fputs(step, f);
          std::fclose(f);
        });
        later.detach();
        readch();
      });
      clock_gettime(CLOCK_MONOTONIC, &ended);
      double waited =
          static_cast<double>(ended.tv_sec - began.tv_sec) +
          static_cast<double>(ended.tv_nsec - began.tv_nsec) / 1e9;
      EXPECT_EQ(1, r.status);  // ended by its limit, not the child's alarm
      EXPECT_GE(waited, 1.5);  // not at once
      EXPECT_NE(std::string::npos, r.out.find(limit.said)) << r.out;
    }
  }
}

TEST(ReadKey, KeyWaitingWinsOverAnExpiredClock) {
  // delay -1 puts the deadline a second in the past: only a waiting key
  // keeps the wait from timing out.
  ChildRun r = run_child("k", [] {
    set_inactivity_timeout(-1);
    int k = readch();
    Outc(static_cast<char>(k));
    readch();
  });
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("k\x1b[31m\r\r\n\aSorry, you timed out...\r\r\n\x1b[0m", r.out);
}

TEST(ReadKey, EndOfInputIsALostCarrier) {
  // The keys before the end are still read; then status 2, nothing more
  // written.
  ChildRun r = run_child(
      "Q\r",
      [] {
        set_inactivity_timeout(0);
        Outs("Your Command");
        int a = readch();
        int b = readch();
        Outf("[%d %d]", a, b);
        readch();
        Outs("never");
      },
      nullptr, true);
  EXPECT_EQ(2, r.status);
  EXPECT_EQ("Your Command[81 13]\x1b[0m", r.out);
}

TEST(ReadKey, SignalsDuringTheWait) {
  struct Case {
    int sig;
    int status;
    const char *what;
  };
  const Case cases[] = {
      {SIGINT, 11, "Ctrl-C lands with code 1"},
      {SIGHUP, 2, "hang-up ends with 2"},
      {SIGTERM, 143, "terminate ends with 143"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ChildRun r = run_child(
        "",
        [] {
          install_signals();
          set_inactivity_timeout(0);
          Outs("waiting");
          try {
            readch();
          } catch (const landing &l) {
            _exit(10 + l.code);
          }
          _exit(0);
        },
        [&](pid_t pid) { kill(pid, c.sig); });
    EXPECT_EQ(c.status, r.status);
    // A signal that ends the program resets the attributes first.
    EXPECT_EQ(c.sig == SIGINT ? "waiting" : "waiting\x1b[0m", r.out);
  }
}

TEST(ReadKey, AResizeJustBeforeTheWaitEndsIt) {
  // The flag set as the SIGWINCH handler sets it between the last refresh
  // and the wait: the wait must not begin, or the console is redrawn only
  // at the next key. (A wait that sleeps all the same is ended by the
  // child's guard alarm: status 142.)
  ChildRun r = run_child("", [] {
    int p[2];
    if (pipe(p) != 0) _exit(3);
    redraw_flag() = 1;
    int ev = wait_ready(p[0], POLLIN, -1, true);
    hold_wait(deadline_in(0));  // the wait while output is held, too
    _exit(ev == 0 ? 0 : 4);
  });
  EXPECT_EQ(0, r.status);
}

TEST(GuardTimer, CutsTheCallShortThoughItRanOutBeforeTheCallBegan) {
  // A process held up between arming the timer and beginning the call (a
  // busy machine) must not then block in the call for good: here the first
  // expiry is spent in a wait of its own, and the read that follows must
  // still be cut short. (A read that blocks all the same is ended by the
  // child's guard alarm: status 142.)
  ChildRun r = run_child("", [] {
    int p[2];
    if (pipe(p) != 0) _exit(3);
    guard_timer(1);
    poll(nullptr, 0, -1);  // returns at the first expiry
    char c;
    ssize_t n = read(p[0], &c, 1);
    int err = errno;
    guard_timer(0);
    _exit(n < 0 && err == EINTR ? 0 : 4);
  });
  EXPECT_EQ(0, r.status);
}

}  // namespace
}  // namespace keld
