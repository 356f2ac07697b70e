// scan.cpp -- the verse scan. Placeholder.
#include "search/search.h"

namespace keld {
int firsttime = 0;
int match_set = 0;
void findverse() {}
void strlcpy(char *ds, const char *ss) {
  while ((*ds++ = *ss++)) {}
}
}  // namespace keld
