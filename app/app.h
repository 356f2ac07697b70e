// app.h -- the top of the program: the command line and the main menu.
#ifndef KELD_APP_H
#define KELD_APP_H

#include <cstddef>

namespace keld {

// ---- command line (options.cpp) ----
// Applies one argument (upper-cased in place); may end the program with
// status 1 through usage().
void command_opt(char *str);
int optmatch(const char *str, const char *pattern);
int optnum(const char *str);
// Copies the text value of the option at `str` into `dest` (at most
// destsize - 1 characters and a terminator).
void optstr(char *dest, const char *str, std::size_t destsize);
[[noreturn]] void usage();

// ---- start-up and menu (menu.cpp) ----
void Title();
void disp_select();
// The program: start-up, then the menu loop until Q. Returns the exit
// status of a normal end.
int keld_main(int argc, char **argv);

}  // namespace keld

#endif
