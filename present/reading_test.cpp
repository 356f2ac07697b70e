// reading_test.cpp -- the B command on small fixture books, driven with
// keys through a pipe.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "settings/settings.h"
#include "present/present.h"
#include "store/bookfile.h"
#include "store/testbooks.h"
#include "terminal/terminal.h"
#include "terminal/testdoor.h"

namespace keld {
namespace {

using testbooks::Rec;

// The fixture Bible: Genesis with three chapters, Exodus missing, Ruth
// with one chapter, Psalms with two.
class Reading : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.put(1, bookformat::book_bytes(3, {{1, 1, "In the beginning."},
                                          {1, 2, "And the earth was void."},
                                          {2, 1, "Thus the heavens."},
                                          {2, 2, "And on the seventh day."},
                                          {2, 3, "And God blessed."},
                                          {3, 1, "Now the serpent."}}));
    dir.put(8, bookformat::book_bytes(1, {{1, 1, "Now it came to pass."}}));
    dir.put(19,
            bookformat::book_bytes(2, {{1, 1, "Blessed is the man."},
                                       {2, 1, "Why do the heathen rage?"}}));
    set_expert(1);  // no book list before the prompt
    set_transcript_on(0);
  }
  void TearDown() override {
    set_expert(0);
    set_transcript_on(0);
    key_source(0);
  }
  // Runs go() with `keys` waiting on the key source; returns what it sent
  // after the prompts, from the first book heading or message on.
  std::string run(const std::string &keys, int *result = nullptr) {
    testdoor::Keys typed(keys);
    testbooks::Capture door;
    int r = go();
    if (result) *result = r;
    std::string t = door.text();
    std::size_t last = t.rfind("--> ");
    if (last == std::string::npos) return t;
    std::size_t eol = t.find('\n', last);
    return eol == std::string::npos ? "" : t.substr(eol + 1);
  }
  testbooks::Dir dir;
};

// The end prompt, then AttrOff and Clear (five line ends without colour).
const char *end_prompt =
    "End of Reading.  Press [Enter] to Continue...\n\n\n\n\n";

TEST_F(Reading, ReadsFromTheVerseToTheEndOfTheBook) {
  int r = 0;
  EXPECT_EQ(std::string("Genesis\n"
                        "Chapter 1\n"
                        "2 And the earth was void.\n"
                        "Chapter 2\n"
                        "1 Thus the heavens.\n"
                        "2 And on the seventh day.\n"
                        "3 And God blessed.\n"
                        "Chapter 3\n"
                        "1 Now the serpent.\n") + end_prompt,
            run("GEN\r1\r2\r\r", &r));
  EXPECT_EQ(1, r);
}

TEST_F(Reading, ChapterAndVerseInOneAnswer) {
  EXPECT_EQ(std::string("Genesis\nChapter 2\n3 And God blessed.\n"
                        "Chapter 3\n1 Now the serpent.\n") + end_prompt,
            run("GEN\r2:3\r\r"));
  // ":2" is chapter 1, verse 2; "3:" is chapter 3, verse 1
  EXPECT_EQ(0u, run("GEN\r:2\r\r").find("Genesis\nChapter 1\n2 And"));
  EXPECT_EQ(0u, run("GEN\r3:\r\r").find("Genesis\nChapter 3\n1 Now"));
}

TEST_F(Reading, ZeroAnswersStartAtOne) {
  EXPECT_EQ(0u, run("1\r0\r0\r\r").find("Genesis\nChapter 1\n1 In the"));
}

// One book: a chapter or a verse past its end is said right after its
// prompt, which is asked again. (The chapter was once said only after the
// verse prompt, and a verse past its chapter's end read on in the next.)
TEST_F(Reading, PastTheEndOfOneBookIsSaidAtItsPrompt) {
  struct Case {
    const char *keys, *said;
  };
  const Case cases[] = {
      {"RUTH\r2\r1\r1\r\r", "There is only 1 chapter in Ruth."},
      {"GEN\r4\r3\r1\r\r", "There are only 3 chapters in Genesis."},
      {"GEN\r4:1\r3:1\r\r", "There are only 3 chapters in Genesis."},
      {"GEN\r1\r9\r2\r\r", "Genesis 1 has 2 verses."},
      {"GEN\r3\r5\r1\r\r", "Genesis 3 has 1 verse."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.keys);
    testdoor::Keys typed(c.keys);
    testbooks::Capture door;
    EXPECT_EQ(1, go());
    std::string t = door.text();
    std::size_t said = t.find(std::string("\n") + c.said + "\n");
    ASSERT_NE(std::string::npos, said) << t;
    // the prompt again, after the message, then the reading
    EXPECT_NE(std::string::npos, t.find("--> ", said));
    EXPECT_NE(std::string::npos, t.find(end_prompt, said));
    EXPECT_EQ(std::string::npos, t.find("Chapter 4")) << t;
  }
  // A verse that a chapter of the answer holds is read at once.
  EXPECT_EQ(std::string("Ruth\nChapter 1\n1 Now it came to pass.\n") +
                end_prompt,
            run("RUTH\r1\r1\r\r"));
}

