// testbooks.h -- small book files for the tests: built byte by byte in the
// file layout (chapter index, then 6-byte record headers and text, all
// little-endian), sound or damaged on purpose, in a temporary directory
// that BIBLE points at.
#ifndef KELD_TESTBOOKS_H
#define KELD_TESTBOOKS_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/settings.h"
#include "store/bookfile.h"
#include "terminal/terminal.h"
#include "terminal/testdoor.h"

namespace keld {
namespace testbooks {

struct Rec {
  int chapter, verse;
  std::string text;
};

inline void put16(std::string &b, unsigned v) {
  b += static_cast<char>(v & 0xFF);
  b += static_cast<char>((v >> 8) & 0xFF);
}
inline void put32(std::string &b, std::uint32_t v) {
  for (int k = 0; k < 4; k++) b += static_cast<char>((v >> (8 * k)) & 0xFF);
}

// The bytes of a sound book file with `numchaps` chapters.
inline std::string bytes(int numchaps, const std::vector<Rec> &recs) {
  std::string body;
  std::vector<std::uint32_t> loc(static_cast<std::size_t>(numchaps), 0);
  std::uint32_t base = 2 + 4 * static_cast<std::uint32_t>(numchaps);
  int last = 0;
  for (const Rec &r : recs) {
    while (last < r.chapter && last < numchaps)
      loc[static_cast<std::size_t>(last++)] =
          base + static_cast<std::uint32_t>(body.size());
    body += static_cast<char>(r.chapter);
    body += static_cast<char>(r.verse);
    put16(body, static_cast<unsigned>(r.text.size()));
    put16(body, 0);
    body += r.text;
  }
  while (last < numchaps)
    loc[static_cast<std::size_t>(last++)] =
        base + static_cast<std::uint32_t>(body.size());
  std::string b;
  put16(b, static_cast<unsigned>(numchaps));
  for (std::uint32_t l : loc) put32(b, l);
  return b + body;
}

// A temporary directory for book files, named by BIBLE while it lives.
class Dir {
 public:
  Dir() {
    char tmpl[] = "/tmp/keld-books-XXXXXX";
    char *d = mkdtemp(tmpl);
    path = d ? d : "/tmp";
    setenv("BIBLE", path.c_str(), 1);
  }
  ~Dir() {
    for (const std::string &f : files) std::remove(f.c_str());
    rmdir(path.c_str());
    unsetenv("BIBLE");
  }
  // Writes the file of book number `n` (1 to 66).
  void put(int n, const std::string &content) {
    char name[32];
    std::snprintf(name, sizeof name, "/BOOK%02d.KJV", n);
    std::string f = path + name;
    std::FILE *fp = std::fopen(f.c_str(), "wb");
    if (fp) {
      std::fwrite(content.data(), 1, content.size(), fp);
      std::fclose(fp);
    }
    files.push_back(f);
  }
  std::string path;

 private:
  std::vector<std::string> files;
};

// Runs f twice: with the shared read buffer, then with none (books are
// then read through the small fallback buffer), naming the pass in the
// trace. The shared buffer is back afterwards, also after a failed
// assertion inside f.
template <class F>
void each_buffer(F f) {
  alloc_filebuf();
  struct Restore {
    char *shared;
    ~Restore() { fbufp = shared; }
  } restore{fbufp};
  for (int pass = 0; pass < 2; pass++) {
    SCOPED_TRACE(pass ? "fallback buffer" : "shared buffer");
    fbufp = pass ? nullptr : restore.shared;
    f();
  }
}

// The door channel's bytes while it lives, without colour (or with the
// ANSI set), continuous output.
class Capture {
 public:
  explicit Capture(int with_ansi = 0) {
    testdoor::door_mode(with_ansi, &got);
    page_length = 0;
    lines = 0;
  }
  ~Capture() { door_capture = nullptr; }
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
