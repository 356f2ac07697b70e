// ttymode.cpp -- the terminal's modes: raw input without echo for the
// keys, the saved modes put back at exit and around a suspension, and the
// crash handler that gives the terminal back when the program dies.
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <iterator>

#include "terminal/terminal.h"

namespace keld {

namespace {

// ---- terminal modes ----
int raw_fd = -1;        // the terminal switched to raw mode, -1 none
termios saved_modes;    // its modes before, put back by raw_restore
termios raw_modes;      // the modes raw_mode set, back after a suspension
bool raw_screen = false;  // raw_fd is the console's screen

// A crash (a fault, or abort after an uncaught exception) skips the exit
// handlers; this one still runs the at_crash functions (the transcript
// block in progress, the log line), gives the terminal back, cursor shown,
// then hands the signal to the handler that was there before (a
// sanitizer's report) or lets it take its course. Only async-signal-safe calls.
constexpr int CRASH_SIGNALS[] = {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL};
struct sigaction before_crash[std::size(CRASH_SIGNALS)];

void (*crash_hooks[4])(int);  // at_crash's functions, in their order
std::size_t crash_hook_count = 0;

extern "C" void on_crash(int sig, siginfo_t *info, void *context) {
  for (std::size_t i = crash_hook_count; i > 0; i--) crash_hooks[i - 1](sig);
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

}  // namespace

void at_crash(void (*fn)(int sig)) {
  for (std::size_t i = 0; i < crash_hook_count; i++)
    if (crash_hooks[i] == fn) return;
  if (crash_hook_count < std::size(crash_hooks))
    crash_hooks[crash_hook_count++] = fn;
  catch_crashes();
}

namespace {
sigset_t like_crash;  // the signals given to end_like_crash
bool like_crash_made = false;
}  // namespace

void end_like_crash(int sig) {
  if (!like_crash_made) sigemptyset(&like_crash);
  like_crash_made = true;
  sigaddset(&like_crash, sig);
  struct sigaction sa = {};
  sa.sa_sigaction = on_crash;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_SIGINFO | SA_RESETHAND;
  sigaction(sig, &sa, nullptr);
}

void hold_like_crash(bool hold) {
  if (!like_crash_made) return;
  sigprocmask(hold ? SIG_BLOCK : SIG_UNBLOCK, &like_crash, nullptr);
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

}  // namespace keld
