// files.cpp -- the one way files are opened and written: a regular file
// only, opened without blocking, and writes that go on after a signal.
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "terminal/terminal.h"

namespace keld {

// O_NONBLOCK keeps a FIFO without a writer (or a reader) from blocking the
// open itself; once the file is known to be regular the flag is cleared, so
// the descriptor behaves as any other. A caller that passes O_NONBLOCK
// itself keeps it (a system call less per file; a regular file's reads and
// writes do not heed it, and the caller clears it should one say EAGAIN).
int open_regular(const char *path, int flags, long long *size) {
  int fd = ::open(path, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) return -1;
  struct stat st;
  // F_SETFL changes only the status flags (O_APPEND, O_NONBLOCK and a few
  // more): the ones opened with, without O_NONBLOCK, need no F_GETFL.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      (!(flags & O_NONBLOCK) && fcntl(fd, F_SETFL, flags) == -1)) {
    ::close(fd);
    return -1;
  }
  if (size) *size = static_cast<long long>(st.st_size);
  return fd;
}

bool write_all(int fd, const void *buf, std::size_t n) {
  const char *p = static_cast<const char *>(buf);
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (w == 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

long ms_since(const timespec &t) {
  timespec n;
  clock_gettime(CLOCK_MONOTONIC, &n);
  return (n.tv_sec - t.tv_sec) * 1000L + (n.tv_nsec - t.tv_nsec) / 1000000L;
}

namespace {
int closed_at_start = 0;  // set once, by std_open
}  // namespace

void std_open() {
  static bool done = false;
  if (done) return;
  done = true;
  for (int fd = 0; fd <= 2; fd++) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    closed_at_start |= 1 << fd;
    // The lowest free descriptor is fd itself: the ones below are open.
    int n = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (n >= 0 && n != fd) {
      ::dup2(n, fd);
      ::close(n);
    }
  }
}

int std_closed_at_start() { return closed_at_start; }

}  // namespace keld
