// bytesearch.h -- the byte search under the verse scan: the first place a
// needle occurs in a buffer, and the lowering of a span of bytes for a
// search that ignores case. Private to search/.
//
// Both work a vector at a time: 32 bytes with AVX2 (chosen at start-up
// when the CPU has it), else 16 with SSE2, else byte by byte. The vector
// loads may reach past the bytes searched, never past the `room` the
// caller says the buffer holds; lower_span's stores may go up to
// SPAN_OVERRUN bytes past the span.
#ifndef KELD_SEARCH_BYTESEARCH_H
#define KELD_SEARCH_BYTESEARCH_H

#include <cstddef>

namespace keld {

// 1 when the byte search uses 32-byte vectors (the CPU has AVX2), else 0;
// tests clear it to run the 16-byte path.
extern int scan_avx2;

// The bytes to look for and their number, measured once by the caller.
struct needle {
  const char *s;
  std::size_t n;
};

// The first occurrence of t in text[from, n), or null; from <= n, and
// `room` bytes are readable from text on (room >= n). An empty needle is
// found at from.
const char *find_bytes(const char *text, std::size_t n, std::size_t room,
                       const needle &t, std::size_t from = 0);

// The bytes past n that lower_span may overwrite: dst needs room for them
// and src must have them readable (their values are scratch).
constexpr std::size_t SPAN_OVERRUN = 31;

// Lowers src[0, n) into dst[0, n): A to Z become a to z, every other byte
// stays. lower_span goes a vector at a time (see SPAN_OVERRUN);
// lower_copy writes exactly n bytes.
void lower_span(char *dst, const char *src, std::size_t n);
void lower_copy(char *dst, const char *src, std::size_t n);

}  // namespace keld

#endif
