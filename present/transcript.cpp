// transcript.cpp -- the transcript file: opening it for appending, the
// time stamp of a search block, and keeping each block whole. The blocks
// themselves are written by the search command, the reading command and
// the verse layout, each only while settings().transcript_on.
//
// Several doors of one board may append to the same transcript name at
// once. So a block is collected in memory while it is written (fout is a
// stream into that memory then), and block_end() appends it to the
// transcript with one write, under an exclusive lock: no other copy's
// lines land inside it. Nothing is spooled on a file system of its own, so
// a full /tmp costs nothing. The lock is never held while the program
// waits for a key, and the wait for it has a bound and ends early after
// SIGHUP or SIGTERM. A block that cannot be held in memory goes straight
// to the transcript, and standard error says that blocks may interleave;
// a block the transcript cannot take is reported there too. A crash (a
// fault, an abort) still appends what the block holds.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <ctime>
#include <fcntl.h>
#include <atomic>
#include <iterator>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "settings/settings.h"
#include "present/callerfile.h"
#include "present/present.h"
#include "terminal/terminal.h"

namespace keld {

std::FILE *fout = nullptr;  // written here alone (the tests through
                            // use_transcript_stream); stays open until the
                            // program ends

namespace {
long long bytes_written = 0;  // transcript_bytes()
bool session_full = false;    // transcript_full()
int blocks_lost = 0;          // transcript_lost()
char buftm[64] = "Tue 25-Aug-1987 11:45pm";  // strtime's stamp
std::FILE *transcript = nullptr;  // the transcript itself while fout spools
std::FILE *spool = nullptr;       // the stream into `held`, reused

// The block in progress. The crash handler reads `data` and `len`: len
// grows only after the bytes are in place.
struct held_block {
  char *volatile data = nullptr;
  volatile std::size_t len = 0;
  std::size_t cap = 0;
  bool direct = false;    // it goes straight to the transcript
  std::size_t sent = 0;   // bytes of it appended so far (direct)
  bool over = false;      // it reached the session's limit: the rest is cut
  bool unmapped = false;  // no mapping could be made
};
held_block held;
constexpr std::size_t HOLD_MAX = std::size_t{64} << 20;  // bytes of one block
std::size_t hold_limit = HOLD_MAX;  // lowered by tests
constexpr std::size_t KEEP_CAP = std::size_t{1} << 20;  // kept between blocks
long lock_wait_ms = 3000;                  // the bound of the lock wait
constexpr long LOCK_WAIT_ENDING_MS = 500;  // ... once SIGHUP/SIGTERM came

int transcript_fd() { return transcript ? fileno(transcript) : -1; }

// The bytes this session may still append; -1 without a limit (on the
// console, or no transcript_limit).
long long room_left() {
  if (console || settings().transcript_limit <= 0) return -1;
  long long r = settings().transcript_limit - bytes_written;
  return r > 0 ? r : 0;
}

// The length of the longest start of the n bytes at p that ends at a line
// end (0 when none does).
std::size_t line_end_within(const char *p, std::size_t n) {
  const void *lf = n ? ::memrchr(p, '\n', n) : nullptr;
  return lf ? static_cast<std::size_t>(static_cast<const char *>(lf) - p) + 1
            : 0;
}

bool said_interleave = false;  // for the transcript open now

// Says once for each transcript opened, on standard error, that blocks may
// now interleave with other copies' blocks, and why.
void say_interleave(const char *why) {
  if (said_interleave) return;
  said_interleave = true;
  std::fprintf(stderr,
               "KELD: %s; blocks in %s may interleave with other nodes' "
               "blocks.\n",
               why, settings().transcript_name);
}

// Takes the transcript's lock, waiting at most lock_wait_ms, and less once
// the program is being ended. False when it was not free in time (or the
// file system has no locks).
bool take_lock(int fd) {
  timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  long ending_at = -1;  // when SIGHUP or SIGTERM was first seen
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    long waited = ms_since(start);
    if ((hangup || terminated) && ending_at < 0) ending_at = waited;
    long left = ending_at >= 0 ? ending_at + LOCK_WAIT_ENDING_MS - waited
                               : lock_wait_ms - waited;
    if (left <= 0) return false;
    guard_timer(left < 100 ? left : 100);
    int r = ::flock(fd, LOCK_EX);
    guard_timer(0);
    if (r == 0) return true;
  }
}

// Appends n bytes to the transcript as one block: one write under the
// lock. A block that does not fit on the disk is taken back out when the
// lock was held, so the file never ends in a cut block. Counts what it
// appended in transcript_bytes.
void append_block(const char *p, std::size_t n) {
  int fd = transcript_fd();
  if (fd < 0 || n == 0) return;
  bool locked = take_lock(fd);
  if (!locked) say_interleave("the transcript lock was not free in time");
  struct stat st;
  bool sized = locked && fstat(fd, &st) == 0;
  bool written = write_all(fd, p, n);
  int err = errno;
  if (!written) {
    blocks_lost++;
    if (sized && ::ftruncate(fd, st.st_size) != 0) {
      // what was written stays
    }
    std::fprintf(stderr, "KELD: a block of %zu bytes is lost: %s: %s.\n", n,
                 settings().transcript_name, std::strerror(err));
  } else {
    bytes_written += static_cast<long long>(n);
  }
  if (locked) ::flock(fd, LOCK_UN);
}

// The block goes straight to the transcript from here on: what is held
// first, as one block, then every write as it comes.
void go_direct(const char *why) {
  say_interleave(why);
  hold_like_crash(true);  // a signal now must not append the block again
  append_block(held.data, held.len);
  held.sent = held.len;
  held.len = 0;
  held.direct = true;
  hold_like_crash(false);
}

// Room for n more bytes of the held block; false when there is none.
// The block lives in one mapping of HOLD_MAX bytes that never moves (a
// realloc would: a crash while it moved the block would find the old
// address gone); its pages are taken only as the block reaches them.
// Under an address-space limit (ulimit -v) the mapping is the largest that
// the limit allows, halving from HOLD_MAX down to HOLD_MIN; blocks up to
// it are still held whole.
bool make_room(std::size_t n) {
  constexpr std::size_t HOLD_MIN = std::size_t{64} << 10;
  if (held.len > hold_limit || n > hold_limit - held.len) return false;
  if (!held.data && !held.unmapped) {
    for (std::size_t size = HOLD_MAX; size >= HOLD_MIN && !held.data;
         size /= 2) {
      void *m = ::mmap(nullptr, size, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
      if (m == MAP_FAILED) continue;
      held.data = static_cast<char *>(m);
      held.cap = size;
    }
    held.unmapped = !held.data;
  }
  return n <= held.cap - held.len;
}

// Why a block goes straight to the transcript.
const char *why_direct() {
  static char why[128];
  if (!held.data) return "a transcript block cannot be held: no memory";
  if (held.cap < HOLD_MAX && held.cap < hold_limit) {
    std::snprintf(why, sizeof why,
                  "a transcript block is larger than the %zu KiB that the "
                  "memory limit lets it hold",
                  held.cap >> 10);
    return why;
  }
  return "a transcript block is too large to be held whole";
}

// The spool stream's writer: bytes into the held block. Bytes past the
// session's limit are not kept (block_end cuts the block at its last line
// end within the limit), so the memory held stays within that limit too.
ssize_t spool_write(void *, const char *buf, std::size_t n) {
  std::size_t keep = n;
  long long room = room_left();
  // Bytes of the block that transcript_bytes does not count yet: what went
  // straight to the file (held.sent) is counted there already.
  std::size_t in = held.len;
  if (held.over) {
    keep = 0;
  } else if (room >= 0 && static_cast<long long>(in + n) > room) {
    keep = room > static_cast<long long>(in)
               ? static_cast<std::size_t>(room - static_cast<long long>(in))
               : 0;
    held.over = true;
  }
  if (!held.direct && !make_room(keep))
    go_direct(why_direct());
  if (held.direct) {
    // Past the limit only whole lines of this piece go out.
    if (held.over) keep = line_end_within(buf, keep);
    if (keep == 0) return static_cast<ssize_t>(n);
    if (!write_all(transcript_fd(), buf, keep)) return -1;
    held.sent += keep;
    bytes_written += static_cast<long long>(keep);
    return static_cast<ssize_t>(n);
  }
  std::memcpy(held.data + held.len, buf, keep);
  std::atomic_signal_fence(std::memory_order_release);  // bytes, then len
  held.len = held.len + keep;
  return static_cast<ssize_t>(n);
}

// A crash appends what the block holds; only async-signal-safe calls.
void block_at_crash(int) {
  int fd = transcript_fd();
  if (fd < 0 || held.len == 0 || held.direct) return;
  bool locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  if (write_all(fd, held.data, held.len))
    bytes_written += static_cast<long long>(held.len);  // for the log line
  if (locked) ::flock(fd, LOCK_UN);
}

void block_atexit() { block_end(); }

// Opens `name` for appending, creating it when missing; only a regular
// file is taken. With `caller`, a symbolic link is not followed, a file
// with other links is refused, and in door mode so is a file that holds
// anything but transcript blocks; *why says so, or why the open failed.
std::FILE *open_append(const char *name, bool caller, const char **why) {
  errno = 0;
  int fd = open_regular(name, O_RDWR | O_APPEND | O_CREAT |
                                  (caller ? O_NOFOLLOW : 0));
  if (fd < 0) {
    if (caller && errno == ELOOP)
      *why = "it is a symbolic link";
    else if (caller)
      *why = errno ? std::strerror(errno) : "it is not a regular file";
    return nullptr;
  }
  struct stat st;
  if (caller && (fstat(fd, &st) != 0 || st.st_nlink != 1)) {
    *why = "it has other names (links)";
    ::close(fd);
    return nullptr;
  }
  if (caller && !console && !holds_transcript(fd)) {
    *why = "it is not a KELD transcript";
    ::close(fd);
    return nullptr;
  }
  std::FILE *f = fdopen(fd, "a+");
  if (!f) ::close(fd);
  return f;
}

// Opens the transcript named by settings().transcript_name for a caller or
// for the sysop. On failure the message goes to standard error (with the reason
// of a refusal), the name is forgotten and writing stays off. A caller, whose
// line is not standard error, also gets the message on the line, held
// until Enter so that the menu's clear does not take it away unseen.
void open_named(bool caller) {
  const char *name = settings().transcript_name;
  const char *why = caller && name[0] ? caller_name_refused(name) : nullptr;
  std::FILE *f = nullptr;
  if (name[0] && !why) f = open_append(name, caller, &why);
  if (!f) {
    std::string msg = std::string("Cannot open ") + name + " for output";
    msg += why ? std::string(": ") + why + "." : std::string(".");
    std::fprintf(stderr, "%s\n", msg.c_str());
    if (caller) {
      Red();
      Outs(msg.c_str());
      unpaged_crlf();
      Green();
      Outs("Press [Enter] to Continue...");
      while (readch() != 13) {
      }
      AttrOff();
      unpaged_crlf();
    }
    set_transcript_name("");
    set_transcript_on(false);
    return;
  }
  if (fout) std::fclose(fout);
  fout = f;
  set_transcript_on(true);
  said_interleave = false;
}
}  // namespace

std::size_t &transcript_hold_limit() { return hold_limit; }
long &transcript_lock_wait_ms() { return lock_wait_ms; }

void open_outf() { open_named(false); }

void open_caller_outf() { open_named(true); }

void block_begin() {
  if (!settings().transcript_on || !fout || transcript) return;
  if (!spool) {
    cookie_io_functions_t io = {};
    io.write = spool_write;
    spool = fopencookie(nullptr, "w", io);
    if (!spool) {
      // no spool: the block goes straight to the file
      say_interleave("a transcript block cannot be held");
      return;
    }
    // Unbuffered: every byte written is in the held block at once, so a
    // crash loses none of it.
    std::setvbuf(spool, nullptr, _IONBF, 0);
    std::atexit(block_atexit);
    at_crash(block_at_crash);
  }
  held.len = 0;
  held.direct = false;
  held.sent = 0;
  held.over = false;
  transcript = fout;
  fout = spool;
}

void block_end() {
  if (!transcript) return;
  std::fflush(spool);
  std::fflush(transcript);
  std::size_t used = held.len;
  bool full = held.over;
  hold_like_crash(true);  // a signal now must not append the block again
  if (!held.direct)
    append_block(held.data,
                 full ? line_end_within(held.data, held.len) : held.len);
  held.len = 0;
  hold_like_crash(false);
  if (full) {
    session_full = true;
    set_transcript_on(false);
    Red();
    Outs("The transcript is full: nothing more is written to it.");
    unpaged_crlf();
  }
  held.len = 0;
  held.direct = false;
  if (used > KEEP_CAP)  // a long block's pages are given back
    ::madvise(held.data + KEEP_CAP, used - KEEP_CAP, MADV_DONTNEED);
  held.sent = 0;
  held.over = false;
  fout = transcript;
  transcript = nullptr;
}

// "Tue 25-Aug-1987 11:45pm": the local time of *t with the full year, the
// hour on a twelve-hour clock that shows the hour after
// midnight as 0.
std::FILE *use_transcript_stream(std::FILE *f) {
  std::FILE *was = fout;
  fout = f;
  return was;
}

long long transcript_bytes() { return bytes_written; }
bool transcript_full() { return session_full; }
bool transcript_lost() { return blocks_lost > 0; }

void reset_transcript_session() {
  bytes_written = 0;
  session_full = false;
  blocks_lost = 0;
}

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
