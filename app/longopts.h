// longopts.h -- the Linux options: "--name", "--name=value", "--name value",
// "-x" and "-x value".
//
// Every argument that begins with "-" is one of these. They are taken from
// the first to the last, before the slash options, and their values keep
// their case and may hold "/" (a path). Each option is one row of the table
// in longopts.cpp; --help prints the rows' help lines, so a new option is
// one new row and nothing else.
#ifndef KELD_LONGOPTS_H
#define KELD_LONGOPTS_H

#include <cstdarg>
#include <cstddef>
#include <span>

namespace keld {

extern const char version[];  // the program's version, in the title too

struct longopt {
  const char *name;   // the long form, after "--"
  char letter;        // the short form, after "-"; 0 for none
  const char *value;  // the value's name in the help ("FILE"); nullptr when
                      // the option takes no value
  void (*apply)(const char *value);  // value is nullptr when it takes none
  const char *help;   // one line: what the option does
  // For an option whose value may go on in the next arguments (keld -r
  // John 3:16): takes each later argument that is no option (begins with
  // neither "-" nor "/"), up to the next option that has this function.
  void (*word)(const char *arg) = nullptr;
  // The values the option takes, separated by blanks ("auto always
  // never"), for the shell completion; nullptr when it takes others.
  const char *choices = nullptr;
};

// Applies the Linux options of argv[1..argc-1] through `table` and removes
// them (and their values, and the words an option's `word` took) from argv,
// so that only the arguments for the slash options remain; returns the new
// argc. A lone "--" ends the Linux
// options and is removed too. An unknown option, a missing value or a value
// given to an option that takes none ends the program with a message on
// stderr and status 1.
int take_long_options(int argc, char **argv, const longopt *table,
                      std::size_t rows);
// The same through the program's own table.
int take_long_options(int argc, char **argv);
// True when argv, as the program's table takes it, holds the long option
// `name` (also shortened, or by its letter in a bundle), before any "--".
// Applies nothing and says nothing.
bool names_option(int argc, char **argv, const char *name);
// The value of the last such option ("" for one that takes none, or whose
// value is missing); nullptr when there is none.
const char *option_value(int argc, char **argv, const char *name);
// The program's own table, in the order --help lists it.
std::span<const longopt> long_options();
// The slash options as --help lists them: each row its forms ("/DELAY=N")
// and its help line; a row with no forms goes on with the line above.
std::span<const char *const[2]> slash_options();
// Forgets what the Linux options of an earlier run set (the one-shot
// mode's, the drop file, --minutes, --log), as reset_settings() does for
// the settings: for fuzz targets and tests that apply options again and
// again in one process.
void reset_long_options();

// "keld: " and the message on stderr, without a line end: the start of
// every error line of the command line and of a one-shot run.
void say_error(const char *fmt, std::va_list ap);
// For an option's apply function that refuses its value: "keld: " and the
// message on stderr, a pointer to --help, status 1.
[[noreturn]] void option_error(const char *fmt, ...)
    __attribute__((format(printf, 1, 2)));
// The status of a bad option: 1, or 2 for a one-shot run (keld_main, as
// grep's status for an error).
void set_option_status(int status);
int option_status();

}  // namespace keld

#endif
