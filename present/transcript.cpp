// transcript.cpp -- the transcript file: opening it for appending and the
// time stamp of a search block. The blocks themselves are written by the
// search command, the reading command and the verse layout, each only
// while `wrtfile` is set.
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/settings.h"
#include "present/present.h"

namespace keld {

std::FILE *fout = nullptr;  // stays open until the program ends
char buftm[32] = "Tue 25-Aug-87 11:45pm";

namespace {
// Opens `name` for appending, creating it when missing; only a regular
// file is taken. O_NONBLOCK keeps a FIFO from blocking the open itself;
// it is cleared again once the file is known to be regular.
std::FILE *open_append(const char *name) {
  int fd = ::open(name, O_RDWR | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC,
                  0666);
  if (fd < 0) return nullptr;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  int fl = fcntl(fd, F_GETFL);
  if (fl == -1 || fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) == -1) {
    ::close(fd);
    return nullptr;
  }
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

// "Tue 25-Aug-87 11:45pm": the local time of *t, the year as years since
// 1900, the hour on a twelve-hour clock that shows the hour after
// midnight as 0.
char *strtime(const std::time_t *t) {
  static const char days[] = "SunMonTueWedThuFriSat";
  static const char months[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
  std::tm tmv;
  if (!localtime_r(t, &tmv)) return buftm;
  int hour = tmv.tm_hour > 12 ? tmv.tm_hour - 12 : tmv.tm_hour;
  std::snprintf(buftm, sizeof buftm, "%3.3s %02d-%3.3s-%2d %2d:%02d%cm",
                days + 3 * (tmv.tm_wday % 7), tmv.tm_mday,
                months + 3 * (tmv.tm_mon % 12), tmv.tm_year, hour, tmv.tm_min,
                tmv.tm_hour < 12 ? 'a' : 'p');
  return buftm;
}

}  // namespace keld
