// channel.cpp -- the console and door channels and the switch between them.
//
// The door channel collects its bytes in one fixed buffer and writes them
// in large blocks: before every key wait (readch calls door_flush), when
// the buffer is full, and at exit. An append is a copy into that buffer,
// with no allocation and no call per character. Every LF goes out as CR LF, as on a text
// stream, so the program's CR LF line ends reach the caller as CR CR LF.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "app/settings.h"
#include "terminal/terminal.h"

namespace keld {

int (*Outf)(const char *, ...) = con_printf;  // console until noConsole()
int (*Outs)(const char *) = con_puts;
int (*Outc)(char) = con_putc;
int console = 1;
std::string *door_capture = nullptr;

namespace {
constexpr std::size_t DOOR_BLOCK = 32768;  // flush once this much is waiting
char door_buf[DOOR_BLOCK];  // door bytes not yet written
std::size_t door_len = 0;   // bytes of door_buf in use

// Copies n bytes into the buffer as they are, flushing it whenever it
// fills.
void door_copy(const char *s, std::size_t n) {
  while (n > 0) {
    std::size_t room = DOOR_BLOCK - door_len;
    std::size_t k = n < room ? n : room;
    std::memcpy(door_buf + door_len, s, k);
    door_len += k;
    s += k;
    n -= k;
    if (door_len == DOOR_BLOCK) door_flush();
  }
}

// Appends n bytes, a whole run at a time between line feeds.
void door_append(const char *s, std::size_t n) {
  while (n > 0) {
    const char *lf = static_cast<const char *>(std::memchr(s, '\n', n));
    std::size_t run = lf ? static_cast<std::size_t>(lf - s) : n;
    door_copy(s, run);
    if (!lf) break;
    door_copy("\r\n", 2);
    s += run + 1;
    n -= run + 1;
  }
}

void door_atexit() { door_flush(); }

// Formats into a string; returns the characters formatted.
int vformat(std::string &dst, const char *fmt, va_list ap) {
  char small[512];
  va_list aq;
  va_copy(aq, ap);
  int n = std::vsnprintf(small, sizeof small, fmt, aq);
  va_end(aq);
  if (n < 0) {
    dst.clear();
    return 0;
  }
  if (static_cast<std::size_t>(n) < sizeof small) {
    dst.assign(small, static_cast<std::size_t>(n));
  } else {
    dst.resize(static_cast<std::size_t>(n) + 1);
    std::vsnprintf(&dst[0], dst.size(), fmt, ap);
    dst.resize(static_cast<std::size_t>(n));
  }
  return n;
}
}  // namespace

void door_flush() {
  if (door_len == 0) return;
  if (door_capture)
    door_capture->append(door_buf, door_len);
  else
    write_all(1, door_buf, door_len);
  door_len = 0;
}

// ---- door channel ----
int dprintf(const char *fmt, ...) {
  std::string s;
  va_list ap;
  va_start(ap, fmt);
  int n = vformat(s, fmt, ap);
  va_end(ap);
  door_append(s.data(), s.size());
  return n;
}

int dputstr(const char *cs) {
  std::size_t n = std::char_traits<char>::length(cs);
  door_append(cs, n);
  return static_cast<int>(n);
}

int dputchr(char c) {
  if (c == '\n') {
    door_copy("\r\n", 2);
  } else {
    door_buf[door_len++] = c;  // door_len < DOOR_BLOCK between appends
    if (door_len == DOOR_BLOCK) door_flush();
  }
  return static_cast<unsigned char>(c);
}

void dputraw(const char *s, std::size_t n) { door_copy(s, n); }

void noConsole() {
  static bool registered = false;
  Outf = dprintf;
  Outs = dputstr;
  Outc = dputchr;
  console = 0;
  page_length = 24;
  if (!registered) {
    std::atexit(door_atexit);
    registered = true;
  }
}

// ---- console channel ----
int con_printf(const char *fmt, ...) {
  std::string s;
  va_list ap;
  va_start(ap, fmt);
  int n = vformat(s, fmt, ap);
  va_end(ap);
  if (console_active()) {
    scr_puts(s.c_str());
    scr_output_done();
  } else {
    write_all(1, s.data(), s.size());
  }
  return n;
}

int con_puts(const char *s) {
  std::size_t n = std::char_traits<char>::length(s);
  if (console_active()) {
    scr_puts(s);
    scr_output_done();
  } else {
    write_all(1, s, n);
  }
  return static_cast<int>(n);
}

int con_putc(char c) {
  if (console_active()) {
    scr_putc(c);
    scr_output_done();
  } else {
    write_all(1, &c, 1);
  }
  return static_cast<unsigned char>(c);
}

void std_puts(const char *s) {
  if (!console) {
    dputstr(s);
  } else if (console_active() && stdout_is_screen()) {
    scr_puts_keepattr(s);
    scr_output_done();
  } else {
    write_all(1, s, std::char_traits<char>::length(s));
  }
}

}  // namespace keld
