// bookfile_test.cpp -- finding, opening and reading book files, sound and
// damaged.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "settings/settings.h"
#include "store/bookfile.h"
#include "store/testbooks.h"
#include "terminal/terminal.h"

namespace keld {
namespace {

using testbooks::Rec;

// The text of the record read last (NUL-terminated).
const char *text_read() { return record_verse().text; }

// Every record from the stream's position to the end of the book, as
// "c:v text" lines; each one's verse_value agrees with its header.
std::string read_rest() {
  std::string s;
  while (read_vhdr()) {
    if (!read_vtext()) break;
    const verse_value v = record_verse();
    EXPECT_EQ(opened_book(), v.book);
    EXPECT_EQ(vinfo.chapter, v.chapter);
    EXPECT_EQ(vinfo.verse, v.number);
    EXPECT_EQ(vinfo.size, v.size);
    EXPECT_EQ(0, v.nmarks);
    s += std::to_string(vinfo.chapter) + ":" + std::to_string(vinfo.verse) +
         " " + v.text + "\n";
  }
  return s;
}

const std::vector<Rec> two_chapters = {
    {1, 1, "In the beginning."}, {1, 2, "And the earth."},
    {2, 1, "Thus the heavens."}, {2, 2, "And on the seventh day."}};

TEST(SearchEnv, JoinsWithOneSlash) {
  struct Case {
    const char *value;  // nullptr: BIBLE not set
    const char *path;
  };
  const Case cases[] = {{"/srv/bible", "/srv/bible/BOOK01.KJV"},
                        {"/srv/bible/", "/srv/bible/BOOK01.KJV"},
                        {"/", "/BOOK01.KJV"},
                        {"", "BOOK01.KJV"},
                        {nullptr, "BOOK01.KJV"},
                        {"rel", "rel/BOOK01.KJV"}};
  for (const Case &c : cases) {
    if (c.value)
      setenv("KELD_TEST_DIR", c.value, 1);
    else
      unsetenv("KELD_TEST_DIR");
    char buf[PATHSIZE];
    EXPECT_EQ(1, searchenv("BOOK01.KJV", "KELD_TEST_DIR", buf, sizeof buf));
    EXPECT_STREQ(c.path, buf) << (c.value ? c.value : "(unset)");
  }
  unsetenv("KELD_TEST_DIR");
}

TEST(SearchEnv, NeverWritesPastTheBuffer) {
  std::string dir(5000, 'd');  // longer than any path buffer
  setenv("KELD_TEST_DIR", dir.c_str(), 1);
  char buf[PATHSIZE + 8];
  std::memset(buf, 'x', sizeof buf);
  EXPECT_EQ(0, searchenv("BOOK01.KJV", "KELD_TEST_DIR", buf, PATHSIZE));
  EXPECT_EQ(0, buf[0]);
  for (std::size_t i = PATHSIZE; i < sizeof buf; i++) EXPECT_EQ('x', buf[i]);
  // exactly fitting: 4 + "/" + 10 characters and the terminator
  setenv("KELD_TEST_DIR", "/abc", 1);
  char small[16];
  EXPECT_EQ(1, searchenv("BOOK01.KJV", "KELD_TEST_DIR", small, 16));
  EXPECT_STREQ("/abc/BOOK01.KJV", small);
  EXPECT_EQ(0, searchenv("BOOK01.KJV", "KELD_TEST_DIR", small, 15));
  unsetenv("KELD_TEST_DIR");
  EXPECT_EQ(0, searchenv("BOOK01.KJV", "KELD_TEST_DIR", small, 10));
  EXPECT_EQ(0, small[0]);
}

TEST(BookFile, BufferIsAMultipleOf512UpToTheCap) {
  EXPECT_EQ(65024u, filebuf_size(1ul << 30));
  EXPECT_EQ(65024u, filebuf_size(65535));
  EXPECT_EQ(65024u, filebuf_size(65024));
  EXPECT_EQ(64512u, filebuf_size(65023));
  EXPECT_EQ(39936u, filebuf_size(40000));
  EXPECT_EQ(512u, filebuf_size(700));
  EXPECT_EQ(0u, filebuf_size(300));
  alloc_filebuf();
  EXPECT_NE(nullptr, read_buffer());
  EXPECT_EQ(65024u, read_buffer_size());
}

TEST(BookFile, OneChapterBookHasASixByteIndex) {
  testbooks::Dir dir;
  testbooks::Capture door;
  dir.put(57, bookformat::book_bytes(1, {{1, 1, "Paul, a prisoner."},
                                         {1, 25, "The grace. Amen."}}));
  ASSERT_EQ(1, openbook(56));
  EXPECT_EQ(1, numchaps());
  EXPECT_EQ(6, chapter_offset(1));
  EXPECT_EQ(dir.path + "/BOOK57.KJV", book_path());
  EXPECT_EQ("1:1 Paul, a prisoner.\n1:25 The grace. Amen.\n", read_rest());
  EXPECT_EQ(0, read_vhdr());  // stays ended
  EXPECT_EQ("", door.text());
}

TEST(BookFile, PsalmsAloneHeadsItsChaptersPsalm) {
  testbooks::Dir dir;
  testbooks::Capture door;
  for (int n : {18, 19, 20})
    dir.put(n, bookformat::book_bytes(1, {{1, 1, "x"}}));
  ASSERT_EQ(1, openbook(17));
  EXPECT_STREQ("Chapter", header());
  ASSERT_EQ(1, openbook(18));
  EXPECT_STREQ("Psalm", header());
  ASSERT_EQ(1, openbook(19));
  EXPECT_STREQ("Chapter", header());
}

TEST(BookFile, MissingFileClosesTheOpenBook) {
  testbooks::Dir dir;
  testbooks::Capture door;
  dir.put(1, bookformat::book_bytes(2, two_chapters));
  dir.put(3, bookformat::book_bytes(2, two_chapters));
  ASSERT_EQ(1, openbook(0));
  EXPECT_TRUE(book_is_open());
  EXPECT_EQ(0, openbook(1));
  EXPECT_EQ("Can't find [Book of Exodus].\n", door.text());
  EXPECT_FALSE(book_is_open());
  EXPECT_EQ(0, read_vhdr());
  EXPECT_EQ(0, seek_chapter(1));
  ASSERT_EQ(1, openbook(2));
  EXPECT_EQ("1:1 In the beginning.\n1:2 And the earth.\n"
            "2:1 Thus the heavens.\n2:2 And on the seventh day.\n",
            read_rest());
}

TEST(BookFile, ADirectoryOrFifoIsNoBook) {
  testbooks::Dir dir;
  testbooks::Capture door;
  std::string d = dir.path + "/BOOK01.KJV", f = dir.path + "/BOOK02.KJV";
  ASSERT_EQ(0, mkdir(d.c_str(), 0700));
  ASSERT_EQ(0, mkfifo(f.c_str(), 0600));
  EXPECT_EQ(0, openbook(0));  // a FIFO without a writer must not block
  EXPECT_EQ(0, openbook(1));
  EXPECT_EQ("Can't find [Book of Genesis].\nCan't find [Book of Exodus].\n",
            door.text());
  rmdir(d.c_str());
  unlink(f.c_str());
}

TEST(BookFile, SeekFindsEachChapter) {
  testbooks::Dir dir;
  testbooks::Capture door;
  dir.put(1, bookformat::book_bytes(2, two_chapters));
  ASSERT_EQ(1, openbook(0));
  ASSERT_EQ(1, seek_chapter(2));
  EXPECT_EQ("2:1 Thus the heavens.\n2:2 And on the seventh day.\n",
            read_rest());
  ASSERT_EQ(1, seek_chapter(1));  // back again after the end
  ASSERT_EQ(1, read_vhdr());
  EXPECT_EQ(1, vinfo.chapter);
  EXPECT_EQ(0, seek_chapter(0));
  EXPECT_EQ(0, seek_chapter(3));
}

// A book larger than the read buffer, read through and sought into, with
// the shared buffer and with the stream's own fallback buffer.
TEST(BookFile, LargeBookReadsAcrossBufferRefills) {
  testbooks::Dir dir;
  testbooks::Capture door;
  std::vector<Rec> recs;
  std::string want, want_ch40;
  for (int c = 1; c <= 50; c++)
    for (int v = 1; v <= 3; v++) {
      std::string t(static_cast<std::size_t>(1023 - (c * 7 + v) % 50),
                    static_cast<char>('a' + (c + v) % 26));
      recs.push_back({c, v, t});
      std::string line = std::to_string(c) + ":" + std::to_string(v) + " " +
                         t + "\n";
      want += line;
      if (c >= 40) want_ch40 += line;
    }
  dir.put(1, bookformat::book_bytes(50, recs));
  testbooks::each_buffer([&] {
    ASSERT_EQ(1, openbook(0));
    EXPECT_EQ(want, read_rest());
    ASSERT_EQ(1, seek_chapter(40));
    EXPECT_EQ(want_ch40, read_rest());
    ASSERT_EQ(1, seek_chapter(1));
    ASSERT_EQ(1, read_vhdr());
    ASSERT_EQ(1, read_vtext());
    EXPECT_EQ(recs[0].text, text_read());
    ASSERT_EQ(1, seek_chapter(2));  // inside the buffer just read
    ASSERT_EQ(1, read_vhdr());
    EXPECT_EQ(2, vinfo.chapter);
    EXPECT_EQ(1, vinfo.verse);
  });
}

// A chapter index that cannot be used: the book is refused with a red line
// of the missing-file form, and the index of the last good book is kept.
TEST(BookFile, UnusableChapterIndexSkipsTheBook) {
  std::string good = bookformat::book_bytes(2, two_chapters);
  auto with16 = [&](int at, unsigned v) {
    std::string b = good;
    b[static_cast<std::size_t>(at)] = static_cast<char>(v & 0xFF);
    b[static_cast<std::size_t>(at) + 1] = static_cast<char>(v >> 8);
    return b;
  };
  auto with32 = [&](int at, std::uint32_t v) {
    std::string b = good;
    for (int k = 0; k < 4; k++)
      b[static_cast<std::size_t>(at + k)] = static_cast<char>(v >> (8 * k));
    return b;
  };
  struct Case {
    const char *what;
    std::string content;
  };
  const Case cases[] = {
      {"empty file", ""},
      {"one byte", std::string(1, '\x02')},
      {"no chapters", with16(0, 0)},
      {"negative count", with16(0, 0xFFFF)},
      {"151 chapters", with16(0, 151)},
      {"150 chapters in a short file", with16(0, 150)},
      {"index cut short", good.substr(0, 7)},
      {"entry past the end",
       with32(6, static_cast<std::uint32_t>(good.size()) + 1)},
      {"entry far past the end", with32(2, 0x7FFFFFFF)},
      {"negative entry", with32(2, 0xFFFFFFF0u)},
      {"entry inside the index", with32(6, 4)},
  };
  testbooks::Dir dir;
  dir.put(2,
          bookformat::book_bytes(3, {{1, 1, "a"}, {2, 1, "b"}, {3, 1, "c"}}));
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    testbooks::Capture door;
    ASSERT_EQ(1, openbook(1));  // a sound book first
    std::int32_t kept[3] = {chapter_offset(1), chapter_offset(2),
                            chapter_offset(3)};
    dir.put(1, c.content);
    EXPECT_EQ(0, openbook(0));
    EXPECT_FALSE(book_is_open());
    EXPECT_EQ(0, read_vhdr());
    EXPECT_EQ(3, numchaps());
    EXPECT_EQ(kept[2], chapter_offset(3));
    EXPECT_EQ("Can't read [Book of Genesis].\n", door.text());
  }
  // An entry at the very end (a chapter with no verses) is sound.
  testbooks::Capture door;
  dir.put(1, with32(6, static_cast<std::uint32_t>(good.size())));
  ASSERT_EQ(1, openbook(0));
  ASSERT_EQ(1, seek_chapter(2));
  EXPECT_EQ(0, read_vhdr());
}

// A record that is cut short or whose size is impossible ends the book
// there, as the end of the file does; the records before it are read.
TEST(BookFile, BadRecordEndsTheBook) {
  std::string head = bookformat::book_bytes(1, {{1, 1, "First."}});
  auto rec = [](unsigned size, const std::string &text) {
    return bookformat::record_header(1, 2, size, 6) + text;
  };
  std::string after = rec(6, "Third.");
  struct Case {
    const char *what;
    std::string tail;
  };
  const Case cases[] = {
      {"size 0", rec(0, "") + after},
      {"size 1024", rec(1024, std::string(1024, 'x')) + after},
      {"size 65535", rec(65535, std::string(2000, 'x'))},
      {"text cut short", rec(40, "only ten b")},
      {"header cut short", std::string("\x01\x02\x05", 3)},
  };
  testbooks::Dir dir;
  testbooks::Capture door;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    dir.put(1, head + c.tail);
    ASSERT_EQ(1, openbook(0));
    EXPECT_EQ("1:1 First.\n", read_rest());
    EXPECT_EQ(0, read_vhdr());
    EXPECT_EQ(0, read_vtext());
    EXPECT_LT(std::strlen(text_read()), static_cast<std::size_t>(VERSESIZE));
  }
  // A 1023-byte text is the longest a record holds.
  dir.put(1, head + rec(1023, std::string(1023, 'y')));
  ASSERT_EQ(1, openbook(0));
  read_rest();
  EXPECT_EQ(1023u, std::strlen(text_read()));
  EXPECT_EQ("", door.text());
}

