// transcript.cpp -- the transcript file: opening it for appending, the
// time stamp of a search block, and keeping each block whole. The blocks
// themselves are written by the search command, the reading command and
// the verse layout, each only while `wrtfile` is set.
//
// Several doors of one board may append to the same transcript name at
// once. So a block is collected in a spool file while it is written (fout
// is the spool then), and block_end() appends it to the transcript in one
// go, under an exclusive lock: no other copy's lines land inside it. The
// lock is never held while the program waits for a key.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/settings.h"
#include "present/present.h"
#include "terminal/terminal.h"

namespace keld {

std::FILE *fout = nullptr;  // stays open until the program ends
long long transcript_bytes = 0;
int transcript_full = 0;

namespace {
char buftm[64] = "Tue 25-Aug-1987 11:45pm";  // strtime's stamp
std::FILE *transcript = nullptr;  // the transcript itself while fout spools
std::FILE *spool = nullptr;       // the block in progress, reused

void block_atexit() { block_end(); }

// Appends the n bytes at fd `from` (from its start) to fd `to`.
void copy_all(int from, int to, off_t n) {
  static char buf[65536];
  off_t at = 0;
  while (at < n) {
    off_t want = n - at < static_cast<off_t>(sizeof buf)
                     ? n - at
                     : static_cast<off_t>(sizeof buf);
    ssize_t r = ::pread(from, buf, static_cast<std::size_t>(want), at);
    if (r <= 0) return;
    // a full disk: the rest of the block is lost
    if (!write_all(to, buf, static_cast<std::size_t>(r))) return;
    at += r;
  }
}

// The length of the longest start of the file at fd, at most `room`
// bytes, that ends at a line end (0 when none does).
off_t line_end_within(int fd, off_t room) {
  char buf[4096];
  while (room > 0) {
    off_t from = room > static_cast<off_t>(sizeof buf)
                     ? room - static_cast<off_t>(sizeof buf)
                     : 0;
    ssize_t r = ::pread(fd, buf, static_cast<std::size_t>(room - from), from);
    if (r <= 0) return 0;
    for (ssize_t i = r; i > 0; i--)
      if (buf[i - 1] == '\n') return from + i;
    room = from;
  }
  return 0;
}

// Opens `name` for appending, creating it when missing; only a regular
// file is taken. With `caller`, a symbolic link is not followed and a
// file with other links is refused; *why says so.
std::FILE *open_append(const char *name, bool caller, const char **why) {
  int fd = open_regular(name, O_RDWR | O_APPEND | O_CREAT |
                                  (caller ? O_NOFOLLOW : 0));
  if (fd < 0) {
    if (caller && errno == ELOOP) *why = "it is a symbolic link";
    return nullptr;
  }
  struct stat st;
  if (caller && (fstat(fd, &st) != 0 || st.st_nlink != 1)) {
    *why = "it has other names (links)";
    ::close(fd);
    return nullptr;
  }
  std::FILE *f = fdopen(fd, "a+");
  if (!f) ::close(fd);
  return f;
}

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

// The same directory: the same device and inode.
bool same_dir(const char *a, const char *b) {
  struct stat sa, sb;
  return ::stat(a, &sa) == 0 && ::stat(b, &sb) == 0 &&
         sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The reason a caller may not write to `name`, nullptr when none of the
// name rules forbids it.
const char *refused_name(const char *name) {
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
  const char *hs = std::strrchr(helpfile, '/');
  std::snprintf(books, sizeof books, "%.*s",
                hs ? static_cast<int>(hs - helpfile + 1) : 1,
                hs ? helpfile : ".");
  std::snprintf(dir, sizeof dir, "%.*s",
                slash ? static_cast<int>(slash - name + 1) : 1,
                slash ? name : ".");
  if (same_dir(books, dir)) return "it is in the directory of the book files";
  return nullptr;
}

// Opens the transcript named by outfname for a caller or for the sysop. On
// failure the message goes to standard error (with the reason of a
// refusal), the name is forgotten and writing stays off.
void open_named(bool caller) {
  const char *why = caller && outfname[0] ? refused_name(outfname) : nullptr;
  std::FILE *f = nullptr;
  if (outfname[0] && !why) f = open_append(outfname, caller, &why);
  if (!f) {
    if (why)
      std::fprintf(stderr, "Cannot open %s for output: %s.\n", outfname, why);
    else
      std::fprintf(stderr, "Cannot open %s for output.\n", outfname);
    outfname[0] = 0;
    wrtfile = 0;
    return;
  }
  if (fout) std::fclose(fout);
  fout = f;
  wrtfile = 1;
}
}  // namespace

void open_outf() { open_named(false); }
void open_caller_outf() { open_named(true); }

void block_begin() {
  if (!wrtfile || !fout || transcript) return;
  if (!spool) {
    spool = std::tmpfile();
    if (!spool) return;  // no spool: the block goes straight to the file
    std::atexit(block_atexit);
  }
  transcript = fout;
  fout = spool;
}

void block_end() {
  if (!transcript) return;
  std::fflush(spool);
  std::fflush(transcript);
  off_t n = ::lseek(fileno(spool), 0, SEEK_END);
  bool full = !console && transcript_limit > 0 && n > 0 &&
              transcript_bytes + n > transcript_limit;
  if (full) n = line_end_within(fileno(spool), transcript_limit -
                                                   transcript_bytes);
  int fd = fileno(transcript);
  if (n > 0) {
    ::flock(fd, LOCK_EX);
    copy_all(fileno(spool), fd, n);
    ::flock(fd, LOCK_UN);
    transcript_bytes += n;
  }
  if (full) {
    transcript_full = 1;
    wrtfile = 0;
    Red();
    Outs("The transcript is full: nothing more is written to it.");
    CRLF();
  }
  if (::ftruncate(fileno(spool), 0) != 0) {
    // a spool that cannot be emptied is not used again
    std::fclose(spool);
    spool = nullptr;
  } else {
    std::rewind(spool);
  }
  fout = transcript;
  transcript = nullptr;
}

// "Tue 25-Aug-1987 11:45pm": the local time of *t with the full year, the
// hour on a twelve-hour clock that shows the hour after
// midnight as 0.
char *strtime(const std::time_t *t) {
  static const char days[] = "SunMonTueWedThuFriSat";
  static const char months[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
  std::tm tmv;
  if (!localtime_r(t, &tmv)) return buftm;
  int hour = tmv.tm_hour > 12 ? tmv.tm_hour - 12 : tmv.tm_hour;
  std::snprintf(buftm, sizeof buftm, "%3.3s %02d-%3.3s-%d %2d:%02d%cm",
                days + 3 * (tmv.tm_wday % 7), tmv.tm_mday,
                months + 3 * (tmv.tm_mon % 12), tmv.tm_year + 1900, hour, tmv.tm_min,
                tmv.tm_hour < 12 ? 'a' : 'p');
  return buftm;
}

}  // namespace keld
