// oneshot.cpp -- one-shot use from the shell: `keld --search=EXPR` prints
// the matching verses (or with --count the tallies) and `keld --read=REF`
// the verses of passages, one verse a line, then the program ends.
//
// The work is the interactive program's own: book_choices() reads the
// book list, begin_search() the expression, findverse() scans and marks
// and reports to the run's sink, the transcript gets the same blocks.
// Only the lines differ: no menu, no prompt, no heading, no pause, nothing
// read from standard input. The lines go to standard output through the
// door channel (LF line ends); every message goes to standard error. Exit
// status as grep's: 0 a verse was printed, 1 none matched, 2 an error.
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <sys/ioctl.h>
#include <unistd.h>

#include "app/app.h"
#include "app/longopts.h"
#include "settings/settings.h"
#include "present/present.h"
#include "search/search.h"
#include "store/bookfile.h"
#include "terminal/terminal.h"

namespace keld {

namespace {

constexpr int STRINGLIMIT = 76;  // the search prompt's limit
constexpr int BOOKLIMIT = BOOKLISTSIZE - 1;
constexpr int MAXREFS = 64;      // references of one run
constexpr int FAILED = 2;        // grep's status for an error

// The one-shot options as given; each is set by its row of the option
// table (longopts.cpp) and read only here.
const char *search_expr = nullptr;  // --search
const char *book_list = nullptr;    // --books
std::string refs;                   // --read, every one, joined by ";"
bool asked_read = false;
int count_only = 0;                 // --count
// How a verse is written: a reference line (the default), the reference
// alone (--references), or a JSON object (--json).
enum class line_form { verse, reference, json };
line_form form = line_form::verse;
bool colour_given = false;          // --color, whatever its value
int colour_when = 0;                // --color: 0 auto, 1 always, -1 never
int wrap_width = 0;                 // --width, 0 = the terminal's
const char *needs_mode = nullptr;  // an option that needs --search or --read
const char *search_only = nullptr;  // one of them that needs --search

int line_width = 0;  // 0: no wrapping

__attribute__((format(printf, 1, 2))) int fail(const char *fmt, ...) {
  door_flush();
  va_list ap;
  va_start(ap, fmt);
  say_error(fmt, ap);
  va_end(ap);
  std::fputc('\n', stderr);
  return FAILED;
}

// "1 Chapter", "2 Verses": a count and its word.
std::string counted(long n, const char *word) {
  return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

// ---- the match lines ----
void write_verse(const verse_value &v, bool matches) {
  if (form == line_form::json)
    p_json(v, matches);
  else if (form == line_form::reference)
    p_reference(v);
  else
    p_refline(v, line_width);
}

// A JSON string of s.
std::string json(const char *s) {
  std::string out;
  json_string(out, s, std::strlen(s));
  return out;
}

// --count --json: the book's tallies, one object; a book without a match
// gives none.
void json_tally(int b) {
  std::string groups;
  long verses = 0;
  for (int i = 0; i < MAXGROUPS && search[i].token[0]; i++) {
    if (search[i].totver == 0) continue;
    verses += search[i].totver;
    if (!groups.empty()) groups += ',';
    groups += "{\"terms\":[";
    for (int k = 0; k < MAXTERMS && search[i].token[k]; k++) {
      if (k) groups += ',';
      groups += json(search[i].token[k]);
    }
    groups += "],\"chapters\":" + std::to_string(search[i].totchap) +
              ",\"verses\":" + std::to_string(search[i].totver) + '}';
  }
  if (verses == 0) return;
  std::string out = "{\"book\":" + json(book[b]) +
                    ",\"number\":" + std::to_string(b + 1) +
                    ",\"groups\":[" + groups + "]}\n";
  dputraw(out.data(), out.size());
}
// The search's sink: a line for each match (none with --count), no
// heading; at each book's end its summary in the transcript, and with
// --count its found sentences. It counts what it was given for the total.
class oneshot_sink : public scan_sink {
 public:
  long verses_found = 0, chapters_found = 0, books_found = 0;

  void on_heading(int) override {}
  void on_match(const verse_value &v, int) override {
    verses_found++;
    if (v.book != last_book_) {
      last_book_ = v.book;
      last_chap_ = 0;
      books_found++;
    }
    if (v.chapter != last_chap_) {
      last_chap_ = v.chapter;
      chapters_found++;
    }
    if (settings().transcript_on) fp_verse(v);
    if (!count_only) write_verse(v, true);
  }
  void on_tally(int book) override {
    fp_tot(book);
    if (!count_only) return;
    if (form == line_form::json) {
      json_tally(book);
      return;
    }
    for (int i = 0; i < MAXGROUPS && search[i].token[0]; i++) {
      if (search[i].totver == 0) continue;
      p_result(i, stdout, book);
      dputraw("\n", 1);
    }
  }

 private:
  int last_book_ = -1, last_chap_ = 0;
};

int run_search() {
  if (std::strlen(search_expr) > static_cast<std::size_t>(STRINGLIMIT))
    return fail("the search expression is longer than %d characters",
                STRINGLIMIT);
  if (search_expr[std::strspn(search_expr, "&|")] == 0)
    return fail("no term to search for in '%s'", search_expr);
  const char *list = book_list ? book_list : "ALL";
  if (std::strlen(list) > static_cast<std::size_t>(BOOKLIMIT))
    return fail("the book list is longer than %d characters", BOOKLIMIT);
  char msg[512];
  if (!choose_books(list, msg, sizeof msg)) return fail("%s", msg);
  if (!std::memchr(sbook, 1, sizeof sbook))
    return fail("the book list '%s' chooses no book", list);
  // Not one chosen book to be found: one message rather than one a book.
  bool any = false;
  for (int b = 0; b < NUMBOOKS && !any; b++) {
    stderr_channel drop(true);
    any = sbook[b] && openbook(b);
  }
  if (!any)
    return fail("none of the book files chosen can be found; BIBLE names "
                "the directory of BOOK01.KJV to BOOK66.KJV");
  {
    stderr_channel quiet;
    // its limits, if any, were reported: they are no error
    begin_search(search_expr);
  }
  oneshot_sink sink;
  int missing = 0;
  for (int b = 0; b < NUMBOOKS; b++) {
    if (!sbook[b]) continue;
    int ok;
    {
      stderr_channel quiet;
      ok = openbook(b);
    }
    if (!ok) {
      missing++;
      continue;
    }
    init_tot();
    if (settings().transcript_on && fout)
      std::fprintf(fout, "%s%s\n", book[b], translation_note());
    findverse(sink);
  }
  block_end();
  if (count_only) {
    std::string total =
        form == line_form::json
            ? "{\"total\":{\"chapters\":" +
                  std::to_string(sink.chapters_found) +
                  ",\"verses\":" + std::to_string(sink.verses_found) +
                  ",\"books\":" + std::to_string(sink.books_found) + "}}\n"
            : std::string("Total") + translation_note() + ": " +
                  counted(sink.chapters_found, "Chapter") + " and " +
                  counted(sink.verses_found, "Verse") + " in " +
                  counted(sink.books_found, "Book") + ".\n";
    dputraw(total.data(), total.size());
  }
  if (missing) return FAILED;
  return sink.verses_found ? 0 : 1;
}

// ---- references ----
// The passages of `text` measured against their books into ps and spans
// (after what they hold); 0 with the message in msg, or already said (a
// book file that cannot be opened), when one of them is bad.
bool measure(const char *text, std::vector<passage> &ps,
             std::vector<span> &spans, char *msg, std::size_t size) {
  static passage got[MAXREFS];
  msg[0] = 0;
  int n = parse_refs(text, got, MAXREFS, msg, size);
  if (n <= 0) return false;
  std::vector<span> sp(static_cast<std::size_t>(n));
  for (int i = 0; i < n; i++) {
    int ok;
    {
      stderr_channel quiet;
      ok = openbook(got[i].book);
    }
    if (!ok) return false;
    if (!check_passage(got[i], got[i].book, &sp[static_cast<std::size_t>(i)],
                       msg, size))
      return false;
  }
  ps.insert(ps.end(), got, got + n);
  spans.insert(spans.end(), sp.begin(), sp.end());
  return true;
}

// keld -r -: a reference a line from standard input; a bad line is said
// with its number and the good ones print all the same.
bool refs_from_stdin(std::vector<passage> &ps, std::vector<span> &spans) {
  bool all_good = true;
  std::string line;
  int no = 0;
  char buf[512], msg[512];
  for (;;) {
    bool got = std::fgets(buf, sizeof buf, stdin) != nullptr;
    if (got) line += buf;
    if (got && !line.empty() && line.back() != '\n') continue;
    if (!got && line.empty()) break;
    no++;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
      line.pop_back();
    if (line.find_first_not_of(" \t;") != std::string::npos &&
        !measure(line.c_str(), ps, spans, msg, sizeof msg)) {
      if (msg[0]) fail("line %d: %s", no, msg);
      all_good = false;
    }
    line.clear();
    if (!got) break;
  }
  return all_good;
}

int run_read() {
  std::vector<passage> ps;
  std::vector<span> spans;
  char msg[512];
  int status = 0;
  if (refs == "-") {
    if (!refs_from_stdin(ps, spans)) status = FAILED;
  } else if (!measure(refs.c_str(), ps, spans, msg, sizeof msg)) {
    // Every passage is measured before anything is printed: a reference
    // past the end prints nothing at all.
    return msg[0] ? fail("%s", msg) : FAILED;
  }
  const int n = static_cast<int>(ps.size());
  block_begin();
  for (int i = 0; i < n; i++) {
    const int b = ps[i].book;
    const span &s = spans[i];
    {
      stderr_channel quiet;
      if (!openbook(b) || !seek_chapter(s.c1)) continue;
    }
    if (settings().transcript_on && fout)
      std::fprintf(fout, "%s%s\n", book[b], translation_note());
    while (read_vhdr()) {
      int c = vinfo.chapter, v = vinfo.verse;
      if (c > s.c2 || (c == s.c2 && s.v2 && v > s.v2)) break;
      if (!read_vtext()) break;
      if (c == s.c1 && v < s.v1) continue;
      const verse_value verse = record_verse();
      if (settings().transcript_on) fp_verse(verse);
      write_verse(verse, false);
    }
  }
  block_end();
  return status;
}

// With a transcript, Ctrl-C, SIGTERM and a closed pipe append the block
// so far before they end the run as they would without one.
void keep_block_on_signals() {
  for (int sig : {SIGINT, SIGTERM, SIGPIPE}) end_like_crash(sig);
}

// The status of a run whose verses were all printed: an error when a
// transcript block was lost or standard output was closed at the start.
int output_status(int status) {
  if (transcript_lost()) return FAILED;  // the loss was reported
  if (std_closed_at_start() & 2)
    return fail("standard output is closed: nothing could be printed");
  return status;
}

// The search or the reading in each translation asked for, in turn, the
// lines naming it when there are more than one. The status is an error's
// when one had an error, else 0 when one printed a verse.
int run_each_translation() {
  std::vector<std::string> tags;
  std::string error;
  if (!oneshot_translations(tags, error)) return fail("%s", error.c_str());
  int status = 1;
  bool failed = false;
  for (const std::string &tag : tags) {
    set_translation(tag.c_str());
    set_refline_tag(tags.size() > 1 ? tag.c_str() : "");
    int s = search_expr ? run_search() : run_read();
    if (s == FAILED) failed = true;
    else if (s == 0) status = 0;
  }
  set_refline_tag("");
  return failed ? FAILED : status;
}

// The width of the terminal on standard output, 80 when it gives none.
int terminal_width() {
  struct winsize ws = {};
  if (ioctl(1, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return 80;
}

}  // namespace

// ---- the options (rows of longopts.cpp) ----
void reset_oneshot_options() {
  search_expr = nullptr;
  book_list = nullptr;
  refs.clear();
  asked_read = false;
  count_only = 0;
  colour_when = 0;
  colour_given = false;
  form = line_form::verse;
  wrap_width = 0;
  needs_mode = nullptr;
  search_only = nullptr;
  reset_translation_option();
}
void opt_search(const char *v) { search_expr = v; }
void opt_books(const char *v) {
  book_list = v;
  needs_mode = search_only = "--books";
}
void opt_ignore_case(const char *) { set_ignore_case(true); }
void opt_word_regexp(const char *) { set_whole_words(true); }
void opt_count(const char *) {
  count_only = 1;
  needs_mode = search_only = "--count";
}
void opt_color(const char *v) {
  if (std::strcmp(v, "auto") == 0)
    colour_when = 0;
  else if (std::strcmp(v, "always") == 0)
    colour_when = 1;
  else if (std::strcmp(v, "never") == 0)
    colour_when = -1;
  else
    option_error("--color takes auto, always or never, not '%s'", v);
  colour_given = true;
  needs_mode = "--color";
}
void opt_width(const char *v) {
  char *end;
  long n = std::strtol(v, &end, 10);
  if (*v == 0 || *end != 0 || n < 1 || n > 1000)
    option_error("--width takes a number of columns from 1 to 1000, not "
                 "'%s'", v);
  wrap_width = static_cast<int>(n);
  needs_mode = "--width";
}
void opt_read(const char *v) {
  if (!refs.empty()) refs += ";";
  refs += v;
  asked_read = true;
}
void opt_read_word(const char *v) {
  refs += " ";
  refs += v;
}
void opt_json(const char *) {
  form = line_form::json;
  needs_mode = "--json";
}
void opt_references(const char *) {
  form = line_form::reference;
  needs_mode = "--references";
}
void opt_output(const char *v) {
  if (!*v || std::strlen(v) >= PATHSIZE)
    option_error("--output needs a file name shorter than %zu characters",
                 PATHSIZE);
  set_transcript_name(v);
  set_transcript_offered(true);
}

bool oneshot_asked(int argc, char **argv) {
  return names_option(argc, argv, "search") || names_option(argc, argv, "read");
}

bool oneshot_wanted() {
  return search_expr || asked_read || needs_mode;
}

int oneshot_main(int argc, char **argv) {
  if (search_expr && asked_read)
    return fail("--search and --read cannot be used together");
  if (!search_expr && !asked_read)
    return search_only ? fail("%s goes with --search", search_only)
                       : fail("%s goes with --search or --read", needs_mode);
  if (asked_read && search_only)
    return fail("%s goes with --search, not --read", search_only);
  // The arguments left are slash options, as always (the words of the
  // references that the shell split, keld -r John 3:16, went to the
  // --read before them). A bad one is said on standard error, where
  // standard output is the verses.
  for (int i = 1; i < argc; i++)
    if (argv[i][0] != '/') return fail("unexpected argument '%s'", argv[i]);
  {
    stderr_channel quiet;
    for (int i = argc - 1; i >= 1; i--) command_opt(argv[i]);
  }
  enter_door_mode();
  set_shell_lines();
  set_page_length(0);  // no More? pauses
  // NO_COLOR set to anything means --color=never, unless --color was given.
  const char *no_colour = std::getenv("NO_COLOR");
  if (!colour_given && no_colour && *no_colour) colour_when = -1;
  bool tty = isatty(1) == 1;
  const char *term = std::getenv("TERM");
  bool dumb = !term || std::strcmp(term, "dumb") == 0;
  set_ansi(colour_when > 0 || (colour_when == 0 && tty && !dumb));
  ansi_toggle();
  line_width = tty && colour_when >= 0 && form == line_form::verse
                   ? (wrap_width ? wrap_width : terminal_width()) : 0;
  if (form == line_form::json) {  // JSON is never coloured
    set_ansi(false);
    ansi_toggle();
  }
  alloc_filebuf();
  if (settings().transcript_offered && settings().transcript_name[0]) {
    open_outf();  // a failure is reported on standard error
    if (!settings().transcript_on) return FAILED;
    keep_block_on_signals();
  }
  int status = run_each_translation();
  door_flush();
  if (door_write_error())
    return fail("cannot write the output: %s",
                std::strerror(door_write_error()));
  return output_status(status);
}

}  // namespace keld
