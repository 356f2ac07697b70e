/* driver: keeps N copies of a program running at once for a while, each
   driven through its pipes, and checks every run byte for byte against the
   run of the same session alone. Each of a few threads drives its share
   of the copies through its own epoll set, with a few system calls per
   256 KiB of output, so that the figures are the program's, not the
   driver's.

     driver PLAN COPIES SECONDS SCRATCH [THREADS]

   PLAN lists the sessions, each a block of lines:
     argv WORD          (one line per word, the program first)
     keys FILE          what the session types: written whole to its stdin
                        (before it starts, as far as the pipe holds it),
                        which is then closed
     hangup N           stdin stays open after the keys, and the session
                        gets SIGHUP once N bytes of its output have come
                        (N < 0: never; it ends by itself)
     pipe N             the size of its output pipe (0: the system's
                        default, 64 KiB on Linux; without the line 1 MiB)
     read N             its output is read N bytes at a time, one read each
                        time the pipe is ready, as a host that relays it
                        a block at a time; without the line all there is
     out FILE           its standard output when run alone
     err FILE           its standard error when run alone
     file NAME FILE     a file NAME it leaves in its directory when run
                        alone (one line each); time stamps are masked.
                        It must leave these and no others.
     status N           its exit status when run alone
     searches N         the searches it runs
     end
   THREADS is by default one for every 8 copies, at most 8.
   Sessions are started in turn, each in its own directory under SCRATCH
   (one per copy, emptied after each session), and whenever one ends
   another starts, until SECONDS have passed; the sessions running then
   are waited for. Prints
     sessions N searches N seconds S worst S failures N cpu S children S
   (cpu: the driver's own processor time; children: its sessions') and a
   line for each of the first failures. Exit status 0 when every
   session matched, 1 when one did not, 2 on a usage or system error. */
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/pidfd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char **environ;

struct bytes {
  char *p;
  size_t n;
};

struct file {
  char *name;
  struct bytes data;
};

struct session {
  char **argv;
  int argc;
  struct bytes keys, out, err;
  struct file *files;
  int nfiles;
  long hangup; /* -2: stdin closed after the keys; else kept open, and
                 SIGHUP after this many bytes of output (-1: never) */
  int pipe;    /* the output pipe's size, 0 the default */
  size_t read; /* bytes of output read at a time, 0 all there is */
  int status;
  int searches;
};

struct session *sessions;
int nsessions;

enum { PIPE_SIZE = 1 << 20 };

/* One copy: a session in progress in directory dir. */
struct copy {
  char dir[4096];
  int index; /* the session it runs, -1 when idle */
  pid_t pid;
  int in, out, err, pidfd; /* -1 once closed */
  size_t keys_done, out_got, err_got;
  int hung_up; /* SIGHUP sent */
  int differs; /* 1 once its output left the run alone's */
  int exited, status;
  double began;
};

/* What an epoll event is about: the copy and which of its descriptors. */
enum { EV_IN, EV_OUT, EV_ERR, EV_PID };

static void die(const char *what) {
  perror(what);
  exit(2);
}

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

static double cpu_seconds(const struct rusage *r) {
  return (double)(r->ru_utime.tv_sec + r->ru_stime.tv_sec) +
         (double)(r->ru_utime.tv_usec + r->ru_stime.tv_usec) / 1e6;
}

static struct bytes slurp(const char *path) {
  struct bytes b = {NULL, 0};
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return b;
    die(path);
  }
  size_t cap = 0;
  for (;;) {
    if (b.n == cap) {
      cap = cap ? 2 * cap : 65536;
      b.p = realloc(b.p, cap);
      if (!b.p) die("realloc");
    }
    ssize_t r = read(fd, b.p + b.n, cap - b.n);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) die(path);
    if (r == 0) break;
    b.n += (size_t)r;
  }
  close(fd);
  return b;
}

/* The transcript with every time stamp ("********************< ... >"
   and twenty stars) replaced by "<stamp>", in place. */
