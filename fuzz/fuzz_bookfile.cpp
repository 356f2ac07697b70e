// fuzz_bookfile.cpp -- a book file of any bytes, through both readers of
// its records: the reading walk from any chapter and verse, and the search
// scan with marking and layout into the door and the transcript.
//
// Input: chapter, verse, flags (width, colour, case mode, expression),
// then the file.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "settings/settings.h"
#include "fuzz/fuzz.h"
#include "present/present.h"
#include "search/search.h"
#include "store/bookfile.h"
#include "terminal/terminal.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data,
                                      std::size_t size) {
  using namespace keld;
  if (size < 3) return 0;
  static std::FILE *transcript = std::tmpfile();
  fuzz_begin();
  int c = data[0] % 160 + 1, v = data[1] + 1, flags = data[2];
  const int widths[] = {78, 38, 0, 1, 5, 12, 65, -3};
  fuzz_write("BOOK19.KJV", data + 3, size - 3);  // Psalms: "Psalm" headings
  set_column_size(widths[flags & 7]);
  set_ansi((flags >> 3) & 1);
  set_ignore_case((flags >> 4) & 1);
  use_transcript_stream(transcript);
  set_transcript_on(transcript != nullptr);
  if (transcript) std::rewind(transcript);
  try {
    if (openbook(18) && numchaps() >= c) readverse(c, v);
    // Common terms, and rare ones whose verses the scan skips ahead to.
    static const char *const exprs[] = {"e", "the&he|a| and |LORD&God",
                                        "zq|Selah", "xx&yy|LORD&qz"};
    parse_token(exprs[(flags >> 5) & 3]);
    if (openbook(18)) {
      init_tot();
      screen_sink sink;  // the menu's: headings, verses, the summary
      findverse(sink);
    }
  } catch (const landing &) {
  }
  set_transcript_on(0);
  fuzz_end();
  return 0;
}
