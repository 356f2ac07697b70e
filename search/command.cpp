// command.cpp -- the search command. Placeholder.
#include "search/search.h"

namespace keld {
char sstr[SSTRSIZE] = "";
int get_choice() { return 0; }
void do_search(int) {}
void init_tot() {}
void p_tot(int) {}
void p_result(int, std::FILE *, int) {}
}  // namespace keld
