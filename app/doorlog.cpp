// doorlog.cpp -- the sysop's log: one line per session, appended at exit in
// one write, so that the lines of several nodes never mix.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "app/door.h"
#include "app/longopts.h"
#include "settings/settings.h"
#include "present/present.h"
#include "search/search.h"
#include "terminal/terminal.h"

namespace keld {

namespace {
char logname[PATHSIZE] = "";  // --log; empty: no log
int log_fd = -1;              // open from log_begin on
std::time_t started;          // the session's start
long allowed = -1;            // seconds of time, -1 none

// The alias for the log, into out (4 times its size): a '"' becomes "'",
// whole UTF-8 characters stay, and every other byte below 32, 127, a C1
// control or a byte of no character is written \xNN.
void log_alias(const char *a, char *out) {
  const auto *p = reinterpret_cast<const unsigned char *>(a);
  std::size_t at = 0;
  while (*p) {
    unsigned c = *p;
    std::size_t len = c >= 0xC2 && c <= 0xDF   ? 2
                      : c >= 0xE0 && c <= 0xEF ? 3
                      : c >= 0xF0 && c <= 0xF4 ? 4
                                               : 1;
    bool whole = len > 1;
    for (std::size_t i = 1; i < len && whole; i++)
      whole = (p[i] & 0xC0) == 0x80;
    if (whole && c == 0xC2 && p[1] < 0xA0) whole = false;  // C1 controls
    if (whole) {
      std::memcpy(out + at, p, len);
      at += len;
      p += len;
      continue;
    }
    if (c < 32 || c >= 127) {
      std::snprintf(out + at, 5, "\\x%02x", c);
      at += 4;
    } else {
      out[at++] = c == '"' ? '\'' : static_cast<char>(c);
    }
    p++;
  }
  out[at] = 0;
}

bool log_lost = false;        // the session's line could not be written

void log_atexit() {
  char line[512];
  log_line(line, sizeof line - 1);
  std::strcat(line, "\n");
  errno = 0;
  if (write_all(log_fd, line, std::strlen(line))) return;
  std::fprintf(stderr, "keld: cannot write the log '%s': %s\n", logname,
               errno ? std::strerror(errno) : "nothing written");
  log_lost = true;
}

// The last of the exit handlers (registered before all the others): a
// session whose log line was lost ends with LOG_LOST_STATUS once the
// transcript and the line have had their handlers.
void lost_log_atexit() {
  if (!log_lost) return;
  std::fflush(nullptr);
  _exit(LOG_LOST_STATUS);
}
}  // namespace

void reset_log_option() { logname[0] = 0; }

void opt_log(const char *path) {
  static bool registered = false;
  if (std::strlen(path) >= sizeof logname)
    option_error("the log's path is too long: '%.60s...'", path);
  std::strcpy(logname, path);
  if (!registered) std::atexit(lost_log_atexit);
  registered = true;
}

void log_line(char *buf, std::size_t size) {
  std::tm tmv;
  char when[32] = "?";
  if (localtime_r(&started, &tmv))
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &tmv);
  char node[16] = "-", minutes[24] = "-";
  if (drop_file().node >= 0)
    std::snprintf(node, sizeof node, "%d", drop_file().node);
  if (allowed > 0)
    std::snprintf(minutes, sizeof minutes, "%ld", (allowed + 59) / 60);
  else if (drop_file().time_overflow)  // no limit, and the log says why
    std::snprintf(minutes, sizeof minutes, "overflow");
  char alias[4 * sizeof drop_file().alias];
  log_alias(drop_file().alias[0] ? drop_file().alias : "-", alias);
  std::snprintf(buf, size,
                "%s node=%s alias=\"%s\" minutes=%s searches=%d readings=%d "
                "transcript=%lld ended=%s",
                when, node, alias, minutes, searches_run(), readings_run(),
                transcript_bytes(), way_out() ? way_out() : "quit");
}

namespace {
// Whether standard error is the caller's line: the same file as standard
// output, or the same terminal.
bool stderr_is_line() {
  struct stat out, err;
  if (fstat(1, &out) != 0 || fstat(2, &err) != 0) return false;
  if (out.st_dev == err.st_dev && out.st_ino == err.st_ino) return true;
  return S_ISCHR(out.st_mode) && S_ISCHR(err.st_mode) &&
         out.st_rdev == err.st_rdev;
}

// In door mode a standard error that is the caller's line takes the
// sysop's messages into the log from now on (nowhere without one), so
// none of them reaches the caller's screen.
void keep_messages_off_line() {
  if (console || !stderr_is_line()) return;
  int to = log_fd >= 0 ? log_fd : ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (to < 0) return;
  std::fflush(stderr);
  ::dup2(to, 2);
  if (to != log_fd) ::close(to);
}
}  // namespace

void log_begin(long seconds) {
  started = std::time(nullptr);
  allowed = seconds;
  if (!logname[0]) {
    keep_messages_off_line();
    return;
  }
  errno = 0;
  log_fd = open_regular(logname, O_WRONLY | O_APPEND | O_CREAT);
  if (log_fd < 0) {
    std::fprintf(stderr, "keld: cannot open the log '%s': %s\n", logname,
                 errno ? std::strerror(errno) : "not a regular file");
    colours_plain(true);  // not one byte to the caller, not even a reset
    set_exit_pause(0);
    quit(1);
  }
  keep_from_caller(logname, "it is the sysop's log");
  keep_messages_off_line();
  std::atexit(log_atexit);
}

}  // namespace keld
