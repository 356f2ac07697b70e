// scan.cpp -- the verse scan of one book: match the groups, mark the terms
// of the winning group, credit it and print the verse.
//
// This is the program's hot path. The book is read once, record by record,
// through the store's reused buffer, and each text is searched where it
// lies there: only a verse that matches is copied into `verse`, to be
// marked and printed. Each group's first term is looked for once through
// everything the buffer holds ahead, so the verses before its next
// occurrence are passed over unsearched. Nothing is allocated per verse;
// the lowered copy (of the buffer, as it fills) is made only when the
// search ignores case, a vector at a time; and each term is looked for a
// vector of positions at a time on its first and last bytes (32 with
// AVX2, else 16 with SSE2, else byte by byte).
//
// Match marks: bit 7 set on the first and on the last byte of one
// occurrence of every term of the winning group. Verse text is 7-bit, so a
// set bit 7 always is a mark; the verse layout turns the marks, read in
// order, alternately into the start and the end of a highlight.
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define KELD_AVX2 1  // 32-byte versions, chosen at start-up when the CPU has it
#endif

#include "app/settings.h"
#include "present/present.h"
#include "search/search.h"
#include "store/bookfile.h"
#include "terminal/terminal.h"

namespace keld {

namespace {
int firsttime = 0;  // 1 from a chapter heading to its first printed match
int match_set = 0;  // table entry of the current verse's winning group
}  // namespace

int match_group() { return match_set; }

#if KELD_AVX2
int scan_avx2 = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") ? 1 : 0;
}();
#else
int scan_avx2 = 0;
#endif

namespace {

constexpr unsigned char MARK = 0x80;

// The search table's terms with their lengths, taken once per book so that
// the verse loop measures nothing.
struct term_ref {
  const char *s;
  std::size_t n;
};
term_ref terms[MAXGROUPS][MAXTERMS];
int nterms[MAXGROUPS];
int ngroups;

void take_terms() {
  ngroups = 0;
  while (ngroups < MAXGROUPS && search[ngroups].token[0]) {
    int &n = nterms[ngroups];
    n = 0;
    while (n < MAXTERMS && search[ngroups].token[n]) {
      const char *t = search[ngroups].token[n];
      terms[ngroups][n] = {t, std::strlen(t)};
      n++;
    }
    ngroups++;
  }
}

// Lowers n bytes of s into d: A to Z become a to z, every other byte stays.
inline void lower_copy(char *d, const char *s, std::size_t n) {
  for (std::size_t k = 0; k < n; k++) {
    unsigned char c = static_cast<unsigned char>(s[k]);
    d[k] = static_cast<char>(c + (static_cast<unsigned char>(c - 'A') < 26u
                                      ? 32 : 0));
  }
}

// The lowered copy of src[0, n) into dst, 16 bytes at a time: the loads
// and stores go on to the end of the last block, up to 15 bytes past n
// (src lies in the read buffer and dst in its lowered mirror, which both
// have VTEXT_SLACK bytes to spare); the bytes past n are scratch.
void lower_span(char *dst, const char *src, std::size_t n) {
#if defined(__SSE2__)
  const __m128i below_a = _mm_set1_epi8('A' - 1);
  const __m128i above_z = _mm_set1_epi8('Z' + 1);
  const __m128i to_lower = _mm_set1_epi8(32);
  for (std::size_t k = 0; k < n; k += 16) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + k));
    // Signed compares: bytes from 0x80 up are negative and stay as they are.
    __m128i upper = _mm_and_si128(_mm_cmpgt_epi8(x, below_a),
                                  _mm_cmpgt_epi8(above_z, x));
    x = _mm_add_epi8(x, _mm_and_si128(upper, to_lower));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + k), x);
  }
#else
  lower_copy(dst, src, n);
#endif
}

// The first position of bits (bit j: position at + j of text) where the
// whole term t starts, or null. The first and last bytes are known to agree.
// Out of line: candidates are rare, and the vector loops stay leaf code.
__attribute__((noinline)) const char *check(const char *text,
                                           std::size_t at, unsigned bits,
                                           const term_ref &t) {
  for (; bits; bits &= bits - 1) {
    std::size_t j = at + static_cast<std::size_t>(__builtin_ctz(bits));
    if (std::memcmp(text + j + 1, t.s + 1, t.n - 2) == 0) return text + j;
  }
  return nullptr;
}