static void mask_stamps(struct bytes *b) {
  static const char stars[] = "********************";
  size_t w = 0, i = 0;
  while (i < b->n) {
    if (i + 22 <= b->n && memcmp(b->p + i, stars, 20) == 0 &&
        b->p[i + 20] == '<' && b->p[i + 21] == ' ') {
      char *gt = memchr(b->p + i + 22, '>', b->n - (i + 22));
      if (gt) {
        size_t j = (size_t)(gt - b->p);
        if (j >= i + 23 && b->p[j - 1] == ' ' && j + 21 <= b->n &&
            memcmp(b->p + j + 1, stars, 20) == 0) {
          memcpy(b->p + w, "<stamp>", 7);
          w += 7;
          i = j + 21;
          continue;
        }
      }
    }
    b->p[w++] = b->p[i++];
  }
  b->n = w;
}

static void read_plan(const char *path) {
  FILE *f = fopen(path, "r");
  if (!f) die(path);
  char line[8192];
  struct session *s = NULL;
  while (fgets(line, sizeof line, f)) {
    size_t len = strlen(line);
    if (len && line[len - 1] == '\n') line[--len] = 0;
    char *sp = strchr(line, ' ');
    char *val = sp ? sp + 1 : line + len;
    if (sp) *sp = 0;
    if (!s) {
      sessions = realloc(sessions, (size_t)(nsessions + 1) * sizeof *sessions);
      if (!sessions) die("realloc");
      s = &sessions[nsessions];
      memset(s, 0, sizeof *s);
      s->hangup = -2;
      s->pipe = PIPE_SIZE;
    }
    if (strcmp(line, "argv") == 0) {
      s->argv = realloc(s->argv, (size_t)(s->argc + 2) * sizeof *s->argv);
      if (!s->argv) die("realloc");
      s->argv[s->argc++] = strdup(val);
      s->argv[s->argc] = NULL;
    } else if (strcmp(line, "keys") == 0) {
      s->keys = slurp(val);
    } else if (strcmp(line, "out") == 0) {
      s->out = slurp(val);
    } else if (strcmp(line, "err") == 0) {
      s->err = slurp(val);
    } else if (strcmp(line, "file") == 0) {
      char *from = strchr(val, ' ');
      if (!from) {
        fprintf(stderr, "%s: file NAME FILE\n", path);
        exit(2);
      }
      *from++ = 0;
      s->files = realloc(s->files, (size_t)(s->nfiles + 1) * sizeof *s->files);
      if (!s->files) die("realloc");
      s->files[s->nfiles].name = strdup(val);
      s->files[s->nfiles].data = slurp(from);
      mask_stamps(&s->files[s->nfiles].data);
      s->nfiles++;
    } else if (strcmp(line, "hangup") == 0) {
      s->hangup = atol(val);
    } else if (strcmp(line, "pipe") == 0) {
      s->pipe = atoi(val);
    } else if (strcmp(line, "read") == 0) {
      s->read = (size_t)atol(val);
    } else if (strcmp(line, "status") == 0) {
      s->status = atoi(val);
    } else if (strcmp(line, "searches") == 0) {
      s->searches = atoi(val);
    } else if (strcmp(line, "end") == 0) {
      if (!s->argc) {
        fprintf(stderr, "%s: a session without argv\n", path);
        exit(2);
      }
      nsessions++;
      s = NULL;
    } else if (line[0]) {
      fprintf(stderr, "%s: unknown line %s\n", path, line);
      exit(2);
    }
  }
  fclose(f);
  if (s || nsessions == 0) {
    fprintf(stderr, "%s: no sessions, or one without its end\n", path);
    exit(2);
  }
}

double deadline;
atomic_int told; /* failures reported so far */

/* One thread of the driver: its own epoll set and its share of the copies.
   The threads share nothing but the read-only sessions. */
struct worker {
  pthread_t thread;
  int ep;
  struct copy *copies;
  int ncopies;
  int next_session;
  long done_sessions, done_searches, failures;
  double worst;
  char buf[1 << 18];
};

static void watch(int ep, int fd, int copy, int what, unsigned events) {
  struct epoll_event e;
  e.events = events;
  e.data.u64 = (unsigned long long)copy << 2 | (unsigned)what;
  if (epoll_ctl(ep, EPOLL_CTL_ADD, fd, &e) != 0) die("epoll_ctl");
}

