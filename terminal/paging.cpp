// paging.cpp -- the paged line end and its More? prompt.
#include "settings/settings.h"
#include "terminal/terminal.h"

namespace keld {

namespace {
int lines = 0;            // paged line ends since the last More? prompt
bool continuous = false;  // "C" at More?: no pauses for the rest of the
                          // command; the page length itself stays
}  // namespace

void paging_reset() {
  lines = 0;
  continuous = false;
}

int paged_lines() { return lines; }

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
  int page = settings().page_length;
  if (page == 0 || continuous) return;
  if (++lines < page) return;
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
  if (c == 'C') continuous = true;
  Cyan();
  Outs("\r             \r");
}

}  // namespace keld
