// settings.cpp -- the one Settings object of the run and its setters.
#include "settings/settings.h"

#include <cstring>

namespace keld {

// Holds the run's one settings object, which the setters change in place and readers see through a
// const reference. Most setters store the value as given. Text passes through two helpers that fit
// it to its array: a long path is cut, a bad tag refused. Page length depends on call order, since
// a user's choice sets a flag that later terminal sizes respect.
Settings the_settings;  // written by the setters below alone

namespace {

Settings &run = the_settings;  // the setters' name for it

void copy_path(char (&dest)[PATHSIZE], const char *src) {
  std::size_t n = std::strlen(src);
  // Leaves the last byte for the terminator: 5000 bytes are cut to 4095.
  if (n >= PATHSIZE) n = PATHSIZE - 1;
  std::memcpy(dest, src, n);
  dest[n] = 0;
}

// Copies tag into dest in capitals when it is one to three letters or
// digits ("" too when `empty_ok`).
bool copy_tag(char (&dest)[4], const char *tag, bool empty_ok) {
  std::size_t n = std::strlen(tag);
  if (n > 3 || (n == 0 && !empty_ok)) return false;
  // Built aside so that a bad character found late, as in "kj-", leaves dest unchanged.
  char up[4] = "";
  for (std::size_t i = 0; i < n; i++) {
    char c = tag[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    up[i] = c;
  }
  up[n] = 0;
  std::memcpy(dest, up, sizeof up);
  return true;
}

}  // namespace

// Also clears the "given" flags, so fit_page_length() works again.
void reset_settings() { run = Settings(); }

void set_ansi(bool on) { run.ansi = on; }

void set_ansi_option(bool on) {
  run.ansi = on;
  run.ansi_given = true;
}

void set_ignore_case(bool on) { run.ignore_case = on; }
void set_whole_words(bool on) { run.whole_words = on; }
void set_expert(bool on) { run.expert = on; }
void set_column_size(int n) { run.column_size = n; }

void set_page_length(int n) {
  run.page_length = n;
  run.page_length_given = true;
}

// Leaves page_length_given alone: after set_page_length(0) the 24 stays, otherwise
// fit_page_length(50) replaces it.
void set_door_page_length() { run.page_length = DOOR_PAGE_LENGTH; }

void fit_page_length(int n) {
  if (!run.page_length_given) run.page_length = n;
}

void set_direct_video(bool on) { run.direct_video = on; }
void set_inactivity_timeout(int seconds) { run.inactivity_timeout = seconds; }
void set_watched_port(int port) { run.watched_port = port; }
void set_transcript_offered(bool on) { run.transcript_offered = on; }
void set_transcript_on(bool on) { run.transcript_on = on; }

void set_transcript_name(const char *name) {
  copy_path(run.transcript_name, name);
}

void set_transcript_limit(long long bytes) { run.transcript_limit = bytes; }
void set_charset(int charset) { run.charset = charset; }
// Only reset_settings() turns this off again.
void set_shell_lines() { run.shell_lines = true; }
bool set_translation(const char *tag) {
  return copy_tag(run.translation, tag, false);
}
bool set_parallel(const char *tag) {
  // Unlike the main translation, "" is accepted and clears the tag.
  return copy_tag(run.parallel, tag, true);
}
void set_help_topic(int topic) { run.help_topic = topic; }
void set_help_path(const char *path) { copy_path(run.help_path, path); }

}  // namespace keld
