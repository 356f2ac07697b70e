// keydecode_test.cpp -- the key decoder: terminal sequences, telnet
// commands, the start of a sequence, and CR with what follows it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "terminal/terminal.h"

namespace keld {
namespace {

// Every key code that the decoder gives for `bytes`, the way the read step
// feeds it: what it could not finish yet is decoded at the end as final.
std::vector<int> decode_all(const std::string &bytes) {
  std::vector<int> keys;
  const auto *b = reinterpret_cast<const unsigned char *>(bytes.data());
  std::size_t pos = 0;
  // decode_key keeps no state between calls, so the loop carries the CR state from one key to the
  // next.
  bool after_cr = false;
  while (pos < bytes.size()) {
    // Passing final from the first call changes nothing for complete sequences; it counts only
    // where the bytes run out. ESC [ 1 at the end then gives 27 for one byte, and the next two
    // passes give '[' and '1'.
    decoded d = decode_key(b + pos, bytes.size() - pos, true, after_cr);
    // Without this break a result that uses no bytes would repeat for ever, since pos would not
    // move.
    if (d.used == 0) {
      ADD_FAILURE() << "final decode used nothing at " << pos;
      break;
    }
    // A telnet command that gives no key leaves the flag as it was, so CR, IAC NOP, LF stays one
    // Enter. A CR LF pair decoded together uses 2 bytes and clears the flag, so a further LF is an
    // Enter of its own.
    if (b[pos] != 255 || d.n) after_cr = d.used == 1 && b[pos] == '\r';
    // An extended key adds two entries, 0 and the scan code; a dropped sequence adds none.
    for (int i = 0; i < d.n; i++) keys.push_back(d.key[i]);
    pos += d.used;
  }
  return keys;
}

TEST(KeyDecoder, TerminalSequencesBecomePcKeys) {
  struct Case {
    const char *bytes;
    std::vector<int> keys;
    const char *what;
  };
  // The numbers sent for F5 and F6 skip 16: 15 gives 59 + 15 - 11 = 63 and 17 gives 64 + 17 - 17 =
  // 64, so the scan codes run on without a gap.
  const Case cases[] = {
      {"\x1bOP", {0, 59}, "F1, xterm"},
      {"\x1b[11~", {0, 59}, "F1, rxvt"},
      {"\x1b[[A", {0, 59}, "F1, Linux console"},
      {"\x1b[[E", {0, 63}, "F5, Linux console"},
      {"\x1bOQ\x1bOR\x1bOS", {0, 60, 0, 61, 0, 62}, "F2-F4, xterm"},
      {"\x1b[12~\x1b[13~\x1b[14~\x1b[15~", {0, 60, 0, 61, 0, 62, 0, 63},
       "F2-F5, VT220"},
      {"\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~",
       {0, 64, 0, 65, 0, 66, 0, 67, 0, 68}, "F6-F10"},
      {"\x1b[A\x1b[B\x1b[C\x1b[D", {0, 72, 0, 80, 0, 77, 0, 75},
       "cursor keys"},
      {"\x1bOA\x1bOD", {0, 72, 0, 75}, "cursor keys, application mode"},
      {"\x1b[H\x1b[F\x1b[1~\x1b[4~\x1b[7~\x1b[8~",
       {0, 71, 0, 79, 0, 71, 0, 79, 0, 71, 0, 79}, "Home and End, all forms"},
      {"\x1b[5~\x1b[6~\x1b[2~\x1b[3~", {0, 73, 0, 81, 0, 82, 0, 83},
       "PgUp PgDn Ins Del"},
      {"\x1b[1;5A", {0, 72}, "a modifier is dropped"},
      {"\x1b[99~x", {'x'}, "an unknown sequence gives no key"},
      {"\x7f", {8}, "Backspace sends DEL"},
      {"\b", {8}, "Backspace sends BS"},
      {"\r\n", {13}, "CR LF is one Enter"},
      {"\r", {13}, "a lone CR is Enter"},
      {"\n", {13}, "a lone LF is Enter"},
      {"\r\r\n\n", {13, 13, 13}, "CR, CR LF, LF: three Enters"},
      {"\x1b", {27}, "a lone ESC"},
      {"\x1b\x1b[A", {27, 0, 72}, "ESC, then cursor up"},
      {"\x1bx", {27, 'x'}, "ESC, then a letter"},
      {"\x1b[1", {27, '[', '1'}, "an unfinished sequence is ESC and keys"},
      {"a\xe9?", {'a', 0xe9, '?'}, "other bytes are keys of their own"},
  };
  for (const Case &c : cases) {
    // A failure names its row, and EXPECT_EQ lets the rows after it still run.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.keys, decode_all(c.bytes));
  }
  // The table's strings stop at a NUL, so these spell out their length.
  struct Nul {
    std::string bytes;
    std::vector<int> keys;
    const char *what;
  };
  // In CR NUL NUL ; the CR takes the first NUL with it, which leaves the second to pair with ';'
  // (59).
  const Nul nuls[] = {
      {std::string("\r\0", 2), {13}, "CR NUL is one Enter"},
      {std::string("\r\0\0;", 4), {13, 0, 59}, "then NUL 59 is F1"},
      {std::string("\0;", 2), {0, 59}, "NUL and scan code 59: F1"},
      {std::string("\0QC", 3), {0, 81, 'C'}, "NUL Q is one key (PgDn)"},
      {std::string("\0CQ", 3), {0, 67, 'Q'}, "NUL C is one key (F9)"},
      {std::string("\0\0", 2), {0, 0}, "NUL NUL: scan code 0"},
      {std::string("a\0", 2), {'a'}, "a NUL that ends the input is dropped"},
      {std::string("\0\xff\xff", 3), {255}, "a NUL before IAC IAC"},
  };
  for (const Nul &c : nuls) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.keys, decode_all(c.bytes));
  }
  // Not final: a NUL waits for its scan code.
  const unsigned char nul[] = {0};
  EXPECT_EQ(0u, decode_key(nul, 1, false, false).used);
}

