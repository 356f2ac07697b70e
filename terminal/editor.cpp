// editor.cpp -- the prompted line editor and its character sets.
#include <cstring>

#include "terminal/terminal.h"

namespace keld {

const char set_command[] = "ABCEFNOPQWX";  // menu, door mode
const char set_console[] = "BCEFNOPQX";    // menu, console: no A, no W
const char set_book[] = "ABCDEFGHIJKLMNOPRSTUVWXYZ1234567890.-;,! ";  // no Q
const char set_read[] = "ABCDEFGHIJKLMNOPRSTUVWXYZ1234567890-";       // no Q
const char set_file[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890.-_\\$@!";
const char set_digits[] = "1234567890";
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
}  // namespace

// Shows `prompt` and edits one line of at most `limit` characters into
// `input` (which holds limit + 1 bytes). With a set, a-z are upper-cased
// and only the set's characters are taken; control characters never are.
// Refused keys leave no trace. "/", "?" and F1 show the help of
// settings().help_topic and draw the prompt again with the line so far. Returns 1 with a
// non-empty, NUL-terminated line in `input`. Returns 0 for an empty line or
// Esc; `input` then holds no answer (after Esc it may hold the characters
// typed so far without a terminator), so callers must not read it.
int getstr(const char *prompt, const char *chset, char *input, int limit) {
  const bool restricted = chset != nullptr && *chset != '\0';
  const std::size_t setlen = restricted ? std::strlen(chset) : 0;
  int i = 0;
  time_notice();
  draw_prompt(prompt);
  int c;
  do {
    c = readch();
    bool help = false;
    if (c == 0) {
      help = readch() == 59;  // F1; other extended keys do nothing
    } else if (c == 8) {
      if (i > 0) {
        Outs(bkspstr);
        i--;
      }
    } else if (c == 27) {
      Outs(abortstr);
      return 0;
    } else if (c == '/' || c == '?') {
      help = true;
    } else if (i < limit) {
      if (restricted && c >= 'a' && c <= 'z') c -= 'a' - 'A';
      bool control = c < 32 || c == 127;
      bool refused =
          restricted && std::memchr(chset, c, setlen) == nullptr;
      if (!control && !refused) {
        Outc(static_cast<char>(c));
        input[i++] = static_cast<char>(c);
      }
    }
    if (help) {
      display_help();
      input[i] = '\0';
      draw_prompt(prompt);
      Outs(input);
    }
  } while (c != 13);
  unpaged_crlf();
  if (i == 0) return 0;
  input[i] = '\0';
  return 1;
}

}  // namespace keld
