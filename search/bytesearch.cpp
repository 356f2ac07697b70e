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
#include <cpuid.h>
#include <immintrin.h>
#if __has_include(<sys/platform/x86.h>)
#include <sys/platform/x86.h>
#endif
#define KELD_AVX2 1  // 32-byte versions, chosen at start-up when the CPU has it
#endif

namespace keld {

#if KELD_AVX2
namespace {
// What the CPU has. The C library has asked the CPU already, before any
// of the program's own start-up code runs, and keeps the answers (with
// what the system saves of the vector registers): reading them costs
// nothing. Without that record, three CPUID instructions: each one can be
// a costly trap under a hypervisor, and the compiler's own feature probe
// asks about a dozen leaves at every start.
struct cpu_has {
  int avx2 = 0, ssse3 = 0, avx512bw = 0;
};
#if __has_include(<sys/platform/x86.h>)
cpu_has probe_cpu() {
  cpu_has h;
  h.avx2 = CPU_FEATURE_ACTIVE(AVX2);
  h.ssse3 = CPU_FEATURE_ACTIVE(SSSE3);
  h.avx512bw = h.avx2 && CPU_FEATURE_ACTIVE(AVX512BW);
  return h;
}
#else
cpu_has probe_cpu() {
  cpu_has h;
  unsigned a, b, c, d;
  __cpuid(0, a, b, c, d);
  const unsigned max_leaf = a;
  if (max_leaf < 1) return h;
  __cpuid(1, a, b, c, d);
  h.ssse3 = (c & bit_SSSE3) != 0;
  // AVX2 needs the system to save the vector registers: OSXSAVE, and XCR0
  // with the SSE and AVX state
  if (!(c & bit_OSXSAVE) || !(c & bit_AVX) || max_leaf < 7) return h;
  unsigned lo, hi;
  __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
  if ((lo & 6) != 6) return h;
  __cpuid_count(7, 0, a, b, c, d);
  h.avx2 = (b & bit_AVX2) != 0;
  // and the mask and 512-bit register state for AVX-512
  h.avx512bw = h.avx2 && (b & bit_AVX512BW) && (lo & 0xE6) == 0xE6;
  return h;
}
#endif
const cpu_has cpu = probe_cpu();
}  // namespace
// Set from the CPU before main; written after that by the tests alone.
vector_paths scan_paths = {cpu.avx2, cpu.ssse3, cpu.avx512bw};
#else
vector_paths scan_paths = {0, 0, 0};
#endif

namespace {

// set_latin_fold: the UTF-8 capitals of Latin-1 are lowered too.
bool fold_latin = false;

// A second byte of a Latin-1 capital's UTF-8 (U+00C0 to U+00DE but
// U+00D7), which lowering raises by 0x20.
inline bool latin_capital_byte(unsigned char c) {
  return c >= 0x80 && c <= 0x9E && c != 0x97;
}

// The byte c lowered: A to Z, and with the Latin fold those bytes.
inline unsigned char lower_byte(unsigned char c) {
  if (static_cast<unsigned char>(c - 'A') < 26u) return c + 32;
  return fold_latin && latin_capital_byte(c) ? c + 32 : c;
}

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

// 1 when text[0, n), lowered, is t[0, n).
inline bool same_lowered(const char *text, const char *t, std::size_t n) {
  for (std::size_t k = 0; k < n; k++) {
    if (lower_byte(static_cast<unsigned char>(text[k])) !=
        static_cast<unsigned char>(t[k]))
      return false;
  }
  return true;
}

// What a filter ORs into a text byte before it compares it with needle
// byte c, ignoring case: 0x20 when c is a lower-case letter (A to Z
// become a to z, and no other byte becomes one), else nothing. A needle
// byte that is no lower-case letter is compared as it is, and the check
// rejects what the filter lets through that lowered differs.
inline char fold_bit(char c) {
  if (static_cast<unsigned char>(c - 'a') < 26u) return 0x20;
  return fold_latin && latin_capital_byte(static_cast<unsigned char>(c) - 32)
             ? 0x20 : 0;
}

// The places of t's pair, as rare_pair set them, or its first and last
// bytes.
inline std::size_t pair_first(const needle &t) {
  return t.pair_hi < t.n && t.pair_lo < t.pair_hi ? t.pair_lo : 0;
}
inline std::size_t pair_second(const needle &t) {
  return t.pair_hi < t.n && t.pair_lo < t.pair_hi ? t.pair_hi : t.n - 1;
}

// The first position of bits (bit j: position at + j of text) where the
// whole needle t starts, or null. The bytes of the needle's pair are known
// to agree (Fold: the needle is lowered, and so is the text as it is
// compared). Out of line: candidates are rare, and the vector loops stay
// leaf code.
template <bool Fold>
__attribute__((noinline)) const char *check(const char *text, std::size_t at,
                                            unsigned bits, const needle &t) {
  for (; bits; bits &= bits - 1) {
    std::size_t j = at + static_cast<std::size_t>(__builtin_ctz(bits));
    if (Fold ? same_lowered(text + j, t.s, t.n)
             : std::memcmp(text + j, t.s, t.n) == 0)
      return text + j;
  }
  return nullptr;
}

// The first occurrence of t in text[0, n), or null; `room` as for
// find_bytes (Fold: as for find_bytes_nocase). Positions are tested 16 at
// a time (two blocks at a time while 32 remain).
template <bool Fold>
const char *find(const char *text, std::size_t n, const needle &t,
                 std::size_t room) {
  const std::size_t m = t.n;
  if (m > n) return nullptr;
  if (m == 0) return text;
  if (m == 1 && !Fold)
    return static_cast<const char *>(std::memchr(text, t.s[0], n));
  const std::size_t ends = n - m + 1;  // positions an occurrence can start at
  const char first_c = t.s[0], last_c = t.s[m - 1];
  std::size_t k = 0;
#if defined(__SSE2__)
  const std::size_t i1 = pair_first(t), i2 = pair_second(t);
  const __m128i f = _mm_set1_epi8(t.s[i1]), l = _mm_set1_epi8(t.s[i2]);
  const __m128i ff = _mm_set1_epi8(fold_bit(t.s[i1]));
  const __m128i lf = _mm_set1_epi8(fold_bit(t.s[i2]));
  auto block = [&](std::size_t at) {
    __m128i a =
        _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + at + i1));
    __m128i b =
        _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + at + i2));
    if (Fold) {
      a = _mm_or_si128(a, ff);
      b = _mm_or_si128(b, lf);
    }
    return static_cast<unsigned>(_mm_movemask_epi8(
        _mm_and_si128(_mm_cmpeq_epi8(a, f), _mm_cmpeq_epi8(b, l))));
  };
  // Every position of these blocks can start an occurrence, and the loads
  // end before n.
  for (; k + 32 <= ends; k += 32) {
    unsigned lo = block(k), hi = block(k + 16);
    if ((lo | hi) == 0) continue;
    if (const char *o = check<Fold>(text, k, lo | hi << 16, t)) return o;
  }
  for (; k + 16 <= ends; k += 16)
    if (const char *o = check<Fold>(text, k, block(k), t)) return o;
  // The last positions, in one block whose loads reach past n when that
  // stays inside the buffer.
  if (k < ends && k + m - 1 + 16 <= room) {
    unsigned bits = block(k) & ((1u << (ends - k)) - 1);
    return check<Fold>(text, k, bits, t);
  }
