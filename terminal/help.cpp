// help.cpp -- the help file reader. Placeholder until it lands.
#include "terminal/terminal.h"

namespace keld {
const char *const hlpkey[8] = {"ConMain", "MAIN", "main", "BOOK",
                               "NOCASE",  "case", "PAGE", "FILE"};
void display_help() {
  CRLF();
  CRLF();
  Outs("Sorry, no help available");
  CRLF();
}
}  // namespace keld
