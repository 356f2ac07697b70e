// editor.cpp -- the prompted line editor and its character sets.
#include <cstring>
#include <string>
#include <vector>

#include "terminal/terminal.h"

namespace keld {

const char set_command[] = "ABCEFMNOPQRWX";  // menu, door mode
const char set_console[] = "BCEFMNOPQRX";    // menu, console: no A, no W
const char set_book[] = "ABCDEFGHIJKLMNOPRSTUVWXYZ1234567890.-;,! ";  // no Q
const char set_read[] = "ABCDEFGHIJKLMNOPRSTUVWXYZ1234567890-";       // no Q
const char set_file[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890.-_\\$@!";
const char set_digits[] = "1234567890";
const char set_command_t[] = "ABCEFNOPQTWX";  // the same with T
const char set_console_t[] = "BCEFNOPQTX";
const char set_tag[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890,";
const char set_chver[] = "1234567890:";
const char *const set_string = nullptr;  // every non-control character
const char abortstr[] = " <--- Aborted\n";  // ends with a bare LF
const char bkspstr[] = "\b \b";

namespace {
void draw_prompt(const char *prompt) {
  Yellow();
  unpaged_crlf();
  Outs(prompt);
  unpaged_crlf();
  Outs("--> ");
  Green();
}

// PC scan codes of the editing keys.
constexpr int KEY_F1 = 59, KEY_HOME = 71, KEY_UP = 72, KEY_LEFT = 75,
              KEY_RIGHT = 77, KEY_END = 79, KEY_DOWN = 80, KEY_DELETE = 83;

constexpr std::size_t HISTORY_MAX = 20;  // answers kept per kind of prompt

// The answers given in this session, per kind of prompt: the prompts that
// take the same characters up to the same limit share one list (the book
// prompts of the searches, the search prompt, the file name prompt, ...).
struct history {
  const char *chset;
  int limit;
  std::vector<std::string> answers;  // oldest first
};
std::vector<history> histories;

std::vector<std::string> &answers_of(const char *chset, int limit) {
  for (history &h : histories)
    if (h.chset == chset && h.limit == limit) return h.answers;
  histories.push_back({chset, limit, {}});
  return histories.back().answers;
}

// The line being edited and its cursor. The terminal is kept in step with
// nothing but the characters themselves and backspaces, which every
// terminal and the screen model draw alike: the cursor moves left by a
// backspace and right by printing the character under it again.
struct line {
  char *text;  // the caller's buffer
  int len = 0;
  int at = 0;  // the cursor, 0..len

  void back(int n) {
    for (int k = 0; k < n; k++) Outc('\b');
  }
  // Prints text[from, len) and then `blanks` blanks, and brings the cursor
  // back to `at`.
  void redraw_from(int from, int blanks) {
    for (int k = from; k < len; k++) Outc(text[k]);
    for (int k = 0; k < blanks; k++) Outc(' ');
    back(len + blanks - at);
  }
  void insert(char c) {
    if (at == len) {  // typing at the end: the one byte, as always
      Outc(c);
      text[len++] = c;
      at = len;
      return;
    }
    std::memmove(text + at + 1, text + at, static_cast<std::size_t>(len - at));
    text[at] = c;
    len++;
    Outc(c);
    at++;
    redraw_from(at, 0);
  }
  void backspace() {
    if (at == 0) return;
    if (at == len) {
      Outs(bkspstr);
      at = --len;
      return;
    }
    std::memmove(text + at - 1, text + at, static_cast<std::size_t>(len - at));
    len--;
    at--;
    Outc('\b');
    redraw_from(at, 1);
  }
  void erase_here() {  // Delete
    if (at == len) return;
    std::memmove(text + at, text + at + 1,
                 static_cast<std::size_t>(len - at - 1));
    len--;
    redraw_from(at, 1);
  }
  void left() {
    if (at > 0) back(1), at--;
  }
  void right() {
    if (at < len) Outc(text[at++]);
  }
  void home() {
    back(at);
    at = 0;
  }
  void end() {
    while (at < len) Outc(text[at++]);
  }
  // The whole answer becomes `s`: the old one is rubbed out from its end.
  void replace(const std::string &s) {
    end();
    for (int k = 0; k < len; k++) Outs(bkspstr);
    len = at = static_cast<int>(s.size());
    std::memcpy(text, s.data(), s.size());
    for (int k = 0; k < len; k++) Outc(text[k]);
  }
};
}  // namespace

void reset_line_history() { histories.clear(); }

// Shows `prompt` and edits one line of at most `limit` characters into
// `input` (which holds limit + 1 bytes). With a set, a-z are upper-cased
// and only the set's characters are taken; control characters never are.
// Refused keys leave no trace. Left, Right, Home and End move in the line,
// Delete erases under the cursor, Up and Down recall the answers given
// before at a prompt of the same kind. "/", "?" and F1 show the help of
// settings().help_topic and draw the prompt again with the line so far.
// Returns 1 with a non-empty, NUL-terminated line in `input`, which then
// joins the prompt's history. Returns 0 for an empty line or Esc; `input`
// then holds no answer (after Esc it may hold the characters typed so far
// without a terminator), so callers must not read it.
int getstr(const char *prompt, const char *chset, char *input, int limit) {
  const bool restricted = chset != nullptr && *chset != '\0';
  const std::size_t setlen = restricted ? std::strlen(chset) : 0;
  std::vector<std::string> &past = answers_of(chset, limit);
  std::size_t recalled = past.size();  // past.size(): the line being typed
  std::string typed;                   // that line, while an old one shows
  line l{input};
  time_notice();
  draw_prompt(prompt);
  int c;
  do {
    c = readch();
    bool help = false;
    if (c == 0) {
      switch (readch()) {  // extended keys; the others do nothing
        case KEY_F1:
          help = true;
          break;
        case KEY_LEFT:
          l.left();
          break;
        case KEY_RIGHT:
          l.right();
          break;
        case KEY_HOME:
          l.home();
          break;
        case KEY_END:
          l.end();
          break;
        case KEY_DELETE:
          l.erase_here();
          break;
        case KEY_UP:
          if (recalled > 0) {
            if (recalled == past.size()) typed.assign(input, l.len);
            l.replace(past[--recalled]);
          }
          break;
        case KEY_DOWN:
          if (recalled < past.size()) {
            recalled++;
            l.replace(recalled == past.size() ? typed : past[recalled]);
          }
          break;
        default:
          break;
      }
    } else if (c == 8) {
      l.backspace();
    } else if (c == 27) {
      Outs(abortstr);
      return 0;
    } else if (c == '/' || c == '?') {
      help = true;
    } else if (l.len < limit) {
      if (restricted && c >= 'a' && c <= 'z') c -= 'a' - 'A';
      bool control = c < 32 || c == 127;
      bool refused =
          restricted && std::memchr(chset, c, setlen) == nullptr;
      if (!control && !refused) l.insert(static_cast<char>(c));
    }
    if (help) {
      display_help();
      input[l.len] = '\0';
      draw_prompt(prompt);
      Outs(input);
      l.back(l.len - l.at);
    }
  } while (c != 13);
  unpaged_crlf();
  if (l.len == 0) return 0;
  input[l.len] = '\0';
  if (past.empty() || past.back() != input) {
    if (past.size() == HISTORY_MAX) past.erase(past.begin());
    past.emplace_back(input);
  }
  return 1;
}

}  // namespace keld