// A seek lands on the chapter's first verse wherever the chapter lies: in
// the bytes the buffer holds, before them (the kept bytes of a refill sit
// at their place in a page, behind bytes that hold no file data), or past
// them. From each chapter the book is read to its end (the last refill
// finds nothing more to read), then the chapter is sought again; in a book
// smaller than the buffer and in one of several buffers.
TEST(BookFile, SeekFindsAChapterAgainAfterReadingOnToTheEnd) {
  for (int chapters : {4, 150}) {
    std::vector<Rec> recs;
    for (int c = 1; c < chapters; c++)
      for (int v = 1; v <= 2 + c % 7; v++)
        recs.push_back({c, v, std::string(40 + (c * 131 + v * 17) % 900,
                                          static_cast<char>('a' + v))});
    // the last chapter one short verse: it begins in the file's last page
    recs.push_back({chapters, 1, std::string(30, 'b')});
    testbooks::Dir dir;
    std::string bytes = bookformat::book_bytes(chapters, recs);
    ASSERT_GE(bytes.size() % 4096, 36u);
    dir.put(1, bytes);
    SCOPED_TRACE(chapters);
    testbooks::each_buffer([&] {
      ASSERT_EQ(1, openbook(0));
      for (int c = 1; c <= chapters; c++) {
        ASSERT_EQ(1, seek_chapter(c));
        while (read_vhdr() && read_vtext()) {
        }
        ASSERT_EQ(1, seek_chapter(c));
        ASSERT_EQ(1, read_vhdr());
        EXPECT_EQ(c, vinfo.chapter);
        EXPECT_EQ(1, vinfo.verse);
        ASSERT_EQ(1, read_vtext());
        EXPECT_EQ('b', text_read()[0]);
      }
    });
  }
}

