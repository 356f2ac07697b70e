// channel.cpp -- the console and door channels and the switch between them.
//
// The door channel collects its bytes in one fixed buffer and writes them
// in large blocks: before every key wait (readch calls door_flush), when
// the buffer is full, and at exit. An append is a copy into that buffer,
// with no allocation and no call per character. Every LF goes out as CR
// LF, as on a text stream, so the program's CR LF line ends reach the
// caller as CR CR LF.
//
// The door line is written only when poll says it takes output, and every
// write is cut short by the guard timer should it block all the same (a
// line with less room than the block). So a caller who stops reading
// never holds the program in a write: the wait watches the inactivity
// time-out as a key wait does, and SIGHUP and SIGTERM end it at once. A
// non-blocking line (EAGAIN) is waited for the same way; nothing is
// dropped while the line is there.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "settings/settings.h"
#include "terminal/terminal.h"

namespace keld {

int console = 1;  // written by noConsole and reset_channel alone

namespace {
// The channel in force: the console until noConsole(), the door line from
// then on; standard error while a stderr_channel lives.
enum class channel { console, door, err };
channel in_force = channel::console;
int write_error = 0;        // door_write_error(): the write step's
bool err_dropping = false;  // standard error's messages are dropped
bool into_model = false;    // console_into_model()
std::string *door_capture = nullptr;  // capture_door(): the tests'
unsigned generation = 1;    // output_generation()

bool err_line_start = true;  // the next byte begins a line of stderr

// Standard error's text: CR dropped, LF ends a line, and each line that
// holds anything begins with "keld: ", as the program's other errors do.
int err_puts(const char *s) {
  int n = 0;
  for (; s[n]; n++) {
    if (s[n] == '\r' || err_dropping) continue;
    if (err_line_start && s[n] != '\n') std::fputs("keld: ", stderr);
    std::fputc(s[n], stderr);
    err_line_start = s[n] == '\n';
  }
  return n;
}
int err_putc(char c) {
  char s[2] = {c, 0};
  return err_puts(s);
}
int err_vprintf(const char *fmt, va_list ap) {
  char buf[1024];
  int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
  err_puts(buf);
  return n;
}
// door bytes not yet written; three times the block, for the caller's
// character set (recode_for_caller)
char door_buf[3 * DOOR_BLOCK];
std::size_t door_len = 0;   // bytes of door_buf in use

void flush_full();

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
    if (door_len == DOOR_BLOCK) flush_full();
  }
}

// Appends n bytes, a whole run at a time between line feeds; a short
// string (a line end, a colour sequence) a byte at a time, with no call.
void door_append(const char *s, std::size_t n) {
  if (n <= 16 && DOOR_BLOCK - door_len >= 2 * n) {
    char *d = door_buf + door_len;
    for (std::size_t i = 0; i < n; i++) {
      if (s[i] == '\n') *d++ = '\r';
      *d++ = s[i];
    }
    door_len = static_cast<std::size_t>(d - door_buf);
    if (door_len == DOOR_BLOCK) flush_full();
    return;
  }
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

// The way the door line is left: still in use, the program ending (no
// more waits in write), or gone (nothing more is written to it).
bool leaving = false;   // door_finish or the exit handlers have begun
bool at_exit = false;   // inside the exit handlers: quit() may not be called
bool line_gone = false;

// Ends the program with `status` once the line has given out. Inside the
// exit handlers the handlers that came later (the transcript block, the
// terminal modes) have already run: the streams are flushed and the
// program ends at once.
[[noreturn]] void end_now(int status) {
  door_len = 0;
  line_gone = true;
  if (!at_exit) quit(status);
  std::fflush(nullptr);
  _exit(status);
}

// How the line is written without ever waiting in the write: a socket
// with MSG_DONTWAIT; a pipe or a terminal through an open file of its own,
// made non-blocking (the flags of standard output itself, shared with the
// board, stay as they are); a regular file, which never makes a write wait
// for a reader, with plain write(2); anything else (a line that cannot be
// opened anew) with write(2) on standard output, cut short by the guard
// timer should it block.
int line_fd = -1;
bool line_socket = false;
bool line_regular = false;  // standard output is a regular file
bool line_private = false;  // line_fd is that non-blocking file
dev_t line_dev = 0;         // standard output when line_fd was chosen
ino_t line_ino = 0;

// Chooses line_fd for what standard output is now (a test's child process
// may have put another file there since).
void line_open() {
  struct stat st;
  bool known = fstat(1, &st) == 0;
  if (line_fd >= 0 && known && st.st_dev == line_dev && st.st_ino == line_ino)
    return;
  if (line_private) ::close(line_fd);
  line_fd = 1;
  line_socket = line_private = line_regular = false;
  if (!known) return;
  line_dev = st.st_dev;
  line_ino = st.st_ino;
  if (S_ISREG(st.st_mode)) {
    line_regular = true;
  } else if (S_ISSOCK(st.st_mode)) {
    line_socket = true;
  } else if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode)) {
    int fd = ::open("/proc/self/fd/1",
                    O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) {
      line_fd = fd;
      line_private = true;
    }
  }
}