#endif
  for (; k < ends; k++)
    if (Fold ? same_lowered(text + k, t.s, m)
             : text[k] == first_c && text[k + m - 1] == last_c &&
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
  // One signed compare: A to Z moved to the bottom of the signed range
  // (-128 to -103) are the only bytes below -102.
  const __m256i shift = _mm256_set1_epi8(static_cast<char>(0x80 - 'A'));
  const __m256i above = _mm256_set1_epi8(-128 + 26);
  const __m256i to_lower = _mm256_set1_epi8(32);
  auto lower = [&](std::size_t k) __attribute__((target("avx2"))) {
    __m256i x =
        _mm256_loadu_si256(reinterpret_cast<const __m256i *>(src + k));
    __m256i upper = _mm256_cmpgt_epi8(above, _mm256_add_epi8(x, shift));
    x = _mm256_add_epi8(x, _mm256_and_si256(upper, to_lower));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst + k), x);
  };
  // two blocks a turn while the second starts before n
  std::size_t k = 0;
  for (; k + 32 < n; k += 64) {
    lower(k);
    lower(k + 32);
  }
  if (k < n) lower(k);
}

// find() 32 positions at a time, from position k on. Every call it makes
// is its last act, so the loop runs without a stack frame; a block with
// candidates goes to find_avx2_at, which checks them and resumes here.
template <bool Fold>
const char *find_avx2_at(const char *text, std::size_t n, const needle &t,
                         std::size_t room, std::size_t k, unsigned bits);

