// reading.cpp -- the reading command. Placeholder.
#include "store/bookfile.h"

namespace keld {
int chapnum = 0;
int go() { return 0; }
void readverse(int, int) {}
}  // namespace keld
