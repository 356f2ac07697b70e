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
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "app/settings.h"
#include "present/present.h"
#include "terminal/terminal.h"

namespace keld {

std::FILE *fout = nullptr;  // stays open until the program ends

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
    ssize_t r = ::pread(from, buf, sizeof buf, at);
    if (r <= 0) return;
    // a full disk: the rest of the block is lost
    if (!write_all(to, buf, static_cast<std::size_t>(r))) return;
    at += r;
  }
}

// Opens `name` for appending, creating it when missing; only a regular
// file is taken.
std::FILE *open_append(const char *name) {
  int fd = open_regular(name, O_RDWR | O_APPEND | O_CREAT);
  if (fd < 0) return nullptr;
  std::FILE *f = fdopen(fd, "a+");
  if (!f) ::close(fd);
  return f;
}
}  // namespace

// Opens the transcript named by outfname. On failure the message goes to
// standard error, the name is forgotten and writing stays off.
void open_outf() {
  std::FILE *f = outfname[0] ? open_append(outfname) : nullptr;
  if (!f) {
    std::fprintf(stderr, "Cannot open %s for output.\n", outfname);
    outfname[0] = 0;
    wrtfile = 0;
    return;
  }
  if (fout) std::fclose(fout);
  fout = f;
  wrtfile = 1;
}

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
  int fd = fileno(transcript);
  if (n > 0) {
    ::flock(fd, LOCK_EX);
    copy_all(fileno(spool), fd, n);
    ::flock(fd, LOCK_UN);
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
