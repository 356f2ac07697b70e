// options_test.cpp -- the command line: keywords, abbreviations, "NO",
// values, and the last-to-first order in which main applies arguments.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app.h"
#include "settings/settings.h"
#include "terminal/terminal.h"

namespace keld {
namespace {

// Runs slash-option arguments through command_opt and compares the resulting state with what is
// expected. The first test resets the state, applies a case's arguments from the last to the
// first, copies the settings and the console flag into a Seen, and resets again. Expected values
// start from one shared initial state and change only the fields that the case should affect, so
// an unwanted side effect fails too. The other tests call optmatch directly for the abbreviations,
// and run bad options in a child process because those end the program.
struct Seen {
  int ansi, insense, expert, column_size, page_length, delay, port, outfile,
      console, directvideo;
  std::string outfname;
  bool operator==(const Seen &) const = default;
};

// Found by gtest through the namespace of Seen, so a failed comparison prints named fields instead
// of raw bytes.
std::ostream &operator<<(std::ostream &os, const Seen &s) {
  return os << "ansi=" << s.ansi << " insense=" << s.insense
            << " expert=" << s.expert << " column_size=" << s.column_size
            << " page_length=" << s.page_length << " delay=" << s.delay
            << " port=" << s.port << " outfile=" << s.outfile
            << " console=" << s.console << " directvideo=" << s.directvideo
            << " outfname=" << s.outfname;
}

// Filled by position, so the values must follow the field order of Seen: column size 78, page
// length 22, port -1 for none watched.
const Seen initial = {1, 0, 0, 78, 22, 0, -1, 1, 1, 1, ""};

void reset() {
  reset_settings();
  reset_channel();
}

// Applies the arguments as main does: from the last to the first.
Seen apply(std::vector<std::string> args) {
  reset();
  for (auto it = args.rbegin(); it != args.rend(); ++it)
    command_opt(it->data());
  const Settings &now = settings();
  Seen s = {now.ansi,        now.ignore_case,        now.expert,
            now.column_size, now.page_length,        now.inactivity_timeout,
            now.watched_port, now.transcript_offered, console,
            now.direct_video, now.transcript_name};
  // Comes after the fields were copied into s, and keeps one case's changes from reaching later
  // tests.
  reset();
  return s;
}

// A lambda without captures converts to this function pointer, so each case can state just its
// differences from initial.
Seen with(void (*change)(Seen &)) {
  Seen s = initial;
  change(s);
  return s;
}

TEST(Options, SetTheSettingsLastToFirst) {
  struct Case {
    std::vector<std::string> args;
    Seen want;
  };
  // Order shows in the page length: with /PAGE_LENGTH=10 first, /NOCONSOLE is applied before it
  // and its 24 gives way to 10; swapped, 24 stays. /COMMPORT=3 becomes port 2, above the limit of
  // 1, so -1 is set without door mode, while /COMMPORT=-5 becomes -6 and does enter it. In
  // /PAGE_LENGTH/DELAY=30 the number is sought from the slash onwards, past the next option, so
  // both get 30.
  const Case cases[] = {
      {{}, initial},
      {{"/noansi"}, with([](Seen &s) { s.ansi = 0; })},
      {{"/NOANSI/EXPERT"}, with([](Seen &s) { s.ansi = 0; s.expert = 1; })},
      {{"/NOA/E"}, with([](Seen &s) { s.ansi = 0; s.expert = 1; })},
      {{"/EXPERT", "/NOEXPERT"}, with([](Seen &s) { s.expert = 1; })},
      {{"/C"}, initial},
      {{"/NOC"}, with([](Seen &s) { s.insense = 1; })},
      {{"/CO"}, initial},
      {{"/NOCO"}, with([](Seen &s) { s.console = 0; s.page_length = 24; })},
      {{"/D=30"}, initial},
      {{"/NOD"}, with([](Seen &s) { s.directvideo = 0; })},
      {{"/DE=30"}, with([](Seen &s) { s.delay = 30; })},
      {{"/PAGE_LENGTH=10", "/NOCONSOLE"},
       with([](Seen &s) { s.console = 0; s.page_length = 10; })},
      {{"/NOCONSOLE", "/PAGE_LENGTH=10"},
       with([](Seen &s) { s.console = 0; s.page_length = 24; })},
      {{"/COMMPORT=2"},
       with([](Seen &s) { s.console = 0; s.page_length = 24; s.port = 1; })},
      {{"/COMM=1"},
       with([](Seen &s) { s.console = 0; s.page_length = 24; s.port = 0; })},
      {{"/COMMPORT"},
       with([](Seen &s) { s.console = 0; s.page_length = 24; s.port = -1; })},
      {{"/COMMPORT=0"},
       with([](Seen &s) { s.console = 0; s.page_length = 24; s.port = -1; })},
      {{"/COMMPORT=-5"},
       with([](Seen &s) { s.console = 0; s.page_length = 24; s.port = -6; })},
      {{"/COMMPORT=3"}, initial},
      {{"/OUTPUT"}, with([](Seen &s) { s.outfname = "KELD.OUT"; })},
      {{"/OUTPUT="}, with([](Seen &s) { s.outfname = "KELD.OUT"; })},
      {{"/OUTPUT=log.txt"}, with([](Seen &s) { s.outfname = "LOG.TXT"; })},
      {{"/OUTPUT=A/EX"}, with([](Seen &s) { s.outfname = "A"; s.expert = 1; })},
      {{"/NOOUTPUT"}, with([](Seen &s) { s.outfile = 0; })},
      {{"/OUTPUT=X", "/NOOUTPUT"},
       with([](Seen &s) { s.outfile = 1; s.outfname = "X"; })},
      {{"/NOVICE"}, initial},
      {{"/N"}, initial},
      {{"/NOV", "/EXPERT"}, with([](Seen &s) { s.expert = 0; })},
      {{"/NONOVICE"}, with([](Seen &s) { s.expert = 1; })},
      {{"/EXPERTS"}, with([](Seen &s) { s.expert = 1; })},
      {{"/ANSI=0"}, initial},
      {{"X/ANSI", "/NOANSI"}, initial},
      {{"ANSI", "/NOANSI"}, with([](Seen &s) { s.ansi = 0; })},
      {{"/PAGE_LENGTH"}, with([](Seen &s) { s.page_length = 0; })},
      {{"/DELAY"}, initial},
      {{"/PAGE_LENGTH/DELAY=30"},
       with([](Seen &s) { s.page_length = 30; s.delay = 30; })},
      {{"/P= -7"}, with([](Seen &s) { s.page_length = -7; })},
      {{"/P=12abc"}, with([](Seen &s) { s.page_length = 12; })},
      {{"/P=abc"}, with([](Seen &s) { s.page_length = 0; })},
      {{"/DELAY=99999999999"}, with([](Seen &s) { s.delay = 32767; })},
      {{"/COL=-99999999"}, with([](Seen &s) { s.column_size = -32768; })},
      {{"/COLUMN_SIZE"}, with([](Seen &s) { s.column_size = 0; })},
      {{""}, initial},
  };
  for (const Case &c : cases) {
    std::string what;
    for (const auto &a : c.args) what += a + " ";
    SCOPED_TRACE(what);
    EXPECT_EQ(c.want, apply(c.args));
  }
}

TEST(Options, KeywordAbbreviationsTakeTheFirstInTableOrder) {
  struct Case {
    const char *option;
    const char *keyword;
  };
  const Case cases[] = {
      {"A", "ANSI"},          {"C", "CASE"},     {"CO", "CONSOLE"},
      {"COL", "COLUMN_SIZE"}, {"COM", "COMMPORT"}, {"D", "DIRECT_VIDEO"},
      {"DE", "DELAY"},        {"E", "EXPERT"},   {"N", "NOVICE"},
      {"O", "OUTPUT"},        {"P", "PAGE_LENGTH"}, {"H", "HELP"},
  };
  // Mirrors the order of the tests in apply_option, so a reordering there has to be repeated here.
  // C stops at CASE, CO fails there on its second letter and reaches CONSOLE, and COL goes on to
  // COLUMN_SIZE.
  const char *order[] = {"ANSI",  "CASE",     "CONSOLE", "DIRECT_VIDEO",
                         "COLUMN_SIZE", "PAGE_LENGTH", "DELAY", "COMMPORT",
                         "EXPERT", "NOVICE", "OUTPUT", "HELP"};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.option);
    const char *first = nullptr;
    for (const char *k : order)
      if (!first && optmatch(c.option, k)) first = k;
    EXPECT_STREQ(c.keyword, first);
  }
  EXPECT_EQ(0, optmatch("", "ANSI"));
  // A wrong letter rejects the keyword even after a good start, whereas in the next check the "="
  // ends the comparison as a match.
  EXPECT_EQ(0, optmatch("AX", "ANSI"));
  EXPECT_EQ(1, optmatch("COMM=1", "COMMPORT"));
}

TEST(Options, BadOptionsEndWithTheUsageLine) {
  // The bare slash and /NO leave no keyword to match; /H and /HELP are known but go straight to
  // the usage line, with the same status.
  const char *bad[] = {"/?", "/", "/NO", "/NOX", "/ZAP", "/H", "/HELP"};
  for (const char *b : bad) {
    SCOPED_TRACE(b);
    // A writable copy, since command_opt changes the characters and a string literal must not be
    // modified.
    std::string arg = b;
    EXPECT_EXIT(
        {
          noConsole();
          ansi_toggle();
          command_opt(arg.data());
        },
        ::testing::ExitedWithCode(1), "");
  }
}

}  // namespace
}  // namespace keld
