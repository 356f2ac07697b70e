// bytesearch.h -- the byte search under the verse scan: the first place a
// needle, or one of a set of needles, occurs in a buffer, with case or
// ignoring it, and the lowering of a span of bytes. Private to search/.
//
// They work a vector at a time: 32 bytes with AVX2 (64 for a set with
// AVX-512BW), chosen at start-up when the CPU has it, else 16 with SSE2
// (SSSE3 for a set), else byte by byte. The vector loads may reach past
// the bytes searched, never past the `room` the caller says the buffer
// holds (SET_OVERRUN for a set); lower_span's stores may go up to
// SPAN_OVERRUN bytes past the span.
#ifndef KELD_SEARCH_BYTESEARCH_H
#define KELD_SEARCH_BYTESEARCH_H

#include <cstddef>

namespace keld {

// The vector paths the byte search takes, 1 for each the CPU has: avx2,
// 32-byte vectors (else 16-byte ones); ssse3, the 16-byte set filter (else
// the byte-by-byte one); avx512, the set filter 64 positions at a time
// (with avx2). Set from the CPU before main; tests clear a path to run the
// one below it.
struct vector_paths {
  int avx2, ssse3, avx512;
};
extern vector_paths scan_paths;

// The bytes to look for and their number, measured once by the caller.
// The byte search compares two of its bytes first, a vector of positions
// at a time: its first and last, unless rare_pair has chosen a pair less
// likely to agree by chance.
struct needle {
  const char *s;
  std::size_t n;
  std::size_t pair_lo = 0, pair_hi = 0;  // when pair_lo < pair_hi < n
};
// Sets t's pair to the two of its places least likely to agree by chance,
// by the byte odds of the book files (ignoring case, a letter's odds are
// its capital's added to its own), two neighbours counting 4 times: in
// "love" l and v, which agree 2,182 times in the Bible where l and e, 3
// bytes apart, agree 14,643 times.
void rare_pair(needle &t, bool nocase = false);

// The first occurrence of t in text[from, n), or null; from <= n, and
// `room` bytes are readable from text on (room >= n). An empty needle is
// found at from.
const char *find_bytes(const char *text, std::size_t n, std::size_t room,
                       const needle &t, std::size_t from = 0);
// The same ignoring case: the first place where the text, A to Z lowered
// to a to z, holds t. t is meant to be lowered: a needle byte A to Z is
// found nowhere.
const char *find_bytes_nocase(const char *text, std::size_t n, std::size_t room,
                              const needle &t, std::size_t from = 0);

// A set of needles looked for together, in one pass over the bytes: a
// filter on the low and high halves of each position's first four bytes,
// the needles sorted into 8 buckets (with AVX-512 64 positions at a time,
// with AVX2 32, with SSSE3 16, else one), and only where a bucket passes are
// its needles compared whole. With AVX2, a set of up to 4 whose first and last
// bytes are rare in the text takes a cheaper filter on those bytes instead.
constexpr int SET_MAX = 32;
constexpr int SET_PLACES = 4;  // the bytes of a position the buckets test
struct needle_set {
  int n = 0;
  bool pairs = false;   // the pair filter (AVX2): few needles, none empty
  bool nocase = false;  // the needles found as find_bytes_nocase finds them
  needle t[SET_MAX];
  unsigned bucket[8];  // bit i: needle i is in the bucket
  alignas(32) unsigned char lo[SET_PLACES][16], hi[SET_PLACES][16];
};
// Fills s with the n needles of t (n at most SET_MAX); they must stay.
// nocase: they are lowered, and found ignoring case.
void set_needles(needle_set &s, const needle *t, int n, bool nocase = false);
// The first position p in [from, n) where a needle of s occurs whole in
// text[0, n); *which receives the needles that occur at p (bit i: needle
// i). n when there is none (*which 0). The blocks load up to SET_OVERRUN
// bytes past n: text[0, n + SET_OVERRUN) must be readable.
constexpr std::size_t SET_OVERRUN = 64;
std::size_t find_set(const char *text, std::size_t from, std::size_t n,
                     const needle_set &s, unsigned *which);

// The bytes past n that lower_span may overwrite: dst needs room for them
// and src must have them readable (their values are scratch).
constexpr std::size_t SPAN_OVERRUN = 31;

// Lowers src[0, n) into dst[0, n): A to Z become a to z, every other byte
// stays. lower_span goes a vector at a time (see SPAN_OVERRUN);
// lower_copy writes exactly n bytes.
void lower_span(char *dst, const char *src, std::size_t n);
void lower_copy(char *dst, const char *src, std::size_t n);
// Ignoring case in a UTF-8 text: the capitals of Latin-1 (U+00C0 to
// U+00DE, not U+00D7) are lowered too, by the second byte of their UTF-8
// (0x80 to 0x9E, not 0x97, up by 0x20), wherever such a byte stands; the
// needle is lowered the same way. Off (ASCII only) until the scan turns it
// on for a book of a UTF-8 translation.
void set_latin_fold(bool on);
bool latin_fold();

}  // namespace keld

#endif