// One write of n bytes to the line; as write(2).
ssize_t line_write(const char *p, std::size_t n) {
  if (line_socket) {
    ssize_t w = ::send(line_fd, p, n, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (w >= 0 || errno != ENOTSOCK) return w;
    line_socket = false;
  }
  if (line_private || line_regular) return ::write(line_fd, p, n);
  guard_timer(1000);
  ssize_t w = ::write(line_fd, p, n);
  int err = errno;
  guard_timer(0);
  errno = err;
  return w;
}

// Gives what is in the buffer one try on the line, waiting for nothing,
// and drops what it does not take.
void send_once() {
  std::size_t at = 0;
  door_len = recode_for_caller(door_buf, door_len, sizeof door_buf);
  line_open();
  pollfd p = {line_fd, POLLOUT, 0};
  while (at < door_len && ::poll(&p, 1, 0) > 0 && (p.revents & POLLOUT)) {
    ssize_t w = line_write(door_buf + at, door_len - at);
    if (w <= 0) break;
    at += static_cast<std::size_t>(w);
  }
  door_len = 0;
}

// The line took no output for the inactivity time-out: what waits for it
// is dropped, the time-out's message gets one try, status 1.
[[noreturn]] void stalled() {
  door_len = 0;
  timeout_message();
  send_once();
  end_now(1);
}

// The door's line: one that takes no byte for line_limit_s seconds is a
// lost carrier (0: no bound); watched from door_begin on, so a one-shot
// run into a pager never is.
int line_limit_s = 600;
bool line_limit_on = false;
// How long the last line stays on the caller's screen before the door
// ends with status 1 (time-out, time up, a start-up error).
long exit_pause_ms = 2000;

bool line_limited() { return line_limit_on && line_limit_s > 0; }

// The line took no byte for line_limit_s seconds: the caller is gone.
[[noreturn]] void line_lost() {
  set_way_out("stalled");
  end_now(2);
}

// A write error that means the caller is gone.
bool carrier_lost(int err) {
  return err == EPIPE || err == EIO || err == ECONNRESET || err == ENOTCONN ||
         err == EBADF || err == ENXIO || err == ENETDOWN || err == EHOSTUNREACH;
}

// The caller's time ran out while output waited for the line: what waits
// is dropped, the red line gets one try, status 1.
[[noreturn]] void out_of_time() {
  door_len = 0;
  time_up_message();
  send_once();
  end_now(1);
}

// A Ctrl-C came from the caller while output waited for the line: what
// waits is dropped and the command abandoned, at once.
[[noreturn]] void interrupted_send() {
  door_len = 0;
  throw landing{1};
}

// A send goes on while the caller is there and has time: a hang-up ends
// the program with 2, SIGTERM with 143, the caller's time with its
// message.
void check_send_ending() {
  if (hangup) end_now(2);
  if (terminated) end_now(terminated_status());
  if (!leaving && ns_to_time_up() == 0) out_of_time();
}

// Polls the line for room, and the caller's keys while `watch`, for up to
// timeout_ns (0: a look, -1: no limit); returns the line's events. A
// Ctrl-C among the keys abandons the command.
int poll_line(bool watch, long long timeout_ns) {
  pollfd p[2] = {{line_fd, POLLOUT, 0},
                 {watch ? interrupt_watch_fd() : -1, POLLIN, 0}};
  int n = p[1].fd >= 0 ? 2 : 1;
  if (watch) {  // a full hold of keys is looked at again after its pause
    long long pause = interrupt_pause_ns();
    if (pause >= 0 && (timeout_ns < 0 || pause < timeout_ns))
      timeout_ns = pause;
  }
  wait_ready(p, n, timeout_ns, false);
  if (n == 2 && p[1].revents && typed_interrupt(false)) interrupted_send();
  return p[0].revents;
}

// How long a wait for the line lasts: to the clock's next second while
// the time-out is watched, and no longer than the caller's time; -1 no
// limit.
long long line_wait_ns() {
  long long t = settings().inactivity_timeout != 0 || line_limited()
                    ? ns_to_next_second()
                    : -1;
  long long up = leaving ? -1 : ns_to_time_up();
  if (up >= 0 && (t < 0 || up < t)) t = up;
  return t;
}

// The line's events once it may take output: a regular file takes it at
// once; another line is looked at, and waited for when it takes nothing
// now. A line that has taken nothing since `deadline` has stalled. 0 when
// the wait ended without the line.
int line_ready(bool watch, std::int32_t deadline, std::int32_t lost_at) {
  if (line_regular) return POLLOUT;
  int ev = poll_line(watch, 0);
  if (ev != 0) return ev;
  // The line takes nothing now: wait for it, a second at a time while
  // the time-out is watched, and for the caller's time and keys.
  if (settings().inactivity_timeout != 0 && past(deadline)) stalled();
  if (line_limited() && past(lost_at)) line_lost();
  return poll_line(watch, line_wait_ns());
}

// After a write that took nothing (w, with errno err; ev the line's
// events): true when the send tries again (EINTR, or EAGAIN on a line that
// has not hung up). A lost line ends the program; any other failure is
// kept in door_write_error and ends the send (false).
bool write_again(ssize_t w, int err, int ev) {
  if (w < 0 && (err == EINTR || err == EAGAIN)) {
    if (err == EAGAIN && (ev & (POLLHUP | POLLERR))) end_now(2);
    return true;
  }
  if (w < 0 && carrier_lost(err)) end_now(2);
  if (!write_error) write_error = w < 0 ? err : EIO;
  return false;
}

// Writes the buffer to the door line. Returns when all of it went out or a
// write failed for another reason than a lost line (a full disk: the rest
// is dropped and the program carries on). `during_output`: the buffer
// filled up in the middle of long output, so a Ctrl-C from the caller
// while the line makes it wait abandons the command; before a key wait
// the keys typed ahead are left to the prompts.
void line_send(bool during_output) {
  std::size_t at = 0;
  line_open();
  std::int32_t deadline = deadline_in(settings().inactivity_timeout);
  std::int32_t lost_at = deadline_in(line_limit_s);
  while (at < door_len) {
    check_send_ending();
    int ev = line_ready(during_output && !leaving, deadline, lost_at);
    if (ev == 0) continue;
    if (ev & POLLNVAL) end_now(2);
    // A write that the guard timer cut short took its bytes when it began.
    std::int32_t began = deadline_in(settings().inactivity_timeout);
    std::int32_t began_lost = deadline_in(line_limit_s);
    ssize_t w = line_write(door_buf + at, door_len - at);
    int err = errno;
    if (w <= 0) {
      if (!write_again(w, err, ev)) break;
      continue;
    }
    at += static_cast<std::size_t>(w);
    // the line is taking output again
    deadline =
        at < door_len ? began : deadline_in(settings().inactivity_timeout);
    lost_at = at < door_len ? began_lost : deadline_in(line_limit_s);
  }
  door_len = 0;
}

// Sends the buffer on its way: to a test's capture, else to the line
// while it is there.
void send_buffer(bool during_output) {
  if (door_len == 0) return;
  door_len = recode_for_caller(door_buf, door_len, sizeof door_buf);
  if (door_capture)
    door_capture->append(door_buf, door_len);
  else if (!line_gone)
    line_send(during_output);
  door_len = 0;
}

// The buffer is full in the middle of output.
void flush_full() { send_buffer(true); }

// The caller's keys have ended, not the line (door_input_ended).
bool input_gone = false;

// A way out that is no hang-up waits this long for a line that takes
// nothing before it drops what is left: long enough for a reader that
// falls behind under load or a link that resends, short enough that a
// board that no longer reads the door gets the node back soon.
constexpr long DRAIN_IDLE_MS = 2000;

// Sends what is in the buffer as the line takes it, each wait for the
// line up to DRAIN_IDLE_MS from the last byte it took; a line that took
// nothing for that long, one that is gone, a write that fails, a SIGHUP
// or a SIGTERM drops the rest at once. No time-out message and no status
// of its own: the program is ending already.
void drain() {
  std::size_t at = 0;
  door_len = recode_for_caller(door_buf, door_len, sizeof door_buf);
  line_open();
  timespec took;
  clock_gettime(CLOCK_MONOTONIC, &took);
  while (at < door_len && !hangup && !terminated) {
    long left = DRAIN_IDLE_MS - ms_since(took);
    if (left <= 0) break;
    if (!line_regular) {
      pollfd p = {line_fd, POLLOUT, 0};
      if (wait_ready(&p, 1, left * 1000000LL, false) == 0) continue;
      if (p.revents & POLLNVAL) break;
    }
    ssize_t w = line_write(door_buf + at, door_len - at);
    if (w > 0) {
      at += static_cast<std::size_t>(w);
      clock_gettime(CLOCK_MONOTONIC, &took);
    } else if (w == 0 || (errno != EINTR && errno != EAGAIN)) {
      break;
    }
  }
  door_len = 0;
}

void door_atexit() {
  leaving = true;
  at_exit = true;
  door_flush();
}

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

// The console channel's text: the screen model once the screen is taken
// over, else standard output as it is.
void con_write(const std::string &s) {
  if (console_active() || into_model) {
    scr_puts(s.c_str());
    scr_output_done();
  } else {
    write_all(1, s.data(), s.size());
  }
}
}  // namespace

