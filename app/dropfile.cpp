// dropfile.cpp -- the host's drop file (DOOR32.SYS or DOOR.SYS) and the
// door settings that follow from it, the caller's screen and --minutes.
//
// The two kinds are told apart by content, not by name: DOOR.SYS starts
// with its comm port ("COM1:", "COM0:" when local). Hosts write LF or
// CR LF line ends, with or without one after the last line.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/app.h"
#include "app/door.h"
#include "app/longopts.h"
#include "settings/settings.h"
#include "present/present.h"
#include "terminal/terminal.h"

namespace keld {

namespace {

dropinfo drop;          // from --dropfile (opt_dropfile)
long minutes_opt = -1;  // from --minutes (opt_minutes)

constexpr std::size_t DROP_MAX = 65536;  // no real drop file is larger
constexpr int MAX_ROWS = 999;

// The line `no` (1-based) of the text: its start and length, without the
// line end. False when the text has fewer lines.
bool line_at(const char *t, std::size_t n, int no, const char **s,
             std::size_t *len) {
  std::size_t at = 0;
  for (int i = 1; i < no; i++) {
    const void *lf = std::memchr(t + at, '\n', n - at);
    if (!lf) return false;
    at = static_cast<std::size_t>(static_cast<const char *>(lf) - t) + 1;
  }
  if (at >= n) return false;
  const void *lf = std::memchr(t + at, '\n', n - at);
  std::size_t end = lf ? static_cast<std::size_t>(
                             static_cast<const char *>(lf) - t)
                       : n;
  if (end > at && t[end - 1] == '\r') end--;
  *s = t + at;
  *len = end - at;
  return true;
}

// The line without its surrounding blanks, in buf (at most size - 1
// characters); empty when the line is missing.
void field(const char *t, std::size_t n, int no, char *buf,
           std::size_t size) {
  const char *s;
  std::size_t len;
  buf[0] = 0;
  if (!line_at(t, n, no, &s, &len)) return;
  while (len > 0 && (*s == ' ' || *s == '\t')) s++, len--;
  while (len > 0 && (s[len - 1] == ' ' || s[len - 1] == '\t')) len--;
  if (len >= size) len = size - 1;
  std::memcpy(buf, s, len);
  buf[len] = 0;
}

// The line as a whole number: optional sign, digits, nothing else. False
// for a missing, blank or non-numeric line, or one beyond `limit`.
bool number(const char *t, std::size_t n, int no, long limit, long *v) {
  char buf[32];
  field(t, n, no, buf, sizeof buf);
  const char *p = buf;
  bool neg = *p == '-';
  if (*p == '-' || *p == '+') p++;
  if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
  long x = 0;
  for (; std::isdigit(static_cast<unsigned char>(*p)); p++) {
    x = x * 10 + (*p - '0');
    if (x > limit) return false;
  }
  if (*p) return false;
  *v = neg ? -x : x;
  return true;
}

// A time left in seconds, from a line of minutes or of seconds: only a
// positive number up to MAX_MINUTES minutes is one; -1 otherwise.
long time_left(const char *t, std::size_t n, int no, bool minutes) {
  long unit = minutes ? 60 : 1;
  long v;
  if (!number(t, n, no, MAX_MINUTES * 60 / unit, &v) || v <= 0) return -1;
  return v * unit;
}

// The alias, control bytes dropped; a cut at its 63 bytes that would
// split a UTF-8 character falls before that character.
// Whether the line is a number too large for `limit`: digits alone,
// perhaps signed, whose value passes it.
bool overflows(const char *t, std::size_t n, int no, long limit) {
  char buf[32];
  field(t, n, no, buf, sizeof buf);
  const char *p = buf;
  if (*p == '+') p++;
  if (!*p || std::strspn(p, "0123456789") != std::strlen(p)) return false;
  long v;
  return !number(t, n, no, limit, &v);
}

void take_alias(const char *t, std::size_t n, int no, dropinfo &d) {
  char buf[sizeof d.alias + 1];
  field(t, n, no, buf, sizeof buf);
  bool cut = std::strlen(buf) >= sizeof d.alias;
  buf[sizeof d.alias - 1] = 0;
  if (cut) {
    std::size_t end = std::strlen(buf);
    std::size_t lead = end;
    while (lead > 0 && end - lead < 4 &&
           (static_cast<unsigned char>(buf[lead - 1]) & 0xC0) == 0x80)
      lead--;
    if (lead > 0) {
      auto c = static_cast<unsigned char>(buf[lead - 1]);
      std::size_t want = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
      if (want > 1 && end - (lead - 1) < want) buf[lead - 1] = 0;
    }
  }
  std::size_t k = 0;
  for (const char *p = buf; *p; p++)
    if (static_cast<unsigned char>(*p) >= 32 && *p != 127) d.alias[k++] = *p;
  d.alias[k] = 0;
}

bool is_doorsys(const char *t, std::size_t n) {
  if (n < 5) return false;
  if (std::toupper(static_cast<unsigned char>(t[0])) != 'C' ||
      std::toupper(static_cast<unsigned char>(t[1])) != 'O' ||
      std::toupper(static_cast<unsigned char>(t[2])) != 'M')
    return false;
  std::size_t i = 3;
  while (i < n && std::isdigit(static_cast<unsigned char>(t[i]))) i++;
  return i > 3 && i < n && t[i] == ':';
}

}  // namespace

dropinfo parse_dropfile(const char *text, std::size_t n) {
  // Lines that end in CR alone (no LF anywhere) are read as lines.
  std::string cr_lines;
  const char *t = text;
  if (!std::memchr(text, '\n', n) && std::memchr(text, '\r', n)) {
    cr_lines.assign(text, n);
    for (char &c : cr_lines)
      if (c == '\r') c = '\n';
    t = cr_lines.data();
  }
  dropinfo d;
  long v;
  if (is_doorsys(t, n)) {
    d.kind = 1;
    d.seconds = time_left(t, n, 18, false);
    if (d.seconds < 0) d.seconds = time_left(t, n, 19, true);
    d.time_overflow = d.seconds < 0 &&
                      (overflows(t, n, 18, MAX_MINUTES * 60) ||
                       overflows(t, n, 19, MAX_MINUTES));
    char gr[8];
    field(t, n, 20, gr, sizeof gr);
    for (char *p = gr; *p; p++)
      *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    if (std::strcmp(gr, "GR") == 0) d.ansi = 1;
    if (std::strcmp(gr, "NG") == 0 || std::strcmp(gr, "7E") == 0) d.ansi = 0;
    if (number(t, n, 21, MAX_ROWS, &v) && v >= 2) d.rows = static_cast<int>(v);
    if (number(t, n, 4, 65535, &v) && v >= 0) d.node = static_cast<int>(v);
    take_alias(t, n, 36, d);
    if (!d.alias[0]) take_alias(t, n, 10, d);
    return d;
  }
  d.kind = 32;
  if (number(t, n, 1, 99, &v)) d.comm_type = static_cast<int>(v);
  if (number(t, n, 2, 0x7FFFFFFF, &v)) d.handle = v;
  d.seconds = time_left(t, n, 9, true);
  d.time_overflow = d.seconds < 0 && overflows(t, n, 9, MAX_MINUTES);
  if (number(t, n, 10, 99, &v) && v >= 0) d.ansi = v >= 1;
  if (number(t, n, 11, 65535, &v) && v >= 0) d.node = static_cast<int>(v);
  take_alias(t, n, 7, d);
  return d;
}

int read_dropfile(const char *path, dropinfo *d) {
  errno = 0;
  int fd = open_regular(path, O_RDONLY);
  if (fd < 0) {
    if (errno == 0) errno = EINVAL;  // there, but no regular file
    return 0;
  }
  static char buf[DROP_MAX];
  std::size_t n = 0;
  for (;;) {
    ssize_t r = ::read(fd, buf + n, sizeof buf - n);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      int e = errno;
      ::close(fd);
      errno = e;
      return 0;
    }
    if (r == 0 || (n += static_cast<std::size_t>(r)) == sizeof buf) break;
  }
  ::close(fd);
  if (n == 0) {
    errno = ENODATA;
    return 0;
  }
  *d = parse_dropfile(buf, n);
  return 1;
}

