// fuzz_booklist.cpp -- the book selection list in both numbering modes:
// the input (up to the 65 characters the book prompt takes) is the list.
#include <cstdint>
#include <cstring>

#include "settings/settings.h"
#include "fuzz/fuzz.h"
#include "store/bookfile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data,
                                      std::size_t size) {
  using namespace keld;
  fuzz_begin();
  for (int index = 0; index < 2; index++) {
    char list[BOOKLISTSIZE];
    std::size_t n = size < sizeof list - 1 ? size : sizeof list - 1;
    std::memcpy(list, data, n);
    list[n] = 0;
    book_choices(list, index);
    for (int b = 0; b < NUMBOOKS; b++)
      if (sbook[b] != 0 && sbook[b] != 1) __builtin_trap();
  }
  fuzz_end();
  return 0;
}
