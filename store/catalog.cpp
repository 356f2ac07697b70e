// catalog.cpp -- book names and selection lists. Placeholder.
#include "store/bookfile.h"

namespace keld {
const char *const book[NUMBOOKS] = {};
char sbook[NUMBOOKS] = {};
char sel[SELSIZE] = "";
const char delim[] = " ;,";
void displaybooks(int, int) {}
void convname(char *) {}
int findbook(const char *, int) { return -2; }
int brange(char *, int *, int *, int) { return 0; }
void book_choices(int) {}
}  // namespace keld
