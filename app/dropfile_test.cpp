// dropfile_test.cpp -- drop files as the hosts write them, and the time
// limit, colour and page length each gives the door.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "app/door.h"
#include "settings/settings.h"
#include "terminal/terminal.h"

namespace keld {
namespace {

// A DOOR32.SYS: comm type, handle, then lines 3 to 11 with `minutes` on
// line 9 and `emulation` on line 10.
std::string door32(const char *comm, const char *handle, const char *minutes,
                   const char *emulation, const char *eol = "\n") {
  const char *lines[] = {comm, handle, "38400", "Test BBS 1.0", "17",
                         "Ann Reader", "ann", "100", minutes, emulation, "3"};
  std::string s;
  for (const char *l : lines) s += std::string(l) + eol;
  return s;
}

// A DOOR.SYS of `count` lines; the lines named in `set` (1-based) get
// their text, the others a filler.
std::string doorsys(int count, const std::map<int, std::string> &set,
                    const char *eol = "\n") {
  std::string s;
  for (int i = 1; i <= count; i++) {
    auto it = set.find(i);
    s += (it != set.end() ? it->second : std::string("Y")) + eol;
  }
  return s;
}

const std::map<int, std::string> DOORSYS_52 = {
    {1, "COM1:"}, {4, "7"},   {10, "Ann Reader"}, {18, "125"},
    {19, "2"},    {20, "NG"}, {21, "50"},         {36, "ann"}};
const std::map<int, std::string> DOORSYS_31 = {
    {1, "COM0:"}, {4, "2"},   {10, "Ann Reader"}, {18, ""},
    {19, "30"},   {20, "GR"}, {21, "24"}};

class DropFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/keld-drop-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    dir = tmpl;
    reset_settings();
  }
  void TearDown() override {
    std::system(("rm -rf '" + dir + "'").c_str());
    reset_settings();
  }
  std::string write(const std::string &name, const std::string &text) {
    std::string path = dir + "/" + name;
    std::FILE *f = std::fopen(path.c_str(), "wb");
    EXPECT_NE(nullptr, f);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    return path;
  }
  std::string dir;
};

TEST_F(DropFile, EachGivesItsTimeColourAndPageLength) {
  struct Case {
    const char *what;
    const char *name;
    std::string text;
    long seconds;     // the time limit, -1 none
    int ansi;         // after the door settings (1 when the file is silent)
    int page_length;  // likewise (24 when it is silent)
  };
  std::string no_last_eol = door32("2", "-1", "60", "1");
  no_last_eol.pop_back();
  const Case cases[] = {
      {"LF", "DOOR32.SYS", door32("2", "-1", "60", "1"), 3600, 1, 24},
      {"CRLF", "DOOR32.SYS", door32("2", "-1", "60", "1", "\r\n"), 3600, 1,
       24},
      {"no last line end", "DOOR32.SYS", no_last_eol, 3600, 1, 24},
      {"lower-case name", "door32.sys", door32("2", "-1", "60", "1"), 3600, 1,
       24},
      {"emulation 0: no colour", "DOOR32.SYS", door32("2", "-1", "60", "0"),
       3600, 0, 24},
      {"comm type 0, handle -1 (stdio)", "DOOR32.SYS",
       door32("0", "-1", "60", "1"), 3600, 1, 24},
      {"comm type 2, handle -1", "DOOR32.SYS", door32("2", "-1", "60", "1"),
       3600, 1, 24},
      {"comm type 2, handle 0", "DOOR32.SYS", door32("2", "0", "60", "2"),
       3600, 1, 24},
      {"minutes 0: no limit known", "DOOR32.SYS", door32("2", "-1", "0", "1"),
       -1, 1, 24},
      {"minutes 1", "DOOR32.SYS", door32("2", "-1", "1", "1"), 60, 1, 24},
      {"minutes 546", "DOOR32.SYS", door32("2", "-1", "546", "1"), 32760, 1,
       24},
      {"minutes 32767", "DOOR32.SYS", door32("2", "-1", "32767", "1"),
       32767L * 60, 1, 24},
      {"minutes 99999: absurd", "DOOR32.SYS",
       door32("2", "-1", "99999", "1"), -1, 1, 24},
      {"minutes -5", "DOOR32.SYS", door32("2", "-1", "-5", "1"), -1, 1, 24},
      {"minutes blank", "DOOR32.SYS", door32("2", "-1", "", "1"), -1, 1, 24},
      {"minutes abc", "DOOR32.SYS", door32("2", "-1", "abc", "1"), -1, 1, 24},
      {"cut after the minutes", "DOOR32.SYS",
       "2\n-1\n38400\nBBS\n17\nAnn\nann\n100\n45", 2700, 1, 24},
      {"DOOR.SYS of 52 lines: seconds, NG, 50 rows", "DOOR.SYS",
       doorsys(52, DOORSYS_52), 125, 0, 49},
      {"DOOR.SYS of 31 lines: minutes, GR, 24 rows", "DOOR.SYS",
       doorsys(31, DOORSYS_31), 1800, 1, 23},
      {"DOOR.SYS, CRLF, lower-case", "door.sys",
       doorsys(52, DOORSYS_52, "\r\n"), 125, 0, 49},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    dropinfo d;
    ASSERT_EQ(1, read_dropfile(write(c.name, c.text).c_str(), &d));
    reset_settings();
    set_door_page_length();  // as door mode starts
    door_settings(d, 0);
    EXPECT_EQ(c.seconds, door_time_limit(d, -1));
    EXPECT_EQ(c.ansi, settings().ansi);
    EXPECT_EQ(c.page_length, settings().page_length);
  }
}

