// fuzz_expr.cpp -- a search expression of any bytes (the 76 characters the
// prompt takes), parsed and then scanned over a small book, in both case
// modes, with the summary lines.
#include <cstdint>
#include <cstring>
#include <string>

#include "settings/settings.h"
#include "fuzz/fuzz.h"
#include "search/search.h"
#include "store/bookfile.h"
#include "store/bookformat.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data,
                                      std::size_t size) {
  using namespace keld;
  static bool made = [] {
    std::string b = bookformat::book_bytes(
        3, {{1, 1, "In the beginning God created the heaven and the earth."},
            {1, 2, "And the earth was without form, and void; and darkness"
                   " was upon the face of the deep."},
            {2, 1, "Thus the heavens and the earth were finished, & all |"
                   " the host of them."},
            {3, 1, "a"},
            {3, 2, "the LORD God, the Lord, the lord; thethe hehe"}});
    fuzz_write(bookformat::file_name(0), b.data(), b.size());
    return true;
  }();
  (void)made;
  fuzz_begin();
  for (int mode = 0; mode < 2; mode++) {
    set_ignore_case(mode);
    std::size_t n = size < 76 ? size : 76;
    char expr[EXPRSIZE];
    std::memcpy(expr, data, n);
    expr[n] = 0;
    if (settings().ignore_case)
      for (char *p = expr; *p; p++)
        if (*p >= 'A' && *p <= 'Z') *p += 32;
    parse_token(expr);
    if (openbook(0)) {
      init_tot();
      screen_sink sink;  // the menu's: headings, verses, the summary
      findverse(sink);
    }
  }
  fuzz_end();
  return 0;
}