template <bool Fold>
__attribute__((target("avx2"))) const char *find_avx2(const char *text,
                                                      std::size_t n,
                                                      const needle &t,
                                                      std::size_t room,
                                                      std::size_t k) {
  const std::size_t m = t.n;
  if (m > n) return nullptr;
  if (m <= 1) return find<Fold>(text + k, n - k, t, room - k);
  const std::size_t ends = n - m + 1;
  const std::size_t i1 = pair_first(t), i2 = pair_second(t);
  const __m256i f = _mm256_set1_epi8(t.s[i1]), l = _mm256_set1_epi8(t.s[i2]);
  const __m256i ff = _mm256_set1_epi8(fold_bit(t.s[i1]));
  const __m256i lf = _mm256_set1_epi8(fold_bit(t.s[i2]));
  auto agree = [&](std::size_t at) __attribute__((target("avx2"))) {
    __m256i a =
        _mm256_loadu_si256(reinterpret_cast<const __m256i *>(text + at + i1));
    __m256i b =
        _mm256_loadu_si256(reinterpret_cast<const __m256i *>(text + at + i2));
    if (Fold) {
      a = _mm256_or_si256(a, ff);
      b = _mm256_or_si256(b, lf);
    }
    return _mm256_and_si256(_mm256_cmpeq_epi8(a, f), _mm256_cmpeq_epi8(b, l));
  };
  auto block = [&](std::size_t at) __attribute__((target("avx2"))) {
    return static_cast<unsigned>(_mm256_movemask_epi8(agree(at)));
  };
  // Two blocks a turn, tested together: candidates are rare.
  for (; k + 64 <= ends; k += 64) {
    __m256i x = agree(k), y = agree(k + 32);
    if (_mm256_testz_si256(_mm256_or_si256(x, y), _mm256_or_si256(x, y)))
      continue;
    if (unsigned bits = static_cast<unsigned>(_mm256_movemask_epi8(x)))
      return find_avx2_at<Fold>(text, n, t, room, k, bits);
    return find_avx2_at<Fold>(text, n, t, room, k + 32,
                              static_cast<unsigned>(_mm256_movemask_epi8(y)));
  }
  for (; k + 32 <= ends; k += 32)
    if (unsigned bits = block(k))
      return find_avx2_at<Fold>(text, n, t, room, k, bits);
  if (k < ends && k + m - 1 + 32 <= room) {
    unsigned bits = block(k) & ((1u << (ends - k)) - 1);
    return bits ? check<Fold>(text, k, bits, t) : nullptr;
  }
  // The last positions, near the end of the buffer.
  return find<Fold>(text + k, n - k, t, room - k);
}

template <bool Fold>
__attribute__((noinline)) const char *find_avx2_at(
    const char *text, std::size_t n, const needle &t, std::size_t room,
    std::size_t k, unsigned bits) {
  if (const char *o = check<Fold>(text, k, bits, t)) return o;
  return find_avx2<Fold>(text, n, t, room, k + 32);
}
#endif

// ---- a set of needles at once ----

constexpr int PAIR_MAX = 4;  // the most needles of the pair filter

