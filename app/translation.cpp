// translation.cpp -- choosing the translation: --translation (a tag, a
// comma list or "all" for a one-shot run), the check at start-up that the
// translation chosen is installed, and the menu's T command.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/door.h"
#include "app/longopts.h"
#include "settings/settings.h"
#include "present/present.h"
#include "store/bookfile.h"
#include "terminal/terminal.h"

namespace keld {

namespace {

// --translation as given; "" when it was not. Set by its option row alone.
std::string tag_list;
// More than one translation is installed: the menu offers T. Set once by
// check_translation.
bool several = false;

// The installed tags, "KJV, RV, WEB", for the messages.
std::string installed_list() {
  std::string out;
  for (const std::string &t : translations()) {
    if (!out.empty()) out += ", ";
    out += t;
  }
  return out.empty() ? "none" : out;
}

// The tags of `list` in capitals, split at the commas; "all" is every
// installed one. Returns false with `error` set for a tag that is not one
// to three letters or digits or is not installed.
bool resolve(const std::string &list, std::vector<std::string> &tags,
             std::string &error) {
  tags.clear();
  if (list == "all" || list == "ALL") {
    tags = translations();
    if (tags.empty()) error = "no translation is installed";
    return !tags.empty();
  }
  std::size_t from = 0;
  for (;;) {
    std::size_t comma = list.find(',', from);
    std::string t = list.substr(from, comma == std::string::npos
                                          ? std::string::npos
                                          : comma - from);
    for (char &c : t)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (!translation_installed(t)) {
      error = "no translation '" + t + "' is installed (installed: " +
              installed_list() + ")";
      return false;
    }
    bool seen = false;
    for (const std::string &k : tags) seen = seen || k == t;
    if (!seen) tags.push_back(t);
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  return true;
}

}  // namespace

void opt_translation(const char *v) {
  std::string list = v;
  bool single = list.find(',') == std::string::npos && list != "all" &&
                list != "ALL";
  if (single && !set_translation(v))
    option_error("--translation takes a tag of one to three letters or "
                 "digits, a comma list of them, or all, not '%s'", v);
  tag_list = list;
}

void reset_translation_option() { tag_list.clear(); }

void opt_charset(const char *v) {
  if (std::strcmp(v, "cp437") == 0)
    set_charset(CHARSET_CP437);
  else if (std::strcmp(v, "utf8") == 0 || std::strcmp(v, "utf-8") == 0)
    set_charset(CHARSET_UTF8);
  else if (std::strcmp(v, "ascii") == 0)
    set_charset(CHARSET_ASCII);
  else
    option_error("--charset takes cp437, utf8 or ascii, not '%s'", v);
}

bool oneshot_translations(std::vector<std::string> &tags,
                          std::string &error) {
  if (tag_list.empty() || tag_list.find(',') == std::string::npos) {
    if (tag_list != "all" && tag_list != "ALL")
      return resolve(settings().translation, tags, error);
  }
  return resolve(tag_list, tags, error);
}

void check_translation() {
  std::string error;
  if (tag_list.find(',') != std::string::npos || tag_list == "all" ||
      tag_list == "ALL") {
    error = "a list of translations goes with --search or --read";
  } else {
    std::vector<std::string> tags;
    if (resolve(settings().translation, tags, error) &&
        (!settings().parallel[0] ||
         resolve(settings().parallel, tags, error))) {
      several = translations().size() > 1;
      return;
    }
  }
  start_failed(error.c_str());
  Outs(("keld: " + error + ".").c_str());
  unpaged_crlf();
  quit(1);
}

bool translations_offered() { return several; }

const char *menu_letters() {
  if (console) return several ? set_console_t : set_console;
  return several ? set_command_t : set_command;
}

void translation_command() {
  set_help_topic(HELP_TRANSLATION);
  crlf();
  for (const std::string &t : translations()) {
    Green();
    Outf("  %-4s", t.c_str());
    Cyan();
    Outs(translation_name(t).c_str());
    crlf();
  }
  for (;;) {
    char answer[8];
    if (!getstr("Translation (a tag; two for a parallel reading: KJV,RV)",
                set_tag, answer, 7))
      return;
    std::string first = answer, second;
    std::size_t comma = first.find(',');
    if (comma != std::string::npos) {
      second = first.substr(comma + 1);
      first.resize(comma);
    }
    const std::string bad =
        !translation_installed(first) ? first
        : !second.empty() && !translation_installed(second) ? second
                                                            : "";
    if (bad.empty() && second != first) {
      set_translation(first.c_str());
      set_parallel(second.c_str());
      return;
    }
    Red();
    if (bad.empty())
      Outs("A parallel reading needs two different translations.");
    else
      Outf("No translation %s is installed.", bad.c_str());
    crlf();
  }
}

}  // namespace keld
