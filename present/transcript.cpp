// transcript.cpp -- the transcript file. Placeholder.
#include "present/present.h"

namespace keld {
std::FILE *fout = nullptr;
char buftm[32] = "Tue 25-Aug-87 11:45pm";
void open_outf() {}
char *strtime(const std::time_t *) { return buftm; }
}  // namespace keld
