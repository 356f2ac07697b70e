// verse.cpp -- verse layout. Placeholder.
#include "present/present.h"

namespace keld {
void p_verse() {}
void display(char *, int *) {}
void fp_verse() {}
void fdisplay(char *, int *) {}
}  // namespace keld
