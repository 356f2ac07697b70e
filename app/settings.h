// settings.h -- the settings of a run and the shared answer buffers: the one
// header that every folder reads.
//
// Every setting is a module-level variable defined once in settings.cpp and
// given its initial value by reset_settings(). The command line
// (app/options.cpp) changes them at start-up, the menu commands
// (app/menu.cpp) while the program runs; the other writers are named at
// each variable. Nothing is saved between runs.
#ifndef KELD_SETTINGS_H
#define KELD_SETTINGS_H

#include <cstddef>

namespace keld {

// A path buffer large enough for any real path on Linux.
constexpr std::size_t PATHSIZE = 4096;

// ---- settings (settings.cpp) ----
// Writers besides options.cpp and menu.cpp are named after each one.
extern int ansi;          // colour wanted: ANSI set in door mode, highlight kind
extern int insense;       // 1: case-insensitive searching
extern int expert;        // 1: one-line menu, no book lists before prompts
extern int column_size;   // verse wrap width: WIDE_ or NARROW_COLUMNS (the
                          // W command), or any option value
constexpr int WIDE_COLUMNS = 78;    // an 80-column screen
constexpr int NARROW_COLUMNS = 38;  // a 40-column screen
extern int page_length;   // paged line ends per page, 0 = continuous; also
                          // noConsole() (24), crlf()'s "C" answer (0), the
                          // drop file and the console's size (scr_resize)
extern int ansi_given;         // 1 once /ANSI or /NOANSI set ansi (options.cpp)
extern int page_length_given;  // 1 once /PAGE_LENGTH or P set page_length;
                               // until then the console's page follows
                               // its height
extern int delay;         // inactivity time-out in seconds, 0 = none
extern int port;          // watched serial port: 0 COM1, 1 COM2, <0 none
extern const int port_addr[2];  // modem status registers of COM1 and COM2
extern int outfile;       // 1: the transcript feature is offered
extern int wrtfile;       // 1: the transcript is being written now; also
                          // open_outf() (off when the open fails)
extern char outfname[PATHSIZE];  // transcript name, empty = none chosen;
                                 // also open_outf() (emptied on failure)
extern long long transcript_limit;  // door mode: bytes a session may write
                                    // to its transcript, 0 = no limit
extern int hlplev;        // help topic of the prompt in progress (HELP_*);
                          // also each command before its prompts
extern char helpfile[PATHSIZE];  // full path of KELD.HLP, set at start-up

// Gives every setting above its initial value. The program calls it first;
// tests and fuzz targets call it to start from a fresh run.
void reset_settings();

// ---- answer buffers (settings.cpp) ----
// The line editor's answers, shared by the commands that ask one question
// after another; each holds one answer until the next prompt that uses it.
constexpr int SELSIZE = 66;     // the 65 characters of the book prompt and NUL
constexpr int SSTRSIZE = 80;    // a search expression or a chapter answer
constexpr int OUTPUTSIZE = 1024;
extern char sel[SELSIZE];       // menu command letter (menu.cpp), book list
                                // (get_choice, go); parsed by book_choices
extern char sstr[SSTRSIZE];     // search expression (get_choice: the search
                                // table points into it until the summaries
                                // are out); chapter and verse (go)
extern char output[OUTPUTSIZE]; // the page-length answer (menu.cpp)

}  // namespace keld

#endif
