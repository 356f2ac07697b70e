// search.h -- search: the expression and its table, the verse scan with
// match marking and tallies, and the E, O and N commands with their
// summaries.
//
// The table holds its own copy of the expression it was made from, so the
// prompt's answer may change while the search runs.
#ifndef KELD_SEARCH_H
#define KELD_SEARCH_H

#include <cstdio>

#include "store/bookfile.h"

namespace keld {

// ---- search expression (expr.cpp) ----
constexpr int MAXGROUPS = 24;  // groups parsed; entry 24 stays empty
constexpr int MAXTERMS = 9;    // terms per group; slot 9 stays empty
struct search_entry {
  char *token[MAXTERMS + 1];
  int totver;    // verses credited in the book being scanned
  int totchap;   // distinct chapters among them
  int lastchap;  // chapter of the last verse credited, 0 when none
};
extern search_entry search[MAXGROUPS + 1];
// The search prompt's answer: 76 characters and room to spare.
constexpr int EXPRSIZE = 80;
void parse_token(const char *cs);
// The number of tables parse_token has made: what the scan prepared from
// the table stays good while it does not change.
unsigned table_epoch();

// ---- verse scan (scan.cpp) ----
// What the scan of one book reports, in the order it comes to it: a
// chapter's number when its first record is read, each verse that matches
// with the group that won it (the group credited already; the verse's text
// holds until the callback returns), and the book's index once the scan
// has come to the book's end, the tallies complete.
class scan_sink {
 public:
  virtual void on_heading(int chapter) = 0;
  virtual void on_match(const verse_value &v, int group) = 0;
  virtual void on_tally(int book) = 0;

 protected:
  ~scan_sink() = default;
};
// Scans the open book, reporting to sink.
void findverse(scan_sink &sink);
// Copies ss into ds lowered (A to Z only); ds must have room for all of ss.
void lower_copy(char *ds, const char *ss);

// ---- search command (command.cpp) ----
// The answers of the two search prompts.
struct search_request {
  char books[BOOKLISTSIZE];
  char expr[EXPRSIZE];
};
int get_choice(search_request *r, int index);
int searches_run();  // searches that got their strings, for the log
// Starts the search for `expr`: the transcript's search block with its
// header (the expression as typed), then the table, lowered when ignoring
// case.
void begin_search(const char *expr);
// The menu's search on the screen: each chapter's heading, left on its
// row (ending in CR) for the next output to overwrite unless the chapter
// holds a match; each match through p_verse; each book's summary (p_tot).
class screen_sink : public scan_sink {
 public:
  void on_heading(int chapter) override;
  void on_match(const verse_value &v, int group) override;
  void on_tally(int book) override;

 private:
  bool heading_open_ = false;  // from a heading to its chapter's first match
};
// Scans every book that `books` chooses (index 1: numbers count from
// Matthew).
void do_search(const char *books, int index);
void init_tot();
void p_tot(int booknum);
void fp_tot(int booknum);  // the summary in the transcript alone
// Writes the found sentence of entry i: to the screen's standard output
// when out is stdout, else to the stream (the transcript).
void p_result(int i, std::FILE *out, int booknum);

}  // namespace keld

#endif
