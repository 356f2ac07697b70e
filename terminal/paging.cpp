// paging.cpp -- the paged line end and its More? prompt.
#include "app/settings.h"
#include "terminal/terminal.h"

namespace keld {

int lines = 0;

void unpaged_crlf() { Outs("\r\n"); }

// Ends a line of search or reading output; a Ctrl-C typed during the
// output abandons the command here. When a page is full it asks
// "More? (Y,n,c) ": N abandons the command (landing code 2), C makes the
// rest of the command continuous, any other key goes on.
void crlf() {
  unpaged_crlf();
  line_done();
}

void line_done() {
  if (interrupted | hangup | terminated) check_interrupt();
  check_typed_interrupt();
  if (page_length == 0) return;
  if (++lines < page_length) return;
  Green();
  Outs("More? (Y,n,c) ");
  lines = 0;
  int c = readch();
  if (c >= 'a' && c <= 'z') c -= 32;
  if (c == 'N') {
    Outs("No");
    unpaged_crlf();
    unpaged_crlf();
    throw landing{2};
  }
  if (c == 'C') page_length = 0;
  Cyan();
  Outs("\r             \r");
}

}  // namespace keld
