// settings.h -- start-up, the settings and the main menu.
//
// Every setting of a run is a module-level variable with a fixed initial
// value, defined once in settings.cpp. The command line (options.cpp)
// changes them at start-up, the menu commands (menu.cpp) while the program
// runs. Nothing is saved between runs. Other folders read these values;
// only the writers named in the comments change them.
#ifndef KELD_SETTINGS_H
#define KELD_SETTINGS_H

#include <cstddef>

namespace keld {

// A path buffer large enough for any real path on Linux.
constexpr std::size_t PATHSIZE = 4096;

// ---- settings (settings.cpp) ----
extern int ansi;          // colour wanted: ANSI set in door mode, highlight kind
extern int insense;       // 1: case-insensitive searching
extern int expert;        // 1: one-line menu, no book lists before prompts
extern int column_size;   // verse wrap width: 78 or 38, or any option value
extern int page_length;   // paged line ends per page, 0 = continuous
extern int delay;         // inactivity time-out in seconds, 0 = none
extern int port;          // watched serial port: 0 COM1, 1 COM2, <0 none
extern const int port_addr[2];  // modem status registers of COM1 and COM2
extern int outfile;       // 1: the transcript feature is offered
extern int wrtfile;       // 1: the transcript is being written now
extern char outfname[PATHSIZE];  // transcript name, empty = none chosen
extern int hlplev;        // help topic of the prompt in progress, 0 to 7
extern char helpfile[PATHSIZE];  // full path of KELD.HLP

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