TEST_F(Reading, TooFewChaptersIsReportedPerBookOfSeveral) {
  std::string t = run("OLD\r3\r1\r\r");
  EXPECT_NE(std::string::npos, t.find("\nThere is only 1 chapter in Ruth.\n"));
  EXPECT_NE(std::string::npos,
            t.find("\nThere are only 2 chapters in Psalms.\n"));
  EXPECT_EQ(0u, t.find("Genesis\nChapter 3\n1 Now the serpent.\n"));
}

TEST_F(Reading, OldReadsEveryBookItFinds) {
  std::string t = run("OLD\r2\r1\r\r");
  EXPECT_EQ(0u, t.find("Genesis\nChapter 2\n1 Thus"));
  EXPECT_NE(std::string::npos, t.find("Can't find [Book of Exodus].\n"));
  EXPECT_NE(std::string::npos,
            t.find("\nThere is only 1 chapter in Ruth.\n"));
  EXPECT_NE(std::string::npos,
            t.find("Psalms\nPsalm 2\n1 Why do the heathen rage?\n"));
  EXPECT_NE(std::string::npos, t.find("Can't find [Book of Malachi].\n"));
  int missing = 0;  // every book of the 39 but the three present
  for (std::size_t p = 0; (p = t.find("Can't find", p)) != std::string::npos;
       p++)
    missing++;
  EXPECT_EQ(36, missing);
}

TEST_F(Reading, EveryReadingHeadsItsFirstChapter) {
  // after a one-chapter book, and twice in a row
  std::string t = run("RUTH\r1\r1\r\r");
  EXPECT_EQ(0u, t.find("Ruth\nChapter 1\n1 Now it came"));
  t = run("RUTH\r1\r1\r\r");
  EXPECT_EQ(0u, t.find("Ruth\nChapter 1\n1 Now it came"));
  t = run("PS\r1\r1\r\r");
  EXPECT_EQ(0u, t.find("Psalms\nPsalm 1\n1 Blessed"));
}

TEST_F(Reading, UnknownBookSelectsNothing) {
  EXPECT_EQ(std::string("No such choice [Zz]\n") + end_prompt,
            run("ZZ\r1\r1\r\r"));
}

TEST_F(Reading, AnEmptyAnswerAbandonsTheCommand) {
  int r = 1;
  run("\r", &r);
  EXPECT_EQ(0, r);
  run("GEN\r\r", &r);
  EXPECT_EQ(0, r);
  run("GEN\r1\r\r", &r);
  EXPECT_EQ(0, r);
}

TEST_F(Reading, TheTranscriptGetsTheBookNameAndPrefixedVerses) {
  std::FILE *saved = fout;
  fout = std::tmpfile();
  set_transcript_on(1);
  run("GEN\r2\r3\r\r");
  set_transcript_on(0);
  std::rewind(fout);
  std::string got;
  int c;
  while ((c = std::fgetc(fout)) != EOF) got += static_cast<char>(c);
  std::fclose(fout);
  fout = saved;
  EXPECT_EQ("Genesis\n2:3 And God blessed.\n3:1 Now the serpent.\n", got);
}

TEST_F(Reading, CtrlCStopsTheReadingAtTheNextVerse) {
  testbooks::Capture door;
  ASSERT_EQ(1, openbook(0));
  cntrl_c(SIGINT);  // as the handler does
  try {
    readverse(1, 1);
    ADD_FAILURE() << "no landing";
  } catch (const landing &l) {
    EXPECT_EQ(1, l.code);
  }
  EXPECT_EQ("", door.text());  // not even the first heading
  EXPECT_EQ(0, interrupted);
}

}  // namespace
}  // namespace keld
