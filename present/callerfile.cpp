// callerfile.cpp -- which files a door's caller may name for the
// transcript: the name rules (the program's own files, the board's drop
// files, names beginning with ".", the directory of the book files), the
// files this run was given, and the look at what a file already holds.
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "present/callerfile.h"
#include "present/present.h"
#include "settings/settings.h"
#include "store/bookfile.h"

namespace keld {

namespace {

// 1 when `base` (upper-cased) is the name of one of the program's own
// files, 2 when it is a drop file's name, else 0.
int reserved(const char *up) {
  std::size_t n = std::strlen(up);
  if (n == 10 && std::strncmp(up, "BOOK", 4) == 0 &&
      std::strcmp(up + 6, ".KJV") == 0 && std::isdigit(up[4] & 0xFF) &&
      std::isdigit(up[5] & 0xFF)) {
    int k = (up[4] - '0') * 10 + (up[5] - '0');
    if (k >= 1 && k <= 66) return 1;
  }
  if (std::strcmp(up, "KELD.HLP") == 0) return 1;
  if (std::strcmp(up, "DOOR.SYS") == 0 || std::strcmp(up, "DOOR32.SYS") == 0 ||
      std::strcmp(up, "CHAIN.TXT") == 0)
    return 2;
  if (n >= 11 && std::strncmp(up, "DORINFO", 7) == 0 &&
      std::strcmp(up + n - 4, ".DEF") == 0)
    return 2;
  return 0;
}

// The files of this run that a caller may not write to, by device and
// inode; written only by keep_from_caller.
struct kept_file {
  dev_t dev;
  ino_t ino;
  const char *why;
};
kept_file kept[4];
int kept_n = 0;

// The same directory: the same device and inode.
bool same_dir(const char *a, const char *b) {
  struct stat sa, sb;
  return ::stat(a, &sa) == 0 && ::stat(b, &sb) == 0 &&
         sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

const char *caller_name_refused(const char *name) {
  const char *slash = std::strrchr(name, '/');
  const char *base = slash ? slash + 1 : name;
  if (name[0] == '.' || base[0] == '.')
    return "names beginning with \".\" are not allowed";
  char up[16];
  std::size_t n = std::strlen(base);
  if (n < sizeof up) {
    for (std::size_t i = 0; i <= n; i++)
      up[i] = static_cast<char>(
          std::toupper(static_cast<unsigned char>(base[i])));
    int r = reserved(up);
    if (r == 1) return "it is one of KELD's own files";
    if (r == 2) return "it is a drop file of the board";
  }
  // The directory of the book files is where KELD.HLP was looked for.
  char books[PATHSIZE], dir[PATHSIZE];
  const char *hs = std::strrchr(settings().help_path, '/');
  std::snprintf(books, sizeof books, "%.*s",
                hs ? static_cast<int>(hs - settings().help_path + 1) : 1,
                hs ? settings().help_path : ".");
  std::snprintf(dir, sizeof dir, "%.*s",
                slash ? static_cast<int>(slash - name + 1) : 1,
                slash ? name : ".");
  if (same_dir(books, dir)) return "it is in the directory of the book files";
  struct stat st;
  if (kept_n > 0 && ::stat(name, &st) == 0)
    for (int i = 0; i < kept_n; i++)
      if (kept[i].dev == st.st_dev && kept[i].ino == st.st_ino)
        return kept[i].why;
  return nullptr;
}


// Whether the file open at fd is empty or begins as a transcript block
// does: a search block's header line, or a reading's book name and its
// first "chapter:verse " line.
bool holds_transcript(int fd) {
  char head[128];
  ssize_t n = ::pread(fd, head, sizeof head - 1, 0);
  if (n <= 0) return n == 0;
  head[n] = 0;
  static const char search_head[] = "\n\n********************< ";
  if (std::strncmp(head, search_head, sizeof search_head - 1) == 0)
    return true;
  const char *nl = std::strchr(head, '\n');
  if (!nl) return false;
  std::size_t len = static_cast<std::size_t>(nl - head);
  bool named = false;
  for (int b = 0; b < NUMBOOKS && !named; b++)
    named = std::strlen(book[b]) == len &&
            std::strncmp(book[b], head, len) == 0;
  const char *p = nl + 1;
  if (!named || !std::isdigit(static_cast<unsigned char>(*p))) return false;
  while (std::isdigit(static_cast<unsigned char>(*p))) p++;
  if (*p++ != ':' || !std::isdigit(static_cast<unsigned char>(*p)))
    return false;
  while (std::isdigit(static_cast<unsigned char>(*p))) p++;
  return *p == ' ' || *p == 0;
}

void keep_from_caller(const char *path, const char *why) {
  struct stat st;
  if (kept_n < static_cast<int>(std::size(kept)) && ::stat(path, &st) == 0)
    kept[kept_n++] = {st.st_dev, st.st_ino, why};
}

}  // namespace keld