long door_time_limit(const dropinfo &d, long minutes) {
  long s = d.seconds;
  if (minutes > 0 && minutes <= MAX_MINUTES && (s < 0 || minutes * 60 < s))
    s = minutes * 60;
  return s;
}

void door_settings(const dropinfo &d, int tty) {
  if (!settings().ansi_given && d.ansi >= 0) set_ansi(d.ansi);
  int rows = d.rows > 0 ? d.rows : tty;
  if (rows >= 2) fit_page_length(rows - 1);
}

int tty_rows() {
  winsize w;
  for (int fd = 0; fd <= 1; fd++)
    if (ioctl(fd, TIOCGWINSZ, &w) == 0 && w.ws_row >= 2 &&
        w.ws_row <= MAX_ROWS)
      return w.ws_row;
  return 0;
}

// ---- the door's Linux options ----

const dropinfo &drop_file() { return drop; }
long minutes_option() { return minutes_opt; }
void use_drop_file(const dropinfo &d) { drop = d; }

void opt_dropfile(const char *path) {
  if (!read_dropfile(path, &drop)) {
    if (errno == ENODATA) option_error("the drop file '%s' is empty", path);
    option_error("cannot read the drop file '%s': %s", path,
                 errno == EINVAL ? "not a regular file" : std::strerror(errno));
  }
  if (drop.kind == 32 && (drop.comm_type < 0 || drop.comm_type > 2))
    option_error("the drop file '%s' is neither a DOOR32.SYS (line 1 a comm "
                 "type, 0 to 2) nor a DOOR.SYS (line 1 COMn:)", path);
  keep_from_caller(path, "it is a drop file of the board");
  enter_door_mode();
}

void reset_door_options() {
  drop = dropinfo{};
  minutes_opt = -1;
  reset_log_option();
}

void opt_minutes(const char *value) {
  char *end;
  errno = 0;
  long v = std::strtol(value, &end, 10);
  if (end == value || *end || errno || v < 1 || v > MAX_MINUTES)
    option_error("--minutes needs a number of minutes from 1 to %ld, not "
                 "'%s'", MAX_MINUTES, value);
  minutes_opt = v;
}

namespace {
// A number of seconds from 0 to `max` for `option`, else its error.
long seconds_value(const char *option, const char *value, long max) {
  char *end;
  errno = 0;
  long v = std::strtol(value, &end, 10);
  if (end == value || *end || errno || v < 0 || v > max)
    option_error("%s needs a number of seconds from 0 to %ld, not '%s'",
                 option, max, value);
  return v;
}
}  // namespace

void opt_line_timeout(const char *value) {
  set_line_limit(static_cast<int>(seconds_value("--line-timeout", value,
                                                86400)));
}

void opt_exit_pause(const char *value) {
  set_exit_pause(seconds_value("--exit-pause", value, 60) * 1000);
}

void opt_transcript_limit(const char *value) {
  char *end;
  errno = 0;
  long long v = std::strtoll(value, &end, 10);
  if (end == value || *end || errno || v < 0)
    option_error("--transcript-limit needs a number of bytes, not '%s'",
                 value);
  set_transcript_limit(v);
}

}  // namespace keld
