// scan.cpp -- the verse scan of one book: match the groups, mark the terms
// of the winning group, credit it and report the verse to the sink.
//
// This is the program's hot path. The book is read once, record by record,
// through the store's reused buffer, and each text is searched where it
// lies there; a verse that matches goes to the sink as it lies there too,
// with its marks beside it. The groups' first terms are looked for
// together, in one pass through everything the buffer holds ahead, so the
// verses before the next place where one occurs are passed over
// unsearched. Ignoring case, the first terms are looked for in the text as
// it lies there, its capitals taken as lower case, and only a verse that
// holds one is lowered, for the other terms. Nothing is allocated per
// verse. The byte search itself, a vector at a time, is in bytesearch.cpp.
//
// Whole words (settings().whole_words): a term matches only where the bytes
// before and after it are no word bytes (letters, digits, and every byte
// from 128 on) or the verse's ends; an apostrophe ends a word. A term that
// ends in "*" matches the words that begin with the rest, and its mark
// takes in the whole word. The look-ahead still looks for the first terms
// as they are; a verse where one stands only inside a word is then passed.
//
// Match marks: the first and the last byte of one occurrence of every term
// of the winning group, as positions in the verse's marks (verse_value);
// the verse layout turns them, read in order, alternately into the start
// and the end of a highlight. The text itself is never written.
#include <cstdint>
#include <cstring>

#include "settings/settings.h"
#include "search/bytesearch.h"
#include "search/search.h"
#include "store/bookfile.h"
#include "terminal/terminal.h"

namespace keld {

namespace {

static_assert(2 * MAXTERMS <= MAXMARKS);

// ---- the terms ----

// The search table's terms with their lengths, taken once per search (and
// again when the case mode changes) so that the verse loop measures
// nothing.
needle terms[MAXGROUPS][MAXTERMS];
int nterms[MAXGROUPS];
int ngroups;
bool words = false;  // whole words, as the terms were taken
bool prefix_term[MAXGROUPS][MAXTERMS];  // whole words: "sin*", the star cut
// The groups' first terms, each distinct one once, to be looked for
// together; first_of[g] is the entry that is group g's.
needle_set firsts;
int first_of[MAXGROUPS];
static_assert(MAXGROUPS <= SET_MAX);

void take_terms() {
  static unsigned taken_epoch = 0;
  static int taken_insense = -1;
  static int taken_words = -1;
  if (taken_epoch == table_epoch() &&
      taken_insense == settings().ignore_case &&
      taken_words == settings().whole_words)
    return;
  taken_epoch = table_epoch();
  taken_insense = settings().ignore_case;
  taken_words = settings().whole_words;
  words = settings().whole_words;
  ngroups = 0;
  while (ngroups < MAXGROUPS && search[ngroups].token[0]) {
    int &n = nterms[ngroups];
    n = 0;
    while (n < MAXTERMS && search[ngroups].token[n]) {
      const char *t = search[ngroups].token[n];
      std::size_t len = std::strlen(t);
      bool prefix = words && len >= 2 && t[len - 1] == '*';
      prefix_term[ngroups][n] = prefix;
      terms[ngroups][n] = {t, prefix ? len - 1 : len};
      rare_pair(terms[ngroups][n], settings().ignore_case != 0);
      n++;
    }
    ngroups++;
  }
  needle distinct[MAXGROUPS];
  int nd = 0;
  for (int g = 0; g < ngroups; g++) {
    const needle &t = terms[g][0];
    int k = 0;
    while (k < nd && !(distinct[k].n == t.n &&
                       std::memcmp(distinct[k].s, t.s, t.n) == 0))
      k++;
    if (k == nd) distinct[nd++] = t;
    first_of[g] = k;
  }
  set_needles(firsts, distinct, nd, settings().ignore_case != 0);
}

// ---- the look-ahead ----

// A verse that may match a search ignoring case, lowered, with the slack
// the byte search and the lowering may reach into.
char lowered_verse[VERSESIZE + VTEXT_SLACK];
static_assert(VTEXT_SLACK > SPAN_OVERRUN);  // lowering stays in both slacks

// The look-ahead over all groups at once: the groups' first terms are
// looked for together (ignoring case when the search does), in one pass
// through the bytes the read buffer holds ahead, from one place where one of
// them occurs to the next; the verses in between are passed over. Where a verse
// holds one, the pass goes on to the end of the verse, or until every first
// term has been seen in it.
static_assert(VTEXT_SLACK >= SET_OVERRUN);  // the set's loads past `ahead`

struct set_ahead {
  unsigned epoch = 0;
  bool known = false;
  const char *ahead_was = nullptr;
  const char *scan = nullptr;     // the pass has looked at what lies before
  const char *pending = nullptr;  // a place where first terms occur, not
  unsigned pending_which = 0;     // yet taken by a verse, and which ones
  const char *clear = nullptr;    // a verse that ends by it holds none