// ---- Outf, Outs, Outc: the channel in force ----
int Outf(const char *fmt, ...) {
  std::string s;
  va_list ap;
  va_start(ap, fmt);
  int n;
  if (in_force == channel::err) {
    n = err_vprintf(fmt, ap);
    va_end(ap);
    return n;
  }
  n = vformat(s, fmt, ap);
  va_end(ap);
  if (in_force == channel::door)
    door_append(s.data(), s.size());
  else
    con_write(s);
  return n;
}

int Outs(const char *s) {
  switch (in_force) {
    case channel::door:
      return dputstr(s);
    case channel::err:
      return err_puts(s);
    default:
      return con_puts(s);
  }
}

int Outc(char c) {
  switch (in_force) {
    case channel::door:
      return dputchr(c);
    case channel::err:
      return err_putc(c);
    default:
      return con_putc(c);
  }
}

bool out_in_place() { return in_force == channel::door; }

char *out_reserve(std::size_t n) {
  if (in_force != channel::door) return nullptr;
  if (DOOR_BLOCK - door_len < n) flush_full();
  return door_buf + door_len;
}

void out_commit(char *end) {
  door_len = static_cast<std::size_t>(end - door_buf);
  if (door_len == DOOR_BLOCK) flush_full();
}

int door_write_error() { return write_error; }