static void close_fd(int ep, int *fd) {
  if (*fd >= 0) {
    epoll_ctl(ep, EPOLL_CTL_DEL, *fd, NULL);
    close(*fd);
    *fd = -1;
  }
}

static void start(struct worker *wk, int k) {
  struct copy *c = &wk->copies[k];
  int ep = wk->ep;
  int index = wk->next_session++ % nsessions;
  struct session *s = &sessions[index];
  int pin[2], pout[2], perr[2];
  if (pipe2(pin, O_CLOEXEC | O_NONBLOCK) || pipe2(pout, O_CLOEXEC) ||
      pipe2(perr, O_CLOEXEC))
    die("pipe2");
  /* By default an output pipe as large as allowed, so that the program
     seldom waits for the driver to read. */
  if (s->pipe > 0) fcntl(pout[0], F_SETPIPE_SZ, s->pipe);
  /* The keys wait in the pipe before the program starts, as far as it
     holds them, so that its first read takes what a caller typed ahead
     however late it comes. */
  c->keys_done = 0;
  while (c->keys_done < s->keys.n) {
    ssize_t w =
        write(pin[1], s->keys.p + c->keys_done, s->keys.n - c->keys_done);
    if (w <= 0) break;
    c->keys_done += (size_t)w;
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, pin[0], 0);
  posix_spawn_file_actions_adddup2(&fa, pout[1], 1);
  posix_spawn_file_actions_adddup2(&fa, perr[1], 2);
  posix_spawn_file_actions_addchdir_np(&fa, c->dir);
  c->began = now();
  int rc = posix_spawn(&c->pid, s->argv[0], &fa, NULL, s->argv, environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) {
    errno = rc;
    die(s->argv[0]);
  }
  close(pin[0]);
  close(pout[1]);
  close(perr[1]);
  c->index = index;
  c->in = pin[1];
  c->out = pout[0];
  c->err = perr[0];
  c->pidfd = pidfd_open(c->pid, 0);
  if (c->pidfd < 0) die("pidfd_open");
  c->out_got = c->err_got = 0;
  c->differs = c->exited = c->hung_up = 0;
  fcntl(c->out, F_SETFL, O_NONBLOCK);
  fcntl(c->err, F_SETFL, O_NONBLOCK);
  if (c->keys_done < s->keys.n)
    watch(ep, c->in, k, EV_IN, EPOLLOUT);
  else if (s->hangup == -2)
    close_fd(ep, &c->in);
  watch(ep, c->out, k, EV_OUT, EPOLLIN);
  watch(ep, c->err, k, EV_ERR, EPOLLIN);
  watch(ep, c->pidfd, k, EV_PID, EPOLLIN);
}

static void fail(struct copy *c, const char *why) {
  if (c->differs) return;
  c->differs = 1;
  if (atomic_fetch_add(&told, 1) < 5)
    fprintf(stdout, "session %d differs from its run alone: %s\n", c->index,
            why);
}

/* n bytes of p as a C string's escapes, into out (at least 4n + 1). */
static void escape(char *out, const char *p, size_t n) {
  for (size_t i = 0; i < n; i++) {
    unsigned char b = (unsigned char)p[i];
    out += b >= 32 && b < 127 && b != '\\' ? sprintf(out, "%c", b)
                                           : sprintf(out, "\\x%02x", b);
  }
  *out = 0;
}

/* A stream that left the run alone's at byte `at` (of `got`, which holds
   n bytes from byte `from` of the stream on): the place and its
   neighbourhood, each side. */
static void fail_at(struct copy *c, const char *what, const struct bytes *want,
                    size_t from, const char *got, size_t n, size_t at) {
  if (c->differs) return;
  char why[1024], w[200], g[200];
  size_t back = at - from < 16 ? at - from : 16;
  size_t wn = want->n > at ? want->n - at : 0;
  size_t gn = from + n - at;
  escape(w, want->p + at - back, back + (wn < 24 ? wn : 24));
  escape(g, got + (at - from) - back, back + (gn < 24 ? gn : 24));
  snprintf(why, sizeof why, "%s at byte %zu of %zu: alone \"%s\", here \"%s\"",
           what, at, want->n, w, g);
  fail(c, why);
}

