// replay.cpp -- runs a fuzz target once over every file in the folders
// given, without libFuzzer: the seed inputs and the regressions become an
// ordinary test. Prints the count and fails when a folder is unreadable.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data,
                                      std::size_t size);

int main(int argc, char **argv) {
  namespace fs = std::filesystem;
  int ran = 0;
  for (int i = 1; i < argc; i++) {
    std::error_code ec;
    if (!fs::exists(argv[i], ec)) continue;  // no regressions yet
    std::vector<fs::path> files;
    for (const auto &e : fs::directory_iterator(argv[i], ec))
      if (e.is_regular_file()) files.push_back(e.path());
    if (ec) {
      std::fprintf(stderr, "cannot read %s\n", argv[i]);
      return 1;
    }
    std::sort(files.begin(), files.end());
    for (const fs::path &f : files) {
      std::ifstream in(f, std::ios::binary);
      std::string bytes((std::istreambuf_iterator<char>(in)),
                        std::istreambuf_iterator<char>());
      LLVMFuzzerTestOneInput(
          reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size());
      ran++;
    }
  }
  std::printf("%d inputs replayed\n", ran);
  return ran ? 0 : 1;
}
