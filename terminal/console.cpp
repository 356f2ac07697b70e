// console.cpp -- taking over the controlling terminal for the screen and
// giving it back: its size, the resize and suspend signals, and the wait
// that holds output while the terminal is smaller than 80x24.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "settings/settings.h"
#include "terminal/screen_internal.h"
#include "terminal/terminal.h"

namespace keld {

namespace {

int tty = -1;  // /dev/tty while the console is active
bool active = false;
bool held = false;  // the terminal is below 80x24: only the notice

// Set by the SIGWINCH handler; the next refresh redraws everything.
volatile std::sig_atomic_t resized = 0;
extern "C" void on_winch(int) { resized = 1; }

int tty_for_signal = -1;  // the terminal, for the handler below

// Ctrl-Z on the console: colours reset, cursor shown on the last row and
// the terminal's own modes back, then the process stops as full-screen
// programs do. On fg raw mode comes back and the next refresh takes the
// size and redraws everything. Only async-signal-safe calls.
extern "C" void on_suspend(int) {
  int saved_errno = errno;
  static const char leave[] = "\x1b[0m\x1b[?25h\x1b[999;1H\r\n";
  if (tty_for_signal >= 0) {
    ssize_t w = ::write(tty_for_signal, leave, sizeof leave - 1);
    (void)w;
  }
  raw_pause();
  std::signal(SIGTSTP, SIG_DFL);
  sigset_t tstp;
  sigemptyset(&tstp);
  sigaddset(&tstp, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &tstp, nullptr);
  raise(SIGTSTP);  // stopped here until SIGCONT
  sigprocmask(SIG_BLOCK, &tstp, nullptr);
  struct sigaction sa = {};
  sa.sa_handler = on_suspend;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGTSTP, &sa, nullptr);
  raw_resume();
  resized = 1;
  errno = saved_errno;
}

void console_atexit() { console_end(); }

// Takes the terminal's size: below 80x24 drawing is held; otherwise the
// screen takes the terminal's height. A terminal that reports no size
// (0x0) is taken to be large enough, at the height the screen has.
void fit_terminal() {
  winsize ws = {};
  if (ioctl(tty, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) {
    held = false;
    return;
  }
  held = ws.ws_col < SCR_COLS || ws.ws_row < SCR_MIN_ROWS;
  if (!held) scr_resize(ws.ws_row);
}

}  // namespace

// A terminal gone leaves nothing more to show: the rest is dropped.
void write_tty(const std::string &s) { write_all(tty, s.data(), s.size()); }

bool take_resize() {
  if (!resized) return false;
  resized = 0;
  fit_terminal();
  return true;
}

bool output_held() { return held; }

// Output waits here while the terminal is too small, so that no line
// scrolls away unseen: until a resize makes it large enough. A hang-up,
// SIGTERM, the time-out (counted from the start of the wait) and the
// carrier end the program as in a key wait.
void hold_output() {
  static bool holding = false;  // the time-out's message comes back here
  if (holding) return;
  holding = true;
  std::int32_t deadline = deadline_in(settings().inactivity_timeout);
  while (held) {
    hold_wait(deadline);
    scr_refresh();
  }
  holding = false;
}

// ---- taking over the terminal ----
void console_begin() {
  if (active) return;
  const char *term = std::getenv("TERM");
  if (!term || !*term || std::strcmp(term, "dumb") == 0) {
    std::fprintf(stderr,
                 "keld: the terminal type (TERM) is %s; the screen needs a\n"
                 "terminal that can move the cursor, such as xterm. Use\n"
                 "/NOCONSOLE to run as a door on standard input and output.\n",
                 term && *term ? "\"dumb\"" : "not set");
    set_way_out("error", "the terminal type (TERM) cannot draw the screen");
    quit(1);
  }
  int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    std::fprintf(stderr,
                 "keld: no terminal to draw the screen on; "
                 "use /NOCONSOLE to run as a door on standard output\n");
    set_way_out("error", "no terminal to draw the screen on");
    quit(1);
  }
  winsize ws = {};
  // A terminal that reports no size (0x0) is taken to be large enough.
  if (ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col != 0 && ws.ws_row != 0 &&
      (ws.ws_col < SCR_COLS || ws.ws_row < SCR_MIN_ROWS)) {
    std::fprintf(stderr,
                 "keld: this terminal is %dx%d; the screen needs at least "
                 "%dx%d.\nEnlarge the window, or use /NOCONSOLE to run as a "
                 "door.\n",
                 ws.ws_col, ws.ws_row, SCR_COLS, SCR_MIN_ROWS);
    ::close(fd);
    set_way_out("error", "the terminal is smaller than 80x24");
    quit(1);
  }
  tty = fd;
  choose_glyphs();
  fit_terminal();
  fit_page_length(scr_page());
  raw_mode(tty, 1);

  struct sigaction sa = {};
  sa.sa_handler = on_winch;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;  // the key wait's poll returns on it anyway
  sigaction(SIGWINCH, &sa, nullptr);
  tty_for_signal = tty;
  sa.sa_handler = on_suspend;
  sa.sa_flags = 0;
  sigaction(SIGTSTP, &sa, nullptr);

  static bool registered = false;
  if (!registered) {
    std::atexit(console_atexit);
    registered = true;
  }
  active = true;
  repaint_afresh();
  key_source(tty);
  scr_refresh();
}

int console_active() { return active ? 1 : 0; }

volatile std::sig_atomic_t &redraw_flag() { return resized; }

// Draws what is still pending, leaves the screen as it is and puts the
// terminal's cursor at the start of the row below the last used one, in
// its normal colours and modes.
void console_end() {
  if (!active) return;
  scr_refresh();
  std::string out = "\x1b[0m";
  int row = last_used_row();
  if (row == 0)
    put_move(out, 1, 1);
  else {
    put_move(out, row, 1);
    out += "\r\n";  // one row down, scrolling when it is the terminal's last
  }
  out += "\x1b[?25h";
  write_tty(out);
  raw_restore();
  active = false;
  signal(SIGWINCH, SIG_DFL);
  signal(SIGTSTP, SIG_DFL);
  tty_for_signal = -1;
}

// Standard output counts as the screen when it is the controlling terminal
// itself (a terminal is the controlling one exactly when it reports our
// session).
bool stdout_is_screen() {
  if (!active || !isatty(1)) return false;
  pid_t sid = tcgetsid(1);
  return sid != -1 && sid == getsid(0);
}

}  // namespace keld
