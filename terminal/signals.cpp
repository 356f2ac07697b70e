// signals.cpp -- the signals that abandon a command or end the program,
// and the waits that no signal can miss.
//
// Handlers only set a flag. The flags are tested where the program waits
// for a key (readch) or for the door line to take output, at every paged
// line end, once per verse in the long loops and once per line of help,
// which then land at the menu or end the program through the normal exit
// path, so open files are flushed and closed. No handler asks for
// SA_RESTART, so a blocking call that a signal interrupts returns at once;
// a call that could block for good (a write to a caller who stops reading,
// the transcript lock) is armed with the guard timer as well, which cuts
// it short even when the signal came just before the call began.
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <poll.h>

#include "terminal/terminal.h"

namespace keld {

namespace {
const char *why_ended = nullptr;  // way_out(): quit() and set_way_out
char end_why[192] = "";           // end_reason(): set_way_out and quit

// The reason into end_why, cut on a character boundary when too long.
void keep_reason(const char *reason) {
  std::size_t n = std::strlen(reason);
  if (n >= sizeof end_why) {
    n = sizeof end_why - 1;
    while (n > 0 && (static_cast<unsigned char>(reason[n]) & 0xC0) == 0x80)
      n--;
  }
  std::memcpy(end_why, reason, n);
  end_why[n] = 0;
}
}  // namespace

const char *way_out() { return why_ended; }
const char *end_reason() { return end_why; }
void set_way_out(const char *why) { why_ended = why; }
void set_way_out(const char *why, const char *reason) {
  why_ended = why;
  keep_reason(reason);
}

std::size_t signal_name(int sig, char *out, std::size_t size) {
  const char *abbrev = sigabbrev_np(sig);
  std::size_t n = 0;
  auto put = [&](const char *s) {
    for (; *s && n + 1 < size; s++) out[n++] = *s;
  };
  if (abbrev) {
    put("SIG");
    put(abbrev);
  } else {
    put("signal ");
    char digits[12];
    std::size_t d = 0;
    for (unsigned v = static_cast<unsigned>(sig); d == 0 || v; v /= 10)
      digits[d++] = static_cast<char>('0' + v % 10);
    while (d > 0 && n + 1 < size) out[n++] = digits[--d];
  }
  if (size) out[n] = 0;
  return n;
}

// Set by their handlers below alone; check_interrupt clears interrupted
// when it abandons the command.
volatile std::sig_atomic_t interrupted = 0;
volatile std::sig_atomic_t hangup = 0;
volatile std::sig_atomic_t terminated = 0;

extern "C" void cntrl_c(int) { interrupted = 1; }

namespace {
extern "C" void on_hangup(int) { hangup = 1; }
extern "C" void on_term(int sig) { terminated = sig; }
extern "C" void on_guard(int) {}  // its only work is the interruption
// A process continued after SIGSTOP wakes from its wait, which then
// counts again from the clock: without a handler the kernel would resume
// the wait with the time it had left when it was stopped.
extern "C" void on_continue(int) {}

void catch_signal(int sig, void (*handler)(int)) {
  struct sigaction sa = {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a wait in poll() returns at once
  sigaction(sig, &sa, nullptr);
}

int guard_signal() { return SIGRTMIN + 1; }
constexpr int ENDING_SIGNALS[] = {SIGQUIT, SIGXCPU, SIGUSR1, SIGUSR2};
}  // namespace

int terminated_status() {
  for (int sig : ENDING_SIGNALS)
    if (terminated == sig) return 128 + sig;
  return 128 + SIGTERM;
}

void install_signals() {
  watch_line_limit();  // a session's line, not a one-shot run's
  catch_signal(SIGINT, cntrl_c);
  catch_signal(SIGHUP, on_hangup);
  catch_signal(SIGTERM, on_term);
  // The other signals that would end the program at once end it as
  // SIGTERM does: the block so far, the log line, status 128 + signal.
  for (int sig : ENDING_SIGNALS) catch_signal(sig, on_term);
  catch_signal(SIGCONT, on_continue);
  std::signal(SIGPIPE, SIG_IGN);  // a write to a gone caller just fails
}

void guard_timer(long ms) {
  static timer_t timer;
  static int made = 0;  // 1 made, -1 cannot be made
  if (made == 0) {
    catch_signal(guard_signal(), on_guard);
    sigevent ev = {};
    ev.sigev_notify = SIGEV_SIGNAL;
    ev.sigev_signo = guard_signal();
    made = timer_create(CLOCK_MONOTONIC, &ev, &timer) == 0 ? 1 : -1;
  }
  if (made < 0) return;
  // It goes on firing every ms until disarmed: should the first expiry come
  // before the call has begun (the process held up in between), the next
  // one still cuts the call short.
  itimerspec it = {};
  it.it_value.tv_sec = ms / 1000;
  it.it_value.tv_nsec = ms % 1000 * 1000000L;
  it.it_interval = it.it_value;
  timer_settime(timer, 0, &it, nullptr);
}

int wait_ready(int fd, short events, long long timeout_ns,
               bool with_interrupt) {
  pollfd p = {fd, events, 0};
  return wait_ready(&p, 1, timeout_ns, with_interrupt) > 0 ? p.revents : 0;
}

int wait_ready(pollfd *fds, int n, long long timeout_ns,
               bool with_interrupt) {
  sigset_t block, old;
  sigemptyset(&block);
  sigaddset(&block, SIGINT);
  sigaddset(&block, SIGHUP);
  sigaddset(&block, SIGTERM);
  for (int sig : ENDING_SIGNALS) sigaddset(&block, sig);
  sigaddset(&block, SIGWINCH);
  sigaddset(&block, SIGTSTP);  // a suspension's redraw also ends the wait
  sigaddset(&block, SIGCONT);  // so does a continuation
  sigprocmask(SIG_BLOCK, &block, &old);
  int ready = 0;
  for (int i = 0; i < n; i++) fds[i].revents = 0;
  if (!(with_interrupt && interrupted) && !hangup && !terminated &&
      !redraw_flag()) {
    timespec ts;
    timespec *tp = nullptr;
    if (timeout_ns >= 0) {
      ts.tv_sec = static_cast<time_t>(timeout_ns / 1000000000LL);
      ts.tv_nsec = static_cast<long>(timeout_ns % 1000000000LL);
      tp = &ts;
    }
    ready = ppoll(fds, static_cast<nfds_t>(n), tp, &old);
    if (ready < 0) ready = 0;
  }
  sigprocmask(SIG_SETMASK, &old, nullptr);
  return ready;
}

void quit(int status) {
  if (!why_ended)
    why_ended = status == 2     ? "hang-up"
                : status == 1   ? "time-out"
                : status > 128  ? "signal"
                                : "quit";
  if (status > 128 && !end_why[0]) {
    char name[32];
    signal_name(status - 128, name, sizeof name);
    keep_reason(name);
  }
  if (!console) AttrOff();
#ifdef KELD_FUZZ
  throw fuzz_exit{status};  // a fuzz target goes on with the next input
#else
  door_finish(status);
  std::exit(status);
#endif
}

void check_ending() {
  if (hangup) quit(2);
  if (terminated) quit(terminated_status());
}

void check_interrupt() {
  check_ending();
  time_check();
  if (interrupted) {
    interrupted = 0;
    throw landing{1};
  }
}

}  // namespace keld
