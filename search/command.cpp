// command.cpp -- the E, O and N search commands: the two prompts, the scan
// of every chosen book, and the summary of each book's tallies.
//
// The screen copy of a found sentence goes to standard output (std_puts),
// not through the output channel; the "None found." lines and everything
// else go through the channel. The transcript gets the header, the book
// names, the verses and the summaries while it is being written.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "settings/settings.h"
#include "present/present.h"
#include "search/search.h"
#include "store/bookfile.h"
#include "terminal/terminal.h"

namespace keld {

namespace {
int searches = 0;  // searches_run()
}  // namespace

int searches_run() { return searches; }

namespace {
constexpr int BOOKLIMIT = 65;    // characters of the book prompt
constexpr int STRINGLIMIT = 76;  // characters of the search expression
static_assert(BOOKLIMIT < BOOKLISTSIZE && STRINGLIMIT < EXPRSIZE);

bool transcript() { return settings().transcript_on && fout; }

// Shows the chapter heading "Chapter 12" (or "Psalm 12") ending in CR, so
// that the next output overwrites it. Built here rather than formatted:
// there is one per chapter of every book scanned.
void heading(int chapter) {
  char line[32];
  std::size_t n = std::strlen(header());
  if (n > sizeof line - 6) n = sizeof line - 6;
  std::memcpy(line, header(), n);
  line[n++] = ' ';
  char digits[4];
  int d = 0;
  do {
    digits[d++] = static_cast<char>('0' + chapter % 10);
    chapter /= 10;
  } while (chapter && d < 3);  // a chapter number is one byte
  while (d) line[n++] = digits[--d];
  line[n++] = '\r';
  line[n] = '\0';
  if (out_in_place()) {  // the bytes as they are (no LF)
    // Bold and Yellow's bytes, worked out again when the colours change
    static unsigned colours_of = 0;
    static char colour[32];
    static std::size_t colour_n = 0;
    if (colours_of != output_generation()) {
      colours_of = output_generation();
      const char *b = colour_bytes(Bold), *y = colour_bytes(Yellow);
      std::size_t nb = b ? std::strlen(b) : 0, ny = y ? std::strlen(y) : 0;
      colour_n = b && y && nb + ny <= sizeof colour ? nb + ny : SIZE_MAX;
      if (colour_n != SIZE_MAX) {
        std::memcpy(colour, b, nb);
        std::memcpy(colour + nb, y, ny);
      }
    }
    if (colour_n != SIZE_MAX) {
      // the whole arrays: fixed moves, the second over the first's rest
      char *p = out_reserve(sizeof colour + sizeof line);
      std::memcpy(p, colour, sizeof colour);
      std::memcpy(p + colour_n, line, sizeof line);
      out_commit(p + colour_n + n);
      return;
    }
  }
  Bold();
  Yellow();
  if (char *p = out_reserve(sizeof line)) {
    std::memcpy(p, line, sizeof line);
    out_commit(p + n);
    return;
  }
  Outs(line);
}
}  // namespace

void screen_sink::on_heading(int chapter) {
  heading(chapter);
  heading_open_ = true;
}

void screen_sink::on_match(const verse_value &v, int) {
  if (heading_open_) {
    crlf();
    heading_open_ = false;
  }
  p_verse(v);
}

void screen_sink::on_tally(int book) { p_tot(book); }

namespace {
// True when the list chooses at least one book. It looks without a word;
// a list that chooses none is said at once, its refusals in red, or that
// it chooses no book when it refused nothing.
bool chooses_a_book(const char *books, int index) {
  book_choices(books, index, false);
  if (std::memchr(sbook, 1, sizeof sbook)) return true;
  if (book_choices(books, index) == 0) {
    Red();
    Outs("No book is chosen.");
    crlf();
  }
  return false;
}
}  // namespace

namespace {
// The expression as typed (PC bytes, as the line editor keeps them) in the
// encoding of the translation in force: UTF-8 for a UTF-8 one.
std::string typed_expression(const char *typed) {
  if (!translation_utf8()) return typed;
  std::string e;
  for (const char *p = typed; *p; p++)
    pc_to_utf8(e, static_cast<unsigned char>(*p));
  return e;
}

// A summary of a UTF-8 translation as the screen and the door show it:
// PC bytes (a one-shot run's lines keep UTF-8).
std::string shown_text(const char *s) {
  if (settings().shell_lines || !translation_utf8()) return s;
  std::string out;
  const auto *u = reinterpret_cast<const unsigned char *>(s);
  while (*u) {
    unsigned cp = *u++;
    if (cp >= 0xC0) {
      int more = cp >= 0xF0 ? 3 : cp >= 0xE0 ? 2 : 1;
      cp &= 0x3Fu >> more;
      for (; more > 0 && (*u & 0xC0) == 0x80; more--)
        cp = cp << 6 | (*u++ & 0x3Fu);
    }
    out += static_cast<char>(pc_byte(cp));
  }
  return out;
}
}  // namespace

// Asks for the books and the search expression. Returns 1 with the search
// table ready, 0 when either prompt was left empty or abandoned. A book
// list that chooses no book is said at once and the prompt asked again
// (a list with some good books is taken; its refusals come with the
// search). The transcript header and the console's title row show the
// expression as typed; the table holds it lowered when the search ignores
// case.
int get_choice(search_request *r, int index) {
  char tmpstr[80];
  do {
    set_help_topic(HELP_BOOK);
    if (!getstr("Please Choose Books to Search:", set_book, r->books,
                BOOKLIMIT))
      return 0;
  } while (!chooses_a_book(r->books, index));
  set_help_topic(settings().ignore_case ? HELP_NOCASE : HELP_CASE);
  std::snprintf(tmpstr, sizeof tmpstr,
                "Strings to Search (now case-%ssensitive):",
                settings().ignore_case ? "in" : "");
  if (!getstr(tmpstr, set_string, r->expr, STRINGLIMIT)) return 0;
  searches++;

  if (console) {
    int tx = wherex(), ty = wherey();
    window(1, 1, SCR_COLS, scr_rows());
    gotoxy(1, 1);
    clreol();
    Yellow();
    Outs("Searching for: ");
    Green();
    Outs(r->expr);
    window(1, 3, SCR_COLS, scr_rows());
    gotoxy(tx, ty);
  }
  begin_search(typed_expression(r->expr).c_str());
  return 1;
}

namespace {
// The expression lowered for a search that ignores case: A to Z, and in a
// UTF-8 translation the capitals of Latin-1 (their second byte, as the
// byte search lowers the text: search/bytesearch.h).
void lower_expression(std::string &e) {
  const bool latin = translation_utf8();
  for (char &c : e) {
    const auto u = static_cast<unsigned char>(c);
    if ((u >= 'A' && u <= 'Z') ||
        (latin && u >= 0x80 && u <= 0x9E && u != 0x97))
      c = static_cast<char>(u + 32);
  }
}
}  // namespace

void begin_search(const char *expr) {
  if (transcript()) {
    block_begin();  // the search block: from this header to its last summary
    std::time_t ct = std::time(nullptr);
    std::fprintf(fout, "\n\n********************< %s >********************\n",
                 strtime(&ct));
    std::fprintf(fout, "Searching for %s%s%s\n\n", expr,
                 settings().whole_words ? " (whole words)" : "",
                 translation_note());
  }
  if (!settings().ignore_case) {
    parse_token(expr);
    return;
  }
  std::string lowered(expr);
  lower_expression(lowered);
  parse_token(lowered.c_str());
}

// Scans every book chosen in `books`, in book order, each followed by its
// summary (the sink's tally); a book that cannot be opened is skipped
// after its message. Then waits at "End of Search".
void do_search(const char *books, int index) {
  book_choices(books, index);
  screen_sink sink;
  for (int booknum = 0; booknum < NUMBOOKS; booknum++) {
    if (!sbook[booknum] || !openbook(booknum)) continue;
    init_tot();
    Green();
    Outs(book[booknum]);
    Outs(translation_note());
    crlf();
    if (transcript())
      std::fprintf(fout, "%s%s\n", book[booknum], translation_note());
    findverse(sink);
  }
  block_end();
  Green();
  Outs("End of Search.  Press [Enter] to Continue...");
  readch();
}

void init_tot() {
  for (search_entry &s : search) s.totver = s.totchap = s.lastchap = 0;
}

namespace {
// A line put together piece by piece, cut at its size. Built here rather
// than formatted: a search of nine groups makes six hundred of them.
struct sentence {
  char text[512];
  std::size_t n = 0;
  sentence() { text[0] = '\0'; }
  void put(const char *s, std::size_t k) {
    std::size_t room = sizeof text - 1 - n;
    if (k > room) k = room;
    std::memcpy(text + n, s, k);
    n += k;
    text[n] = '\0';
  }
  void add(const char *s) { put(s, std::strlen(s)); }
  void add_number(int v) {  // as %d
    char digits[12];
    int d = sizeof digits;
    unsigned u = v < 0 ? 0u - static_cast<unsigned>(v) : static_cast<unsigned>(v);
    do {
      digits[--d] = static_cast<char>('0' + u % 10);
      u /= 10;
    } while (u);
    if (v < 0) digits[--d] = '-';
    put(digits + d, sizeof digits - static_cast<std::size_t>(d));
  }
  // "t0", "t1", ... : the terms of a group as the summaries quote them
  void add_terms(char *const *t) {
    add("\"");
    add(t[0]);
    add("\"");
    for (int j = 1; j < MAXTERMS && t[j]; j++) {
      add(", \"");
      add(t[j]);
      add("\"");
    }
  }
};
}  // namespace

// The summary of one book: a row of blanks over any chapter heading left
// on the row, one line per group, an empty line.
namespace {
// The transcript's line of entry i in a book's summary, without its line
// end: the found sentence or the terms and "None found.".
void fp_group(int i, int booknum) {
  if (search[i].totver != 0) {
    p_result(i, fout, booknum);
    return;
  }
  sentence line;
  line.add_terms(search[i].token);
  line.add(" - None found.");
  std::fputs(line.text, fout);
}
}  // namespace

void p_tot(int booknum) {
  Outs("          ");
  crlf();
  if (transcript()) std::fputs("\n", fout);
  for (int i = 0; i < MAXGROUPS && search[i].token[0]; i++) {
    AttrOff();
    White();
    if (search[i].totver != 0) {
      p_result(i, stdout, booknum);
    } else {
      sentence line;
      line.add_terms(search[i].token);
      line.add(" - ");
      Outs(shown_text(line.text).c_str());
      Red();
      Outs("None found.");
    }
    if (transcript()) fp_group(i, booknum);
    crlf();
    if (transcript()) std::fputs("\n", fout);
  }
  crlf();
  if (transcript()) std::fputs("\n", fout);
}

void fp_tot(int booknum) {
  if (!transcript()) return;
  std::fputs("\n", fout);
  for (int i = 0; i < MAXGROUPS && search[i].token[0]; i++) {
    fp_group(i, booknum);
    std::fputs("\n", fout);
  }
  std::fputs("\n", fout);
}

// The found sentence of entry i, without a line end. Standard output gets
// it through std_puts, which keeps its order with the door channel and on
// the console writes it at the cursor in the cells' own colours.
void p_result(int i, std::FILE *out, int booknum) {
  // Nine terms of a 76-character expression, quotes and commas, two
  // counts and the longest book name fit well within this.
  sentence line;
  const search_entry &s = search[i];
  line.add("Found ");
  line.add_terms(s.token);
  line.add(" in ");
  if (s.totchap != 0) {
    line.add_number(s.totchap);
    line.add(s.totchap > 1 ? " Chapters and " : " Chapter and ");
  }
  line.add_number(s.totver);
  line.add(s.totver > 1 ? " Verses" : " Verse");
  line.add(" in the Book of ");
  line.add(book[booknum]);
  line.add(translation_note());
  line.add(".");
  if (out == stdout)
    std_puts(shown_text(line.text).c_str());
  else
    std::fputs(line.text, out);
}

}  // namespace keld
