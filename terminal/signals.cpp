// signals.cpp -- the signals that abandon a command or end the program.
//
// Handlers only set a flag. The flags are tested where the program waits
// for a key (readch), at every paged line end and once per verse in the
// long loops, which then land at the menu or end the program through the
// normal exit path, so open files are flushed and closed.
#include <csignal>
#include <cstdlib>

#include "terminal/terminal.h"

namespace keld {

volatile std::sig_atomic_t interrupted = 0;
volatile std::sig_atomic_t hangup = 0;
volatile std::sig_atomic_t terminated = 0;
const char *way_out = nullptr;  // also set by time_check (timeleft.cpp)

extern "C" void cntrl_c(int) { interrupted = 1; }

namespace {
extern "C" void on_hangup(int) { hangup = 1; }
extern "C" void on_term(int) { terminated = 1; }

void catch_signal(int sig, void (*handler)(int)) {
  struct sigaction sa = {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a wait in poll() returns at once
  sigaction(sig, &sa, nullptr);
}
}  // namespace

void install_signals() {
  catch_signal(SIGINT, cntrl_c);
  catch_signal(SIGHUP, on_hangup);
  catch_signal(SIGTERM, on_term);
  std::signal(SIGPIPE, SIG_IGN);  // a write to a gone caller just fails
}

void quit(int status) {
  if (!way_out)
    way_out = status == 2     ? "hang-up"
              : status == 1   ? "time-out"
              : status == 143 ? "signal"
                              : "quit";
  if (!console) AttrOff();
#ifdef KELD_FUZZ
  throw fuzz_exit{status};  // a fuzz target goes on with the next input
#else
  std::exit(status);
#endif
}

void check_interrupt() {
  if (hangup) quit(2);
  if (terminated) quit(143);
  time_check();
  if (interrupted) {
    interrupted = 0;
    throw landing{1};
  }
}

}  // namespace keld
