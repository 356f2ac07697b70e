// paging_test.cpp -- the paged line end and its More? prompt, driven with
// keys from a pipe and read on the door line.
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

#include "settings/settings.h"
#include "terminal/terminal.h"
#include "terminal/testdoor.h"

namespace keld {
namespace {

struct Paged {
  std::string bytes;  // the door line
  int landed = 0;     // landing code, 0 when the output ran to its end
  int written = 0;    // lines whose text was written
};

// Writes `n` lines "L1".."Ln", each ended by crlf, with page length `len`
// and `keys` (then the end of input) for the More? prompts.
Paged page_out(int n, int len, const std::string &keys, int with_ansi = 0) {
  testdoor::Keys typed(keys);
  interrupted = 0;
  paging_reset();
  Paged p;
  testdoor::door_mode(with_ansi, &p.bytes);
  set_page_length(len);
  try {
    for (int i = 1; i <= n; i++) {
      Outf("L%d", i);
      p.written = i;
      crlf();
    }
  } catch (const landing &l) {
    p.landed = l.code;
  }
  door_flush();
  capture_door(nullptr);
  return p;
}

// The expected door line: "L<i>" and a line end for each i from `from` to
// `to`.
std::string lines_of(int from, int to) {
  std::string s;
  for (int i = from; i <= to; i++) s += "L" + std::to_string(i) + "\r\r\n";
  return s;
}

const std::string MORE = "More? (Y,n,c) ";
const std::string BLANK = "\r             \r";

TEST(Paging, PageOfThreeStopsAfterThreeLineEnds) {
  // Y, Enter and any other key go on with the next page.
  Paged p = page_out(10, 3, "Y\rx");
  EXPECT_EQ(lines_of(1, 3) + MORE + BLANK + lines_of(4, 6) + MORE + BLANK +
                lines_of(7, 9) + MORE + BLANK + lines_of(10, 10),
            p.bytes);
  EXPECT_EQ(0, p.landed);
  EXPECT_EQ(1, paged_lines());
  EXPECT_EQ(3, settings().page_length);
}

TEST(Paging, CRunsToTheEnd) {
  for (const char *key : {"C", "c"}) {
    SCOPED_TRACE(key);
    Paged p = page_out(8, 3, key);
    EXPECT_EQ(lines_of(1, 3) + MORE + BLANK + lines_of(4, 8), p.bytes);
    EXPECT_EQ(3, settings().page_length);  // the run's length stays
    // The next command pages again.
    std::string more = testdoor::door_bytes(0, [] {
      testdoor::Keys typed("y");
      paging_reset();
      for (int i = 0; i < 3; i++) line_done();
    });
    EXPECT_EQ(MORE + BLANK, more);
  }
}

TEST(Paging, NAbandonsTheCommand) {
  for (const char *key : {"N", "n"}) {
    SCOPED_TRACE(key);
    Paged p = page_out(8, 3, std::string("y") + key);
    EXPECT_EQ(lines_of(1, 3) + MORE + BLANK + lines_of(4, 6) + MORE +
                  "No\r\r\n\r\r\n",
              p.bytes);
    EXPECT_EQ(2, p.landed);
    EXPECT_EQ(6, p.written);
    EXPECT_EQ(3, settings().page_length);
  }
}

TEST(Paging, PromptInGreenThenBackToCyan) {
  Paged p = page_out(2, 1, "yn", 1);
  EXPECT_EQ("L1\r\r\n\x1b[32m" + MORE + "\x1b[36m" + BLANK + "L2\r\r\n" +
                "\x1b[32m" + MORE + "No\r\r\n\r\r\n",
            p.bytes);
}

TEST(Paging, ExtendedKeyGoesOnAndLeavesItsScanCode) {
  // Cursor down at the prompt, then "z" for the key read after the output.
  testdoor::Keys typed("\x1b[Bz");
  std::string got = testdoor::door_bytes(0, [] {
    paging_reset();
    set_page_length(2);
    for (int i = 1; i <= 3; i++) {
      Outf("L%d", i);
      crlf();
    }
    EXPECT_EQ(80, readch());  // the scan code waits as a key of its own
    EXPECT_EQ('z', readch());
  });
  EXPECT_EQ(lines_of(1, 2) + MORE + BLANK + lines_of(3, 3), got);
}

TEST(Paging, ContinuousAndNegativePageLengths) {
  Paged p = page_out(30, 0, "");
  EXPECT_EQ(lines_of(1, 30), p.bytes);
  EXPECT_EQ(0, paged_lines());

  // Below zero every paged line end asks.
  p = page_out(3, -2, "yyy");
  EXPECT_EQ(lines_of(1, 1) + MORE + BLANK + lines_of(2, 2) + MORE + BLANK +
                lines_of(3, 3) + MORE + BLANK,
            p.bytes);
}

TEST(Paging, UnpagedLineEndsAreNotCounted) {
  std::string got = testdoor::door_bytes(0, [] {
    paging_reset();
    set_page_length(2);
    unpaged_crlf();
    unpaged_crlf();
    unpaged_crlf();
  });
  EXPECT_EQ("\r\r\n\r\r\n\r\r\n", got);
  EXPECT_EQ(0, paged_lines());
}

TEST(Paging, CtrlCDuringOutputLandsAtTheNextLineEnd) {
  // The output loop checks the interrupt at every paged line end, so a
  // continuous output stops at once.
  testdoor::Keys typed("");
  int code = 0;
  std::string got = testdoor::door_bytes(0, [&] {
    set_page_length(0);
    Outs("L1");
    interrupted = 1;
    try {
      crlf();
      Outs("L2");
    } catch (const landing &l) {
      code = l.code;
    }
  });
  EXPECT_EQ(1, code);
  EXPECT_EQ(0, interrupted);
  EXPECT_EQ("L1\r\r\n", got);
}

}  // namespace
}  // namespace keld
