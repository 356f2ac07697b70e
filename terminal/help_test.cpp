// help_test.cpp -- the help file reader on small help files, and the
// shipped KELD.HLP as a caller sees it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "settings/settings.h"
#include "terminal/terminal.h"
#include "terminal/testdoor.h"

namespace keld {
namespace {

// Each test writes its help file into a directory of its own and points
// the help path at it; the channel, the colours and the settings are put
// back after.
class Help : public ::testing::Test {
 protected:
  void SetUp() override {
    saved = settings();
    char tmpl[] = "/tmp/keld-help-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    dir = tmpl;
    path = dir + "/KELD.HLP";
    set_help_path(path.c_str());
  }
  void TearDown() override {
    std::remove(path.c_str());
    rmdir(dir.c_str());
    console_into_model(false);
    reset_channel();
    reset_colours();
    reset_settings();
    set_ansi(saved.ansi);
    set_help_topic(saved.help_topic);
    if (saved.page_length_given) set_page_length(saved.page_length);
  }

  void write(const std::string &bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << bytes;
  }

  // The door bytes of one help request for `topic`, with the ANSI set
  // (with_ansi 1) or the no-colour set.
  std::string help(int topic, int with_ansi = 0) {
    return testdoor::door_bytes(with_ansi, [&] {
      set_help_topic(topic);
      display_help();
    });
  }

  std::string dir, path;