// The scan's in-place texts are the bytes read_vtext copies, record for
// record, through both buffers, with texts of every size lying across
// refills; each one leaves VTEXT_SLACK bytes of the shared allocation
// behind it. A text cut short ends the book as it does for read_vtext.
TEST(BookFile, InPlaceTextsAreTheCopiedTexts) {
  std::vector<Rec> recs;
  std::string want;
  for (int k = 0; k < 300; k++) {
    int c = 1 + k / 100, v = 1 + k % 100;
    std::size_t size = 1 + static_cast<std::size_t>(k * 37 % 1023);
    std::string t(size, static_cast<char>('a' + k % 26));
    recs.push_back({c, v, t});
    want += std::to_string(c) + ":" + std::to_string(v) + " " + t + "\n";
  }
  testbooks::Dir dir;
  dir.put(1, bookformat::book_bytes(3, recs));
  testbooks::each_buffer([&] {
    ASSERT_EQ(1, openbook(0));
    std::string got;
    while (read_vhdr()) {
      const char *t = vtext_inplace();
      ASSERT_NE(nullptr, t);
      if (const char *buf = read_buffer()) {
        EXPECT_GE(t, buf);
        EXPECT_LE(t + vinfo.size + VTEXT_SLACK,
                  buf + read_buffer_size() + VTEXT_SLACK);
      }
      got += std::to_string(vinfo.chapter) + ":" +
             std::to_string(vinfo.verse) + " " +
             std::string(t, vinfo.size) + "\n";
    }
    EXPECT_EQ(want, got);
    EXPECT_EQ(nullptr, vtext_inplace());
  });

  std::string cut = bookformat::book_bytes(1, {{1, 1, "First."}});
  cut += bookformat::record_header(1, 2, 40, 6) + "only ten b";
  dir.put(1, cut);
  ASSERT_EQ(1, openbook(0));
  ASSERT_EQ(1, read_vhdr());
  const char *t = vtext_inplace();
  ASSERT_NE(nullptr, t);
  EXPECT_EQ("First.", std::string(t, vinfo.size));
  ASSERT_EQ(1, read_vhdr());
  EXPECT_EQ(nullptr, vtext_inplace());
  EXPECT_EQ(0, read_vhdr());
}

}  // namespace
}  // namespace keld