// The needles of s that occur whole at p in text[0, n), of those in the
// buckets `buckets`.
inline unsigned set_check(const char *text, std::size_t p, std::size_t n,
                          const needle_set &s, unsigned buckets) {
  unsigned which = 0;
  for (; buckets; buckets &= buckets - 1) {
    for (unsigned m = s.bucket[__builtin_ctz(buckets)]; m; m &= m - 1) {
      int i = __builtin_ctz(m);
      const needle &t = s.t[i];
      if (t.n <= n - p && (s.nocase ? same_lowered(text + p, t.s, t.n)
                                    : std::memcmp(text + p, t.s, t.n) == 0))
        which |= 1u << i;
    }
  }
  return which;
}

// The buckets that pass the filter at p, byte by byte.
inline unsigned set_buckets(const char *text, std::size_t p,
                            const needle_set &s) {
  unsigned m = 0xFF;
  for (int j = 0; j < SET_PLACES; j++) {
    unsigned char c = static_cast<unsigned char>(text[p + j]);
    m &= s.lo[j][c & 15] & s.hi[j][c >> 4];
  }
  return m;
}

std::size_t find_set_bytes(const char *text, std::size_t from, std::size_t n,
                           const needle_set &s, unsigned *which) {
  for (std::size_t p = from; p < n; p++) {
    unsigned b = set_buckets(text, p, s);
    if (b && (*which = set_check(text, p, n, s, b))) return p;
  }
  *which = 0;
  return n;
}

#if KELD_AVX2
// find_set_bytes 16 positions at a time: a block's bucket bytes are worked
// out together, and only the positions where one passes are checked.
__attribute__((target("ssse3"))) std::size_t find_set_ssse3(
    const char *text, std::size_t from, std::size_t n, const needle_set &s,
    unsigned *which) {
  const __m128i low = _mm_set1_epi8(0x0F), zero = _mm_setzero_si128();
  auto table = [&](const unsigned char *t) __attribute__((target("ssse3"))) {
    return _mm_load_si128(reinterpret_cast<const __m128i *>(t));
  };
  const __m128i lo0 = table(s.lo[0]), hi0 = table(s.hi[0]);
  const __m128i lo1 = table(s.lo[1]), hi1 = table(s.hi[1]);
  const __m128i lo2 = table(s.lo[2]), hi2 = table(s.hi[2]);
  const __m128i lo3 = table(s.lo[3]), hi3 = table(s.hi[3]);
  static_assert(SET_PLACES == 4);
  auto step = [&](__m128i lo, __m128i hi, const char *at)
      __attribute__((target("ssse3"))) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
    return _mm_and_si128(
        _mm_shuffle_epi8(lo, _mm_and_si128(x, low)),
        _mm_shuffle_epi8(hi, _mm_and_si128(_mm_srli_epi16(x, 4), low)));
  };
  alignas(16) unsigned char m[16];
  for (std::size_t at = from; at < n; at += 16) {
    __m128i pass = _mm_and_si128(
        _mm_and_si128(step(lo0, hi0, text + at), step(lo1, hi1, text + at + 1)),
        _mm_and_si128(step(lo2, hi2, text + at + 2),
                      step(lo3, hi3, text + at + 3)));
    unsigned bits = ~static_cast<unsigned>(
                        _mm_movemask_epi8(_mm_cmpeq_epi8(pass, zero))) &
                    0xFFFFu;
    if (!bits) continue;
    if (n - at < 16) bits &= (1u << (n - at)) - 1;
    _mm_store_si128(reinterpret_cast<__m128i *>(m), pass);
    for (; bits; bits &= bits - 1) {
      unsigned j = static_cast<unsigned>(__builtin_ctz(bits));
      if ((*which = set_check(text, at + j, n, s, m[j]))) return at + j;
    }
  }
  *which = 0;
  return n;
}

