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
int log_fd = -1;              // open from log_open on
std::time_t started;          // the session's start
long allowed = -1;            // seconds of time, -1 none
char crash_prefix[320] = "";  // the line's start as log_begin knew it
// Room for a line whose alias and reason are escapes from end to end.
constexpr std::size_t LINE_SIZE = 1536;

// A line for the log, built with async-signal-safe steps only, so that a
// crash can write one too.
struct log_text {
  char *buf;
  std::size_t size;
  std::size_t at = 0;
  void put(char c) {
    if (at + 1 < size) buf[at++] = c;
    buf[at] = 0;
  }
  void put(const char *s) {
    while (*s) put(*s++);
  }
  void put(long long v) {
    char digits[24];
    std::size_t n = 0;
    unsigned long long u = v < 0 ? 0ULL - static_cast<unsigned long long>(v)
                                 : static_cast<unsigned long long>(v);
    do digits[n++] = static_cast<char>('0' + u % 10);
    while (u /= 10);
    if (v < 0) put('-');
    while (n > 0) put(digits[--n]);
  }
  // Text between double quotes: a '"' becomes "'", whole UTF-8 characters
  // stay, and every other byte below 32, 127, a C1 control or a byte of no
  // character is written \xNN. At most `most` bytes of s are taken, never
  // part of a character.
  void quoted(const char *s, std::size_t most) {
    static const char hex[] = "0123456789abcdef";
    const auto *p = reinterpret_cast<const unsigned char *>(s);
    std::size_t n = std::strlen(s);
    if (n > most) {  // back to the start of the character at the cut
      n = most;
      for (int i = 0; i < 3 && n > 0 && (p[n] & 0xC0) == 0x80; i++) n--;
    }
    const auto *end = p + n;
    put('"');
    while (p < end) {
      unsigned c = *p;
      std::size_t len = c >= 0xC2 && c <= 0xDF   ? 2
                        : c >= 0xE0 && c <= 0xEF ? 3
                        : c >= 0xF0 && c <= 0xF4 ? 4
                                                 : 1;
      bool whole = len > 1 && p + len <= end;
      for (std::size_t i = 1; i < len && whole; i++)
        whole = (p[i] & 0xC0) == 0x80;
      if (whole && c == 0xC2 && p[1] < 0xA0) whole = false;  // C1 controls
      if (whole) {
        for (std::size_t i = 0; i < len; i++) put(static_cast<char>(p[i]));
        p += len;
        continue;
      }
      if (c < 32 || c >= 127) {
        put('\\');
        put('x');
        put(hex[c >> 4]);
        put(hex[c & 15]);
      } else {
        put(c == '"' ? '\'' : static_cast<char>(c));
      }
      p++;
    }
    put('"');
  }
};

// The start of the line: when, the node, the alias and the minutes.
void line_start(log_text &t) {
  std::tm tmv;
  char when[32] = "?";
  if (localtime_r(&started, &tmv))
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &tmv);
  t.put(when);
  t.put(" node=");
  if (drop_file().node >= 0)
    t.put(static_cast<long long>(drop_file().node));
  else
    t.put('-');
  t.put(" alias=");
  t.quoted(drop_file().alias[0] ? drop_file().alias : "-",
           sizeof drop_file().alias);
  t.put(" minutes=");
  if (allowed > 0)
    t.put(static_cast<long long>((allowed + 59) / 60));
  else
    t.put(drop_file().time_overflow ? "overflow" : "-");  // why no limit
}

// The rest: what the session did and how it ended (`ended`, and `reason`
// when there is one). Async-signal-safe.
void line_end(log_text &t, const char *ended, const char *reason) {
  t.put(" searches=");
  t.put(static_cast<long long>(searches_run()));
  t.put(" readings=");
  t.put(static_cast<long long>(readings_run()));
  t.put(" transcript=");
  t.put(transcript_bytes());
  t.put(" ended=");
  t.put(ended);
  if (reason[0]) {
    t.put(" reason=");
    t.quoted(reason, 160);
  }
}

void remember_line_start() {
  log_text t{crash_prefix, sizeof crash_prefix};
  line_start(t);
}

bool log_lost = false;        // the session's line could not be written

bool session_began = false;  // log_begin has run

// A run that ends before its session began without an error (--help,
// --version) is no session and gets no line.
void log_atexit() {
  if (!session_began && (!way_out() || std::strcmp(way_out(), "quit") == 0))
    return;
  char line[LINE_SIZE];
  log_line(line, sizeof line - 1);
  std::strcat(line, "\n");
  errno = 0;
  if (write_all(log_fd, line, std::strlen(line))) return;
  std::fprintf(stderr, "keld: cannot write the log '%s': %s\n", logname,
               errno ? std::strerror(errno) : "nothing written");
  log_lost = true;
}

// A crash skips the exit handlers: the line, with the signal's name, is
// written from the crash handler, after the transcript's block.
void log_at_crash(int sig) {
  char line[LINE_SIZE];
  log_text t{line, sizeof line - 1};
  t.put(crash_prefix);
  char name[32];
  signal_name(sig, name, sizeof name);
  line_end(t, "signal", name);
  line[t.at++] = '\n';
  write_all(log_fd, line, t.at);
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
  if (log_fd >= 0) return;  // opened at start-up, from the last --log
  std::strcpy(logname, path);
  if (!registered) std::atexit(lost_log_atexit);
  registered = true;
}

void log_line(char *buf, std::size_t size) {
  log_text t{buf, size};
  line_start(t);
  const char *ended = way_out() ? way_out() : "quit";
  line_end(t, ended, end_reason());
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

void log_open(int argc, char **argv) {
  const char *path = option_value(argc, argv, "log");
  if (!path || !path[0]) return;
  opt_log(path);
  started = std::time(nullptr);
  errno = 0;
  log_fd = open_regular(logname, O_WRONLY | O_APPEND | O_CREAT);
  if (log_fd < 0) {
    std::fprintf(stderr, "keld: cannot open the log '%s': %s\n", logname,
                 errno ? std::strerror(errno) : "not a regular file");
    quit(1);  // before a byte has gone to the caller
  }
  keep_from_caller(logname, "it is the sysop's log");
  remember_line_start();
  std::atexit(log_atexit);
  at_crash(log_at_crash);
}

void start_failed(const char *reason) {
  set_way_out("error", reason);
  // In door mode the reason is the sysop's: with a log, for the log alone.
  if (log_fd >= 0 && !console && stderr_is_line()) {
    int to = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (to < 0) return;
    std::fflush(stderr);
    ::dup2(to, 2);
    ::close(to);
  }
}

void log_begin(long seconds) {
  started = std::time(nullptr);
  allowed = seconds;
  session_began = true;
  remember_line_start();
  keep_messages_off_line();
}

}  // namespace keld
