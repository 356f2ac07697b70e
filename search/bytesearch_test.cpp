// bytesearch_test.cpp -- the needle search against std::string_view::find,
// and the span lowering, on the 32-byte and on the 16-byte path.
#include "search/bytesearch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace keld {
namespace {

// The CPU's paths, put back even after a failed assertion.
struct restore_paths {
  const int wide = scan_paths.avx2, ssse3 = scan_paths.ssse3,
            w512 = scan_paths.avx512;
  ~restore_paths() {
    scan_paths.avx2 = wide;
    scan_paths.ssse3 = ssse3;
    scan_paths.avx512 = w512;
  }
};

// Runs fn once for each vector path this CPU has (32-byte first when it
// has AVX2, then 16-byte).
template <typename F>
void on_both_paths(F fn) {
  restore_paths r;
  std::vector<int> paths = {0};
  if (r.wide) paths.insert(paths.begin(), 1);
  for (int p : paths) {
    scan_paths.avx2 = p;
    SCOPED_TRACE(p ? "32-byte path" : "16-byte path");
    fn();
  }
}

// Looks for needle in text[from, n) (with find_bytes_nocase when nocase;
// comparing the pair rare_pair chooses first when rare) with the text at the
// start of a heap block of exactly `slack` bytes more than the text (so that a
// load past the room is a sanitizer fault), the slack filled with copies of the
// needle (so that a match past n shows). Returns the offset found, or npos.
std::size_t found_at(const std::string &text, const std::string &nd,
                     std::size_t from, std::size_t slack, bool nocase,
                     bool rare = false) {
  const std::size_t n = text.size(), room = n + slack;
  std::unique_ptr<char[]> buf(new char[room ? room : 1]);
  std::memcpy(buf.get(), text.data(), n);
  for (std::size_t k = 0; k < slack; k++)
    buf[n + k] = nd.empty() ? 'x' : nd[k % nd.size()];
  needle t = {nd.data(), nd.size()};
  if (rare) rare_pair(t, nocase);
  const char *o = nocase ? find_bytes_nocase(buf.get(), n, room, t, from)
                         : find_bytes(buf.get(), n, room, t, from);
  return o ? static_cast<std::size_t>(o - buf.get()) : std::string::npos;
}

std::string lowered(std::string s) {
  for (char &c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

// Every case with no slack after the text, with 1 byte of it, and with
// what the scan's buffers give (64 bytes). Then ignoring case: the needle
// lowered, in the text with every other letter's case turned.
void expect_as_find(const std::string &text, const std::string &nd,
                    std::size_t from = 0) {
  std::string mixed = text;
  for (std::size_t k = 1; k < mixed.size(); k += 2) {
    char &c = mixed[k];
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 32);
    else if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c + 32);
  }
  const std::string lnd = lowered(nd);
  const std::size_t want = std::string_view(text).find(nd, from);
  const std::size_t want_nocase = lowered(mixed).find(lnd, from);
  for (std::size_t slack : {0, 1, 64}) {
    SCOPED_TRACE("slack " + std::to_string(slack));
    for (bool rare : {false, true}) {
      EXPECT_EQ(want, found_at(text, nd, from, slack, false, rare))
          << (rare ? "rare pair" : "first and last");
      EXPECT_EQ(want_nocase, found_at(mixed, lnd, from, slack, true, rare))
          << "ignoring case, in " << mixed
          << (rare ? ", rare pair" : ", first and last");
    }
  }
}

std::string filler(std::size_t n) {
  std::string s;
  for (std::size_t k = 0; k < n; k++) s += "qrstuvwxyz"[k % 10];
  return s;
}

// text: before bytes of filler, the needle, after bytes of filler.
std::string around(std::size_t before, const std::string &nd,
                   std::size_t after) {
  return filler(before) + nd + filler(after);
}

struct find_case {
  const char *what;
  std::string text;
  std::string needle;
  std::size_t from;
};

TEST(ByteSearch, FindsWhatStringViewFindFinds) {
  const std::string long_nd = "Maher-shalal-hash-baz, and the LORD said";
  const std::vector<find_case> cases = {
      {"at the start", around(0, "abc", 60), "abc", 0},
      {"at the end", around(97, "abc", 0), "abc", 0},
      {"at the end of a short text", around(5, "abc", 0), "abc", 0},
      {"whole text", "abcdefgh", "abcdefgh", 0},
      {"across 16", around(13, "boundary", 40), "boundary", 0},
      {"across 32", around(28, "boundary", 40), "boundary", 0},
      {"across 32 to the end", around(29, "boundary", 0), "boundary", 0},
      {"last position of the first block", around(15, "ab", 40), "ab", 0},
      {"first position of the second block", around(16, "ab", 40), "ab", 0},
      {"position 31", around(31, "ab", 40), "ab", 0},
      {"position 32", around(32, "ab", 40), "ab", 0},
      {"position 33", around(33, "ab", 40), "ab", 0},
      {"position 47 in a 50-byte text", around(47, "ab", 1), "ab", 0},
      {"position 64", around(64, "ab", 5), "ab", 0},
      {"long needle across 32 and 64", around(20, long_nd, 30), long_nd, 0},
      {"long needle at the end", around(70, long_nd, 0), long_nd, 0},
      {"overlapping prefix, run of a",
       std::string(40, 'a') + "b" + std::string(10, 'a'), "aaab", 0},
      {"overlapping prefix, abab", "abaababab", "abab", 0},
      {"overlapping prefix, abcabd", "abcabcabcabd", "abcabd", 0},
      {"ends agree, middles do not",
       [] {
         std::string t;
         for (int k = 0; k < 20; k++) t += "ayyb";
         return t + "axxb";
       }(),
       "axxb", 0},
      {"two bytes, ends only", "xaxbxab", "ab", 0},
      {"one byte at the start", around(0, "A", 50), "A", 0},
      {"one byte across blocks", around(37, "A", 50), "A", 0},
      {"one byte at the end", around(50, "A", 0), "A", 0},
      {"one byte absent", filler(100), "A", 0},
      {"absent", filler(100), "abc", 0},
      {"absent, first byte everywhere", std::string(100, 'a'), "ab", 0},
      {"needle longer than the text", "abc", "abcd", 0},
      {"empty text", "", "a", 0},
      {"empty needle", "abc", "", 0},
      {"second occurrence, from past the first",
       around(3, "ab", 40) + "ab" + filler(9), "ab", 4},
      {"from at an occurrence", around(40, "ab", 3), "ab", 40},
      {"from past the last occurrence", around(40, "ab", 30), "ab", 41},
      {"from at the end", around(10, "ab", 10), "ab", 22},
      {"one byte, from past it", around(10, "A", 40), "A", 11},
      {"one byte, from before it", around(40, "A", 40), "A", 7},
      {"empty needle, from inside", "abcdef", "", 3},
  };
  on_both_paths([&] {
    for (const find_case &c : cases) {
      SCOPED_TRACE(c.what);
      expect_as_find(c.text, c.needle, c.from);
    }
  });
}

// Every text length up to 100 and every place in it, for needles of 1, 2,
// 5 and 33 bytes, in texts of the needle's own bytes (candidates
// everywhere) where the needle may occur more than once.
TEST(ByteSearch, EveryLengthAndPlace) {
  const std::vector<std::string> needles = {
      "a", "ab", "aabab", "abababababababababababababababbab"};
  on_both_paths([&] {
    unsigned seed = 7;
    for (const std::string &nd : needles) {
      for (std::size_t n = 0; n <= 100; n++) {
        for (std::size_t p = 0; p + nd.size() <= n || p == 0; p++) {
          std::string t;
          for (std::size_t k = 0; k < n; k++) {
            seed = seed * 1103515245u + 12345u;
            t += "ab"[(seed >> 16) & 1];
          }
          if (p + nd.size() <= n) t.replace(p, nd.size(), nd);
          SCOPED_TRACE(nd + " in " + t);
          expect_as_find(t, nd, 0);
          if (::testing::Test::HasFailure()) return;
        }
      }
    }
  });
}

// The pair is the two places of the needle least likely to agree by
// chance, by the byte odds, neighbours counting 4 times; ignoring case a
// letter counts with its capital.
TEST(ByteSearch, RarePairTakesTheRarestBytes) {
  const struct {
    const char *needle;
    bool nocase;
    std::size_t lo, hi;
  } cases[] = {
      {"love", false, 0, 2},   // l and v, not l and e
      {"faith", false, 0, 2},  // f and i
      {"shall", false, 0, 3},  // s and l, not l and l side by side
      {"xx", false, 0, 1},     // a byte twice: both places
      {"xqx", false, 0, 2},    // the two x, not the rarer q beside one
      {"Jerusalemx", false, 0, 9},
      {"LOVE", false, 0, 2},  // capitals have odds of their own
      {"jxz", false, 0, 2},   // j is rare
      {"jxz", true, 1, 2},    // but not with J, which is common
  };
  for (const auto &c : cases) {
    needle t = {c.needle, std::strlen(c.needle)};
    rare_pair(t, c.nocase);
    EXPECT_EQ(c.lo, t.pair_lo) << c.needle;
    EXPECT_EQ(c.hi, t.pair_hi) << c.needle;
  }
  // one byte has no pair: the search takes it alone
  needle one = {"a", 1};
  rare_pair(one);
  EXPECT_EQ(0u, one.pair_hi);
}

// A set finds its needle at every place of texts up to 200 bytes long, on
// every path: no block edge or last block skips a position.
TEST(ByteSearch, SetFindsItsNeedleAtEveryPlace) {
  const restore_paths r;
  const int wide = r.wide, ssse3 = r.ssse3, w512 = r.w512;
  needle t[2] = {{"love", 4}, {"qqqqq", 5}};
  needle_set set;
  set_needles(set, t, 2);
  set.pairs = false;
  for (int path : {4, 2, 1, 0}) {
    scan_paths.avx512 = path == 4 ? w512 : 0;
    scan_paths.avx2 = path >= 2 ? wide : 0;
    scan_paths.ssse3 = path == 1 ? ssse3 : 0;
    for (std::size_t n = 4; n <= 200; n++)
      for (std::size_t p = 0; p + 4 <= n; p++) {
        std::string text = filler(n);
        text.replace(p, 4, "love");
        std::unique_ptr<char[]> buf(new char[n + SET_OVERRUN]());
        std::memcpy(buf.get(), text.data(), n);
        unsigned which = 0;
        ASSERT_EQ(p, find_set(buf.get(), 0, n, set, &which))
            << "path " << path << ", " << text;
        ASSERT_EQ(1u, which);
      }
  }
}

// Ignoring case, only A to Z meet their lower-case letters: the bytes
// that differ from a letter by 0x20 alone (@ and `, [ and {, bytes from
// 0x80 up) stay apart, and a capital in the needle matches nothing.

// Where a set of `term` and one found nowhere, ignoring case, finds term
// in text (behind 40 bytes of its own, so that the set's blocks start
// before it); npos for nowhere.
std::size_t found_by_set_nocase(const std::string &text,
                                const std::string &term) {
  std::string pad = std::string(40, '.') + text;
  needle t[2] = {{term.data(), term.size()}, {"qqqq", 4}};
  needle_set set;
  set_needles(set, t, 2, true);
  std::unique_ptr<char[]> buf(new char[pad.size() + SET_OVERRUN]());
  std::memcpy(buf.get(), pad.data(), pad.size());
  unsigned which;
  std::size_t got = find_set(buf.get(), 0, pad.size(), set, &which);
  return got == pad.size() ? std::string::npos : got - 40;
}

TEST(ByteSearch, IgnoringCaseFoldsOnlyAToZ) {
  const struct {
    std::string text, needle;
    std::size_t want;
  } cases[] = {
      {"xx`a` @A@", "@a@", 6},  // ` is not @
      {"[z[ {Z{", "{z{", 4},    // [ is not {
      {"a\xE1"
       "b a\xC1"
       "B",
       "a\xC1"
       "b",
       4},  // 0xE1 is not 0xC1
      {"LORD lord", "lord", 0},
      {"LORD lord", "LORD", std::string::npos},
      {"Lo", "l", 0},
      {"xL", "l", 1},
  };
  on_both_paths([&] {
    for (const auto &c : cases) {
      SCOPED_TRACE(c.needle + " in " + c.text);
      for (std::size_t slack : {0, 64})
        EXPECT_EQ(c.want, found_at(c.text, c.needle, 0, slack, true));
      // and the same from a set of the needle and one found nowhere
      EXPECT_EQ(c.want, found_by_set_nocase(c.text, c.needle));
    }
  });
}

// With the Latin fold (a UTF-8 translation), a lowered needle finds the
// capitals of Latin-1 too, by the search alone and by a set, and lower_span
// lowers their second bytes; without it, none of that.
TEST(ByteSearch, LatinFoldFindsAccentedCapitals) {
  const struct {
    std::string text, needle;
    std::size_t fold, plain;
  } cases[] = {
      {"el SE\xC3\x91OR", "se\xC3\xB1or", 3, std::string::npos},
      {"el Se\xC3\xB1or", "se\xC3\xB1or", 3, 3},
      {"JEHOV\xC3\x81.", "jehov\xC3\xA1", 0, std::string::npos},
      {"\xC3\x97 \xC3\xB7", "\xC3\xB7", 3, 3},  // x is no capital of /
      {"el SENOR", "se\xC3\xB1or", std::string::npos, std::string::npos},
  };
  for (bool fold : {true, false}) {
    set_latin_fold(fold);
    on_both_paths([&] {
      for (const auto &c : cases) {
        SCOPED_TRACE((fold ? "fold: " : "ASCII: ") + c.needle + " in " +
                     c.text);
        std::size_t want = fold ? c.fold : c.plain;
        for (std::size_t slack : {0, 64})
          EXPECT_EQ(want, found_at(c.text, c.needle, 0, slack, true));
        EXPECT_EQ(want, found_by_set_nocase(c.text, c.needle));
      }
      std::vector<char> dst(16 + SPAN_OVERRUN);
      std::string src = "A\xC3\x91\xC3\x97" + std::string(64, '.');
      lower_span(dst.data(), src.data(), 5);
      EXPECT_EQ(fold ? std::string("a\xC3\xB1\xC3\x97")
                     : std::string("a\xC3\x91\xC3\x97"),
                std::string(dst.data(), 5));
    });
  }
  set_latin_fold(false);
}

// lower_span lowers A to Z and only those, over every byte value, for
// spans ending on either side of the 16- and 32-byte blocks, and writes
// nothing past SPAN_OVERRUN bytes beyond the span.
TEST(ByteSearch, LowerSpanTurnsOnlyAToZ) {
  std::string src;
  for (int k = 0; k < 300; k++) src += static_cast<char>(k * 7 % 256);
  on_both_paths([&] {
    for (std::size_t n : {0, 1, 15, 16, 17, 31, 32, 33, 63, 64, 65, 255}) {
      SCOPED_TRACE("n " + std::to_string(n));
      std::vector<char> dst(n + SPAN_OVERRUN + 8, '#');
      lower_span(dst.data(), src.data(), n);
      std::string want(n, '\0');
      lower_copy(want.data(), src.data(), n);
      EXPECT_EQ(want, std::string(dst.data(), n));
      for (std::size_t k = 0; k < n; k++) {
        unsigned char c = static_cast<unsigned char>(src[k]);
        unsigned char w = c >= 'A' && c <= 'Z' ? c + 32 : c;
        ASSERT_EQ(w, static_cast<unsigned char>(want[k])) << "byte " << k;
      }
      EXPECT_EQ(std::string(8, '#'),
                std::string(dst.data() + n + SPAN_OVERRUN, 8));
    }
  });
}

// A set of needles looked for together: the first place from `from` on
// where one of them occurs whole, and which occur there, against
// string_view::find for each, on every path (the buckets with AVX-512, the
// pair filter and the buckets with AVX2, the buckets 16 positions at a time,
// byte by byte, sets of up to 32 needles sorted into the 8 buckets, a third of
// them ignoring case: lowered needles in a text of both cases), with the text
// at the start of a heap block of exactly SET_OVERRUN bytes more (filled with
// copies of the needles, so that a match past n shows).
TEST(ByteSearch, SetOfNeedlesFindsWhatEachFindFinds) {
  unsigned seed = 99;
  auto rnd = [&](unsigned n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  const char *const pool[] = {
      "a", "ab", "ba", "abc", "bca", "love", "lovely", "l", "e", " ", "A",
      "\x80", "abcabcabcabcabcabcabcabcabcabcabcabc", "cab", "bb", "aaaa"};
  const int npool = sizeof pool / sizeof *pool;
  const restore_paths r;
  const int wide = r.wide, ssse3 = r.ssse3, w512 = r.w512;
  for (int k = 0; k < 3000; k++) {
    const bool nocase = k % 3 == 2;
    std::string text;
    std::size_t len = rnd(5) ? rnd(100) : rnd(700);
    for (std::size_t i = 0; i < len; i++)
      text += nocase ? "abcleABCLE \x80`@"[rnd(13)] : "abcle \x80"[rnd(7)];
    int count = 1 + static_cast<int>(rnd(k % 2 ? 4 : SET_MAX));
    std::vector<std::string> nds;
    std::vector<needle> t;
    for (int i = 0; i < count; i++)
      nds.push_back(nocase ? lowered(pool[rnd(npool)]) : pool[rnd(npool)]);
    for (const std::string &nd : nds) t.push_back({nd.data(), nd.size()});
    needle_set set;
    set_needles(set, t.data(), count, nocase);
    std::size_t from = len ? rnd(static_cast<unsigned>(len)) : 0;
    // what each find gives
    std::size_t want = len;
    unsigned want_which = 0;
    const std::string seen = nocase ? lowered(text) : text;
    for (int i = 0; i < count; i++) {
      std::size_t o = std::string_view(seen).find(nds[i], from);
      if (o == std::string::npos) continue;
      if (o < want) want = o, want_which = 0;
      if (o == want) want_which |= 1u << i;
    }
    std::unique_ptr<char[]> buf(new char[len + SET_OVERRUN]);
    std::memcpy(buf.get(), text.data(), len);
    for (std::size_t i = 0; i < SET_OVERRUN; i++)
      buf[len + i] = nds[0][i % nds[0].size()];
    // 4: the buckets with AVX-512; 3: the pair filter (AVX2), whenever
    // the set may take it; 2: the buckets with AVX2; 1: with SSSE3; 0:
    // byte by byte
    bool pairs_allowed = count <= 4 && !nocase;
    for (int i = 0; i < count; i++) pairs_allowed &= !nds[i].empty();
    for (int path : {4, 3, 2, 1, 0}) {
      scan_paths.avx512 = path == 4 ? w512 : 0;
      scan_paths.avx2 = path >= 2 ? wide : 0;
      scan_paths.ssse3 = path == 1 ? ssse3 : 0;
      set.pairs = path == 3;
      if ((path == 4 && !w512) || (path >= 2 && !wide) ||
          (path == 1 && !ssse3) || (path == 3 && !pairs_allowed))
        continue;
      unsigned which = 7;
      std::size_t got = find_set(buf.get(), from, len, set, &which);
      EXPECT_EQ(want, got) << "case " << k << ", path " << path;
      EXPECT_EQ(want_which, which) << "case " << k << ", path " << path;
    }
  }
}

}  // namespace
}  // namespace keld
