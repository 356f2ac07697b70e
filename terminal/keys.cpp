// keys.cpp -- key input: the terminal modes, the key decoder, and readch
// with its inactivity time-out and carrier watch.
//
// Reading and decoding are apart. The read step waits with ppoll() on the
// key source (the console's terminal, the door's stdin, or a test's pipe)
// and collects bytes; decode_key turns the bytes a terminal sends into the
// PC key codes the rest of the program knows, 0 and a scan code for an
// extended key. readch never spins: it sleeps until a byte comes, a signal
// arrives, or the clock reaches its next whole-second step while a
// deadline or a carrier is being watched.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <string>

#include "settings/settings.h"
#include "terminal/terminal.h"

namespace keld {

namespace {

std::int32_t maxt = 0;  // deadline of the current wait

// ---- terminal modes ----
int raw_fd = -1;        // the terminal switched to raw mode, -1 none
termios saved_modes;    // its modes before, put back by raw_restore
termios raw_modes;      // the modes raw_mode set, back after a suspension
bool raw_screen = false;  // raw_fd is the console's screen

// A crash (a fault, or abort after an uncaught exception) skips the exit
// handlers; this one still runs the at_crash function (the transcript
// block in progress), gives the terminal back, cursor shown, then
// hands the signal to the handler that was there before (a sanitizer's
// report) or lets it take its course. Only async-signal-safe calls.
constexpr int CRASH_SIGNALS[] = {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL};
struct sigaction before_crash[std::size(CRASH_SIGNALS)];

void (*crash_hook)() = nullptr;  // at_crash's function

extern "C" void on_crash(int sig, siginfo_t *info, void *context) {
  if (crash_hook) crash_hook();
  if (raw_fd >= 0) {
    if (raw_screen) {
      static const char show[] = "\x1b[0m\x1b[?25h\r\n";
      ssize_t w = ::write(raw_fd, show, sizeof show - 1);
      (void)w;
    }
    tcsetattr(raw_fd, TCSANOW, &saved_modes);
  }
  for (std::size_t i = 0; i < std::size(CRASH_SIGNALS); i++) {
    if (CRASH_SIGNALS[i] != sig) continue;
    const struct sigaction &old = before_crash[i];
    if (old.sa_flags & SA_SIGINFO) {
      old.sa_sigaction(sig, info, context);
      return;
    }
    if (old.sa_handler != SIG_DFL && old.sa_handler != SIG_IGN) {
      old.sa_handler(sig);
      return;
    }
  }
  signal(sig, SIG_DFL);
  raise(sig);
}

void catch_crashes() {
  static bool caught = false;
  if (caught) return;
  caught = true;
  for (std::size_t i = 0; i < std::size(CRASH_SIGNALS); i++) {
    struct sigaction sa = {};
    sa.sa_sigaction = on_crash;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_SIGINFO | SA_RESETHAND;
    sigaction(CRASH_SIGNALS[i], &sa, &before_crash[i]);
  }
}

// ---- the read step ----
int key_fd = 0;         // where keys come from
std::string inbuf;      // bytes read and not yet decoded
int queued = -1;        // second code of an extended key, -1 none
bool after_cr = false;  // the last key was a lone CR: a LF or NUL next
                        // belongs to it
bool input_ended = false;  // the key source reached its end or hung up
bool door_keys = false;  // door_begin: the caller's keys are looked at
                         // during output too
timespec looked;   // when check_typed_interrupt last read the source ...
int unlooked = 0;  // ... and the line ends since
// The front of inbuf that check_typed_interrupt has decoded and found no
// Ctrl-C in, and the CR state after it: each look goes on from there.
// Anything taken from the front of inbuf starts it again.
std::size_t typed_clear = 0;
bool typed_cr = false;
bool esc_waiting = false;  // inbuf holds the start of a sequence ...
timespec esc_since;        // ... since this moment
constexpr long ESC_WAIT_MS = 50;  // a lone ESC: nothing more within this

decoded one(std::size_t used, int key) { return {used, 1, {key, 0}}; }
decoded ext(std::size_t used, int scan) { return {used, 2, {0, scan}}; }
decoded none(std::size_t used) { return {used, 0, {0, 0}}; }

// Scan codes of the keys sent as ESC [ n ~ (VT220, xterm, rxvt, Linux).
int tilde_key(int n) {
  switch (n) {
    case 1: case 7: return 71;   // Home
    case 2: return 82;           // Ins
    case 3: return 83;           // Del
    case 4: case 8: return 79;   // End
    case 5: return 73;           // PgUp
    case 6: return 81;           // PgDn
    case 11: case 12: case 13: case 14: case 15: return 59 + n - 11;  // F1-F5
    case 17: case 18: case 19: case 20: case 21: return 64 + n - 17;  // F6-F10
    case 23: return 133;         // F11
    case 24: return 134;         // F12
  }
  return 0;
}

// Scan codes of the keys that end in a letter (ESC [ x, ESC O x).
int letter_key(unsigned char f) {
  switch (f) {
    case 'A': return 72;  // up
    case 'B': return 80;  // down
    case 'C': return 77;  // right
    case 'D': return 75;  // left
    case 'H': return 71;  // Home
    case 'F': return 79;  // End
    case 'P': case 'Q': case 'R': case 'S': return 59 + (f - 'P');  // F1-F4
    case 'Z': return 15;  // Shift-Tab
  }
  return 0;
}

// ESC [ ...: a control sequence. Modifier parameters (ESC [ 1 ; 5 A) are
// dropped, so Ctrl-Up is Up.
decoded csi(const unsigned char *b, std::size_t n, bool final) {
  if (n < 3) return final ? one(1, 27) : none(0);
  if (b[2] == '[') {  // Linux console: ESC [ [ A is F1 ... E is F5
    if (n < 4) return final ? one(1, 27) : none(0);
    if (b[3] >= 'A' && b[3] <= 'E') return ext(4, 59 + (b[3] - 'A'));
    return none(4);
  }
  constexpr std::size_t MAX_PARAMS = 16;
  std::size_t i = 2;
  int first = 0;
  bool in_first = true;
  while (i < n && ((b[i] >= '0' && b[i] <= '9') || b[i] == ';')) {
    if (b[i] == ';') in_first = false;
    else if (in_first && first < 1000) first = first * 10 + (b[i] - '0');
    if (++i - 2 > MAX_PARAMS) return none(i);  // nonsense: drop it
  }
  if (i == n) return final ? one(1, 27) : none(0);
  unsigned char f = b[i];
  if (f < 0x40 || f > 0x7E) return none(i);  // broken sequence: drop it
  int scan = f == '~' ? tilde_key(first) : letter_key(f);
  return scan ? ext(i + 1, scan) : none(i + 1);
}

// ---- telnet commands ----
constexpr unsigned char IAC = 255, SE = 240, IP = 244, SB = 250, WILL = 251,
                        DONT = 254;
constexpr std::size_t SB_MAX = 512;  // a longer subnegotiation is garbage

// IAC ...: a telnet command that a host passed through to the door.
decoded telnet(const unsigned char *b, std::size_t n, bool final) {
  if (n < 2) return none(final ? 1 : 0);
  unsigned char cmd = b[1];
  if (cmd == IAC) return one(2, IAC);  // the data byte 255
  if (cmd == IP) return one(2, 3);     // interrupt: Ctrl-C
  if (cmd >= WILL && cmd <= DONT) {
    if (n < 3) return none(final ? n : 0);
    return none(3);
  }
  if (cmd == SB) {
    for (std::size_t i = 2; i + 1 < n; i++) {
      if (b[i] != IAC) continue;
      if (b[i + 1] == SE) return none(i + 2);
      if (b[i + 1] == IAC) i++;  // a doubled 255 inside
    }
    return none(final || n >= SB_MAX ? n : 0);
  }
  return none(2);  // NOP, GA, AYT, ... and a stray SE
}

// ESC ... with telnet commands inside the sequence (a host's NOP in the
// middle of an arrow key): decoded as if they were not there, and used up
// with it. A command that is a key (IP, a doubled 255) ends the sequence:
// what came before it is dropped.
decoded esc_around_telnet(const unsigned char *b, std::size_t n, bool final) {
  constexpr std::size_t KEEP = 32;  // longer than any sequence decoded
  unsigned char k[KEEP];
  std::size_t from[KEEP + 1];  // where each byte of k is in b
  std::size_t m = 0, i = 0;
  bool stopped = false;  // by a command that is a key
  while (i < n && m < KEEP) {
    if (i > 0 && b[i] == IAC) {
      decoded t = telnet(b + i, n - i, final);
      if (t.used == 0) return none(0);  // the rest of it is still to come
      if (t.n != 0) {
        stopped = true;
        break;
      }
      i += t.used;
      continue;
    }
    from[m] = i;
    k[m++] = b[i++];
  }
  from[m] = i;
  decoded d = decode_key(k, m, final || stopped || m == KEEP, false);
  if (d.used == 0) return none(0);
  if (stopped && d.used == m && d.n == 0) return none(i);
  if (stopped && d.used < m) return none(i);
  d.used = d.used == m ? i : from[d.used];
  return d;
}

// ---- waiting ----

[[noreturn]] void lost_carrier() { quit(2); }

// Reads what the key source holds. The end of input, a hang-up or a read
// error means the caller (or the terminal) is gone: the keys read before
// it are still taken, then readch ends the program.
void read_bytes() {
  unsigned char buf[256];
  ssize_t r = ::read(key_fd, buf, sizeof buf);
  if (r > 0) {
    inbuf.append(reinterpret_cast<char *>(buf), static_cast<std::size_t>(r));
    return;
  }
  if (r < 0 && (errno == EINTR || errno == EAGAIN)) return;
  input_ended = true;
}

// Waits up to timeout_ns (-1: no limit) for bytes and reads them. A
// Ctrl-C, hang-up or resize that comes just before the wait still ends it.
void wait_bytes(long long timeout_ns) {
  if (wait_ready(key_fd, POLLIN, timeout_ns, true) &
      (POLLIN | POLLHUP | POLLERR | POLLNVAL))
    read_bytes();
}

// 1 when bytes are waiting at the key source (they are read).
bool poll_now() {
  pollfd p = {key_fd, POLLIN, 0};
  if (::poll(&p, 1, 0) <= 0) return false;
  read_bytes();
  return true;
}

// inbuf holds the start of a sequence: its rest has ESC_WAIT_MS to come.
void wait_for_rest() {
  if (esc_waiting) return;
  esc_waiting = true;
  clock_gettime(CLOCK_MONOTONIC, &esc_since);
}

// A character beyond ASCII typed on the console's terminal arrives in
// UTF-8 (b[0] is a lead byte, 0xC2 to 0xF4). It becomes the PC byte that
// shows the same glyph; a character the PC set lacks, or one of its
// control-byte glyphs, gives no key. A broken sequence is its first byte.
// Returns the bytes used, 0 while more may complete the sequence.
std::size_t utf8_key(const unsigned char *b, std::size_t n, bool final,
                     int &key) {
  std::size_t len = b[0] >= 0xF0 ? 4 : b[0] >= 0xE0 ? 3 : 2;
  key = b[0];
  unsigned cp = b[0] & (0x7Fu >> len);
  for (std::size_t i = 1; i < len; i++) {
    if (i >= n) return final ? 1 : 0;
    if ((b[i] & 0xC0) != 0x80) return 1;
    cp = (cp << 6) | (b[i] & 0x3Fu);
  }
  key = scr_glyph_byte(cp);
  if (key < 32) key = -1;
  return len;
}

// Takes the next key from what has been read; false when there is none
// yet. The byte 3 (Ctrl-C arriving as a byte: door mode) is the interrupt
// key.
bool take_key(int &k) {
  if (queued >= 0) {
    k = queued;
    queued = -1;
    return true;
  }
  while (!inbuf.empty()) {
    bool final =
        input_ended || (esc_waiting && ms_since(esc_since) >= ESC_WAIT_MS);
    const auto *b = reinterpret_cast<const unsigned char *>(inbuf.data());
    if (console_active() && b[0] >= 0xC2 && b[0] <= 0xF4) {
      int key;
      std::size_t used = utf8_key(b, inbuf.size(), final, key);
      if (used == 0) {
        wait_for_rest();
        return false;
      }
      esc_waiting = false;
      after_cr = false;
      inbuf.erase(0, used);
      typed_clear = 0;
      if (key < 0) continue;
      k = key;
      return true;
    }
    if (console_active() && b[0] == IAC) {
      // The console's terminal speaks no telnet: 255 is a key (a y with
      // diaeresis typed in Latin-1), not a command that eats the next one.
      esc_waiting = false;
      after_cr = false;
      inbuf.erase(0, 1);
      typed_clear = 0;
      k = IAC;
      return true;
    }
    decoded d = decode_key(b, inbuf.size(), final, after_cr);
    if (d.used == 0) {
      wait_for_rest();
      return false;
    }
    esc_waiting = false;
    // A telnet command between CR and its LF leaves the pair one Enter.
    if (b[0] != IAC || d.n != 0) after_cr = d.used == 1 && b[0] == '\r';
    inbuf.erase(0, d.used);
    typed_clear = 0;
    if (d.n == 0) continue;
    if (d.key[0] == 3) throw landing{1};
    if (d.n == 2) queued = d.key[1];
    k = d.key[0];
    return true;
  }
  return false;
}

[[noreturn]] void timed_out() {
  timeout_message();
  quit(1);
}

// The carrier-detect line of the watched serial port. A line that cannot
// be opened or queried counts as carrying, as an absent port did.
bool carrier() {
  static int fd = -1;
  static int fd_port = -1;
  if (fd_port != settings().watched_port) {
    if (fd >= 0) ::close(fd);
    fd = ::open(settings().watched_port == 0 ? "/dev/ttyS0" : "/dev/ttyS1",
                O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    fd_port = settings().watched_port;
  }
  int status = 0;
  if (fd < 0 || ioctl(fd, TIOCMGET, &status) < 0) return true;
  return (status & TIOCM_CD) != 0;
}

}  // namespace

void at_crash(void (*fn)()) {
  crash_hook = fn;
  catch_crashes();
}

// ---- terminal modes ----

// Saves the modes of the terminal at fd and switches it to raw input
// without echo. keep_isig keeps Ctrl-C raising SIGINT (the console);
// without it the byte 3 arrives as a key (door mode). Returns 0 when fd is
// no terminal. raw_restore puts the modes back and runs at exit.
int raw_mode(int fd, int keep_isig) {
  if (raw_fd >= 0 || !isatty(fd) || tcgetattr(fd, &saved_modes) < 0)
    return 0;
  termios t = saved_modes;
  // Input: bytes as typed, CR stays CR, no flow control.
  t.c_iflag &= ~(BRKINT | ICRNL | INLCR | IGNCR | INPCK | ISTRIP | IXON);
  // Output: as written; the program sends its own CR LF.
  t.c_oflag &= ~OPOST;
  t.c_cflag |= CS8;
  // No echo, no line editing, no literal-next.
  t.c_lflag &= ~(ECHO | ICANON | IEXTEN);
  if (keep_isig) {
    // Ctrl-C raises SIGINT and the suspend key (Ctrl-Z) SIGTSTP, as the
    // terminal has them; there is no quit key.
    t.c_lflag |= ISIG;
    t.c_cc[VQUIT] = _POSIX_VDISABLE;
  } else {
    t.c_lflag &= ~ISIG;
  }
  // A read returns as soon as one byte is there.
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  if (tcsetattr(fd, TCSADRAIN, &t) < 0) return 0;
  raw_modes = t;
  raw_fd = fd;
  raw_screen = keep_isig != 0;
  static bool registered = false;
  if (!registered) {
    std::atexit(raw_restore);
    catch_crashes();
    registered = true;
  }
  return 1;
}

void raw_restore() {
  if (raw_fd < 0) return;
  tcsetattr(raw_fd, TCSADRAIN, &saved_modes);
  raw_fd = -1;
}

void raw_pause() {
  if (raw_fd >= 0) tcsetattr(raw_fd, TCSADRAIN, &saved_modes);
}

void raw_resume() {
  if (raw_fd >= 0) tcsetattr(raw_fd, TCSADRAIN, &raw_modes);
}

// ---- the inactivity clock ----
std::int32_t deadline_in(int seconds) {
  return static_cast<std::int32_t>(
      static_cast<std::uint32_t>(std::time(nullptr)) +
      static_cast<std::uint32_t>(seconds));
}

bool past(std::int32_t deadline) {
  return static_cast<std::int32_t>(std::time(nullptr)) > deadline;
}

// time() may lag the fine clock by a tick, so a step that is due is looked
// at again shortly.
long long ns_to_next_second() {
  timespec t;
  clock_gettime(CLOCK_REALTIME, &t);
  long long ns = (static_cast<long long>(std::time(nullptr)) + 1 - t.tv_sec) *
                     1000000000LL - t.tv_nsec;
  return ns < 1000000 ? 1000000 : ns;
}

void timeout_message() {
  Red();
  unpaged_crlf();
  Outs("\aSorry, you timed out...");
  unpaged_crlf();
}

// ---- the key decoder ----
decoded decode_key(const unsigned char *b, std::size_t n, bool final,
                   bool after_cr) {
  if (n == 0) return none(0);
  unsigned char c = b[0];
  if (after_cr && (c == '\n' || c == 0)) return none(1);  // rest of Enter
  switch (c) {
    case '\r':
      return one(n >= 2 && (b[1] == '\n' || b[1] == 0) ? 2 : 1, 13);
    case '\n': return one(1, 13);
    case 127: return one(1, 8);  // the Backspace key
    case 0: return none(1);      // no key of its own
    case 27: break;
    case IAC: return telnet(b, n, final);
    default: return one(1, c);
  }
  if (n == 1) return final ? one(1, 27) : none(0);
  decoded d = one(1, 27);  // ESC and then an ordinary key
  if (b[1] == '[') {
    d = csi(b, n, final);
  } else if (b[1] == 'O') {  // SS3: xterm's F1-F4 and application cursor keys
    if (n < 3) return final ? one(1, 27) : none(0);
    int scan = letter_key(b[2]);
    d = scan ? ext(3, scan) : none(3);
  }
  // A telnet command among the bytes the sequence took, among those it
  // waits behind, or where it broke off, is not part of it.
  std::size_t seen = d.used ? d.used : n;
  if (std::memchr(b + 1, IAC, seen - 1) ||
      (d.n == 0 && d.used > 0 && d.used < n && b[d.used] == IAC))
    return esc_around_telnet(b, n, final);
  return d;
}

// ---- readch ----
void key_source(int fd) {
  key_fd = fd;
  inbuf.clear();
  typed_clear = 0;
  queued = -1;
  after_cr = false;
  input_ended = false;
  esc_waiting = false;
  looked = timespec{};
  unlooked = 0;
  door_keys = fd != 0;  // a test's pipe is looked at; stdin from door_begin
}

void door_begin() {
  // A caller line that was closed when the program started is a lost
  // carrier at once, before a byte is written.
  if (std_closed_at_start() & 3) quit(2);
  std::signal(SIGTSTP, SIG_IGN);  // a caller must not be able to stop it
  raw_mode(0, 0);
  door_keys = true;
}

int interrupt_watch_fd() {
  return door_keys && !console && !input_ended ? key_fd : -1;
}

// A look at the key source costs a system call, and a fast pipe takes
// a hundred thousand lines a second: paced, the source is looked at again
// once the coarse clock has moved on (a few milliseconds), so on any real
// line that is at every line end, and at least every LOOK_LINES line ends.
namespace {
// The look itself, kept out of line: at most line ends typed_interrupt
// returns before it, without the frame this part needs.
__attribute__((noinline)) bool typed_look(bool paced) {
  constexpr int LOOK_LINES = 128;
  if (!input_ended) {  // once the source has ended, the clock is not read
    timespec now;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    if (!paced || ++unlooked >= LOOK_LINES || now.tv_sec != looked.tv_sec ||
        now.tv_nsec != looked.tv_nsec) {
      looked = now;
      unlooked = 0;
      poll_now();
    }
  }
  std::size_t at = typed_clear;
  bool cr = at ? typed_cr : after_cr;
  const auto *b = reinterpret_cast<const unsigned char *>(inbuf.data());
  while (at < inbuf.size()) {
    decoded d = decode_key(b + at, inbuf.size() - at, input_ended, cr);
    if (d.used == 0) break;  // the rest may still be completed
    if (d.n == 1 && d.key[0] == 3) {
      inbuf.erase(0, at + d.used);
      typed_clear = 0;
      queued = -1;
      after_cr = false;
      esc_waiting = false;
      return true;
    }
    if (b[at] != IAC || d.n != 0) cr = d.used == 1 && b[at] == '\r';
    at += d.used;
  }
  typed_clear = at;
  typed_cr = cr;
  return false;
}
}  // namespace

bool typed_interrupt(bool paced) {
  if (!door_keys || console) return false;  // console: Ctrl-C is SIGINT
  // the source has ended and every byte of it has been looked at
  if (input_ended && typed_clear == inbuf.size()) return false;
  return typed_look(paced);
}

void check_typed_interrupt() {
  if (typed_interrupt(true)) throw landing{1};
}

// The three tests run in this order on every pass: a waiting key wins,
// then the deadline, then the carrier. Between passes the wait sleeps in
// ppoll until a byte, a signal, the end of a lone ESC's grace time or the
// next whole-second step (only while a deadline or a carrier is watched).
//
// What the door buffer holds goes out before the wait, not while keys
// typed ahead are still to be taken: a script or a paste of keys gets its
// echoes and the output between them in large writes, and a caller who
// types one key at a time sees each echo as before.
int readch() {
  scr_refresh();
  maxt = deadline_in(settings().inactivity_timeout);
  int k;
  for (;;) {
    if (take_key(k)) return k;
    if (!input_ended && poll_now()) continue;
    door_flush();
    if (input_ended) lost_carrier();
    check_interrupt();
    if (settings().inactivity_timeout != 0 && past(maxt)) timed_out();
    if ((settings().watched_port == 0 || settings().watched_port == 1) && !carrier()) lost_carrier();
    long long timeout = -1;
    if (settings().inactivity_timeout != 0 || settings().watched_port == 0 || settings().watched_port == 1) timeout = ns_to_next_second();
    long long up = ns_to_time_up();
    if (up >= 0 && (timeout < 0 || up < timeout)) timeout = up;
    if (esc_waiting) {
      long left = ESC_WAIT_MS - ms_since(esc_since);
      long long esc_ns = (left > 0 ? left : 0) * 1000000LL;
      if (timeout < 0 || esc_ns < timeout) timeout = esc_ns;
    }
    scr_refresh();  // a resize during the wait redraws at once
    wait_bytes(timeout);
  }
}

void hold_wait(std::int32_t deadline) {
  if (hangup) quit(2);
  if (terminated) quit(143);
  if (settings().inactivity_timeout != 0 && past(deadline)) timed_out();
  bool watched = settings().watched_port == 0 || settings().watched_port == 1;
  if (watched && !carrier()) lost_carrier();
  wait_ready(nullptr, 0, settings().inactivity_timeout != 0 || watched ? ns_to_next_second() : -1,
             false);
}

}  // namespace keld