TEST_F(DropFile, NodeAliasAndCommType) {
  dropinfo d = parse_dropfile(door32("0", "-1", "60", "1").data(),
                              door32("0", "-1", "60", "1").size());
  EXPECT_EQ(32, d.kind);
  EXPECT_EQ(0, d.comm_type);
  EXPECT_EQ(-1, d.handle);
  EXPECT_EQ(3, d.node);
  EXPECT_STREQ("ann", d.alias);

  std::string s = doorsys(52, DOORSYS_52);
  d = parse_dropfile(s.data(), s.size());
  EXPECT_EQ(1, d.kind);
  EXPECT_EQ(7, d.node);
  EXPECT_STREQ("ann", d.alias);  // line 36
  s = doorsys(31, DOORSYS_31);
  d = parse_dropfile(s.data(), s.size());
  EXPECT_STREQ("Ann Reader", d.alias);  // no line 36: the name of line 10

  // Control characters never reach the log through the alias.
  s = "2\n-1\n1\nB\n1\nA\nan\x1b[2Jn\x07\n";
  d = parse_dropfile(s.data(), s.size());
  EXPECT_STREQ("an[2Jn", d.alias);
  // Missing lines keep what the file has.
  s = "2\n-1\n";
  d = parse_dropfile(s.data(), s.size());
  EXPECT_EQ(2, d.comm_type);
  EXPECT_EQ(-1, d.seconds);
  EXPECT_EQ(-1, d.ansi);
  EXPECT_EQ(-1, d.node);
}

// Lines that end in CR alone are lines, in both kinds.
TEST_F(DropFile, CrAloneEndsALine) {
  std::string s = door32("2", "5", "45", "1", "\r");
  dropinfo d = parse_dropfile(s.data(), s.size());
  EXPECT_EQ(2, d.comm_type);
  EXPECT_EQ(45 * 60, d.seconds);
  EXPECT_EQ(3, d.node);
  EXPECT_STREQ("ann", d.alias);
  s = doorsys(52, DOORSYS_52, "\r");
  d = parse_dropfile(s.data(), s.size());
  EXPECT_EQ(1, d.kind);
  EXPECT_EQ(125, d.seconds);
  EXPECT_EQ(7, d.node);
}

