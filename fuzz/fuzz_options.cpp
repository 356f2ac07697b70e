// fuzz_options.cpp -- the command line: the input is an argument vector,
// arguments separated by NUL bytes; the Linux options are taken first, the
// rest applied from the last to the first.
#include <cstdint>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/longopts.h"
#include "settings/settings.h"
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
  std::vector<char *> argv(1);  // argv[0], the program name, is not looked at
  for (auto &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  try {
    int argc = take_long_options(static_cast<int>(argv.size()) - 1,
                                 argv.data());
    for (int i = argc - 1; i >= 1; i--) command_opt(argv[i]);
  } catch (const fuzz_exit &) {
  }
  fuzz_end();
  return 0;
}
