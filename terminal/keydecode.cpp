// keydecode.cpp -- the key decoder: the bytes a terminal (or a telnet host
// passing through) sends become the PC key codes the rest of the program
// knows, 0 and a scan code for an extended key. It takes bytes and gives
// keys, with no I/O; the waits in keys.cpp feed it what they read.
#include <cstddef>
#include <cstring>

#include "terminal/keys_internal.h"
#include "terminal/terminal.h"

namespace keld {

namespace {

decoded one(std::size_t used, int key) { return {used, 1, {key, 0}}; }
decoded ext(std::size_t used, int scan) { return {used, 2, {0, scan}}; }
decoded none(std::size_t used) { return {used, 0, {0, 0}}; }

// Scan codes of the keys sent as ESC [ n ~ (VT220, xterm, rxvt, Linux).
int tilde_key(int n) {
  switch (n) {
    case 1: case 7: return 71;   // Home
    case 2: return 82;           // Ins
    case 3: return 83;           // Del
    case 4: case 8: return 79;   // End
    case 5: return 73;           // PgUp
    case 6: return 81;           // PgDn
    case 11: case 12: case 13: case 14: case 15: return 59 + n - 11;  // F1-F5
    case 17: case 18: case 19: case 20: case 21: return 64 + n - 17;  // F6-F10
    case 23: return 133;         // F11
    case 24: return 134;         // F12
  }
  return 0;
}

// Scan codes of the keys that end in a letter (ESC [ x, ESC O x).
int letter_key(unsigned char f) {
  switch (f) {
    case 'A': return 72;  // up
    case 'B': return 80;  // down
    case 'C': return 77;  // right
    case 'D': return 75;  // left
    case 'H': return 71;  // Home
    case 'F': return 79;  // End
    case 'P': case 'Q': case 'R': case 'S': return 59 + (f - 'P');  // F1-F4
    case 'Z': return 15;  // Shift-Tab
  }
  return 0;
}

// ESC [ ...: a control sequence. Modifier parameters (ESC [ 1 ; 5 A) are
// dropped, so Ctrl-Up is Up.
decoded csi(const unsigned char *b, std::size_t n, bool final) {
  if (n < 3) return final ? one(1, 27) : none(0);
  if (b[2] == '[') {  // Linux console: ESC [ [ A is F1 ... E is F5
    if (n < 4) return final ? one(1, 27) : none(0);
    if (b[3] >= 'A' && b[3] <= 'E') return ext(4, 59 + (b[3] - 'A'));
    return none(4);
  }
  constexpr std::size_t MAX_PARAMS = 16;
  std::size_t i = 2;
  int first = 0;
  bool in_first = true;
  while (i < n && ((b[i] >= '0' && b[i] <= '9') || b[i] == ';')) {
    if (b[i] == ';') in_first = false;
    else if (in_first && first < 1000) first = first * 10 + (b[i] - '0');
    if (++i - 2 > MAX_PARAMS) return none(i);  // nonsense: drop it
  }
  if (i == n) return final ? one(1, 27) : none(0);
  unsigned char f = b[i];
  if (f < 0x40 || f > 0x7E) return none(i);  // broken sequence: drop it
  int scan = f == '~' ? tilde_key(first) : letter_key(f);
  return scan ? ext(i + 1, scan) : none(i + 1);
}

// ---- telnet commands ----
constexpr unsigned char SE = 240, IP = 244, SB = 250, WILL = 251, DONT = 254;

// IAC ...: a telnet command that a host passed through to the door.
decoded telnet(const unsigned char *b, std::size_t n, bool final) {
  if (n < 2) return none(final ? 1 : 0);
  unsigned char cmd = b[1];
  if (cmd == IAC) return one(2, IAC);  // the data byte 255
  if (cmd == IP) return one(2, 3);     // interrupt: Ctrl-C
  if (cmd >= WILL && cmd <= DONT) {
    if (n < 3) return none(final ? n : 0);
    return none(3);
  }
  if (cmd == SB) {
    for (std::size_t i = 2; i + 1 < n; i++) {
      if (b[i] != IAC) continue;
      if (b[i + 1] == SE) return none(i + 2);
      if (b[i + 1] == IAC) i++;  // a doubled 255 inside
    }
    return none(final ? n : 0);  // its IAC SE is still to come
  }
  return none(2);  // NOP, GA, AYT, ... and a stray SE
}

// ESC ... with telnet commands inside the sequence (a host's NOP in the
// middle of an arrow key): decoded as if they were not there, and used up
// with it. A command that is a key (IP, a doubled 255) ends the sequence:
// what came before it is dropped.
decoded esc_around_telnet(const unsigned char *b, std::size_t n, bool final) {
  constexpr std::size_t KEEP = 32;  // longer than any sequence decoded
  unsigned char k[KEEP];
  std::size_t from[KEEP + 1];  // where each byte of k is in b
  std::size_t m = 0, i = 0;
  bool stopped = false;  // by a command that is a key
  while (i < n && m < KEEP) {
    if (i > 0 && b[i] == IAC) {
      decoded t = telnet(b + i, n - i, final);
      if (t.used == 0) return none(0);  // the rest of it is still to come
      if (t.n != 0) {
        stopped = true;
        break;
      }
      i += t.used;
      continue;
    }
    from[m] = i;
    k[m++] = b[i++];
  }
  from[m] = i;
  decoded d = decode_key(k, m, final || stopped || m == KEEP, false);
  if (d.used == 0) return none(0);
  if (stopped && d.used == m && d.n == 0) return none(i);
  if (stopped && d.used < m) return none(i);
  d.used = d.used == m ? i : from[d.used];
  return d;
}

}  // namespace

// A character beyond ASCII typed on the console's terminal arrives in
// UTF-8 (b[0] is a lead byte, 0xC2 to 0xF4). It becomes the PC byte that
// shows the same glyph; a character the PC set lacks, or one of its
// control-byte glyphs, gives no key. A broken sequence is its first byte.
// Returns the bytes used, 0 while more may complete the sequence.
std::size_t utf8_key(const unsigned char *b, std::size_t n, bool final,
                     int &key) {
  std::size_t len = b[0] >= 0xF0 ? 4 : b[0] >= 0xE0 ? 3 : 2;
  key = b[0];
  unsigned cp = b[0] & (0x7Fu >> len);
  for (std::size_t i = 1; i < len; i++) {
    if (i >= n) return final ? 1 : 0;
    if ((b[i] & 0xC0) != 0x80) return 1;
    cp = (cp << 6) | (b[i] & 0x3Fu);
  }
  key = scr_glyph_byte(cp);
  if (key < 32) key = -1;
  return len;
}

// ---- the key decoder ----
decoded decode_key(const unsigned char *b, std::size_t n, bool final,
                   bool after_cr) {
  if (n == 0) return none(0);
  unsigned char c = b[0];
  if (after_cr && (c == '\n' || c == 0)) return none(1);  // rest of Enter
  switch (c) {
    case '\r':
      return one(n >= 2 && (b[1] == '\n' || b[1] == 0) ? 2 : 1, 13);
    case '\n': return one(1, 13);
    case 127: return one(1, 8);  // the Backspace key
    case 0:  // an extended key: NUL and its scan code; a NUL at the end
             // of the input is dropped, and so is one before a telnet
             // command (no key has scan code 255)
      if (n == 1) return final ? none(1) : none(0);
      return b[1] == IAC ? none(1) : ext(2, b[1]);
    case 27: break;
    case IAC: return telnet(b, n, final);
    default: return one(1, c);
  }
  if (n == 1) return final ? one(1, 27) : none(0);
  decoded d = one(1, 27);  // ESC and then an ordinary key
  if (b[1] == '[') {
    d = csi(b, n, final);
  } else if (b[1] == 'O') {  // SS3: xterm's F1-F4 and application cursor keys
    if (n < 3) return final ? one(1, 27) : none(0);
    int scan = letter_key(b[2]);
    d = scan ? ext(3, scan) : none(3);
  }
  // A telnet command among the bytes the sequence took, among those it
  // waits behind, or where it broke off, is not part of it.
  std::size_t seen = d.used ? d.used : n;
  if (std::memchr(b + 1, IAC, seen - 1) ||
      (d.n == 0 && d.used > 0 && d.used < n && b[d.used] == IAC))
    return esc_around_telnet(b, n, final);
  return d;
}

}  // namespace keld
