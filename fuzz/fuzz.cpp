// fuzz.cpp -- the settings reset and the scratch directory of the fuzz
// targets.
#include "fuzz/fuzz.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "app/longopts.h"
#include "settings/settings.h"
#include "terminal/terminal.h"

namespace keld {

namespace {
std::string swallowed;  // door output of the current input
}

void fuzz_begin() {
  reset_settings();
  reset_long_options();
  set_ansi(0);
  paging_reset();
  noConsole();
  set_page_length(0);
  ansi_toggle();
  capture_door(&swallowed);
}

void fuzz_end() {
  door_flush();
  swallowed.clear();
}

const std::string &fuzz_dir() {
  static std::string dir = [] {
    char tmpl[] = "/tmp/keld-fuzz-XXXXXX";
    const char *d = mkdtemp(tmpl);
    std::string s = d ? d : "/tmp";
    setenv("BIBLE", s.c_str(), 1);
    return s;
  }();
  return dir;
}

void fuzz_write(const std::string &name, const void *data, std::size_t n) {
  std::string path = fuzz_dir() + "/" + name;
  if (std::FILE *f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, n, f);
    std::fclose(f);
  }
}

}  // namespace keld