// A host that passes telnet through: the commands are no keys, wherever
// they come.
TEST(KeyDecoder, TelnetCommandsAreNoKeys) {
  using S = std::string;
  struct Case {
    S bytes;
    std::vector<int> keys;
    const char *what;
  };
  // Rows that hold a zero byte pass their length to S. "A" stands as a literal of its own because
  // a hex escape takes in every hex digit that follows it, and A is one.
  const Case cases[] = {
      {"a\xff\xff", {'a', 255}, "IAC IAC is the byte 255"},
      {"\xff\xf4", {3}, "IAC IP is Ctrl-C"},
      {"je\xff\xf1sus", {'j', 'e', 's', 'u', 's'}, "IAC NOP inside a term"},
      {"\xff\xfb\x01x\xff\xfc\x03", {'x'}, "WILL ECHO, WONT SGA"},
      {"\xff\xfd\x03\xff\xfe\x22y", {'y'}, "DO and DONT with options"},
      {S("\xff\xfa\x18\x00VT100\xff\xf0z", 12), {'z'},
       "a terminal-type subnegotiation"},
      {S("\xff\xfa\x1f\x00\x50\xff\xff\x00\x18\xff\xf0q", 12), {'q'},
       "window size holding a doubled 255"},
      {S("\xff\xfa\x18\x03\xff\xf0", 6), {}, "a 3 inside is no Ctrl-C"},
      {"\r\xff\xf1\n", {13}, "CR, IAC NOP, LF: one Enter"},
      {"\xff\xf6\xff\xf9\xff\xf0Q", {'Q'}, "AYT, GA and a stray SE"},
      {"\x1b[A\xff\xf1\x1bOP", {0, 72, 0, 59}, "between extended keys"},
      {"\xff", {}, "a lone IAC at the end"},
      {"\x1b[\xff\xf1" "A", {0, 72}, "IAC NOP inside an arrow key's sequence"},
      {"\x1bO\xff\xfb\x01P", {0, 59}, "WILL ECHO inside F1's sequence"},
      {S("\x1b[1\xff\xfa\x1f\x00\x50\x00\x18\xff\xf0~", 13), {0, 71},
       "a window size inside Home's sequence"},
      {"\x1b[\xff\xf4" "A", {3, 'A'}, "IAC IP inside a sequence: Ctrl-C"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.keys, decode_all(c.bytes));
  }
  // A command cut short waits for its rest.
  for (const S &start : {S("\xff"), S("\xff\xfb"), S("\xff\xfa\x18\x00VT"),
                          S("\x1b[\xff"), S("\x1b[\xff\xf1")}) {
    const auto *b = reinterpret_cast<const unsigned char *>(start.data());
    // In the last start the NOP is complete but ESC [ around it is not, so nothing is used, not
    // even the command.
    EXPECT_EQ(0u, decode_key(b, start.size(), false, false).used);
  }
}

TEST(KeyDecoder, StartOfSequenceWaitsForMoreUntilFinal) {
  for (const char *start : {"\x1b", "\x1b[", "\x1bO", "\x1b[1", "\x1b[1;5",
                            "\x1b[["}) {
    SCOPED_TRACE(start);
    const auto *b = reinterpret_cast<const unsigned char *>(start);
    std::size_t n = std::char_traits<char>::length(start);
    EXPECT_EQ(0u, decode_key(b, n, false, false).used);
    // The same bytes as final use up only the ESC, even for the five of ESC [ 1 ; 5; the caller
    // goes on at the byte after it.
    decoded d = decode_key(b, n, true, false);
    EXPECT_EQ(1u, d.used);
    EXPECT_EQ(1, d.n);
    EXPECT_EQ(27, d.key[0]);
  }
}

// Here the CR was taken by an earlier call, so only the flag tells the decoder about it.
TEST(KeyDecoder, LfOrNulAfterALoneCrBelongsToIt) {
  const unsigned char lf = '\n', nul = 0, a = 'a';
  EXPECT_EQ(0, decode_key(&lf, 1, false, true).n);
  EXPECT_EQ(1u, decode_key(&lf, 1, false, true).used);
  // The flag is tested before the NUL case, so this NUL is used up at once, though final is false,
  // instead of waiting for a scan code.
  EXPECT_EQ(0, decode_key(&nul, 1, false, true).n);
  // The flag touches only LF and NUL; another byte is decoded as usual.
  EXPECT_EQ('a', decode_key(&a, 1, false, true).key[0]);
  EXPECT_EQ(13, decode_key(&lf, 1, false, false).key[0]);
}

}  // namespace
}  // namespace keld
