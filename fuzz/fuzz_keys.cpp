// fuzz_keys.cpp -- key bytes of any kind, as a caller on the line sends
// them: through the key decoder and into the line editor at each of the
// program's prompts, until the bytes run out (the end of input is a lost
// carrier).
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "settings/settings.h"
#include "fuzz/fuzz.h"
#include "terminal/terminal.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data,
                                      std::size_t size) {
  using namespace keld;
  if (size > 4096) return 0;  // what one pipe holds without a reader
  struct Prompt {
    const char *set;
    int limit;
  };
  static const Prompt prompts[] = {
      {set_command, 1}, {set_console, 1}, {set_book, 65}, {set_read, 10},
      {set_file, 80},   {set_digits, 2},  {set_chver, 3}, {set_string, 76}};
  fuzz_begin();
  static const std::string path = [] {
    const char text[] = "~BOOK main\nSome \\Ghelp\\a text.\n";
    fuzz_write("KELD.HLP", text, sizeof text - 1);
    return fuzz_dir() + "/KELD.HLP";
  }();
  set_help_path(path.c_str());
  int fds[2];
  if (pipe(fds) != 0) return 0;
  if (size && write(fds[1], data, size) != static_cast<ssize_t>(size)) {
    close(fds[0]);
    close(fds[1]);
    return 0;
  }
  close(fds[1]);
  key_source(fds[0]);
  set_help_topic(size ? data[0] % NUMHELP : 0);
  char input[128];
  try {
    for (int i = 0;; i = (i + 1) % 8) {
      std::memset(input, 0x55, sizeof input);
      if (getstr("Prompt", prompts[i].set, input, prompts[i].limit) &&
          std::strlen(input) > static_cast<std::size_t>(prompts[i].limit))
        __builtin_trap();
    }
  } catch (const fuzz_exit &) {
  } catch (const landing &) {
  }
  close(fds[0]);
  fuzz_end();
  return 0;
}