/* Reads what fd has, or one block of `step` bytes (0: all); compares it
   with want from *got on. Returns 0 at the end of the stream. */
static int drain(struct worker *wk, struct copy *c, int fd,
                 const struct bytes *want, size_t *got, const char *what,
                 size_t step) {
  char *buf = wk->buf;
  size_t size = step && step < sizeof wk->buf ? step : sizeof wk->buf;
  for (;;) {
    ssize_t r = read(fd, buf, size);
    if (r < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) return 1;
      die("read");
    }
    if (r == 0) {
      if (*got < want->n) fail_at(c, what, want, *got, buf, 0, *got);
      return 0;
    }
    size_t n = (size_t)r;
    size_t same = 0;
    while (same < n && *got + same < want->n &&
           buf[same] == want->p[*got + same])
      same++;
    if (same < n) fail_at(c, what, want, *got, buf, n, *got + same);
    *got += n;
    if (step) return 1;
  }
}

/* The files the session left in its directory against those of its run
   alone; then the directory is emptied for the next. */
static void check_files(struct copy *c, const struct session *s) {
  char path[4400], why[400];
  for (int i = 0; i < s->nfiles; i++) {
    snprintf(path, sizeof path, "%s/%s", c->dir, s->files[i].name);
    struct bytes t = slurp(path);
    mask_stamps(&t);
    const struct bytes *want = &s->files[i].data;
    if (t.n != want->n || (t.n && memcmp(t.p, want->p, t.n))) {
      snprintf(why, sizeof why, "file %s", s->files[i].name);
      fail(c, why);
    }
    free(t.p);
  }
  DIR *d = opendir(c->dir);
  if (!d) die(c->dir);
  struct dirent *e;
  while ((e = readdir(d))) {
    if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
    int known = 0;
    for (int i = 0; i < s->nfiles; i++)
      known |= strcmp(e->d_name, s->files[i].name) == 0;
    if (!known) {
      snprintf(why, sizeof why, "file %.300s, which it did not leave alone",
               e->d_name);
      fail(c, why);
    }
    snprintf(path, sizeof path, "%s/%s", c->dir, e->d_name);
    if (unlink(path) != 0) die(path);
  }
  closedir(d);
}

static void finish(struct worker *wk, int k) {
  struct copy *c = &wk->copies[k];
  struct session *s = &sessions[c->index];
  double took = now() - c->began;
  close_fd(wk->ep, &c->in);
  if (c->status != s->status) {
    char why[100];
    snprintf(why, sizeof why, "exit status %d, alone %d", c->status, s->status);
    fail(c, why);
  }
  check_files(c, s);
  if (c->differs) wk->failures++;
  wk->done_sessions++;
  wk->done_searches += s->searches;
  if (took > wk->worst) wk->worst = took;
  c->index = -1;
}

