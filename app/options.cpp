// options.cpp -- the command line. Placeholder.
#include "app/settings.h"

namespace keld {
void command_opt(char *) {}
int optmatch(const char *, const char *) { return 0; }
int optnum(const char *) { return 0; }
void optstr(char *dest, const char *, std::size_t) { dest[0] = 0; }
void usage() { __builtin_trap(); }
}  // namespace keld
