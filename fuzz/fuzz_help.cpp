// fuzz_help.cpp -- a help file of any bytes, shown for every topic key,
// with and without colour.
#include <cstdint>
#include <cstring>

#include "settings/settings.h"
#include "fuzz/fuzz.h"
#include "terminal/terminal.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data,
                                      std::size_t size) {
  using namespace keld;
  fuzz_begin();
  fuzz_write("KELD.HLP", data, size);
  std::string path = fuzz_dir() + "/KELD.HLP";
  set_help_path(path.c_str());
  for (int colour = 0; colour < 2; colour++) {
    set_ansi(colour);
    ansi_toggle();
    for (int topic = 0; topic < NUMHELP; topic++) {
      set_help_topic(topic);
      display_help();
    }
  }
  fuzz_end();
  return 0;
}
