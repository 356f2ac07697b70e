// expr.cpp -- the search expression and the search table.
//
// An expression is groups separated by "|", each group terms separated by
// "&". The table keeps its own copy of the expression: the parse writes a
// zero byte over the first character of every run of separators in it and
// the table's slots point at the term starts inside it, until the next
// parse.
#include <string>

#include "search/search.h"
#include "terminal/terminal.h"

namespace keld {

namespace {
std::string table_text;  // the expression the table was cut from
unsigned tables = 0;     // table_epoch()
}  // namespace

// The groups in use: up to the first empty token[0]. parse_token writes
// the terms; the scan credits the tallies and init_tot clears them.
search_entry search[MAXGROUPS + 1] = {};

// Cuts cs into the search table. At most MAXGROUPS groups of at most
// MAXTERMS terms are kept, so every list keeps an empty end slot; terms or
// groups beyond that are left out and the user is told so in red. The
// tallies are not touched.
unsigned table_epoch() { return tables; }

void parse_token(const char *expr) {
  tables++;
  table_text.assign(expr);
  char *cs = table_text.data();
  for (search_entry &g : search)
    for (char *&t : g.token) t = nullptr;

  int i = 0;                 // group being filled
  int j = 0;                 // its next free term slot
  bool lost_terms = false;   // a group had more than MAXTERMS terms
  bool lost_groups = false;  // the expression had more than MAXGROUPS groups
  char *term = cs;           // start of the current term

  // Ends the current term at p: keeps it when it is not empty and there is
  // room for it.
  auto keep_term = [&](const char *p) {
    if (p == term) return;
    if (i >= MAXGROUPS)
      lost_groups = true;
    else if (j >= MAXTERMS)
      lost_terms = true;
    else
      search[i].token[j++] = term;
  };

  char *p = cs;
  for (;;) {
    char c = *p;
    if (c == '\0') {
      keep_term(p);
      break;
    }
    if (c != '|' && c != '&') {
      p++;
      continue;
    }
    keep_term(p);
    *p++ = '\0';                 // a run of one separator counts as one
    while (*p == c) p++;
    if (c == '|') {
      if (j > 0) i++;            // an empty group gives its entry to the next
      j = 0;
    }
    term = p;
  }

  if (lost_groups) {
    Red();
    Outf("Only the first %d groups are searched; the rest were left out.",
         MAXGROUPS);
    unpaged_crlf();
  }
  if (lost_terms) {
    Red();
    Outf("Only the first %d terms of a group are searched; the rest were "
         "left out.", MAXTERMS);
    unpaged_crlf();
  }
}

}  // namespace keld
