// fuzz_help.cpp -- a help file of any bytes, shown for every topic key,
// with and without colour.
#include <cstdint>
#include <cstring>

#include "app/settings.h"
#include "fuzz/fuzz.h"
#include "terminal/terminal.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data,
                                      std::size_t size) {
  using namespace keld;
  fuzz_begin();
  fuzz_write("KELD.HLP", data, size);
  std::string path = fuzz_dir() + "/KELD.HLP";
  std::strcpy(helpfile, path.c_str());
  for (int colour = 0; colour < 2; colour++) {
    ansi = colour;
    ansi_toggle();
    for (hlplev = 0; hlplev < NUMHELP; hlplev++) display_help();
  }
  fuzz_end();
  return 0;
}
