// keys.cpp -- key input: readch and the other key waits, with the
// inactivity time-out and carrier watch, and the look for a Ctrl-C typed
// ahead during output.
//
// Reading and decoding are apart. The read step waits with ppoll() on the
// key source (the console's terminal, the door's stdin, or a test's pipe)
// and collects bytes; decode_key (keydecode.cpp) turns the bytes a
// terminal sends into the PC key codes the rest of the program knows.
// readch never spins: it sleeps until a byte comes, a signal arrives, or
// the clock reaches its next whole-second step while a deadline or a
// carrier is being watched.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <string>

#include "settings/settings.h"
#include "terminal/keys_internal.h"
#include "terminal/terminal.h"

namespace keld {

namespace {

std::int32_t maxt = 0;  // deadline of the current wait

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

// Keys typed during output are held up to KEYS_HELD bytes, as a terminal's
// input queue holds them; past it they are decoded for a Ctrl-C and
// dropped. While the hold is full the source is looked at once per
// FULL_LOOK_MS, up to FULL_LOOK_READS reads at a time, so a caller who
// types without reading costs a few wake-ups a second.
constexpr std::size_t KEYS_HELD = 4096;
constexpr long FULL_LOOK_MS = 100;
constexpr int FULL_LOOK_READS = 16;
timespec full_look{};  // when a look last found the hold full
bool held_full = false;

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

// Ctrl-Cs typed ahead after the one being taken are one with it: those at
// the front of what has been read, and of what the source holds now, up
// to a bound, are dropped.
void drop_more_interrupts() {
  constexpr std::size_t MAX_DROPPED = 1 << 20;
  std::size_t dropped = 0;
  while (dropped < MAX_DROPPED) {
    const auto *b = reinterpret_cast<const unsigned char *>(inbuf.data());
    std::size_t n = 0;
    if (!inbuf.empty() && b[0] == 3)
      n = 1;
    else if (inbuf.size() >= 2 && b[0] == IAC && b[1] == 244)  // IAC IP
      n = 2;
    if (n) {
      inbuf.erase(0, n);
      dropped += n;
      continue;
    }
    if (!inbuf.empty() || input_ended || !poll_now()) break;
  }
  typed_clear = 0;
}

// A subnegotiation (IAC SB ...) at `at` of inbuf whose IAC SE has not come
// yet is skipped however long it is: past SB_HOLD bytes its body is
// dropped, IAC SB and a last unpaired IAC stay, so the decoder goes on
// looking for the IAC SE in what comes next.
void trim_subnegotiation(std::size_t at) {
  constexpr std::size_t SB_HOLD = 512;
  const auto *b = reinterpret_cast<const unsigned char *>(inbuf.data());
  std::size_t n = inbuf.size() - at;
  if (n <= SB_HOLD || b[at] != IAC || b[at + 1] != 250) return;
  std::size_t i = at + 2;
  bool open_iac = false;  // the last byte is an IAC still to be paired
  for (; i < inbuf.size(); i++) {
    if (b[i] != IAC) continue;
    if (i + 1 == inbuf.size()) open_iac = true;
    i++;
  }
  std::size_t end = inbuf.size() - (open_iac ? 1 : 0);
  inbuf.erase(at + 2, end - (at + 2));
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
    if ((console_active() || settings().charset == CHARSET_UTF8) &&
        b[0] >= 0xC2 && b[0] <= 0xF4) {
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
    if (b[0] == IAC) final = input_ended;  // a telnet command has no hurry
    decoded d = decode_key(b, inbuf.size(), final, after_cr);
    if (d.used == 0) {
      if (b[0] == IAC) {
        trim_subnegotiation(0);
        typed_clear = 0;
      } else {
        wait_for_rest();
      }
      return false;
    }
    esc_waiting = false;
    // A telnet command between CR and its LF leaves the pair one Enter.
    if (b[0] != IAC || d.n != 0) after_cr = d.used == 1 && b[0] == '\r';
    inbuf.erase(0, d.used);
    typed_clear = 0;
    if (d.n == 0) continue;
    if (d.key[0] == 3) {
      drop_more_interrupts();
      throw landing{1};
    }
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

// ---- the inactivity clock ----
// Whole seconds of the monotonic clock: a step of the wall clock neither
// ends a wait early nor makes it longer, and time spent stopped counts.
namespace {
timespec mono_now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t;
}
}  // namespace

std::int32_t deadline_in(int seconds) {
  return static_cast<std::int32_t>(
      static_cast<std::uint32_t>(mono_now().tv_sec) +
      static_cast<std::uint32_t>(seconds));
}

bool past(std::int32_t deadline) {
  return static_cast<std::int32_t>(mono_now().tv_sec) > deadline;
}

long long ns_to_next_second() {
  timespec t = mono_now();
  long long ns = 1000000000LL - t.tv_nsec;
  return ns < 1000000 ? 1000000 : ns;
}

void timeout_message() {
  Red();
  unpaged_crlf();
  Outs("\aSorry, you timed out...");
  unpaged_crlf();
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
  held_full = false;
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
  if (!door_keys || console || input_ended) return -1;
  if (held_full && ms_since(full_look) < FULL_LOOK_MS) return -1;
  return key_fd;
}

long long interrupt_pause_ns() {
  if (!door_keys || console || input_ended || !held_full) return -1;
  long left = FULL_LOOK_MS - ms_since(full_look);
  return left > 0 ? left * 1000000LL : 0;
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
      int reads = held_full ? FULL_LOOK_READS : 1;
      if (held_full) clock_gettime(CLOCK_MONOTONIC, &full_look);
      while (reads-- > 0 && poll_now() && inbuf.size() < 2 * KEYS_HELD) {
      }
    }
  }
  std::size_t at = typed_clear;
  std::size_t keep = at;  // the last key boundary within the hold
  bool cr = at ? typed_cr : after_cr;
  const auto *b = reinterpret_cast<const unsigned char *>(inbuf.data());
  while (at < inbuf.size()) {
    decoded d = decode_key(b + at, inbuf.size() - at, input_ended, cr);
    if (d.used == 0) {  // the rest may still be completed
      trim_subnegotiation(at);
      break;
    }
    if (d.n == 1 && d.key[0] == 3) {
      inbuf.erase(0, at + d.used);
      typed_clear = 0;
      queued = -1;
      after_cr = false;
      esc_waiting = false;
      held_full = false;
      drop_more_interrupts();
      return true;
    }
    if (b[at] != IAC || d.n != 0) cr = d.used == 1 && b[at] == '\r';
    at += d.used;
    if (at <= KEYS_HELD) keep = at;
  }
  if (at > KEYS_HELD) {  // the keys past the hold are dropped
    inbuf.erase(keep, at - keep);
    at = keep;
  }
  held_full = inbuf.size() >= KEYS_HELD;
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
    if (input_ended) {
      door_input_ended();
      lost_carrier();
    }
    check_interrupt();
    const bool idle_limit = settings().inactivity_timeout != 0;
    const bool watched =
        settings().watched_port == 0 || settings().watched_port == 1;
    if (idle_limit && past(maxt)) timed_out();
    if (watched && !carrier()) lost_carrier();
    long long timeout = -1;
    if (idle_limit || watched) timeout = ns_to_next_second();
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
  if (terminated) quit(terminated_status());
  if (settings().inactivity_timeout != 0 && past(deadline)) timed_out();
  bool watched = settings().watched_port == 0 || settings().watched_port == 1;
  if (watched && !carrier()) lost_carrier();
  bool idle_limit = settings().inactivity_timeout != 0;
  wait_ready(nullptr, 0, idle_limit || watched ? ns_to_next_second() : -1,
             false);
}

}  // namespace keld
