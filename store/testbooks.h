// testbooks.h -- small book files for the tests, written by the one writer
// of the layout (store/bookformat.h), sound or damaged on purpose, in a
// temporary directory that BIBLE points at.
#ifndef KELD_TESTBOOKS_H
#define KELD_TESTBOOKS_H

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#include "settings/settings.h"
#include "store/bookfile.h"
#include "store/bookformat.h"
#include "terminal/terminal.h"
#include "terminal/testdoor.h"

namespace keld {
namespace testbooks {

using Rec = bookformat::Verse;

// A temporary directory for book files, named by BIBLE while it lives;
// BIBLE is as it was before once it is gone.
class Dir {
 public:
  Dir() {
    const char *was = std::getenv("BIBLE");
    had_bible = was != nullptr;
    if (was) old_bible = was;
    char tmpl[] = "/tmp/keld-books-XXXXXX";
    const char *d = mkdtemp(tmpl);
    if (!d) ADD_FAILURE() << "cannot make a directory for the test books";
    path = d ? d : "/nonexistent";
    setenv("BIBLE", path.c_str(), 1);
  }
  ~Dir() {
    for (const std::string &f : files) std::remove(f.c_str());
    rmdir(path.c_str());
    if (had_bible) setenv("BIBLE", old_bible.c_str(), 1);
    else unsetenv("BIBLE");
  }
  Dir(const Dir &) = delete;
  Dir &operator=(const Dir &) = delete;
  // Writes (or replaces) the file of book number `n` (1 to 66).
  void put(int n, const std::string &content) {
    std::string f = path + "/" + bookformat::file_name(n - 1);
    std::FILE *fp = std::fopen(f.c_str(), "wb");
    if (!fp) {
      ADD_FAILURE() << "cannot write " << f;
      return;
    }
    if (std::fwrite(content.data(), 1, content.size(), fp) != content.size())
      ADD_FAILURE() << "cannot write " << f;
    std::fclose(fp);
    files.insert(f);
  }
  std::string path;

 private:
  std::set<std::string> files;
  bool had_bible = false;
  std::string old_bible;
};

// Runs f twice: with the shared read buffer, then with none (books are
// then read through the small fallback buffer), naming the pass in the
// trace. The shared buffer is back afterwards, also after a failed
// assertion inside f.
template <class F>
void each_buffer(F f) {
  alloc_filebuf();
  struct Restore {
    ~Restore() { use_read_buffer(true); }
  } restore;
  for (int pass = 0; pass < 2; pass++) {
    SCOPED_TRACE(pass ? "fallback buffer" : "shared buffer");
    use_read_buffer(pass == 0);
    f();
  }
}

// A verse for the layouts made from `marked`, where "^x" is x carrying a
// match mark. It holds its text, with the slack a verse's text has behind
// it, so it stays where it was made.
struct Marked {
  Marked(const std::string &marked, int book, int chapter, int number) {
    int n = 0;
    for (std::size_t i = 0; i < marked.size() && n < MAXTEXT; i++) {
      if (marked[i] == '^' && i + 1 < marked.size()) {
        if (v.nmarks < MAXMARKS)
          v.marks[v.nmarks++] = static_cast<std::uint16_t>(n);
        i++;
      }
      text[n++] = marked[i];
    }
    if (n != static_cast<int>(marked.size()) - v.nmarks)
      ADD_FAILURE() << "too long, or too many marks: " << marked;
    v.book = book;
    v.chapter = chapter;
    v.number = number;
    v.text = text;
    v.size = n;
  }
  Marked(const Marked &) = delete;
  Marked &operator=(const Marked &) = delete;
  char text[VERSESIZE + VTEXT_SLACK] = {};
  verse_value v;
};

// The door channel's bytes while it lives, without colour (or with the
// ANSI set), continuous output.
class Capture {
 public:
  explicit Capture(int with_ansi = 0) {
    testdoor::door_mode(with_ansi, &got);
    set_page_length(0);
    paging_reset();
  }
  // What is still buffered goes here too, not to whoever captures next.
  ~Capture() {
    door_flush();
    capture_door(nullptr);
  }
  // What was sent so far, with the door's CR CR LF line ends as "\n".
  std::string text() {
    door_flush();
    std::string t;
    for (std::size_t i = 0; i < got.size(); i++) {
      if (got.compare(i, 3, "\r\r\n") == 0) {
        t += '\n';
        i += 2;
      } else {
        t += got[i];
      }
    }
    return t;
  }
  std::string got;
};

}  // namespace testbooks
}  // namespace keld

#endif