// For a set of a few needles, a cheaper filter than the buckets: each
// needle's first byte and its byte at d = min(length - 1, 32), 32
// positions at a time; a position passes when both agree for some needle.
template <int N>
__attribute__((target("avx2"))) std::size_t find_pairs_avx2(
    const char *text, std::size_t from, std::size_t n, const needle_set &s,
    unsigned *which) {
  __m256i f[N], l[N];
  std::size_t d[N];
  for (int i = 0; i < N; i++) {
    const needle &t = s.t[i];
    d[i] = t.n - 1 < 32 ? t.n - 1 : 32;  // no needle of the set is empty
    f[i] = _mm256_set1_epi8(t.s[0]);
    l[i] = _mm256_set1_epi8(t.s[d[i]]);
  }
  for (std::size_t at = from; at < n; at += 32) {
    __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(text + at));
    __m256i pass = _mm256_setzero_si256();
    for (int i = 0; i < N; i++) {
      __m256i y = _mm256_loadu_si256(
          reinterpret_cast<const __m256i *>(text + at + d[i]));
      pass = _mm256_or_si256(
          pass, _mm256_and_si256(_mm256_cmpeq_epi8(x, f[i]),
                                 _mm256_cmpeq_epi8(y, l[i])));
    }
    unsigned bits = static_cast<unsigned>(_mm256_movemask_epi8(pass));
    if (!bits) continue;
    if (n - at < 32) bits &= (1u << (n - at)) - 1;
    for (; bits; bits &= bits - 1) {
      std::size_t p = at + static_cast<unsigned>(__builtin_ctz(bits));
      unsigned w = 0;
      for (int i = 0; i < N; i++) {
        const needle &t = s.t[i];
        if (text[p] == t.s[0] && text[p + d[i]] == t.s[d[i]] &&
            t.n <= n - p && std::memcmp(text + p, t.s, t.n) == 0)
          w |= 1u << i;
      }
      if (w) {
        *which = w;
        return p;
      }
    }
  }
  *which = 0;
  return n;
}

// The same, 32 positions at a time.
__attribute__((target("avx2"))) std::size_t find_set_avx2(
    const char *text, std::size_t from, std::size_t n, const needle_set &s,
    unsigned *which) {
  const __m256i low = _mm256_set1_epi8(0x0F), zero = _mm256_setzero_si256();
  auto table = [&](const unsigned char *t) __attribute__((target("avx2"))) {
    return _mm256_broadcastsi128_si256(
        _mm_load_si128(reinterpret_cast<const __m128i *>(t)));
  };
  const __m256i lo0 = table(s.lo[0]), hi0 = table(s.hi[0]);
  const __m256i lo1 = table(s.lo[1]), hi1 = table(s.hi[1]);
  const __m256i lo2 = table(s.lo[2]), hi2 = table(s.hi[2]);
  const __m256i lo3 = table(s.lo[3]), hi3 = table(s.hi[3]);
  static_assert(SET_PLACES == 4);
  auto step = [&](__m256i lo, __m256i hi, const char *at)
      __attribute__((target("avx2"))) {
    __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(at));
    return _mm256_and_si256(
        _mm256_shuffle_epi8(lo, _mm256_and_si256(x, low)),
        _mm256_shuffle_epi8(hi,
                            _mm256_and_si256(_mm256_srli_epi16(x, 4), low)));
  };
  alignas(32) unsigned char m[32];
  for (std::size_t at = from; at < n; at += 32) {
    __m256i pass =
        _mm256_and_si256(_mm256_and_si256(step(lo0, hi0, text + at),
                                          step(lo1, hi1, text + at + 1)),
                         _mm256_and_si256(step(lo2, hi2, text + at + 2),
                                          step(lo3, hi3, text + at + 3)));
    unsigned bits = ~static_cast<unsigned>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(pass, zero)));
    if (!bits) continue;
    if (n - at < 32) bits &= (1u << (n - at)) - 1;
    _mm256_store_si256(reinterpret_cast<__m256i *>(m), pass);
    for (; bits; bits &= bits - 1) {
      unsigned j = static_cast<unsigned>(__builtin_ctz(bits));
      if ((*which = set_check(text, at + j, n, s, m[j]))) return at + j;
    }
  }
  *which = 0;
  return n;
}

