// editor_test.cpp -- the line editor: key sequences and the line, result
// and door bytes they give, per character set.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <unistd.h>

#include "settings/settings.h"
#include "terminal/terminal.h"
#include "terminal/testdoor.h"

namespace keld {
namespace {

// The result starts at -1 so that it differs from both values the tests expect of getstr, 0 and 1.
// The line stays empty unless the result is 1, so the buffer's contents after a 0 never reach a
// test.
struct Edit {
  int result = -1;
  std::string line;   // the answer when result is 1
  std::string bytes;  // everything sent on the door line
};

// Types `keys` (then the end of input) at getstr("P", set, ..., limit) in
// door mode without colour.
Edit edit(const std::string &keys, const char *set, int limit,
          int with_ansi = 0) {
  testdoor::Keys typed(keys);
  // Answers kept from an earlier case would otherwise be there for Up to recall, and the cases
  // would depend on their order.
  reset_line_history();
  Edit e;
  testdoor::door_mode(with_ansi, &e.bytes);
  char input[128];
  // The filler leaves no NUL in the buffer, so an answer that getstr failed to terminate would
  // show up as trailing # characters. The 128 bytes must stay larger than the highest limit used,
  // 80, plus the NUL.
  std::memset(input, '#', sizeof input);
  e.result = getstr("P", set, input, limit);
  // Bytes still waiting for the door must be flushed while the capture is attached, or the end of
  // the output would be missing from e.bytes.
  door_flush();
  capture_door(nullptr);
  if (e.result == 1) e.line = input;
  return e;
}

// A program line end is CR LF and reaches the door as CR CR LF, so this is a line end, the
// question P, another line end and the arrow.
const std::string P = "\r\r\nP\r\r\n--> ";  // the prompt, no colour
const std::string END = "\r\r\n";          // the line end after Enter
// This ends in a plain CR LF, unlike END, and the Esc cases expect nothing after it.
const std::string ABORT = " <--- Aborted\r\n";
// Erasing the last character takes a step left, a blank over it and a step left again.
const std::string BS = "\b \b";

TEST(LineEditor, KeySequencesPerCharacterSet) {
  struct Case {
    const char *set;
    int limit;
    std::string keys;
    int result;
    const char *line;
    std::string bytes;
    const char *what;
  };
  // Some key strings are split in two because a hex escape takes in every hex digit that follows:
  // "\x7f5" would be one escape, not 127 and then 5. In the case with Backspace at 0, the first
  // two print nothing, 12 is echoed, two of the next three erase it, the third finds an empty
  // line, and 3 remains.
  const Case cases[] = {
      {set_console, 1, "b\r", 1, "B", P + "B" + END, "a set upper-cases"},
      {set_console, 1, "a\r", 0, "", P + END, "console menu refuses A"},
      {set_console, 1, "w\r", 0, "", P + END, "console menu refuses W"},
      {set_command, 1, "w\r", 1, "W", P + "W" + END, "door menu takes W"},
      {set_console, 1, "bc\bq\r", 1, "Q", P + "B" + BS + "Q" + END,
       "limit 1: full, then Backspace frees it"},
      {set_console, 1, "x\n", 1, "X", P + "X" + END, "LF is Enter too"},
      {set_string, 76, "bB\r", 1, "bB", P + "bB" + END,
       "no set: no upper-casing"},
      {set_string, 76, "a\tb\x01\x1f" "c\r", 1, "abc", P + "abc" + END,
       "control characters leave no trace"},
      {set_string, 76, "\xe9\xcd\r", 1, "\xe9\xcd", P + "\xe9\xcd" + END,
       "bytes 128-255 where no set applies"},
      {set_file, 80, "a\xe9:\\$_\r", 1, "A\\$_", P + "A\\$_" + END,
       "file set: no colon, no high bytes, backslash taken"},
      {set_book, 65, "gen 1-3;q\r", 1, "GEN 1-3;", P + "GEN 1-3;" + END,
       "book set has no Q"},
      {set_read, 10, "q \r", 0, "", P + END, "read set: no Q, no blank"},
      {set_chver, 3, "3:16\r", 1, "3:1", P + "3:1" + END,
       "the limit stops the fourth character"},
      {set_digits, 2, "\b\b12\b\b\b3\r", 1, "3",
       P + "12" + BS + BS + "3" + END, "Backspace at 0 does nothing"},
      {set_digits, 2, "\x7f" "5\x7f\r", 0, "", P + "5" + BS + END,
       "the Backspace key's 127 erases"},
      {set_digits, 2, "\r", 0, "", P + END, "Enter on an empty line"},
      {set_string, 76, "ab\x1b", 0, "", P + "ab" + ABORT,
       "Esc echoes the abort text, no line end"},
      {set_digits, 2, "12\x1b[A\x1b[6~" "3\r", 1, "12", P + "12" + END,
       "extended keys other than F1 do nothing, full line ignores 3"},
      {set_digits, 2, "1\x1b", 0, "", P + "1" + ABORT, "Esc on a full line"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Edit e = edit(c.keys, c.set, c.limit);
    EXPECT_EQ(c.result, e.result);
    if (c.result == 1) {
      EXPECT_EQ(c.line, e.line);
    }
    EXPECT_EQ(c.bytes, e.bytes);
  }
}

TEST(LineEditor, HelpKeysRedrawThePromptWithTheLineSoFar) {
  // With no file at this path display_help writes its fixed apology, so the test does not depend
  // on the text of a real help file.
  set_help_path("/nonexistent/KELD.HLP");
  // The topic must be a valid one, because display_help writes nothing at all for a topic out of
  // range.
  set_help_topic(1);
  noConsole();
  set_ansi(0);
  ansi_toggle();
  std::string help;
  door_flush();  // nothing an earlier test left goes into the capture
  capture_door(&help);
  display_help();
  door_flush();
  capture_door(nullptr);
  // With an empty help text the comparisons below could not tell whether help had been shown at
  // all.
  ASSERT_FALSE(help.empty());
  // The last two are sequences that terminals send for F1. None of the four keys may end up in the
  // answer, even though set_string restricts nothing.
  for (const char *key : {"/", "?", "\x1bOP", "\x1b[11~"}) {
    SCOPED_TRACE(key);
    Edit e = edit(std::string("ab") + key + "c\r", set_string, 76);
    EXPECT_EQ(1, e.result);
    EXPECT_EQ("abc", e.line);
    EXPECT_EQ(P + "ab" + help + P + "ab" + "c" + END, e.bytes);
  }
  // Help on an empty line and on a full one.
  Edit e = edit("?7?\r", set_digits, 1);
  EXPECT_EQ(P + help + P + "7" + help + P + "7" + END, e.bytes);
  EXPECT_EQ("7", e.line);
}

// The cursor keys as a terminal sends them.
const std::string LEFT = "\x1b[D", RIGHT = "\x1b[C", HOME = "\x1b[H",
                  END_KEY = "\x1b[F", DEL = "\x1b[3~", UP = "\x1b[A",
                  DOWN = "\x1b[B";

TEST(LineEditor, CursorKeysEditWithinTheLine) {
  struct Case {
    std::string keys;
    const char *line;
    std::string bytes;  // after the prompt, before the line end
    const char *what;
  };
  // An edit inside the line prints the rest of it again and then steps back to the cursor. For
  // "ac", Left, "b", the door gets ac, one step back, bc, and one step back to stand before the c.
  // Erasing also prints a blank over the old last character: Backspace after the a of "abc" gives
  // a step back, "bc" and a blank, then three steps back to the start.
  const Case cases[] = {
      {"ac" + LEFT + "b\r", "abc", "ac" "\b" "bc\b", "insert before the end"},
      {"abc" + HOME + "x\r", "xabc", "abc\b\b\b" "xabc\b\b\b",
       "Home, then insert at the start"},
      {"abc" + HOME + RIGHT + END_KEY + "d\r", "abcd",
       "abc\b\b\b" "a" "bc" "d", "Right and End print what they pass"},
      {"abc" + LEFT + LEFT + "\b\r", "bc", "abc\b\b" "\b" "bc \b\b\b",
       "Backspace in the middle closes the gap"},
      {"abc" + HOME + DEL + "\r", "bc", "abc\b\b\b" "bc \b\b\b",
       "Delete erases under the cursor"},
      {"ab" + DEL + LEFT + LEFT + LEFT + "\r", "ab", "ab\b\b",
       "Delete at the end and Left at the start do nothing"},
      {"abc" + LEFT + "\r", "abc", "abc\b", "Enter takes the whole line"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Edit e = edit(c.keys, set_string, 76);
    EXPECT_EQ(1, e.result);
    EXPECT_EQ(c.line, e.line);
    EXPECT_EQ(P + c.bytes + END, e.bytes);
  }
  // A full line takes nothing more, wherever the cursor is.
  Edit e = edit("12" + LEFT + "3\r", set_digits, 2);
  EXPECT_EQ("12", e.line);
}

TEST(LineEditor, UpAndDownRecallTheAnswersOfTheSameKindOfPrompt) {
  reset_line_history();
  // Unlike edit(), this keeps the history between calls, since each recall below depends on the
  // answers given before it. The buffer needs no filler because it is read only when getstr
  // returns nonzero.
  auto answer = [](const std::string &keys, const char *set, int limit) {
    testdoor::Keys typed(keys);
    std::string bytes;
    testdoor::door_mode(0, &bytes);
    char input[128];
    int r = getstr("P", set, input, limit);
    door_flush();
    capture_door(nullptr);
    return r ? std::string(input) : std::string("<none>");
  };
  EXPECT_EQ("GEN", answer("gen\r", set_book, 65));
  EXPECT_EQ("love", answer("love\r", set_string, 76));
  EXPECT_EQ("EXO", answer("exo\r", set_book, 65));
  EXPECT_EQ("EXO", answer(UP + "\r", set_book, 65));  // the last, once kept
  // This relies on EXO, answered twice in a row, being kept once; if it were kept twice, two Ups
  // would only reach the older EXO.
  EXPECT_EQ("GEN", answer(UP + UP + "\r", set_book, 65));
  EXPECT_EQ("GEN", answer(UP + UP + UP + UP + "\r", set_book, 65));
  EXPECT_EQ("love", answer(UP + "\r", set_string, 76));  // its own list
  // Down comes back to the line being typed.
  EXPECT_EQ("LEV", answer("lev" + UP + DOWN + "\r", set_book, 65));
  // Esc returns 0 even though Up has already put a recalled answer on the line.
  EXPECT_EQ("<none>", answer(UP + "\x1b", set_book, 65));  // Esc gives up
  reset_line_history();
}

TEST(LineEditor, PromptInYellowAndTypedTextInGreen) {
  Edit e = edit("q\r", set_console, 1, 1);
  // P cannot be used here because the colour codes fall inside it: yellow comes before the
  // prompt's first line end, and green after the arrow. No further code follows the typed Q, so
  // green is still set at the line end.
  EXPECT_EQ("\x1b[33m\r\r\nP\r\r\n--> \x1b[32mQ\r\r\n", e.bytes);
}

}  // namespace
}  // namespace keld