// The first occurrence of t in text[0, n), or null. The buffer holds
// `room` bytes from text on (room >= n). Positions are
// tested 32 at a time on the term's first and last bytes; only where both
// agree are the bytes between compared. Loads may reach past n, never past
// the buffer.
const char *find(const char *text, std::size_t n, const term_ref &t,
                 std::size_t room) {
  const std::size_t m = t.n;
  if (m > n) return nullptr;
  if (m == 1) return static_cast<const char *>(std::memchr(text, t.s[0], n));
  const std::size_t ends = n - m + 1;  // positions an occurrence can start at
  const char first_c = t.s[0], last_c = t.s[m - 1];
  std::size_t k = 0;
#if defined(__SSE2__)
  const __m128i f = _mm_set1_epi8(first_c), l = _mm_set1_epi8(last_c);
  auto block = [&](std::size_t at) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + at));
    __m128i b = _mm_loadu_si128(
        reinterpret_cast<const __m128i *>(text + at + m - 1));
    return static_cast<unsigned>(_mm_movemask_epi8(
        _mm_and_si128(_mm_cmpeq_epi8(a, f), _mm_cmpeq_epi8(b, l))));
  };
  // Every position of these blocks can start an occurrence, and the loads
  // end before n.
  for (; k + 32 <= ends; k += 32) {
    unsigned lo = block(k), hi = block(k + 16);
    if ((lo | hi) == 0) continue;
    if (const char *o = check(text, k, lo | hi << 16, t)) return o;
  }
  for (; k + 16 <= ends; k += 16)
    if (const char *o = check(text, k, block(k), t)) return o;
  // The last positions, in one block whose loads reach past n when that
  // stays inside the buffer.
  if (k < ends && k + m - 1 + 16 <= room) {
    unsigned bits = block(k) & ((1u << (ends - k)) - 1);
    return check(text, k, bits, t);
  }
#endif
  for (; k < ends; k++)
    if (text[k] == first_c && text[k + m - 1] == last_c &&
        std::memcmp(text + k + 1, t.s + 1, m - 2) == 0)
      return text + k;
  return nullptr;
}

#if KELD_AVX2

__attribute__((target("avx2"))) void lower_span_avx2(char *dst,
                                                     const char *src,
                                                     std::size_t n) {
  static_assert(VTEXT_SLACK >= 32);
  const __m256i below_a = _mm256_set1_epi8('A' - 1);
  const __m256i above_z = _mm256_set1_epi8('Z' + 1);
  const __m256i to_lower = _mm256_set1_epi8(32);
  for (std::size_t k = 0; k < n; k += 32) {
    __m256i x =
        _mm256_loadu_si256(reinterpret_cast<const __m256i *>(src + k));
    __m256i upper = _mm256_and_si256(_mm256_cmpgt_epi8(x, below_a),
                                     _mm256_cmpgt_epi8(above_z, x));
    x = _mm256_add_epi8(x, _mm256_and_si256(upper, to_lower));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst + k), x);
  }
}

// find() 32 positions at a time, from position k on; `room` as for find().
// Every call it makes
// is its last act, so the loop runs without a stack frame; a block with
// candidates goes to find_avx2_at, which checks them and resumes here.
const char *find_avx2_at(const char *text, std::size_t n, const term_ref &t,
                         std::size_t room, std::size_t k, unsigned bits);

__attribute__((target("avx2"))) const char *find_avx2(const char *text,
                                                      std::size_t n,
                                                      const term_ref &t,
                                                      std::size_t room,
                                                      std::size_t k) {
  const std::size_t m = t.n;
  if (m > n) return nullptr;
  if (m == 1) return static_cast<const char *>(std::memchr(text, t.s[0], n));
  const std::size_t ends = n - m + 1;
  const __m256i f = _mm256_set1_epi8(t.s[0]), l = _mm256_set1_epi8(t.s[m - 1]);
  auto block = [&](std::size_t at) __attribute__((target("avx2"))) {
    __m256i a =
        _mm256_loadu_si256(reinterpret_cast<const __m256i *>(text + at));
    __m256i b = _mm256_loadu_si256(
        reinterpret_cast<const __m256i *>(text + at + m - 1));
    return static_cast<unsigned>(_mm256_movemask_epi8(
        _mm256_and_si256(_mm256_cmpeq_epi8(a, f), _mm256_cmpeq_epi8(b, l))));
  };
  for (; k + 32 <= ends; k += 32)
    if (unsigned bits = block(k))
      return find_avx2_at(text, n, t, room, k, bits);
  if (k < ends && k + m - 1 + 32 <= room) {
    unsigned bits = block(k) & ((1u << (ends - k)) - 1);
    return bits ? check(text, k, bits, t) : nullptr;
  }
  // The last positions, near the end of the buffer.
  return find(text + k, n - k, t, room - k);
}