static void *run(void *arg) {
  struct worker *wk = arg;
  int ep = wk->ep;
  int running = 0;
  for (int k = 0; k < wk->ncopies; k++, running++) start(wk, k);
  struct epoll_event ev[256];
  while (running > 0) {
    int n = epoll_wait(ep, ev, 256, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      die("epoll_wait");
    }
    for (int i = 0; i < n; i++) {
      int k = (int)(ev[i].data.u64 >> 2);
      int what = (int)(ev[i].data.u64 & 3);
      struct copy *c = &wk->copies[k];
      if (c->index < 0) continue;
      struct session *s = &sessions[c->index];
      switch (what) {
        case EV_IN: {
          if (c->in < 0) break;
          ssize_t w = write(c->in, s->keys.p + c->keys_done,
                            s->keys.n - c->keys_done);
          if (w > 0) c->keys_done += (size_t)w;
          if (w < 0 && errno != EAGAIN && errno != EINTR)
            close_fd(ep, &c->in); /* the program has gone */
          else if (c->keys_done == s->keys.n && s->hangup != -2)
            epoll_ctl(ep, EPOLL_CTL_DEL, c->in, NULL); /* all typed */
          else if (c->keys_done == s->keys.n)
            close_fd(ep, &c->in); /* all typed: the end of input */
          break;
        }
        case EV_OUT:
          if (c->out >= 0 &&
              !drain(wk, c, c->out, &s->out, &c->out_got, "output", s->read))
            close_fd(ep, &c->out);
          if (s->hangup >= 0 && !c->hung_up && c->pidfd >= 0 &&
              c->out_got >= (size_t)s->hangup) {
            syscall(SYS_pidfd_send_signal, c->pidfd, SIGHUP, NULL, 0);
            c->hung_up = 1;
          }
          break;
        case EV_ERR:
          if (c->err >= 0 &&
              !drain(wk, c, c->err, &s->err, &c->err_got, "stderr", 0))
            close_fd(ep, &c->err);
          break;
        case EV_PID: {
          int st;
          if (waitpid(c->pid, &st, WNOHANG) == c->pid) {
            c->exited = 1;
            c->status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            close_fd(ep, &c->pidfd);
          }
          break;
        }
      }
      if (c->exited && c->out < 0 && c->err < 0) {
        finish(wk, k);
        if (now() < deadline)
          start(wk, k);
        else
          running--;
      }
    }
  }
  return NULL;
}

int main(int argc, char **argv) {
  if (argc != 5 && argc != 6) {
    fprintf(stderr, "usage: driver PLAN COPIES SECONDS SCRATCH [THREADS]\n");
    return 2;
  }
  read_plan(argv[1]);
  int ncopies = atoi(argv[2]);
  double seconds = atof(argv[3]);
  int nthreads = argc == 6 ? atoi(argv[5]) : (ncopies + 7) / 8;
  if (nthreads > 8) nthreads = 8;
  if (nthreads > ncopies) nthreads = ncopies;
  if (ncopies < 1 || nthreads < 1) {
    fprintf(stderr, "driver: COPIES and THREADS must be at least 1\n");
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  struct copy *copies = calloc((size_t)ncopies, sizeof *copies);
  struct worker *workers = calloc((size_t)nthreads, sizeof *workers);
  if (!copies || !workers) die("calloc");
  for (int k = 0; k < ncopies; k++) {
    struct copy *c = &copies[k];
    snprintf(c->dir, sizeof c->dir, "%s/copy%d", argv[4], k);
    if (mkdir(c->dir, 0700) != 0 && errno != EEXIST) die(c->dir);
    c->index = -1;
    c->in = c->out = c->err = c->pidfd = -1;
  }
  double begin = now();
  deadline = begin + seconds;
  for (int t = 0, first = 0; t < nthreads; t++) {
    struct worker *wk = &workers[t];
    int share = ncopies / nthreads + (t < ncopies % nthreads);
    wk->copies = copies + first;
    wk->ncopies = share;
    wk->next_session = first;
    first += share;
    wk->ep = epoll_create1(EPOLL_CLOEXEC);
    if (wk->ep < 0) die("epoll_create1");
    if (pthread_create(&wk->thread, NULL, run, wk) != 0) die("pthread");
  }
  long done_sessions = 0, done_searches = 0, failures = 0;
  double worst = 0;
  for (int t = 0; t < nthreads; t++) {
    struct worker *wk = &workers[t];
    pthread_join(wk->thread, NULL);
    done_sessions += wk->done_sessions;
    done_searches += wk->done_searches;
    failures += wk->failures;
    if (wk->worst > worst) worst = wk->worst;
  }
  double elapsed = now() - begin;
  struct rusage self, kids;
  getrusage(RUSAGE_SELF, &self);
  getrusage(RUSAGE_CHILDREN, &kids);
  printf("sessions %ld searches %ld seconds %.3f worst %.4f failures %ld "
         "cpu %.3f children %.3f\n",
         done_sessions, done_searches, elapsed, worst, failures,
         cpu_seconds(&self), cpu_seconds(&kids));
  return failures ? 1 : 0;
}
