// longopts.cpp -- the Linux options, their table and the --help text.
//
// To add an option, add one row to `options` below: its long name, its
// letter (or 0), the name of its value in the help (or nullptr for none),
// the function that applies it, and its help line. --help lists the rows in
// table order, after the slash options. The shell completion
// (tools/completion.cpp) is made from the same rows: for a value it offers
// the row's `choices` where it has them, file names for a PATH or FILE,
// book names for a LIST or REF, the installed translations' tags for a TAG.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "app/app.h"
#include "app/door.h"
#include "app/longopts.h"
#include "settings/settings.h"
#include "store/bookfile.h"
#include "terminal/terminal.h"

namespace keld {

const char version[] = "2.12";

namespace {
int bad_option_status = 1;  // option_status(); set_option_status alone
}  // namespace

int option_status() { return bad_option_status; }
void set_option_status(int status) { bad_option_status = status; }

namespace {

void show_help(const char *);
void show_version(const char *);
void list_books(const char *);

// ORDER HELP: the rows as --help lists them.
const longopt options[] = {
    {"help", 'h', nullptr, show_help, "print this help and exit"},
    {"version", 0, nullptr, show_version,
     "print the name and version and exit"},
    {"list-books", 0, nullptr, list_books,
     "print the books: number, name, short forms"},
    {"dropfile", 0, "PATH", opt_dropfile,
     "door mode with the board's DOOR32.SYS or DOOR.SYS"},
    {"minutes", 0, "N", opt_minutes,
     "the caller's time (the drop file's, if less)"},
    {"transcript-limit", 0, "BYTES", opt_transcript_limit,
     "door: transcript bytes a session may write (8 MiB)"},
    {"log", 0, "PATH", opt_log,
     "append a line per session to the sysop's log at PATH"},
    {"line-timeout", 0, "SECONDS", opt_line_timeout,
     "door: a line taking no output this long is lost (600)"},
    {"exit-pause", 0, "SECONDS", opt_exit_pause,
     "door: keep the last line on screen before ending (2)"},
    {"search", 's', "EXPR", opt_search,
     "print the verses that match EXPR, one a line, and exit"},
    {"books", 'b', "LIST", opt_books,
     "with --search: the books to search (default ALL)"},
    {"ignore-case", 'i', nullptr, opt_ignore_case,
     "ignore case when searching (as /NOCASE)"},
    {"count", 'c', nullptr, opt_count,
     "with --search: the tallies of each book, then the total"},
    {"read", 'r', "REF", opt_read,
     "print the passages REF (\"John 3:16-18; Ps 23\") and exit",
     opt_read_word},
    {"color", 0, "WHEN", opt_color,
     "colour the matches: auto (on a terminal), always, never", nullptr,
     "auto always never"},
    {"word-regexp", 'w', nullptr, opt_word_regexp,
     "match whole words only (as /WORDS); sin* for sin..."},
    {"width", 0, "N", opt_width,
     "wrap at N columns on a terminal (default: its width)"},
    {"output", 'o', "FILE", opt_output,
     "append the transcript to FILE, its name as written"},
    {"json", 0, nullptr, opt_json,
     "one JSON object a line: verses, tallies with --count"},
    {"references", 'l', nullptr, opt_references,
     "the references alone, one a line"},
    {"translation", 't', "TAG", opt_translation,
     "search or read translation TAG (KJV, WEB, RV), a list"},
    {"charset", 0, "SET", opt_charset,
     "door: the caller's set, cp437 (default), utf8, ascii",
     nullptr, "cp437 utf8 ascii"},
};

// The slash options, for the help only: options.cpp applies them.
const char *const slash_help[][2] = {
    {"/NOANSI", "no colour; matches shown <framed> (/ANSI: colour)"},
    {"/NOCASE", "ignore case when searching (/CASE: match it, default)"},
    {"/WORDS", "search for whole words (/NOWORDS: parts of words too)"},
    {"/NOCONSOLE", "door mode: talk through standard input and output"},
    {"/NODIRECT_VIDEO", "console: draw after every output call"},
    {"/COLUMN_SIZE=N", "wrap verses at N columns (default 78)"},
    {"/PAGE_LENGTH=N", "lines before More? (0: no pauses; default: the"},
    {"", "console's text window less one, 24 in door mode)"},
    {"/DELAY=N", "end after N seconds without a key (default 0: never)"},
    {"/COMMPORT=N", "door mode, watching the carrier of serial port N (1, 2)"},
    {"/EXPERT", "the one-line menu, no book lists before book prompts"},
    {"/NOVICE", "the full menu (default)"},
    {"/OUTPUT[=FILE]", "write the transcript to FILE (default KELD.OUT)"},
    {"/NOOUTPUT", "no transcript, no F command"},
    {"/TRANSLATION=TAG", "search and read translation TAG (default KJV)"},
    {"/PARALLEL=TAG", "readings show each verse of TAG too (/NOPARALLEL)"},
    {"/HELP", "print the short usage line and end with status 1"},
};

const char *const help_head =
    "Usage: keld [OPTION]... [/OPTION]...\n"
    "Search and read the King James Bible on this terminal, or as the door\n"
    "of a bulletin board (/NOCONSOLE).\n"
    "\n"
    "Options that begin with \"-\" are taken first, from the first to the\n"
    "last; their values keep their case and may hold \"/\".\n";

const char *const help_slash =
    "\n"
    "Slash options: any case, any beginning of the name, \"NO\" before the\n"
    "name turns it off, several in one argument (/NOANSI/EXPERT); where two\n"
    "set the same thing, the earlier one wins.\n";

const char *const help_tail =
    "\n"
    "From the shell (--search or --read): no menu, nothing read from standard\n"
    "input; one verse a line after its reference, wrapped and coloured only on\n"
    "a terminal. EXPR and LIST are those of the E command: & within a group,\n"
    "| between groups; book prefixes, numbers, A..B, OLD, NEW, ALL, !BOOK.\n"
    "  keld -s 'faith&hope' -b NEW      verses of the New Testament with both\n"
    "  keld -i -s 'lord' -c             the tallies of each book, ignoring case\n"
    "  keld -r 'John 3:16-18; Ps 23'    passages (also: keld -r Jn 3:16)\n"
    "  keld -s Selah | wc -l            plain lines through a pipe\n"
    "  keld -r Jn 3:16 -t all           the verse in each translation\n"
    "\n"
    "Environment:\n"
    "  BIBLE  the directory of BOOK01.KJV to BOOK66.KJV and KELD.HLP; without\n"
    "         it the current directory, then the installed data directory\n"
    "\n"
    "Exit status:\n"
    "  0    after Q, --help or --version\n"
    "  1    a bad option, /HELP, the time-out, the caller's time used up, a\n"
    "       drop file that cannot be read, or no book files or terminal\n"
    "  2    the carrier or the caller was lost\n"
    "  3    the sysop's log line could not be written\n"
    "  143  ended by SIGTERM (128 + the signal: SIGQUIT, SIGXCPU, SIGUSR1/2)\n"
    "From the shell, as grep: 0 a verse printed, 1 none matched, 2 an error\n"
    "(a bad option, book list, expression or reference, a missing book file).\n";

constexpr int HELP_COLUMN = 24;  // where the help lines start

// One option of the help: its forms from column 3, its help line from
// HELP_COLUMN, or on a line of its own below when the forms reach that far.
void help_row(const char *left, const char *text) {
  // n counts the two leading blanks as well. The form "    --transcript-limit=BYTES" has 28
  // characters, so n is 30 and its help goes on the next line, indented by the full 24. At n = 23
  // only one blank would be left between the two, so that case breaks the line too.
  int n = std::printf("  %s", left);
  if (n >= HELP_COLUMN - 1) {
    std::putchar('\n');
    n = 0;
  }
  std::printf("%*s%s\n", HELP_COLUMN - n, "", text);
}

// Runs as soon as its option is reached and ends the program, so arguments after --help are not
// checked, while a bad option before it still ends in an error.
void show_help(const char *) {
  std::fputs(help_head, stdout);
  char left[80];
  for (const longopt &o : options) {
    const char *eq = o.value ? "=" : "";
    const char *value = o.value ? o.value : "";
    // A row without a letter gets four blanks where the others have "-x, ", which keeps the long
    // names in one column.
    if (o.letter)
      std::snprintf(left, sizeof left, "-%c, --%s%s%s", o.letter, o.name, eq,
                    value);
    else
      std::snprintf(left, sizeof left, "    --%s%s%s", o.name, eq, value);
    help_row(left, o.help);
  }
  std::fputs(help_slash, stdout);
  for (const auto &row : slash_help) help_row(row[0], row[1]);
  std::fputs(help_tail, stdout);
  std::fflush(stdout);
  quit(0);
}

void list_books(const char *) {
  for (int b = 0; b < NUMBOOKS; b++) {
    std::string forms = book_short_forms(b);
    if (forms.empty())
      std::printf("%2d  %s\n", b + 1, book[b]);
    else
      std::printf("%2d  %-16s %s\n", b + 1, book[b], forms.c_str());
  }
  std::fflush(stdout);
  quit(0);
}

// The version, the licence, and where the book files are and came from:
// one line per translation, from its source file.
void show_version(const char *) {
  std::printf("keld %s\n", version);
  std::fputs("Licence: GNU GPL version 2 or later (GPL-2.0-or-later); "
             "no warranty.\n", stdout);
  if (!choose_data_dir()) {
    std::fputs("Book files: none found (unknown)\n", stdout);
  } else {
    std::string dir = book_dir();
    char cwd[PATHSIZE];
    std::printf("Book files: %s\n", !dir.empty() ? dir.c_str()
                                     : ::getcwd(cwd, sizeof cwd) ? cwd : ".");
    for (const std::string &tag : book_tags(dir))
      std::printf("  %s: %s\n", tag.c_str(), book_source(dir, tag).c_str());
  }
  std::fflush(stdout);
  quit(0);
}

// The row named `name` (len characters), or else the one row whose name
// begins with it, as getopt_long takes "--ign" for "--ignore-case". An
// unknown or ambiguous name ends the program with its message.
const longopt *find_long(const longopt *table, std::size_t rows,
                         const char *name, std::size_t len) {
  const longopt *found = nullptr;
  int hits = 0;
  for (std::size_t i = 0; i < rows; i++) {
    if (std::strncmp(table[i].name, name, len) != 0) continue;
    if (std::strlen(table[i].name) == len) return &table[i];
    found = &table[i];
    hits++;
  }
  if (hits == 1 && len > 0) return found;
  if (hits == 0 || len == 0)
    option_error("unknown option '--%.*s'", static_cast<int>(len), name);
  std::string could;
  for (std::size_t i = 0; i < rows; i++)
    if (std::strncmp(table[i].name, name, len) == 0)
      could += std::string(could.empty() ? "" : ", ") + "--" + table[i].name;
  option_error("option '--%.*s' is ambiguous: it could be %s",
               static_cast<int>(len), name, could.c_str());
}

// The test for a nonzero letter keeps rows without a short form from matching a c of 0.
const longopt *find_letter(const longopt *table, std::size_t rows, char c) {
  for (std::size_t i = 0; i < rows; i++)
    if (table[i].letter && table[i].letter == c) return &table[i];
  return nullptr;
}

}  // namespace

// Uses up ap; va_start and va_end stay with the caller.
void say_error(const char *fmt, std::va_list ap) {
  std::fputs("keld: ", stderr);
  std::vfprintf(stderr, fmt, ap);
}

void option_error(const char *fmt, ...) {
  std::fflush(stdout);
  char message[4096];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(message, sizeof message, fmt, ap);
  va_end(ap);
  start_failed(message);
  std::fprintf(stderr, "keld: %s\nTry 'keld --help' for the options.\n",
               message);
  quit(option_status());
}

int take_long_options(int argc, char **argv, const longopt *table,
                      std::size_t rows) {
  int kept = 1;  // argv[1..kept-1] are the arguments left for the slash pass
  const longopt *words_to = nullptr;  // the last option that takes words
  int i = 1;
  for (; i < argc; i++) {
    char *arg = argv[i];
    if (arg[0] != '-') {
      if (words_to && arg[0] != '/')
        words_to->word(arg);
      else
        argv[kept++] = arg;
      continue;
    }
    if (std::strcmp(arg, "--") == 0) {
      i++;
      break;
    }
    const longopt *o;
    const char *value = nullptr;  // a value given in the same argument
    if (arg[1] == '-') {
      const char *name = arg + 2;
      const char *eq = std::strchr(name, '=');
      std::size_t len = eq ? static_cast<std::size_t>(eq - name)
                           : std::strlen(name);
      o = find_long(table, rows, name, len);
      if (eq) {
        if (!o->value) option_error("option '--%s' takes no value", o->name);
        value = eq + 1;
      }
    } else {
      // -ic is -i -c; the first letter that takes a value takes the rest
      // of the argument (-ibNEW), or the next argument (-ib NEW).
      const char *letters = arg + 1;
      o = *letters ? find_letter(table, rows, *letters) : nullptr;
      while (o && !o->value && letters[1]) {
        o->apply(nullptr);
        if (o->word) words_to = o;
        o = find_letter(table, rows, *++letters);
      }
      if (!o) {
        if (letters == arg + 1) option_error("unknown option '%s'", arg);
        option_error("unknown option '-%c' in '%s'", *letters, arg);
      }
      if (letters[1]) value = letters + 1;  // -xVALUE
    }
    if (o->value && !value) {
      if (i + 1 >= argc) option_error("option '--%s' needs a value (%s)",
                                      o->name, o->value);
      value = argv[++i];
    }
    o->apply(value);
    if (o->word) words_to = o;
  }
  for (; i < argc; i++) argv[kept++] = argv[i];
  argv[kept] = nullptr;
  return kept;
}

int take_long_options(int argc, char **argv) {
  return take_long_options(argc, argv, options,
                           sizeof options / sizeof options[0]);
}

const char *option_value(int argc, char **argv, const char *name) {
  auto letter_row = [](char c) -> const longopt * {
    for (const longopt &o : options)
      if (o.letter && o.letter == c) return &o;
    return nullptr;
  };
  const char *named = nullptr;  // the value of the last one seen
  // The value of option o at argv[i], from `at` in it (its "=", the rest of
  // a bundle, or nothing: the next argument); "" for one with no value.
  auto value_of = [&](const longopt *o, int &i, const char *at) {
    if (!o->value) return "";
    if (*at == '=') return at + 1;
    if (*at) return at;
    return i + 1 < argc ? static_cast<const char *>(argv[++i]) : "";
  };
  for (int i = 1; i < argc; i++) {
    const char *a = argv[i];
    if (std::strcmp(a, "--") == 0) break;
    if (a[0] != '-' || !a[1]) continue;
    if (a[1] == '-') {
      std::size_t len = std::strcspn(a + 2, "=");
      const longopt *found = nullptr;
      int hits = 0;
      for (const longopt &o : options) {
        if (len == 0 || std::strncmp(o.name, a + 2, len) != 0) continue;
        if (std::strlen(o.name) == len) {
          found = &o;
          hits = 1;
          break;
        }
        found = &o;
        hits++;
      }
      if (hits != 1) continue;
      const char *v = value_of(found, i, a + 2 + len);
      if (std::strcmp(found->name, name) == 0) named = v;
      continue;
    }
    for (const char *l = a + 1; *l; l++) {  // a bundle: -is, -ibNEW
      const longopt *o = letter_row(*l);
      if (!o) break;
      const char *v = value_of(o, i, l + 1);
      if (std::strcmp(o->name, name) == 0) named = v;
      if (o->value) break;  // -bNEW: the rest is its value
    }
  }
  return named;
}

bool names_option(int argc, char **argv, const char *name) {
  return option_value(argc, argv, name) != nullptr;
}

std::span<const longopt> long_options() { return options; }

std::span<const char *const[2]> slash_options() { return slash_help; }

void reset_long_options() {
  set_option_status(1);
  reset_oneshot_options();
  reset_door_options();
}

}  // namespace keld
