// app.h -- the top of the program: the command line and the main menu.
#ifndef KELD_APP_H
#define KELD_APP_H

#include <cstddef>
#include <string>
#include <vector>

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
// Door mode from now on: the door channel (noConsole) and door mode's own
// page length. /NOCONSOLE, /COMMPORT, --dropfile and the one-shot run.
void enter_door_mode();

// ---- one-shot run (oneshot.cpp) ----
// The options of the one-shot run, each applying its value (rows of the
// option table in longopts.cpp).
void opt_search(const char *v);
void opt_books(const char *v);
void opt_ignore_case(const char *v);
void opt_word_regexp(const char *v);
void opt_count(const char *v);
void opt_color(const char *v);
void opt_width(const char *v);
void opt_read(const char *v);
void opt_read_word(const char *v);  // a word after --read: of its reference
void opt_output(const char *v);
void opt_json(const char *v);
void opt_references(const char *v);
void reset_oneshot_options();  // none of them given (reset_long_options)
// 1 when the arguments ask for a one-shot run (before they are taken).
bool oneshot_asked(int argc, char **argv);
// 1 when the options taken asked for a one-shot run.
bool oneshot_wanted();
// The one-shot run over the arguments the option table left; returns its
// exit status.
int oneshot_main(int argc, char **argv);

// ---- the translation (translation.cpp) ----
// --translation: a tag sets the translation at once; a comma list or
// "all" is kept for the one-shot run.
void opt_translation(const char *v);
void reset_translation_option();  // (reset_oneshot_options)
// --charset: the door caller's character set, cp437, utf8 or ascii.
void opt_charset(const char *v);
// The translations a one-shot run goes through in turn: those of
// --translation, else the one in force. False, with the message in
// `error`, when one of them is not installed.
bool oneshot_translations(std::vector<std::string> &tags,
                          std::string &error);
// At the start of a menu run: the translation in force must be installed,
// and --translation must name one; else a message and status 1.
void check_translation();
// The menu offers T: more than one translation is installed.
bool translations_offered();
// The menu prompt's letters: T among them when it is offered.
const char *menu_letters();
// The T command: lists the translations installed with their full names
// and asks for a tag, or two ("KJV,RV") for a parallel reading.
void translation_command();

// ---- start-up and menu (menu.cpp) ----
void Title();
void disp_select();
// The program: start-up, then the menu loop until Q. Returns the exit
// status of a normal end.
int keld_main(int argc, char **argv);

}  // namespace keld

#endif
