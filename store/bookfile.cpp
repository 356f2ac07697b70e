// bookfile.cpp -- book files. Placeholder until the store lands.
#include "app/settings.h"
#include "store/bookfile.h"

namespace keld {
struct bookstream {};
bookstream *fp = nullptr;
char fname[PATHSIZE] = "";
int numchaps = 0;
std::int32_t chaploc[MAXCHAPS] = {};
const char *header = "Chapter";
_vhdr vinfo = {};
char verse[VERSESIZE] = "";
char *fbufp = nullptr;
unsigned fbufz = 0;
char output[1024] = "";
void alloc_filebuf() {}
int _searchenv(const char *, const char *, char *buf, std::size_t) {
  buf[0] = 0;
  return 0;
}
int openbook(int) { return 0; }
int read_vhdr() { return 0; }
int read_vtext() { return 0; }
int seek_chapter(int) { return 0; }
}  // namespace keld