__attribute__((noinline)) const char *find_avx2_at(const char *text,
                                                   std::size_t n,
                                                   const term_ref &t,
                                                   std::size_t room,
                                                   std::size_t k,
                                                   unsigned bits) {
  if (const char *o = check(text, k, bits, t)) return o;
  return find_avx2(text, n, t, room, k + 32);
}
#endif

// The first occurrence of t in text[from, n), or null; `room` bytes are
// readable from text on.
inline const char *search_text(const char *text, std::size_t n,
                               std::size_t room, const term_ref &t,
                               std::size_t from = 0) {
#if KELD_AVX2
  if (scan_avx2) return find_avx2(text, n, t, room, from);
#endif
  return find(text + from, n - from, t, room - from);
}

// The lowered mirror of the read buffer, for a search that ignores case:
// the bytes the buffer holds ahead, lowered once as they arrive, at the
// same distances from each other as in the buffer, with the same slack.
char mirror[FILEBUFMAX + VTEXT_SLACK];

struct lowered_ahead {
  unsigned epoch = 0;
  bool known = false;
  const char *anchor = nullptr;  // the buffer byte mirror[0] stands for
  const char *done = nullptr;    // buffer bytes before it are lowered

  // The mirror of the verse at src in the buffer, lowering what has come
  // into the buffer since (`ahead` and epoch as from vtext_ahead); *lahead
  // receives the mirror of `ahead`. The anchor is the first verse of an
  // epoch, so the mirror never holds more than the buffer does.
  const char *map(const char *src, const char *ahead, unsigned ep,
                  const char **lahead) {
    if (!known || ep != epoch) {
      known = true;
      epoch = ep;
      anchor = done = src;
    }
    if (ahead > done) {
      char *dst = mirror + (done - anchor);
      std::size_t n = static_cast<std::size_t>(ahead - done);
#if KELD_AVX2
      if (scan_avx2)
        lower_span_avx2(dst, done, n);
      else
#endif
        lower_span(dst, done, n);
      done = ahead;
    }
    *lahead = mirror + (ahead - anchor);
    return mirror + (src - anchor);
  }
};

// The look-ahead. A verse can only match a group if it holds the group's
// first term, so instead of searching verse after verse for it, the scan
// searches once through all the bytes the read buffer (or, ignoring case,
// its lowered mirror) holds ahead and passes over the verses that end
// before the place the term occurs. The record headers between the texts
// are searched too: an occurrence that takes in one only costs a verse
// searched in vain.
struct lookahead {
  unsigned epoch = 0;
  bool known = false;
  // For each group, a verse that starts at or after the place the last
  // search for its first term began and ends at or before clear[g] holds
  // no occurrence of that term.
  const char *clear[MAXGROUPS];
  const char *clear_all = nullptr;  // the least of them, null when unknown

  // 1 when the verse text[0, n) certainly holds no group's first term: the
  // test made for most verses, in line.
  bool passes(const char *text, std::size_t n, unsigned ep) const {
    return clear_all && ep == epoch && text + n <= clear_all;
  }

  // For the verse text[0, n), which lies in the read buffer before `ahead`
  // (the end of the bytes read, epoch as from vtext_ahead): first[g]
  // receives the first occurrence in it of group g's first term, or null.
  // Returns 0 when there is none for any group.
  __attribute__((noinline)) bool may_match(const char *text, std::size_t n,
                                           const char *ahead, unsigned ep,
                                           const char **first) {
    if (!known || ep != epoch) {
      for (int g = 0; g < ngroups; g++) clear[g] = nullptr;
      known = true;
      epoch = ep;
    }
    const char *end = text + n;
    bool may = false;
    for (int g = 0; g < ngroups; g++) {
      first[g] = nullptr;
      if (clear[g] && end <= clear[g]) continue;
      const term_ref &t = terms[g][0];
      std::size_t span = static_cast<std::size_t>(ahead - text);
      const char *o = search_text(text, span, span + VTEXT_SLACK, t);
      clear[g] = o ? o + t.n - 1 : ahead;
      if (end > clear[g]) {  // the occurrence lies in this verse
        first[g] = o;
        may = true;
      }
    }
    clear_all = clear[0];
    for (int g = 1; g < ngroups; g++)
      if (clear[g] < clear_all) clear_all = clear[g];
    return may;
  }
};

