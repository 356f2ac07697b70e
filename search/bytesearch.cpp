// bytesearch.cpp -- the needle search and the span lowering of the verse
// scan, in 32-byte (AVX2), 16-byte (SSE2) and byte-by-byte versions.
//
// A needle is looked for a vector of positions at a time on its first and
// last bytes; only where both agree are the bytes between compared.
#include "search/bytesearch.h"

#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define KELD_AVX2 1  // 32-byte versions, chosen at start-up when the CPU has it
#endif

namespace keld {

#if KELD_AVX2
int scan_avx2 = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") ? 1 : 0;
}();
#else
int scan_avx2 = 0;
#endif

namespace {

// ---- 16-byte versions (SSE2), and the byte-by-byte ones ----

// The lowered copy of src[0, n) into dst, 16 bytes at a time: the loads
// and stores go on to the end of the last block, up to 15 bytes past n.
void lower_span_sse2(char *dst, const char *src, std::size_t n) {
#if defined(__SSE2__)
  static_assert(SPAN_OVERRUN >= 15);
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
// whole needle t starts, or null. The first and last bytes are known to
// agree. Out of line: candidates are rare, and the vector loops stay leaf
// code.
__attribute__((noinline)) const char *check(const char *text,
                                           std::size_t at, unsigned bits,
                                           const needle &t) {
  for (; bits; bits &= bits - 1) {
    std::size_t j = at + static_cast<std::size_t>(__builtin_ctz(bits));
    if (std::memcmp(text + j + 1, t.s + 1, t.n - 2) == 0) return text + j;
  }
  return nullptr;
}

// The first occurrence of t in text[0, n), or null; `room` as for
// find_bytes. Positions are tested 16 at a time (two blocks at a time
// while 32 remain).
const char *find(const char *text, std::size_t n, const needle &t,
                 std::size_t room) {
  const std::size_t m = t.n;
  if (m > n) return nullptr;
  if (m <= 1)
    return m ? static_cast<const char *>(std::memchr(text, t.s[0], n)) : text;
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

// ---- 32-byte versions (AVX2) ----
#if KELD_AVX2

__attribute__((target("avx2"))) void lower_span_avx2(char *dst,
                                                     const char *src,
                                                     std::size_t n) {
  static_assert(SPAN_OVERRUN >= 31);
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

// find() 32 positions at a time, from position k on. Every call it makes
// is its last act, so the loop runs without a stack frame; a block with
// candidates goes to find_avx2_at, which checks them and resumes here.
const char *find_avx2_at(const char *text, std::size_t n, const needle &t,
                         std::size_t room, std::size_t k, unsigned bits);

__attribute__((target("avx2"))) const char *find_avx2(const char *text,
                                                      std::size_t n,
                                                      const needle &t,
                                                      std::size_t room,
                                                      std::size_t k) {
  const std::size_t m = t.n;
  if (m > n) return nullptr;
  if (m <= 1) return find(text + k, n - k, t, room - k);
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
                                                   const needle &t,
                                                   std::size_t room,
                                                   std::size_t k,
                                                   unsigned bits) {
  if (const char *o = check(text, k, bits, t)) return o;
  return find_avx2(text, n, t, room, k + 32);
}
#endif

}  // namespace

// ---- the entry points: the widest version the CPU has ----

const char *find_bytes(const char *text, std::size_t n, std::size_t room,
                       const needle &t, std::size_t from) {
#if KELD_AVX2
  if (scan_avx2) return find_avx2(text, n, t, room, from);
#endif
  return find(text + from, n - from, t, room - from);
}

void lower_span(char *dst, const char *src, std::size_t n) {
#if KELD_AVX2
  if (scan_avx2) return lower_span_avx2(dst, src, n);
#endif
  lower_span_sse2(dst, src, n);
}

void lower_copy(char *dst, const char *src, std::size_t n) {
  for (std::size_t k = 0; k < n; k++) {
    unsigned char c = static_cast<unsigned char>(src[k]);
    dst[k] = static_cast<char>(c + (static_cast<unsigned char>(c - 'A') < 26u
                                        ? 32 : 0));
  }
}

}  // namespace keld