// A time line too large to be a time is no limit, and the log says so.
TEST_F(DropFile, ATimeThatOverflowsIsNoLimitSaidInTheLog) {
  struct Case {
    std::string text;
    bool overflow;
  };
  const Case cases[] = {
      {door32("2", "-1", "99999999999999999999", "1"), true},
      {door32("2", "-1", "40000", "1"), true},
      {door32("2", "-1", "", "1"), false},
      {door32("2", "-1", "abc", "1"), false},
      {doorsys(52, {{1, "COM1:"}, {18, "99999999999999999999"},
                    {19, "99999999999999999999"}}), true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    dropinfo d = parse_dropfile(c.text.data(), c.text.size());
    EXPECT_EQ(-1, d.seconds);
    EXPECT_EQ(c.overflow, d.time_overflow);
    use_drop_file(d);
    char line[512];
    log_line(line, sizeof line);
    EXPECT_EQ(c.overflow, std::strstr(line, " minutes=overflow ") != nullptr)
        << line;
  }
  use_drop_file(dropinfo{});
}

// The log's alias: control bytes and bytes of no character escaped, whole
// UTF-8 characters kept, and the 63-byte cut never splits one.
TEST_F(DropFile, TheLogEscapesTheAliasAndCutsOnACharacter) {
  struct Case {
    std::string alias;
    std::string logged;
  };
  const std::string a62(62, 'a');
  const Case cases[] = {
      {"an\x9bn", "alias=\"an\\x9bn\""},
      {"Jos\xc3\xa9 \"J\"", "alias=\"Jos\xc3\xa9 'J'\""},
      {"x\xc2\x9b", "alias=\"x\\xc2\\x9b\""},
      {a62 + "\xc3\xa9", "alias=\"" + a62 + "\""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.logged);
    std::string s = "2\n-1\n1\nB\n1\nA\n" + c.alias + "\n";
    use_drop_file(parse_dropfile(s.data(), s.size()));
    char line[512];
    log_line(line, sizeof line);
    EXPECT_NE(nullptr, std::strstr(line, c.logged.c_str())) << line;
  }
  use_drop_file(dropinfo{});
}

// How a session ended and why: the reason is quoted as the alias is, and
// a long one is cut on a character boundary; a signal's reason is its
// name.
TEST_F(DropFile, TheLogSaysWhyTheSessionEnded) {
  struct Case {
    std::string reason;
    std::string logged;
  };
  const std::string a159(159, 'a');
  const Case cases[] = {
      {"unknown option '--bogus'",
       " ended=error reason=\"unknown option '--bogus'\""},
      {"the drop file \"x\x1b\" is empty",
       " ended=error reason=\"the drop file 'x\\x1b' is empty\""},
      {a159 + "\xc3\xa9 and more", " ended=error reason=\"" + a159 + "\""},
  };
  char line[1024];
  for (const Case &c : cases) {
    SCOPED_TRACE(c.logged);
    set_way_out("error", c.reason.c_str());
    log_line(line, sizeof line);
    const char *at = std::strstr(line, " ended=");
    ASSERT_NE(nullptr, at) << line;
    EXPECT_EQ(c.logged, at);
  }
  set_way_out(nullptr, "");
  log_line(line, sizeof line);
  EXPECT_NE(nullptr, std::strstr(line, " ended=quit")) << line;
  EXPECT_EQ(nullptr, std::strstr(line, "reason=")) << line;
  char name[32];
  signal_name(SIGSEGV, name, sizeof name);
  EXPECT_STREQ("SIGSEGV", name);
}

TEST_F(DropFile, TheCommandLineWins) {
  std::string s = doorsys(52, DOORSYS_52);  // NG, 50 rows
  dropinfo d = parse_dropfile(s.data(), s.size());
  set_ansi_option(true);  // /ANSI
  set_page_length(10);    // /PAGE_LENGTH=10
  door_settings(d, 0);
  EXPECT_EQ(1, settings().ansi);
  EXPECT_EQ(10, settings().page_length);

  // The smaller of the drop file's time and --minutes.
  EXPECT_EQ(120, door_time_limit(d, 2));  // 125 s in the file
  EXPECT_EQ(125, door_time_limit(d, 3));
  dropinfo none;
  EXPECT_EQ(180, door_time_limit(none, 3));
  EXPECT_EQ(-1, door_time_limit(none, -1));
}

TEST_F(DropFile, RowsFromTheDropFileElseTheTerminal) {
  struct Case {
    int file_rows, tty, page_length;
  };
  const Case cases[] = {
      {-1, 0, 24}, {-1, 50, 49}, {-1, 24, 23}, {30, 50, 29}, {-1, 1, 24}};
  for (const Case &c : cases) {
    dropinfo d;
    d.rows = c.file_rows;
    reset_settings();
    set_door_page_length();
    door_settings(d, c.tty);
    EXPECT_EQ(c.page_length, settings().page_length)
        << c.file_rows << " " << c.tty;
  }
}

TEST_F(DropFile, MissingOrEmptyIsNoDropFile) {
  dropinfo d;
  EXPECT_EQ(0, read_dropfile((dir + "/DOOR32.SYS").c_str(), &d));
  EXPECT_EQ(0, read_dropfile(write("DOOR.SYS", "").c_str(), &d));
  EXPECT_EQ(0, read_dropfile(dir.c_str(), &d));  // a directory
  // A FIFO without a writer is refused at once instead of blocking.
  ASSERT_EQ(0, mkfifo((dir + "/DOOR.FIFO").c_str(), 0600));
  EXPECT_EQ(0, read_dropfile((dir + "/DOOR.FIFO").c_str(), &d));
}

}  // namespace
}  // namespace keld
