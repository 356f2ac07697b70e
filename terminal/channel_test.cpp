// channel_test.cpp -- the door line as a real pipe: a line that gives out,
// one that takes nothing, and a standard output replaced after a flush.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "settings/settings.h"
#include "terminal/terminal.h"

namespace keld {
namespace {

// Starts `body` in a forked child in door mode without colour, with its
// standard output on the write end of `out`; returns its pid. The child
// never runs longer than the guard alarm.
pid_t start_child(int out, void (*body)()) {
  pid_t pid = fork();
  if (pid == 0) {
    alarm(30);
    // what an earlier test left in the door buffer goes where it was meant
    // to, not into this child's pipe
    door_flush();
    dup2(out, 1);
    capture_door(nullptr);
    noConsole();
    set_ansi(0);
    ansi_toggle();
    set_watched_port(-1);
    body();
    _exit(0);
  }
  return pid;
}

int status_of(pid_t pid) {
  int st = 0;
  EXPECT_EQ(pid, waitpid(pid, &st, 0));
  return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

// Runs `body` so, and returns the child's exit status.
int in_child(int out, void (*body)()) {
  return status_of(start_child(out, body));
}

std::string drain(int fd) {
  std::string got;
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  char buf[65536];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0)
    got.append(buf, static_cast<std::size_t>(n));
  return got;
}

const std::string LONG(200000, 'x');  // more than any pipe holds

TEST(DoorLine, ALineThatGivesOutOrTakesNothing) {
  struct Case {
    bool reader_gone;  // the read end closed before the output
    int delay;
    int status;
    const char *what;
  };
  const Case cases[] = {
      {true, 0, 2, "a closed pipe is a lost carrier"},
      // delay -1 puts the deadline a second in the past: the first wait
      // for the full pipe is already too long.
      {false, -1, 1, "a full pipe past the deadline is a time-out"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    int p[2];
    ASSERT_EQ(0, pipe(p));
    if (c.reader_gone) close(p[0]);
    static int the_delay;
    the_delay = c.delay;
    int status = in_child(p[1], [] {
      std::signal(SIGPIPE, SIG_IGN);
      set_inactivity_timeout(the_delay);
      Outs(LONG.c_str());
      door_flush();
      _exit(0);
    });
    close(p[1]);
    EXPECT_EQ(c.status, status);
    if (!c.reader_gone) {
      std::string got = drain(p[0]);
      close(p[0]);
      EXPECT_GT(got.size(), 0u);  // the pipe took what it could ...
      EXPECT_LT(got.size(), LONG.size());
      // ... and the message found no room: it is dropped, not waited for.
      EXPECT_EQ(std::string::npos, got.find("timed out"));
    }
  }
}

// The last bytes of a way out, on a pipe of one page that its first
// bytes fill and that is read only 0.3 s later: the end of input and a
// time-out wait for the reader, a hang-up gives them one try. What waits
// is sent in the caller's character set.
TEST(DoorLine, TheLastBytesOfAWayOut) {
  struct Case {
    const char *what;
    void (*body)();
    const char *want;
  };
  const Case cases[] = {
      {"the end of input",
       [] {
         Outs("first");
         door_flush();
         Outs("last");
         door_input_ended();
         door_finish(2);
         _exit(2);
       },
       "firstlast"},
      {"a time-out",
       [] {
         Outs("first");
         door_flush();
         Outs("last");
         door_finish(1);
         _exit(1);
       },
       "firstlast"},
      {"a hang-up",
       [] {
         install_signals();
         Outs("first");
         door_flush();
         Outs("last");
         raise(SIGHUP);
         door_finish(2);
         _exit(2);
       },
       "first"},
      {"a hang-up, UTF-8 for the caller",
       [] {
         install_signals();
         set_charset(CHARSET_UTF8);
         Outs("se\xa4or");  // the PC set's n with a tilde
         raise(SIGHUP);
         door_finish(2);
         _exit(2);
       },
       "se\xc3\xb1or"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    int p[2];
    ASSERT_EQ(0, pipe(p));
    ASSERT_EQ(4096, fcntl(p[0], F_SETPIPE_SZ, 4096));
    pid_t pid = start_child(p[1], c.body);
    close(p[1]);
    timespec pause = {0, 300000000};
    nanosleep(&pause, nullptr);
    std::string got;
    char buf[4096];
    ssize_t n;
    while ((n = read(p[0], buf, sizeof buf)) > 0)
      got.append(buf, static_cast<std::size_t>(n));
    close(p[0]);
    status_of(pid);
    EXPECT_EQ(c.want, got);
  }
}

TEST(DoorLine, FollowsStandardOutputWhenItIsReplaced) {
  int a[2], b[2];
  ASSERT_EQ(0, pipe(a));
  ASSERT_EQ(0, pipe(b));
  static int second;
  second = b[1];
  int status = in_child(a[1], [] {
    Outs("one");
    door_flush();
    dup2(second, 1);
    Outs("two");
    door_flush();
    _exit(0);
  });
  close(a[1]);
  close(b[1]);
  EXPECT_EQ(0, status);
  EXPECT_EQ("one", drain(a[0]));
  EXPECT_EQ("two", drain(b[0]));
  close(a[0]);
  close(b[0]);
}

}  // namespace
}  // namespace keld