// find_set_avx2 64 positions at a time, while a whole block lies before n
// (its loads then end before n + 3); the last positions go to
// find_set_avx2.
__attribute__((target("avx512bw"))) std::size_t find_set_avx512(
    const char *text, std::size_t from, std::size_t n, const needle_set &s,
    unsigned *which) {
  const __m512i low = _mm512_set1_epi8(0x0F);
  auto table = [&](const unsigned char *t) __attribute__((target("avx512bw"))) {
    return _mm512_maskz_broadcast_i32x4(
        0xFFFF, _mm_load_si128(reinterpret_cast<const __m128i *>(t)));
  };
  const __m512i lo0 = table(s.lo[0]), hi0 = table(s.hi[0]);
  const __m512i lo1 = table(s.lo[1]), hi1 = table(s.hi[1]);
  const __m512i lo2 = table(s.lo[2]), hi2 = table(s.hi[2]);
  const __m512i lo3 = table(s.lo[3]), hi3 = table(s.hi[3]);
  static_assert(SET_PLACES == 4);
  auto step = [&](__m512i lo, __m512i hi, const char *at)
      __attribute__((target("avx512bw"))) {
    __m512i x = _mm512_loadu_si512(at);
    return _mm512_and_si512(
        _mm512_shuffle_epi8(lo, _mm512_and_si512(x, low)),
        _mm512_shuffle_epi8(hi,
                            _mm512_and_si512(_mm512_srli_epi16(x, 4), low)));
  };
  alignas(64) unsigned char m[64];
  std::size_t at = from;
  for (; at + 64 <= n; at += 64) {
    __m512i pass =
        _mm512_and_si512(_mm512_and_si512(step(lo0, hi0, text + at),
                                          step(lo1, hi1, text + at + 1)),
                         _mm512_and_si512(step(lo2, hi2, text + at + 2),
                                          step(lo3, hi3, text + at + 3)));
    __mmask64 bits = _mm512_test_epi8_mask(pass, pass);
    if (!bits) continue;
    _mm512_store_si512(m, pass);
    for (; bits; bits &= bits - 1) {
      unsigned j = static_cast<unsigned>(__builtin_ctzll(bits));
      if ((*which = set_check(text, at + j, n, s, m[j]))) return at + j;
    }
  }
  return find_set_avx2(text, at, n, s, which);
}
#endif

}  // namespace

