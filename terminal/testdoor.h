// testdoor.h -- for the tests: door mode with its bytes collected, and
// keys waiting on the key source as a caller would type them.
#ifndef KELD_TESTDOOR_H
#define KELD_TESTDOOR_H

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

#include "settings/settings.h"
#include "terminal/terminal.h"

namespace keld {
namespace testdoor {

// Door mode with the ANSI set (with_ansi 1) or no colour; from now on the
// door's bytes go to *sink.
inline void door_mode(int with_ansi, std::string *sink) {
  noConsole();
  set_ansi(with_ansi);
  ansi_toggle();
  door_flush();
  capture_door(sink);
}

// Runs f in door mode and returns the bytes it sent.
template <class F>
std::string door_bytes(int with_ansi, F f) {
  std::string got;
  door_mode(with_ansi, &got);
  f();
  door_flush();
  capture_door(nullptr);
  return got;
}

// `keys`, then the end of input, on the key source while it lives; no
// time-out and no carrier watch.
class Keys {
 public:
  explicit Keys(const std::string &keys) {
    int fd[2];
    EXPECT_EQ(0, pipe(fd));
    EXPECT_EQ(static_cast<ssize_t>(keys.size()),
              write(fd[1], keys.data(), keys.size()));
    close(fd[1]);
    rd = fd[0];
    key_source(rd);
    set_inactivity_timeout(0);
    set_watched_port(-1);
  }
  ~Keys() {
    key_source(0);
    close(rd);
  }
  Keys(const Keys &) = delete;
  Keys &operator=(const Keys &) = delete;

 private:
  int rd;
};

}  // namespace testdoor
}  // namespace keld

#endif
