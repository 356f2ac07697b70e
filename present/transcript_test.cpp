// transcript_test.cpp -- opening the transcript and its time stamps.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "settings/settings.h"
#include "present/present.h"
#include "terminal/terminal.h"
#include "terminal/testdoor.h"

namespace keld {
namespace {

// A calendar time for a local date and time, under TZ as set.
std::time_t local(int year, int mon, int day, int hour, int min) {
  std::tm t = {};
  t.tm_year = year - 1900;
  t.tm_mon = mon - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = min;
  t.tm_isdst = -1;
  return std::mktime(&t);
}

class FixedZone : public ::testing::Test {
 protected:
  void SetUp() override {
    const char *tz = std::getenv("TZ");
    had = tz != nullptr;
    if (had) old = tz;
    setenv("TZ", "EST5EDT,M3.2.0,M11.1.0", 1);  // no zone files needed
    tzset();
  }
  void TearDown() override {
    if (had)
      setenv("TZ", old.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  bool had = false;
  std::string old;
};

TEST_F(FixedZone, StrtimeGivesTheTwelveHourStamp) {
  struct Case {
    int y, mo, d, h, mi;
    const char *want;
  };
  const Case cases[] = {
      {1987, 8, 25, 23, 45, "Tue 25-Aug-1987 11:45pm"},
      {1987, 8, 25, 0, 5, "Tue 25-Aug-1987  0:05am"},
      {1987, 8, 25, 12, 30, "Tue 25-Aug-1987 12:30pm"},
      {1987, 8, 25, 13, 5, "Tue 25-Aug-1987  1:05pm"},
      // The full year, across the turn of the century.
      {1999, 12, 31, 23, 59, "Fri 31-Dec-1999 11:59pm"},
      {2000, 1, 1, 0, 0, "Sat 01-Jan-2000  0:00am"},
      {2000, 12, 31, 11, 59, "Sun 31-Dec-2000 11:59am"},
      {2024, 1, 1, 9, 7, "Mon 01-Jan-2024  9:07am"},
      {2026, 12, 20, 11, 33, "Sun 20-Dec-2026 11:33am"},
      {1905, 3, 4, 0, 0, "Sat 04-Mar-1905  0:00am"},
  };
  for (const Case &c : cases) {
    std::time_t t = local(c.y, c.mo, c.d, c.h, c.mi);
    char *s = strtime(&t);
    EXPECT_EQ(strtime(&t), s);  // one buffer, rewritten by each call
    EXPECT_STREQ(c.want, s);
  }
}

TEST_F(FixedZone, StrtimeFollowsTheLocalZone) {
  std::time_t t = 0;  // 1970-01-01 00:00 UTC, 19:00 the day before in NY
  EXPECT_STREQ("Wed 31-Dec-1969  7:00pm", strtime(&t));
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_STREQ("Thu 01-Jan-1970  0:00am", strtime(&t));
}

class Transcript : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/keld-out-XXXXXX";
    dir = mkdtemp(tmpl);
    saved = fout;
    fout = nullptr;
    set_transcript_on(0);
  }
  void TearDown() override {
    if (fout) std::fclose(fout);
    fout = saved;
    set_transcript_on(0);
    set_transcript_name("");
    std::string cmd = "rm -rf '" + dir + "'";
    if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << cmd;
  }
  std::string file(const char *name) { return dir + "/" + name; }
  static std::string slurp(const std::string &path) {
    std::string s;
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) return "<missing>";
    int c;
    while ((c = std::fgetc(f)) != EOF) s += static_cast<char>(c);
    std::fclose(f);
    return s;
  }
  // Runs open_outf on `name`; returns what it wrote to standard error.
  std::string open(const std::string &name) {
    set_transcript_name(name.c_str());
    ::testing::internal::CaptureStderr();
    open_outf();
    return ::testing::internal::GetCapturedStderr();
  }
  std::string dir;
  std::FILE *saved = nullptr;
};

TEST_F(Transcript, AppendsToWhatTheFileHolds) {
  std::string f = file("KELD.OUT");
  {
    std::FILE *w = std::fopen(f.c_str(), "w");
    std::fputs("earlier\n", w);
    std::fclose(w);
  }
  EXPECT_EQ("", open(f));
  EXPECT_EQ(1, settings().transcript_on);
  ASSERT_NE(nullptr, fout);
  std::fprintf(fout, "John\n3:16 For God\n");
  std::fflush(fout);
  EXPECT_EQ("earlier\nJohn\n3:16 For God\n", slurp(f));
  EXPECT_STREQ(f.c_str(), settings().transcript_name);
}

TEST_F(Transcript, CreatesAMissingFile) {
  std::string f = file("new.out");
  EXPECT_EQ("", open(f));
  EXPECT_EQ(1, settings().transcript_on);
  std::fputs("Genesis\n", fout);
  std::fflush(fout);
  EXPECT_EQ("Genesis\n", slurp(f));
}

TEST_F(Transcript, RefusesAnythingButARegularFile) {
  std::string fifo = file("pipe"), sub = file("subdir");
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  ASSERT_EQ(0, mkdir(sub.c_str(), 0700));
  const std::string names[] = {fifo, sub, file("no/such/dir/x.out"), ""};
  for (const std::string &n : names) {
    SCOPED_TRACE(n);
    set_transcript_on(1);
    // a FIFO without a reader must neither block the open nor be taken
    EXPECT_EQ("Cannot open " + n + " for output.\n", open(n));
    EXPECT_EQ(0, settings().transcript_on);
    EXPECT_STREQ("", settings().transcript_name);
    EXPECT_EQ(nullptr, fout);
  }
}

TEST_F(Transcript, AFailedOpenKeepsTheOpenStream) {
  std::string f = file("a.out");
  EXPECT_EQ("", open(f));
  std::FILE *first = fout;
  EXPECT_NE("", open(dir));  // a directory
  EXPECT_EQ(first, fout);    // still open, writing off
  EXPECT_EQ(0, settings().transcript_on);
}

// ---- blocks ----

// Writes `n` numbered lines into the block in progress.
std::string write_lines(int n, const char *tag) {
  std::string all;
  char line[64];
  for (int i = 0; i < n; i++) {
    std::snprintf(line, sizeof line, "%s %05d And God said\n", tag, i);
    std::fputs(line, fout);
    all += line;
  }
  return all;
}

TEST_F(Transcript, ABlockArrivesWholeAtItsEndAndNotBefore) {
  std::string f = file("KELD.OUT");
  EXPECT_EQ("", open(f));
  for (int round = 0; round < 2; round++) {  // the spool is used again
    SCOPED_TRACE(round);
    std::string before = slurp(f);
    block_begin();
    std::string lines = write_lines(3000, "a");  // larger than any buffer
    EXPECT_EQ(before, slurp(f));
    block_end();
    EXPECT_EQ(before + lines, slurp(f));
  }
}

// Another holder of the lock, as another node's copy holds it: flock
// locks belong to the open file, so a second open of it in this process
// competes as another process would.
struct LockHolder {
  int fd;
  explicit LockHolder(const std::string &path)
      : fd(::open(path.c_str(), O_RDWR)) {
    EXPECT_EQ(0, ::flock(fd, LOCK_EX | LOCK_NB));
  }
  ~LockHolder() { ::close(fd); }
};

TEST_F(Transcript, WhatCannotBeHeldWholeStillArrivesAndIsSaidOnce) {
  // A block beyond the hold limit, then a lock that is never free: every
  // byte arrives in order, and standard error says once that blocks may
  // now interleave.
  std::string f = file("KELD.OUT");
  EXPECT_EQ("", open(f));
  std::size_t limit = transcript_hold_limit();
  long wait = transcript_lock_wait_ms();
  transcript_hold_limit() = 1000;
  transcript_lock_wait_ms() = 0;
  ::testing::internal::CaptureStderr();
  block_begin();
  std::string big = write_lines(200, "b");
  block_end();
  std::string small;
  {
    LockHolder other(f);
    block_begin();
    small = write_lines(5, "c");
    block_end();
  }
  std::string said = ::testing::internal::GetCapturedStderr();
  transcript_hold_limit() = limit;
  transcript_lock_wait_ms() = wait;
  EXPECT_EQ(big + small, slurp(f));
  EXPECT_EQ("KELD: a transcript block is too large to be held whole; blocks "
            "in " + f + " may interleave with other nodes' blocks.\n",
            said);
}

TEST_F(Transcript, TheSessionLimitCountsABlockThatWentStraightOnce) {
  // A block too large to be held goes to the file as it comes; the
  // session's limit still cuts it at the last line end within the limit,
  // not at half of it (the bytes already sent counted twice).
  std::string f = file("KELD.OUT");
  EXPECT_EQ("", open(f));
  std::size_t hold = transcript_hold_limit();
  long long limit = settings().transcript_limit;
  transcript_hold_limit() = 1000;
  set_transcript_limit(3000);
  reset_transcript_session();
  std::string notice;  // what the caller is told
  testdoor::door_mode(0, &notice);
  ::testing::internal::CaptureStderr();
  block_begin();
  std::string lines = write_lines(200, "d");  // 21 bytes a line
  block_end();
  ::testing::internal::GetCapturedStderr();
  door_flush();
  capture_door(nullptr);
  reset_channel();
  transcript_hold_limit() = hold;
  set_transcript_limit(limit);
  reset_transcript_session();
  EXPECT_EQ(lines.substr(0, 3000 / 21 * 21), slurp(f));
  EXPECT_NE(std::string::npos, notice.find("The transcript is full"));
}

}  // namespace
}  // namespace keld
