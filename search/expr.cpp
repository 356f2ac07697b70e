// expr.cpp -- the search expression. Placeholder.
#include "search/search.h"

namespace keld {
_search search[25] = {};
void parse_token(char *) {}
}  // namespace keld