namespace {

// How often each byte occurs in the book files, in 65,536ths (the text of
// the King James Bible with its record headers): what the choices below
// expect of the bytes to come. A byte not listed is taken as rare.
struct byte_odds {
  unsigned short p[256];
  constexpr byte_odds() : p() {
    for (unsigned short &x : p) x = 8;
    const char *lower = "abcdefghijklmnopqrstuvwxyz";
    const unsigned short lower_p[26] = {3922, 677,  811, 2277, 6220, 1239, 751,
                                        4258, 2744, 45,  337,  1839, 1174, 3394,
                                        3557, 632,  21,  2471, 2816, 4709, 1267,
                                        467,  966,  29,  886,  38};
    const char *upper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    const unsigned short upper_p[26] = {
        277, 77,  31, 139, 45,  42, 101, 56, 209, 104, 15, 147, 55,
        36,  142, 35, 9,   122, 83, 124, 13, 9,   45,  8,  17,  22};
    for (int i = 0; i < 26; i++) {
      p[static_cast<unsigned char>(lower[i])] = lower_p[i];
      p[static_cast<unsigned char>(upper[i])] = upper_p[i];
    }
    const char *marks = " ,.:;?'-!";
    const unsigned short marks_p[9] = {11575, 1083, 404, 198, 160,
                                       56,    37,   17,  15};
    for (int i = 0; i < 9; i++)
      p[static_cast<unsigned char>(marks[i])] = marks_p[i];
    p[0] = 951;
  }
};
constexpr byte_odds odds;

// The bytes a needle byte c lets through at its place, as low and high
// halves: ignoring case, a lower-case letter lets its capital through too
// (the same low half).
inline void take_byte(char c, bool nocase, unsigned *lo, unsigned *hi) {
  unsigned char b = static_cast<unsigned char>(c);
  *lo |= 1u << (b & 15);
  *hi |= 1u << (b >> 4);
  if (nocase && fold_bit(c)) *hi |= 1u << ((b - 32) >> 4);
}

// How many of the positions the bucket of the needles `members` is
// expected to let through (the odds at each place multiplied, unscaled):
// at each place, the bytes whose low and high halves are both among those
// the members have there. A member shorter than a place takes any byte.
double bucket_pass(const needle *t, unsigned members, bool nocase) {
  double pass = 1;
  for (std::size_t j = 0; j < SET_PLACES; j++) {
    unsigned lo = 0, hi = 0;
    for (unsigned m = members; m; m &= m - 1) {
      const needle &x = t[__builtin_ctz(m)];
      if (j >= x.n) {
        lo = hi = 0xFFFF;
        break;
      }
      take_byte(x.s[j], nocase, &lo, &hi);
    }
    unsigned sum = 0;
    for (unsigned h = hi; h; h &= h - 1)
      for (unsigned l = lo; l; l &= l - 1)
        sum += odds.p[__builtin_ctz(h) << 4 | __builtin_ctz(l)];
    pass *= sum;
  }
  return pass;
}

// The needles into at most 8 buckets: each needle a bucket of its own,
// and while there are more than 8, the two buckets whose union lets
// through least more than they do apart are merged. group[b] receives
// bucket b's needles; returns the number of buckets.
int sort_into_buckets(const needle *t, int n, bool nocase, unsigned *group) {
  double pass[SET_MAX];
  int groups = n;
  for (int i = 0; i < n; i++) {
    group[i] = 1u << i;
    pass[i] = bucket_pass(t, group[i], nocase);
  }
  while (groups > 8) {
    int best_a = 0, best_b = 1;
    double best = 0, best_pass = 0;
    for (int a = 0; a < groups; a++)
      for (int b = a + 1; b < groups; b++) {
        double u = bucket_pass(t, group[a] | group[b], nocase);
        double more = u - pass[a] - pass[b];
        if ((a == 0 && b == 1) || more < best)
          best = more, best_pass = u, best_a = a, best_b = b;
      }
    group[best_a] |= group[best_b];
    pass[best_a] = best_pass;
    --groups;
    group[best_b] = group[groups];
    pass[best_b] = pass[groups];
  }
  return groups;
}

// 1 when the pair filter is expected to cost less than the buckets. Each
// needle adds to its work, and so does every position where a needle's
// first and last bytes agree by chance. Per 32 positions, measured on the
// text, in half nanoseconds: the pair filter 1 and 1 more per needle, and
// about 125 for each chance pass (its check, and a branch the CPU did not
// expect); the buckets about 5.5, whatever the needles.
bool pairs_pay(const needle *t, int n) {
  if (n > PAIR_MAX) return false;
  double chance = 0;  // of a position, that a needle's two bytes agree
  for (int i = 0; i < n; i++) {
    if (t[i].n == 0) return false;
    std::size_t d = t[i].n - 1 < 32 ? t[i].n - 1 : 32;
    chance += odds.p[static_cast<unsigned char>(t[i].s[0])] / 65536.0 *
              (odds.p[static_cast<unsigned char>(t[i].s[d])] / 65536.0);
  }
  return 1 + n + 32 * 125 * chance < 5.5;
}

}  // namespace

void rare_pair(needle &t, bool nocase) {
  auto odds_of = [&](std::size_t k) -> unsigned {
    unsigned char c = static_cast<unsigned char>(t.s[k]);
    return odds.p[c] + (nocase && fold_bit(t.s[k]) ? odds.p[c - 32] : 0);
  };
  t.pair_lo = t.pair_hi = 0;
  if (t.n < 2) return;
  // The needle's 8 rarest places (the first of equals), rarest first.
  constexpr int K = 8;
  std::size_t at[K];
  unsigned od[K];
  int k = 0;
  for (std::size_t i = 0; i < t.n; i++) {
    unsigned o = odds_of(i);
    if (k == K && o >= od[K - 1]) continue;
    int j = k < K ? k++ : K - 1;
    for (; j > 0 && od[j - 1] > o; j--) {
      od[j] = od[j - 1];
      at[j] = at[j - 1];
    }
    od[j] = o;
    at[j] = i;
  }
  // Of their pairs, the one least likely to agree by chance. Neighbours
  // count 4 times: letters that stand together in words go together (in
  // "shall" l and l agree 25,776 times in the Bible, s and l 3 apart
  // 14,597 times).
  double best = 0;
  for (int a = 0; a < k; a++)
    for (int b = a + 1; b < k; b++) {
      std::size_t lo = at[a] < at[b] ? at[a] : at[b];
      std::size_t hi = at[a] < at[b] ? at[b] : at[a];
      double chance = static_cast<double>(od[a]) * od[b] * (hi - lo == 1 ? 4 : 1);
      if ((a == 0 && b == 1) || chance < best) {
        best = chance;
        t.pair_lo = lo;
        t.pair_hi = hi;
      }
    }
}