unsigned output_generation() { return generation; }
void output_changed() { generation++; }

stderr_channel::stderr_channel(bool drop)
    : saved_(static_cast<int>(in_force)), saved_drop_(err_dropping) {
  door_flush();
  in_force = channel::err;
  err_dropping = drop;
  err_line_start = true;
  colours_plain(true);
}

stderr_channel::~stderr_channel() {
  in_force = static_cast<channel>(saved_);
  err_dropping = saved_drop_;
  colours_plain(false);
}

void console_into_model(bool on) { into_model = on; }

std::string *capture_door(std::string *sink) {
  std::string *was = door_capture;
  door_capture = sink;
  return was;
}

void reset_channel() {
  in_force = channel::console;
  console = 1;
  err_dropping = false;
  output_changed();
}

void door_flush() { send_buffer(false); }

// The last line of a door that ends with status 1 stays on a caller's
// terminal or socket for exit_pause_ms, so that the host's redraw does
// not hide it; SIGHUP and SIGTERM end the pause.
void exit_pause() {
  struct stat st;
  if (exit_pause_ms <= 0 || line_gone || door_capture || !line_limit_on ||
      fstat(1, &st) != 0 || !(S_ISCHR(st.st_mode) || S_ISSOCK(st.st_mode)))
    return;
  wait_ready(nullptr, 0, exit_pause_ms * 1000000LL, false);
}

// A hang-up (SIGHUP, SIGTERM, a dropped carrier) ends at once: what waits
// gets one try. The end of the caller's keys and a status 1 (the
// time-out, the caller's time, a start-up error) leave a line that still
// takes output, which gets all of it, the colour reset too, unless it
// stops taking it.
void door_finish(int status) {
  if (console || leaving) return;
  leaving = true;
  if (line_gone)
    door_len = 0;
  else if (status == 0 || door_capture)
    door_flush();
  else if (!hangup && !terminated && (status == 1 || input_gone))
    drain();
  else
    send_once();
  if (status == 1) exit_pause();
}

void door_input_ended() { input_gone = true; }

void set_line_limit(int seconds) { line_limit_s = seconds; }
void watch_line_limit() { line_limit_on = true; }
void set_exit_pause(long ms) { exit_pause_ms = ms; }

// ---- door channel ----
int door_printf(const char *fmt, ...) {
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
    if (door_len == DOOR_BLOCK) flush_full();
  }
  return static_cast<unsigned char>(c);
}

void dputraw(const char *s, std::size_t n) { door_copy(s, n); }

void noConsole() {
  static bool registered = false;
  in_force = channel::door;
  console = 0;
  output_changed();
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
  con_write(s);
  return n;
}

int con_puts(const char *s) {
  std::size_t n = std::char_traits<char>::length(s);
  if (console_active() || into_model) {
    scr_puts(s);
    scr_output_done();
  } else {
    write_all(1, s, n);
  }
  return static_cast<int>(n);
}

int con_putc(char c) {
  if (console_active() || into_model) {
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
