// fuzz_refs.cpp -- references of any bytes, as --read takes them: read,
// then each measured against a small book of three chapters (every book
// name leads to it) and, for the one-chapter rule, its span in one chapter.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/fuzz.h"
#include "store/bookfile.h"
#include "store/bookformat.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data,
                                      std::size_t size) {
  using namespace keld;
  static bool made = [] {
    std::string b = bookformat::book_bytes(
        3, {{1, 1, "a"}, {1, 2, "b"}, {2, 1, "c"}, {3, 1, "d"}, {3, 9, "e"}});
    for (int i = 0; i < NUMBOOKS; i++)
      fuzz_write(bookformat::file_name(i), b.data(), b.size());
    return true;
  }();
  (void)made;
  fuzz_begin();
  std::string text(reinterpret_cast<const char *>(data), size);
  passage ps[8];
  char msg[256];
  std::memset(msg, 'x', sizeof msg);
  int n = parse_refs(text.c_str(), ps, 8, msg, sizeof msg);
  if (n > 8) __builtin_trap();
  if (n <= 0 && !std::memchr(msg, 0, sizeof msg)) __builtin_trap();
  for (int i = 0; i < n; i++) {
    const passage &p = ps[i];
    if (p.book < 0 || p.book >= NUMBOOKS || p.parts < 0 || p.parts > 2)
      __builtin_trap();
    span s;
    passage_span(p, 1, &s);
    if (openbook(p.book) && check_passage(p, p.book, &s, msg, sizeof msg)) {
      // an accepted span lies inside the book, in order
      if (s.c1 < 1 || s.c2 > numchaps() || s.c1 > s.c2 || s.v1 < 0 ||
          s.v2 < 0)
        __builtin_trap();
    }
  }
  fuzz_end();
  return 0;
}