void set_needles(needle_set &s, const needle *t, int n, bool nocase) {
  s.n = n;
  s.nocase = nocase;
  s.pairs = !nocase && pairs_pay(t, n);
  unsigned group[SET_MAX];
  const int groups = sort_into_buckets(t, n, nocase, group);
  for (unsigned &b : s.bucket) b = 0;
  for (int j = 0; j < SET_PLACES; j++)
    for (int x = 0; x < 16; x++) s.lo[j][x] = s.hi[j][x] = 0;
  for (int b = 0; b < groups; b++) {
    s.bucket[b] = group[b];
    unsigned char bit = static_cast<unsigned char>(1u << b);
    for (unsigned m = group[b]; m; m &= m - 1) {
      const needle &x = t[__builtin_ctz(m)];
      for (int j = 0; j < SET_PLACES; j++) {
        if (static_cast<std::size_t>(j) < x.n) {
          unsigned lo = 0, hi = 0;
          take_byte(x.s[j], nocase, &lo, &hi);
          for (; lo; lo &= lo - 1) s.lo[j][__builtin_ctz(lo)] |= bit;
          for (; hi; hi &= hi - 1) s.hi[j][__builtin_ctz(hi)] |= bit;
        } else {  // a needle this short takes any byte here
          for (int k = 0; k < 16; k++) {
            s.lo[j][k] |= bit;
            s.hi[j][k] |= bit;
          }
        }
      }
    }
  }
  for (int i = 0; i < n; i++) s.t[i] = t[i];
}

std::size_t find_set(const char *text, std::size_t from, std::size_t n,
                     const needle_set &s, unsigned *which) {
#if KELD_AVX2
  if (scan_paths.avx2 && s.pairs) {
    static_assert(PAIR_MAX == 4);
    switch (s.n) {
      case 1: return find_pairs_avx2<1>(text, from, n, s, which);
      case 2: return find_pairs_avx2<2>(text, from, n, s, which);
      case 3: return find_pairs_avx2<3>(text, from, n, s, which);
      default: return find_pairs_avx2<4>(text, from, n, s, which);
    }
  }
  if (scan_paths.avx2 && scan_paths.avx512)
    return find_set_avx512(text, from, n, s, which);
  if (scan_paths.avx2) return find_set_avx2(text, from, n, s, which);
  if (scan_paths.ssse3) return find_set_ssse3(text, from, n, s, which);
#endif
  return find_set_bytes(text, from, n, s, which);
}

// ---- the entry points: the widest version the CPU has ----

const char *find_bytes(const char *text, std::size_t n, std::size_t room,
                       const needle &t, std::size_t from) {
#if KELD_AVX2
  if (scan_paths.avx2) return find_avx2<false>(text, n, t, room, from);
#endif
  return find<false>(text + from, n - from, t, room - from);
}

const char *find_bytes_nocase(const char *text, std::size_t n, std::size_t room,
                              const needle &t, std::size_t from) {
#if KELD_AVX2
  if (scan_paths.avx2) return find_avx2<true>(text, n, t, room, from);
#endif
  return find<true>(text + from, n - from, t, room - from);
}

void lower_span(char *dst, const char *src, std::size_t n) {
  if (fold_latin) return lower_copy(dst, src, n);
#if KELD_AVX2
  if (scan_paths.avx2) return lower_span_avx2(dst, src, n);
#endif
  lower_span_sse2(dst, src, n);
}

void lower_copy(char *dst, const char *src, std::size_t n) {
  for (std::size_t k = 0; k < n; k++)
    dst[k] = static_cast<char>(lower_byte(static_cast<unsigned char>(src[k])));
}

void set_latin_fold(bool on) { fold_latin = on; }
bool latin_fold() { return fold_latin; }

}  // namespace keld