// The first group whose terms all occur in text (n bytes, in the buffer
// or its mirror), or -1; at[k] receives the first occurrence of the
// winner's term k. The look-ahead has found each group's first term
// (first[g], null for a group that cannot match).
int winning_group_ahead(const char *text, std::size_t n,
                        const char *const *first, const char **at) {
  for (int g = 0; g < ngroups; g++) {
    if (!first[g]) continue;
    const term_ref *t = terms[g];
    const int count = nterms[g];
    at[0] = first[g];
    int k = 1;
    while (k < count &&
           (at[k] = search_text(text, n, n + VTEXT_SLACK, t[k])))
      k++;
    if (k == count) return g;
  }
  return -1;
}

inline void mark(std::size_t off, std::size_t len) {
  verse[off] = static_cast<char>(verse[off] | MARK);
  verse[off + len - 1] = static_cast<char>(verse[off + len - 1] | MARK);
}

// Marks one occurrence of every term of group g in verse (n bytes); at[k]
// is term k's first occurrence in the verse (with case) or in the lowered
// copy `lowered` (ignoring case).
// Ignoring case, the occurrences are those found in the lowered copy, at
// the same offsets. With case, each term takes its first occurrence in the
// verse as marked so far: an occurrence that takes in a marked byte does
// not match there. A term left with no occurrence of its own (given twice,
// or inside an earlier term) gets no mark.
void mark_group(int g, std::size_t n, const char *const *at,
                const char *lowered) {
  for (int k = 0; k < nterms[g]; k++) {
    const term_ref &t = terms[g][k];
    if (insense) {
      mark(static_cast<std::size_t>(at[k] - lowered), t.n);
      continue;
    }
    // The occurrence found in the unmarked verse is the first one in the
    // marked verse too, unless it takes in a mark; then the search goes on
    // after its start (what it finds holds no mark: terms are 7-bit).
    const char *o = at[k];
    bool marked = false;
    for (std::size_t i = 0; i < t.n; i++)
      marked |= (static_cast<unsigned char>(o[i]) & MARK) != 0;
    if (marked)
      o = search_text(verse, n, VERSESIZE, t,
                      static_cast<std::size_t>(o - verse) + 1);
    if (o) mark(static_cast<std::size_t>(o - verse), t.n);
  }
}

// Shows the chapter heading "Chapter 12" (or "Psalm 12") ending in CR, so
// that the next output overwrites it. Built here rather than formatted:
// there is one per chapter of every book scanned.
void heading(int chapter) {
  char line[32];
  std::size_t n = std::strlen(header);
  if (n > sizeof line - 6) n = sizeof line - 6;
  std::memcpy(line, header, n);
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
  Bold();
  Yellow();
  Outs(line);
}

}  // namespace

void strlcpy(char *ds, const char *ss) {
  std::size_t n = std::strlen(ss);
  lower_copy(ds, ss, n);
  ds[n] = '\0';
}

// Scans the open book from its first record to its end, or to the first
// record that cannot be read whole (read_vhdr also refuses a size of 0
// or one that does not fit `verse`). Each new chapter number shows its
// heading ending in CR, which the next output overwrites unless the
// chapter holds a match. Ctrl-C is tested once per record.
void findverse() {
  const char *at[MAXTERMS];
  const char *first[MAXGROUPS];
  lookahead la;
  lowered_ahead lw;
  take_terms();
  chapnum = 0;
  const char *src, *ahead;
  unsigned epoch;
  while (read_vrecord(&src, &ahead, &epoch)) {
    if (interrupted | hangup | terminated) check_interrupt();
    if (vinfo.chapter != chapnum) {
      chapnum = vinfo.chapter;
      firsttime = 1;
      heading(chapnum);
    }
    if (!src) break;
    if (ngroups == 0) continue;
    std::size_t n = vinfo.size;
    // The look-ahead passes over the verses that hold no group's first
    // term. Ignoring case, it works in the lowered mirror.
    const char *text = src;
    if (insense) text = lw.map(src, ahead, epoch, &ahead);
    if (la.passes(text, n, epoch) ||
        !la.may_match(text, n, ahead, epoch, first))
      continue;
    int g = winning_group_ahead(text, n, first, at);
    if (g < 0) continue;
    // The verse to print: copied whole into `verse`, where the marks go.
    // With case, the occurrences found in place move along with it.
    std::memcpy(verse, src, n);
    verse[n] = '\0';
    if (!insense)
      for (int k = 0; k < nterms[g]; k++) at[k] = verse + (at[k] - src);
    match_set = g;
    mark_group(g, n, at, text);
    if (firsttime) {
      crlf();
      firsttime = 0;
    }
    _search &s = search[g];
    s.totver++;
    if (s.lastchap != chapnum) {
      s.lastchap = chapnum;
      s.totchap++;
    }
    p_verse();
  }
}

}  // namespace keld
