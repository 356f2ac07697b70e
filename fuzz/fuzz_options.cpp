// fuzz_options.cpp -- the command line: the input is an argument vector,
// arguments separated by NUL bytes, applied from the last to the first.
#include <cstdint>
#include <string>
#include <vector>

#include "app/settings.h"
#include "fuzz/fuzz.h"
#include "terminal/terminal.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data,
                                      std::size_t size) {
  using namespace keld;
  fuzz_begin();
  std::vector<std::string> args(1);
  for (std::size_t i = 0; i < size; i++) {
    if (data[i] == 0)
      args.emplace_back();
    else
      args.back() += static_cast<char>(data[i]);
  }
  try {
    for (auto it = args.rbegin(); it != args.rend(); ++it)
      command_opt(it->data());
  } catch (const fuzz_exit &) {
  }
  fuzz_end();
  return 0;
}
