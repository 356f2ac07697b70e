// glyphs.cpp -- the PC character set's glyphs on the terminal: each byte's
// Unicode character, or its plain ASCII stand-in where the user's locale
// is not UTF-8, and the way back from a Unicode character to its byte.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "settings/settings.h"
#include "terminal/screen_internal.h"
#include "terminal/terminal.h"

namespace keld {

namespace {

// The PC character set's glyphs for the control bytes 0-31 and for 127..255
// (32-126 are ASCII).
const unsigned short glyph_low[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
};
const unsigned short glyph_high[129] = {
    0x2302,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Plain ASCII stand-ins for the same glyphs, for a terminal whose locale
// is not UTF-8: letters without their accents, "=" and "|" for double
// lines, "-", "|" and "+" for single lines and corners, "#" for blocks.
const char ascii_low[] = " @@*****#oomfdd*><|!PS_|^v><L-^v";
const char ascii_high[] =
    "^"
    "CueaaaaceeeiiiAAEaAooouuyOUcLYPf"
    "aiounNao?--%%!<>###|++++++|+++++"
    "++++-++++++++=+++++++++++++#####"
    "aBGpSsutFTOd8oen=+><||/~o..vn2# ";
static_assert(sizeof ascii_low == 33 && sizeof ascii_high == 130,
              "one stand-in per glyph");

bool ascii_only = false;  // the locale's character set is not UTF-8

void put_utf8(std::string &out, unsigned cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The character set of the user's locale, as the C library would choose
// it: LC_ALL, else LC_CTYPE, else LANG; without any, the C locale's ASCII.
bool utf8_locale() {
  const char *v = nullptr;
  for (const char *name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    v = std::getenv(name);
    if (v && *v) break;
    v = nullptr;
  }
  const char *dot = v ? std::strchr(v, '.') : nullptr;
  if (!dot) return false;
  char cs[8];  // the set's name, lowered, without "-", up to "@"
  std::size_t n = 0;
  for (const char *p = dot + 1; *p && *p != '@'; p++) {
    if (*p == '-') continue;
    if (n + 1 >= sizeof cs) return false;
    cs[n++] = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
  }
  cs[n] = 0;
  return std::strcmp(cs, "utf8") == 0;
}

}  // namespace

void put_glyph(std::string &out, unsigned char c) {
  if (ascii_only)
    out += c < 32 ? ascii_low[c] : c < 127 ? static_cast<char>(c)
                                           : ascii_high[c - 127];
  else if (c < 32)
    put_utf8(out, glyph_low[c]);
  else if (c < 127)
    out += static_cast<char>(c);
  else
    put_utf8(out, glyph_high[c - 127]);
}

void choose_glyphs() { ascii_only = !utf8_locale(); }

int scr_glyph_byte(unsigned cp) {
  if (cp >= 32 && cp < 127) return static_cast<int>(cp);
  for (int c = 1; c < 32; c++)
    if (glyph_low[c] == cp) return c;
  for (int c = 127; c < 256; c++)
    if (glyph_high[c - 127] == cp) return c;
  return -1;
}

namespace {
// Latin-1's letters U+00C0 to U+00FF without their accents, for those the
// PC set lacks ("*" where there is no letter: the multiplication and
// division signs).
const char latin_plain[] =
    "AAAAAAACEEEEIIIIDNOOOOO*OUUUUYTs"
    "aaaaaaaceeeeiiiidnooooo*ouuuuyty";
static_assert(sizeof latin_plain == 65, "one per letter");

// pc_byte's answers for U+0080 to U+00FF, worked out at the first call.
unsigned char latin_pc[128];
bool latin_known = false;
}  // namespace

unsigned char pc_byte(unsigned cp) {
  if (cp < 0x80) return static_cast<unsigned char>(cp);
  if (cp < 0x100) {
    if (!latin_known) {
      for (unsigned c = 0x80; c < 0x100; c++) {
        int b = scr_glyph_byte(c);
        latin_pc[c - 0x80] = static_cast<unsigned char>(
            b >= 128 ? b : c >= 0xC0 ? latin_plain[c - 0xC0] : '?');
      }
      latin_known = true;
    }
    return latin_pc[cp - 0x80];
  }
  int b = scr_glyph_byte(cp);
  return b >= 128 ? static_cast<unsigned char>(b) : '?';
}

void pc_to_utf8(std::string &out, unsigned char c) {
  if (c < 127)
    out += static_cast<char>(c);
  else
    put_utf8(out, glyph_high[c - 127]);
}

std::size_t recode_for_caller(char *buf, std::size_t n, std::size_t cap) {
  const int cs = settings().charset;
  if (cs == CHARSET_CP437) return n;
  if (cs == CHARSET_ASCII) {
    for (std::size_t i = 0; i < n; i++) {
      auto c = static_cast<unsigned char>(buf[i]);
      if (c >= 127) buf[i] = ascii_high[c - 127];
    }
    return n;
  }
  std::size_t m = 0;
  for (std::size_t i = 0; i < n; i++) {
    auto c = static_cast<unsigned char>(buf[i]);
    unsigned cp = c < 128 ? c : glyph_high[c - 127];
    m += cp < 0x80 ? 1 : cp < 0x800 ? 2 : 3;
  }
  if (m == n || m > cap) return n;
  // from the end backwards, so that no byte is overwritten before it is
  // read
  std::size_t to = m;
  for (std::size_t i = n; i-- > 0;) {
    auto c = static_cast<unsigned char>(buf[i]);
    if (c < 128) {
      buf[--to] = static_cast<char>(c);
      continue;
    }
    std::string u;
    put_utf8(u, glyph_high[c - 127]);
    to -= u.size();
    std::memcpy(buf + to, u.data(), u.size());
  }
  return m;
}

}  // namespace keld