  // 1 when the verse text[0, n) certainly holds no group's first term: the
  // test made for most verses, in line.
  bool passes(const char *text, std::size_t n, unsigned ep) const {
    return clear && ep == epoch && text + n <= clear;
  }

  // The next place from scan on where a first term occurs whole before
  // ahead, into pending; none (and scan at ahead) when there is none.
  void next(const char *ahead) {
    std::size_t span = static_cast<std::size_t>(ahead - scan), p;
    unsigned which = 1;
    if (firsts.n == 1) {
      const needle &t = firsts.t[0];
      const char *o = settings().ignore_case
                          ? find_bytes_nocase(scan, span, span + VTEXT_SLACK, t)
                          : find_bytes(scan, span, span + VTEXT_SLACK, t);
      p = o ? static_cast<std::size_t>(o - scan) : span;
    } else {
      p = find_set(scan, 0, span, firsts, &which);
    }
    if (p == span) {
      scan = ahead;
      pending = nullptr;
      return;
    }
    pending = scan + p;
    pending_which = which;
    scan = pending + 1;
  }

  // For the verse text[0, n), which lies in the read buffer before `ahead`
  // (the end of the bytes read, epoch as from vtext_ahead): first[g]
  // receives the first occurrence in it of group g's first term, or null.
  // Returns 0 when there is none for any group.
  __attribute__((noinline)) bool may_match(const char *text, std::size_t n,
                                           const char *ahead, unsigned ep,
                                           const char **first) {
    if (!known || ep != epoch || ahead != ahead_was) {
      known = true;
      epoch = ep;
      ahead_was = ahead;
      scan = text;
      pending = nullptr;
    }
    if (pending && pending < text) pending = nullptr;
    if (scan < text) scan = text;  // what lies between the verses is no text
    if (!pending && scan < ahead) next(ahead);
    clear = pending ? pending : ahead;
    const char *end = text + n;
    if (!pending || pending >= end) return false;
    // The first place of each first term in the verse.
    const char *found[SET_MAX];
    const unsigned all = firsts.n >= 32 ? ~0u : (1u << firsts.n) - 1;
    unsigned got = 0;
    for (;;) {
      for (unsigned w = pending_which & ~got; w; w &= w - 1) {
        int i = __builtin_ctz(w);
        if (firsts.t[i].n <= static_cast<std::size_t>(end - pending)) {
          found[i] = pending;
          got |= 1u << i;
        }
      }
      pending = nullptr;
      if (got == all || scan >= end) break;
      next(ahead);
      if (!pending || pending >= end) break;  // a later verse's, or none
    }
    if (!pending && scan < end) scan = end;  // the verse's rest tells nothing
    clear = pending ? pending : scan >= ahead ? ahead : nullptr;
    for (int g = 0; g < ngroups; g++)
      first[g] = got >> first_of[g] & 1 ? found[first_of[g]] : nullptr;
    return got != 0;
  }
};

// ---- matching and marking ----

// A byte of a word: a letter, a digit, or any byte from 128 on.
inline bool word_byte(char c) {
  const auto u = static_cast<unsigned char>(c);
  return static_cast<unsigned>((u | 0x20) - 'a') < 26u ||
         static_cast<unsigned>(u - '0') < 10u || u >= 0x80;
}

// Whether term k of group g, found at o in text[0, n), stands as a word:
// no word byte just before it nor, unless it is a prefix, just after it.
inline bool stands_alone(const char *text, std::size_t n, const char *o,
                         int g, int k) {
  if (o > text && word_byte(o[-1])) return false;
  if (prefix_term[g][k]) return true;
  const char *e = o + terms[g][k].n;
  return e >= text + n || !word_byte(*e);
}

// From the occurrence o of term k of group g on (null: none), the first
// that stands as a word, or null.
const char *word_from(const char *text, std::size_t n, int g, int k,
                      const char *o) {
  const needle &t = terms[g][k];
  while (o && !stands_alone(text, n, o, g, k))
    o = find_bytes(text, n, n + VTEXT_SLACK, t,
                   static_cast<std::size_t>(o - text) + 1);
  return o;
}

// The bytes a mark of term k of group g at offset off of text[0, n) takes
// in: the term, and for a prefix term the rest of its word.
std::size_t mark_length(const char *text, std::size_t n, std::size_t off,
                        int g, int k) {
  std::size_t len = terms[g][k].n;
  if (prefix_term[g][k])
    while (off + len < n && word_byte(text[off + len])) len++;
  return len;
}

// The first group whose terms all occur in text (n bytes, in the buffer,
// or lowered in lowered_verse), or -1; at[k] receives the first occurrence of
// the winner's term k. The look-ahead has found each group's first term
// (first[g], null for a group that cannot match).
int winning_group_ahead(const char *text, std::size_t n,
                        const char *const *first, const char **at) {
  for (int g = 0; g < ngroups; g++) {
    if (!first[g]) continue;
    const needle *t = terms[g];
    const int count = nterms[g];
    at[0] = first[g];
    int k = 1;
    if (words) {
      if (!(at[0] = word_from(text, n, g, 0, at[0]))) continue;
      while (k < count &&
             (at[k] = word_from(text, n, g, k,
                                find_bytes(text, n, n + VTEXT_SLACK, t[k]))))
        k++;
    } else {
      while (k < count &&
             (at[k] = find_bytes(text, n, n + VTEXT_SLACK, t[k])))
        k++;
    }
    if (k == count) return g;
  }
  return -1;
}

// Puts position at among v's marks, which stay ascending and each once.
__attribute__((noinline)) void insert_mark(verse_value &v, std::uint16_t at) {
  int i = v.nmarks;
  while (i > 0 && v.marks[i - 1] > at) i--;
  if (i > 0 && v.marks[i - 1] == at) return;
  for (int j = v.nmarks; j > i; j--) v.marks[j] = v.marks[j - 1];
  v.marks[i] = at;
  v.nmarks++;
}

// Adds position p to v's marks: most often after the last of them.
inline void add_mark(verse_value &v, std::size_t p) {
  const auto at = static_cast<std::uint16_t>(p);
  const int n = v.nmarks;
  if (n == 0 || v.marks[n - 1] < at) {
    v.marks[n] = at;
    v.nmarks = n + 1;
    return;
  }
  insert_mark(v, at);
}

inline void mark(verse_value &v, std::size_t off, std::size_t len) {
  add_mark(v, off);
  add_mark(v, off + len - 1);
}

// True when one of v's marks lies in [off, off + len).
bool holds_mark(const verse_value &v, std::size_t off, std::size_t len) {
  for (int i = 0; i < v.nmarks; i++) {
    const std::size_t m = v.marks[i];
    if (m >= off && m - off < len) return true;
  }
  return false;
}

// Marks one occurrence of every term of group g in the verse v; at[k] is
// term k's first occurrence in its text (with case) or in the lowered copy
// `lowered` (ignoring case).
// Ignoring case, the occurrences are those found in the lowered copy, at
// the same offsets. With case, each term takes its first occurrence in the
// verse that holds none of the marks made so far. A term left with no
// occurrence of its own (given twice, or inside an earlier term) gets no
// mark.
void mark_group(int g, verse_value &v, const char *const *at,
                const char *lowered) {
  const std::size_t n = static_cast<std::size_t>(v.size);
  for (int k = 0; k < nterms[g]; k++) {
    const needle &t = terms[g][k];
    if (settings().ignore_case) {
      const auto off = static_cast<std::size_t>(at[k] - lowered);
      mark(v, off, words ? mark_length(lowered, n, off, g, k) : t.n);
      continue;
    }
    // The first occurrence is the one to mark unless it takes in a mark;
    // then the search goes on after its start.
    const char *o = at[k];
    while (o && holds_mark(v, static_cast<std::size_t>(o - v.text), t.n)) {
      o = find_bytes(v.text, n, n + VTEXT_SLACK, t,
                     static_cast<std::size_t>(o - v.text) + 1);
      if (words) o = word_from(v.text, n, g, k, o);
    }
    if (!o) continue;
    const auto off = static_cast<std::size_t>(o - v.text);
    mark(v, off, words ? mark_length(v.text, n, off, g, k) : t.n);
  }
}

// Credits a verse of `chapter` to group s.
inline void credit(search_entry &s, int chapter) {
  s.totver++;
  if (s.lastchap != chapter) {
    s.lastchap = chapter;
    s.totchap++;
  }
}

}  // namespace

void lower_copy(char *ds, const char *ss) {
  std::size_t n = std::strlen(ss);
  lower_copy(ds, ss, n);
  ds[n] = '\0';
}

// ---- the scan ----

// Scans the open book from its first record to its end, or to the first
// record that cannot be read whole (read_vhdr also refuses a size of 0
// or one above MAXTEXT). Each new chapter number is reported as a heading,
// each match with its group, and the tally at the end. Ctrl-C is tested
// once per record.
void findverse(scan_sink &sink) {
  const char *at[MAXTERMS];
  const char *first[MAXGROUPS];
  set_ahead sa;
  set_latin_fold(settings().ignore_case && text_utf8());
  take_terms();
  const int book = opened_book();
  int chapter = 0;  // of the last heading reported
  const char *src, *ahead;
  unsigned epoch;
  while (read_vrecord(&src, &ahead, &epoch)) {
    if (interrupted | hangup | terminated) check_interrupt();
    if (vinfo.chapter != chapter) {
      chapter = vinfo.chapter;
      sink.on_heading(chapter);
    }
    if (!src) break;
    if (ngroups == 0) continue;
    std::size_t n = vinfo.size;
    // The look-ahead passes over the verses that hold no group's first
    // term
    if (sa.passes(src, n, epoch) ||
        !sa.may_match(src, n, ahead, epoch, first)) {
      // and so do the records after it that end before the next place
      // where a first term occurs, but for a new chapter
      if (sa.clear) pass_vrecords(sa.clear);
      continue;
    }
    // Ignoring case, the other terms are looked for in the lowered verse,
    // where the first terms lie at the same distances.
    const char *text = src;
    if (settings().ignore_case) {
      lower_span(lowered_verse, src, n);
      for (int k = 0; k < ngroups; k++)
        if (first[k]) first[k] = lowered_verse + (first[k] - src);
      text = lowered_verse;
    }
    int g = winning_group_ahead(text, n, first, at);
    if (g < 0) continue;
    // The verse as it lies in the read buffer, its marks beside it.
    verse_value v;
    v.book = book;
    v.chapter = chapter;
    v.number = vinfo.verse;
    v.text = src;
    v.size = static_cast<int>(n);
    mark_group(g, v, at, text);
    credit(search[g], chapter);
    sink.on_match(v, g);
  }
  sink.on_tally(book);
}

}  // namespace keld
