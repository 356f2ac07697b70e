// options.cpp -- the command line: slash options with an optional "NO",
// abbreviated keywords and values.
//
// main hands the arguments over from the last to the first, so where two
// options set the same thing the one that stands earlier wins.
#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/app.h"
#include "app/door.h"
#include "app/longopts.h"
#include "settings/settings.h"
#include "terminal/terminal.h"

namespace keld {

namespace {

// A keyword comparison ends at "=" (the value) and at "/" (the next option
// of the same argument), so /NOA/E is NOANSI and EXPERT.
bool ends_keyword(char c) { return c == 0 || c == '=' || c == '/'; }

// The option's value as a 16-bit number, saturated at its limits.
int clamp16(long v) {
  if (v > SHRT_MAX) return SHRT_MAX;
  if (v < SHRT_MIN) return SHRT_MIN;
  return static_cast<int>(v);
}

// A slash option that cannot be taken: its message on the line (and a
// hint after it, when there is one), the usage line, the status of a bad
// option; the log has the message as the reason.
[[noreturn]] __attribute__((format(printf, 2, 3))) void slash_error(
    const char *hint, const char *fmt, ...) {
  va_list ap, again;
  va_start(ap, fmt);
  va_copy(again, ap);
  std::string message(static_cast<std::size_t>(
                          std::max(0, std::vsnprintf(nullptr, 0, fmt, ap))),
                      '\0');
  std::vsnprintf(message.data(), message.size() + 1, fmt, again);
  va_end(again);
  va_end(ap);
  start_failed(message.c_str());
  Outs(message.c_str());
  unpaged_crlf();
  if (hint) {
    Outs(hint);
    unpaged_crlf();
  }
  usage();
}

// An /OUTPUT name that does not fit: the run would write to some other
// file, so it ends like a bad option.
[[noreturn]] void name_too_long(const char *str) {
  slash_error(nullptr, "File name too long <%.60s...>", str);
}

// /DELAY below 0 would end every session at its first prompt: it ends
// like a bad option.
[[noreturn]] void negative_delay(const char *str) {
  slash_error(nullptr, "/DELAY takes 0 (no time-out) or more seconds <%s>",
              str);
}

// An option that is not known right after one with a value in the same
// argument: the value went on past a "/", as a path does. `typed` is that
// option from its slash as it was typed.
[[noreturn]] void slash_in_value(const char *typed) {
  slash_error("Give a path as --output=PATH; keld --help lists every option.",
              "A slash option's value cannot hold \"/\" <%s>", typed);
}

// /TRANSLATION=TAG: the translation in force, which the start-up checks is
// installed. Returns 0 (unrecognized) for a value that is no tag.
int translation_option(const char *option) {
  char tag[8];
  optstr(tag, option, sizeof tag);
  return set_translation(tag) ? 1 : 0;
}

// /PARALLEL=TAG: readings show each verse of TAG too; /NOPARALLEL: none.
int parallel_option(const char *option, int flip) {
  char tag[8];
  optstr(tag, option, sizeof tag);
  if (!flip) return set_parallel("") ? 1 : 0;
  return tag[0] && set_parallel(tag) ? 1 : 0;
}

// Applies the one option whose keyword starts at `option`; `str` is the
// option from its slash to the end of the argument. Returns 0 when the
// keyword is not known.
int apply_option(char *str, char *option, int flip) {
  if (optmatch(option, "ANSI")) {
    set_ansi_option(flip);
  } else if (optmatch(option, "CASE")) {
    set_ignore_case(!flip);
  } else if (optmatch(option, "CONSOLE")) {
    if (!flip) enter_door_mode();
  } else if (optmatch(option, "DIRECT_VIDEO")) {
    set_direct_video(flip);
  } else if (optmatch(option, "COLUMN_SIZE")) {
    set_column_size(optnum(str));
  } else if (optmatch(option, "PAGE_LENGTH")) {
    set_page_length(optnum(str));
  } else if (optmatch(option, "DELAY")) {
    if (optnum(str) < 0) negative_delay(str);
    set_inactivity_timeout(optnum(str));
  } else if (optmatch(option, "COMMPORT")) {
    int port = optnum(str) - 1;
    if (port > 1) {
      set_watched_port(-1);
    } else {
      set_watched_port(port);
      enter_door_mode();
    }
  } else if (optmatch(option, "EXPERT")) {
    set_expert(flip);
  } else if (optmatch(option, "NOVICE")) {
    set_expert(!flip);
  } else if (optmatch(option, "OUTPUT")) {
    set_transcript_offered(flip);
    if (flip) {
      const char *eq = option;
      while (!ends_keyword(*eq)) eq++;
      std::size_t n = 0;
      if (*eq == '=') n = std::strcspn(eq + 1, "/");
      if (n >= PATHSIZE) name_too_long(str);
      char name[PATHSIZE];
      optstr(name, option, sizeof name);
      set_transcript_name(name[0] ? name : "KELD.OUT");
    }
  } else if (optmatch(option, "HELP")) {
    start_failed("/HELP: the usage line was asked for");
    usage();
  } else if (optmatch(option, "WORDS")) {
    set_whole_words(flip);
  } else if (optmatch(option, "TRANSLATION") && flip) {
    return translation_option(option);
  } else if (optmatch(option, "PARALLEL")) {
    return parallel_option(option, flip);
  } else {
    return 0;
  }
  return 1;
}

}  // namespace

void enter_door_mode() {
  noConsole();
  set_door_page_length();
}

int optmatch(const char *str, const char *pattern) {
  if (!*str || *str != *pattern) return 0;
  for (;;) {
    str++;
    pattern++;
    if (!*pattern || ends_keyword(*str)) return 1;
    if (*str != *pattern) return 0;
  }
}

int optnum(const char *str) {
  const char *eq = std::strchr(str, '=');
  if (!eq) return 0;
  const char *p = eq + 1;
  while (*p == ' ' || *p == '\t') p++;
  int neg = 0;
  if (*p == '+' || *p == '-') neg = (*p++ == '-');
  long v = 0;
  while (std::isdigit(static_cast<unsigned char>(*p))) {
    if (v <= 100000) v = v * 10 + (*p - '0');  // past 16 bits it saturates
    p++;
  }
  return clamp16(neg ? -v : v);
}

void optstr(char *dest, const char *str, std::size_t destsize) {
  while (*str && *str != '=' && *str != '/') str++;
  std::size_t n = 0;
  if (*str == '=') {
    str++;
    while (str[n] && str[n] != '/' && n + 1 < destsize) {
      dest[n] = str[n];
      n++;
    }
  }
  dest[n] = 0;
}

// Status 1, or grep's 2 in a one-shot run, where 1 means "no verse".
void usage() {
  Outs("KELD Usage:  KELD [/NOANSI] [/NOCASE] [/EXPERT] [/OUTPUT[=filename]]");
  unpaged_crlf();
  quit(option_status());
}

void command_opt(char *str) {
  std::string typed = str;  // the argument as it was typed
  for (char *p = str; *p; p++)
    *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
  // Text before the first slash is ignored; each slash starts an option.
  char *s = std::strchr(str, '/');
  const char *valued = nullptr;  // the option before, when it had a value
  while (s) {
    int flip = 1;
    char *option = s + 1;
    // "NO" negates, but NOV... can only be NOVICE: no keyword begins with V.
    if (std::strncmp(option, "NO", 2) == 0 && option[2] != 'V') {
      flip = 0;
      option += 2;
    }
    if (!apply_option(s, option, flip)) {
      if (valued) slash_in_value(typed.c_str() + (valued - str));
      slash_error(nullptr, "Unrecognized option <%s>", s);
    }
    char *next = std::strchr(option, '/');
    char *eq = std::strchr(option, '=');
    valued = eq && (!next || eq < next) ? s : nullptr;
    s = next;
  }
}

}  // namespace keld