 private:
  Settings saved;
};

// What the door line carries for one program line end: CR LF through a
// text stream.
const std::string NL = "\r\r\n";

TEST_F(Help, SectionLayoutAndLineKinds) {
  struct Case {
    const char *file;
    int topic;
    std::string shown;
    const char *what;
  };
  const Case cases[] = {
      {"~PAGE\n~FILE\nfile text\n", HELP_PAGE, NL + NL,
       "a header followed by a header: two empty lines"},
      {"~PAGE\nfirst\n~FILE\n~PAGE\nsecond\n", HELP_PAGE,
       NL + NL + "    first" + NL,
       "two sections with one key: only the first"},
      {"~BOOK~NOCASE~case\nall three\n", HELP_BOOK, NL + NL + "    all three" + NL,
       "several keys: BOOK"},
      {"~BOOK~NOCASE~case\nall three\n", HELP_NOCASE,
       NL + NL + "    all three" + NL,
       "several keys: NOCASE"},
      {"~BOOK~NOCASE~case\nall three\n", HELP_CASE, NL + NL + "    all three" + NL,
       "several keys: case"},
      {"~BOOK~NOCASE~case\nall three\n", HELP_PAGE, "", "no section: nothing"},
      {"~ page\nlower\n~PAGEANT\nupper\n", HELP_PAGE, NL + NL + "    upper" + NL,
       "keys are case-sensitive and count inside a longer word"},
      {"stray body\n# note\n~PAGE\n# hidden\nshown\n#\n", HELP_PAGE,
       NL + NL + "    shown" + NL,
       "comments and body lines before the first header are never shown"},
      {"~PAGE\n\n  x\n", HELP_PAGE, NL + NL + "    " + NL + "      x" + NL,
       "an empty body line keeps its indent; blanks are kept"},
      {"~PAGE\nlast line without LF", HELP_PAGE,
       NL + NL + "    last line without LF", "no line end is added"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    write(c.file);
    EXPECT_EQ(c.shown, help(c.topic));
  }
}

TEST_F(Help, ColourCodesCallTheirSlots) {
  write("~FILE\n\\B1\\C2\\G3\\M4\\R5\\W6\\Y7\\a8\\b9\\f0\n");
  EXPECT_EQ(NL + NL + "    \x1b[34m1\x1b[36m2\x1b[32m3\x1b[35m4\x1b[31m5"
                      "\x1b[37m6\x1b[33m7\x1b[0m8\x1b[1m9\x1b[5m0" + NL,
            help(HELP_FILE, 1));
  // Without colour the codes leave no trace; any other pair is dropped
  // whole, so no backslash can ever be shown.
  write("~FILE\n\\Yx\\\\y\\ z\\9!\\\n");
  EXPECT_EQ(NL + NL + "    xyz!", help(HELP_FILE, 0));
}

TEST_F(Help, ClearUnderEachColourSet) {
  write("~PAGE\nbefore\\cafter\n");
  EXPECT_EQ(NL + NL + "    before\x1b[2J\x1b[H" + "after" + NL, help(HELP_PAGE, 1));
  EXPECT_EQ(NL + NL + "    before" + NL + NL + NL + NL + NL + "after" + NL,
            help(HELP_PAGE, 0));

  // On the console, \c clears the text window of the screen model.
  scr_reset();
  reset_channel();
  reset_colours();
  console_into_model(true);
  scr_puts("old text on the screen");
  set_help_topic(HELP_PAGE);
  display_help();
  std::string row1, rest;
  for (int col = 1; col <= SCR_COLS; col++) row1 += scr_char(1, col);
  for (int row = 2; row <= SCR_ROWS; row++)
    for (int col = 1; col <= SCR_COLS; col++) rest += scr_char(row, col);
  EXPECT_EQ("after" + std::string(SCR_COLS - 5, ' '), row1);
  EXPECT_EQ(std::string((SCR_ROWS - 1) * SCR_COLS, ' '), rest);
  scr_reset();
}

TEST_F(Help, PiecesOfAtMost79Characters) {
  const std::string l78(78, 'a'), l79(79, 'b');
  // 78 characters and the LF are one piece.
  write("~PAGE\n" + l78 + "\n");
  EXPECT_EQ(NL + NL + "    " + l78 + NL, help(HELP_PAGE));
  // 79 characters fill a piece; the LF is a body line of its own.
  write("~PAGE\n" + l79 + "\n");
  EXPECT_EQ(NL + NL + "    " + l79 + "    " + NL, help(HELP_PAGE));
  // The rest of a long line is judged by its own first character: here a
  // comment (never shown) and a header (which ends the section).
  write("~PAGE\n" + l79 + "#hidden\n" + l79 + "~FILE\nnot shown\n");
  EXPECT_EQ(NL + NL + "    " + l79 + "    " + l79, help(HELP_PAGE));
  write("~FILE\n" + l79 + "~PAGE\nsecond piece header\n");
  EXPECT_EQ(NL + NL + "    second piece header" + NL, help(HELP_PAGE));
  // A backslash as the last character of a piece is dropped.
  write("~PAGE\n" + std::string(78, 'c') + "\\Y\n");
  EXPECT_EQ(NL + NL + "    " + std::string(78, 'c') + "    Y" + NL,
            help(HELP_PAGE, 1));
}

TEST_F(Help, TrailingBackslashJoinsLines) {
  write("~case\nfirst \\\nsecond\\\n\\Gthird\n");
  EXPECT_EQ(NL + NL + "    first     second    \x1b[32mthird" + NL,
            help(HELP_CASE, 1));
}

TEST_F(Help, DosText) {
  const std::string lf = "# help\n~MAIN\none\ntwo\n~main\nthree\n";
  write(lf);
  const std::string want = help(HELP_MENU);
  EXPECT_EQ(NL + NL + "    one" + NL + "    two" + NL, want);
  // CR LF line ends read the same, and a CR anywhere else is dropped too.
  write("# help\r\n~MAIN\r\none\r\ntw\ro\r\n~main\r\nthree\r\n");
  EXPECT_EQ(want, help(HELP_MENU));
  // A CR does not count towards the 79 characters of a piece.
  write("~MAIN\r\n" + std::string(40, 'x') + "\r\r\r" + std::string(38, 'y') +
        "\r\n");
  EXPECT_EQ(
      NL + NL + "    " + std::string(40, 'x') + std::string(38, 'y') + NL,
      help(HELP_MENU));
  // Ctrl-Z ends the file: nothing after it is read.
  write("~MAIN\none\n\x1a" "two\n~FILE\nafter\n");
  EXPECT_EQ(NL + NL + "    one" + NL, help(HELP_MENU));
  EXPECT_EQ("", help(HELP_FILE));
}

TEST_F(Help, FileThatCannotBeReadSaysSo) {
  const std::string sorry = NL + NL + "Sorry, no help available" + NL;
  EXPECT_EQ(sorry, help(HELP_CONSOLE_MENU));  // never written
  set_help_path(dir.c_str());
  EXPECT_EQ(sorry, help(HELP_CONSOLE_MENU));  // a directory
  set_help_path("");
  EXPECT_EQ(sorry, help(HELP_CONSOLE_MENU));  // no name at all
  // A file that opens but whose first read fails (EIO): the error ends the
  // file, so no section is found and nothing is shown.
  set_help_path("/proc/self/mem");
  EXPECT_EQ("", help(HELP_CONSOLE_MENU));
}

TEST_F(Help, FileIsReadAnewForEveryRequest) {
  write("~PAGE\nold\n");
  EXPECT_EQ(NL + NL + "    old" + NL, help(HELP_PAGE));
  write("~PAGE\nnew\n");
  EXPECT_EQ(NL + NL + "    new" + NL, help(HELP_PAGE));
  std::remove(path.c_str());
  EXPECT_EQ(NL + NL + "Sorry, no help available" + NL, help(HELP_PAGE));
}

// Whatever bytes the file holds: no crash, no read past the line buffer,
// and never a backslash on the line (there is no way to show one).
TEST_F(Help, AnyBytesAreSafe) {
  unsigned seed = 12345;
  auto next = [&] { return seed = seed * 1103515245u + 12345u, seed >> 16; };
  const char alphabet[] = "~#\\\r\n\x1a\0aBcCfmainPAGEBOOK";
  for (int round = 0; round < 200; round++) {
    std::string bytes;
    int n = static_cast<int>(next() % 600);
    for (int i = 0; i < n; i++) {
      unsigned r = next();
      bytes += (r & 1) ? static_cast<char>(r >> 1)
                       : alphabet[(r >> 1) % (sizeof alphabet - 1)];
    }
    write(bytes);
    for (int topic = 0; topic < NUMHELP; topic++) {
      std::string got = help(topic, 0);
      ASSERT_EQ(std::string::npos, got.find('\\')) << "round " << round;
    }
  }
  EXPECT_EQ("", help(8));  // no such topic: nothing, no read past the table
}

// A help file of any size answers at once: a long section is cut after
// four screens of body lines, and the file is read no further than 256 KB
// (a header past that is not found), as if it ended there.
TEST_F(Help, LargeFilesAreReadOnlySoFar) {
  std::string body;
  for (int i = 0; i < 500; i++) body += "line " + std::to_string(i) + "\n";
  const std::string past_bound(300 * 1024, '#');
  struct Case {
    std::string file;
    int lines;  // body lines shown, -1 for nothing at all
    const char *what;
  };
  const Case cases[] = {
      {"~PAGE\n" + body, 96, "a long section is cut after 96 lines"},
      {"~PAGE\n" + body + std::string(4 << 20, 'x'), 96,
       "and so is one followed by megabytes"},
      {past_bound + "\n~PAGE\nfar\n", -1, "a header past 256 KB is not read"},
      {std::string(1 << 20, '\r') + "~PAGE\nfar\n", -1,
       "nor one behind a megabyte of dropped CRs"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    write(c.file);
    std::string got = help(HELP_PAGE);
    if (c.lines < 0) {
      EXPECT_EQ("", got);
      continue;
    }
    EXPECT_EQ(0u, got.find(NL + NL + "    line 0" + NL));
    int shown = 0;
    for (std::size_t at = 0; (at = got.find("    line ", at)) != got.npos;
         at++)
      shown++;
    EXPECT_EQ(c.lines, shown);
    EXPECT_NE(got.npos, got.find("line 95" + NL));
    EXPECT_EQ(got.npos, got.find("line 96"));
  }
}

// The reader looks at SIGTERM and SIGHUP once per piece: a signal that came
// while help is read ends the program with its status.
TEST_F(Help, SignalsEndTheReading) {
  write("~PAGE\n" + std::string(100000, '#'));
  for (int status : {143, 2}) {
    pid_t pid = fork();
    if (pid == 0) {
      std::string sink;
      testdoor::door_mode(0, &sink);
      (status == 2 ? hangup : terminated) = 1;
      set_help_topic(HELP_PAGE);
      display_help();
      _exit(0);
    }
    int st = 0;
    ASSERT_EQ(pid, waitpid(pid, &st, 0));
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(status, WEXITSTATUS(st));
  }
}

// ---- the shipped help file ----

std::string shipped() {
  std::ifstream f(KELD_DATA "/KELD.HLP", std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

TEST(ShippedHelp, NoLineBreaksIntoASecondPiece) {
  std::string text = shipped();
  ASSERT_FALSE(text.empty());
  std::istringstream in(text);
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    n++;
    SCOPED_TRACE("line " + std::to_string(n) + ": " + line);
    EXPECT_EQ(std::string::npos, line.find('\r'));
    EXPECT_EQ(std::string::npos, line.find('\x1a'));
    EXPECT_LE(line.size(), 78u);
  }
}

TEST(ShippedHelp, EachKeyHasExactlyOneHeader) {
  std::istringstream in(shipped());
  std::string line;
  int headers[NUMHELP] = {};
  while (std::getline(in, line)) {
    if (line.empty() || line[0] != '~') continue;
    int keys = 0;
    for (int k = 0; k < NUMHELP; k++)
      if (line.find(hlpkey[k]) != std::string::npos) headers[k]++, keys++;
    EXPECT_GE(keys, 1) << line;
  }
  for (int k = 0; k < NUMHELP; k++) EXPECT_EQ(1, headers[k]) << hlpkey[k];
}

// Each section, shown at an 80-column prompt, fits the console's 23-row text
// window together with the prompt drawn again after it: an empty row, at
// most 19 rows of text, the empty row that the prompt's own line end leaves
// after the text's last line end, then the question and the arrow.
TEST_F(Help, ShippedSectionsFitOneScreen) {
  write(shipped());
  for (int topic = 0; topic < NUMHELP; topic++) {
    SCOPED_TRACE(hlpkey[topic]);
    std::string got = help(topic, 0);
    ASSERT_EQ(0u, got.find(NL + NL));
    got.erase(0, 2 * NL.size());
    std::vector<std::string> rows;
    std::size_t at = 0;
    while (at <= got.size()) {
      std::size_t end = got.find(NL, at);
      if (end == std::string::npos) end = got.size();
      rows.push_back(got.substr(at, end - at));
      at = end + NL.size();
    }
    if (!rows.empty() && rows.back().empty()) rows.pop_back();
    EXPECT_GE(rows.size(), 3u);
    EXPECT_LE(rows.size(), 19u);
    for (const std::string &r : rows) {
      EXPECT_LE(r.size(), 79u) << r;  // no wrap, whatever the terminal does
      for (unsigned char ch : r) EXPECT_TRUE(ch >= 32 && ch < 127) << r;
    }
  }
}

}  // namespace
}  // namespace keld
