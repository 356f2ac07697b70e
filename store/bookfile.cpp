// bookfile.cpp -- book files: finding one through BIBLE, opening it and
// reading its chapter index, and the verse records that both readers (the
// reading command and the search scan) walk.
//
// The layout of a book file is in store/bookformat.h. The open book is read
// sequentially through the one shared buffer fbufp, a refill per 64 KB; a
// record read is a bounds check and a copy, or for the scan a pointer into
// the buffer. Whatever a file holds, nothing is read or written past
// `chaploc` or the record buffer: a book whose index is unusable is refused at
// openbook(), and a record that is cut short or has an impossible size ends
// the book.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "settings/settings.h"
#include "store/bookfile.h"
#include "terminal/terminal.h"

namespace keld {

// The open book file: a descriptor read sequentially through a buffer.
struct bookstream {
  int fd = -1;
  long long size = 0;     // bytes in the file when it was opened
  long long bufoff = 0;   // file offset of buf[0]
  char *buf = nullptr;
  unsigned cap = 0;       // bytes buf can hold
  unsigned from = 0;      // buf[from, len) holds file data (see refill)
  unsigned len = 0;       // end of the bytes of buf that hold file data
  unsigned pos = 0;       // next byte to hand out
  bool ended = false;     // a short or bad record ended the book
};

namespace {
// The open book, written here alone: its stream (none before the first
// open, after a failure), its chapters and their offsets, and the word of
// its headings.
bookstream *fp = nullptr;
int num_chapters = 0;
std::int32_t chaploc[MAXCHAPS] = {};
const char *chapter_word = "Chapter";
char *fbufp = nullptr;  // the read buffer all book streams share
unsigned fbufz = 0;
bool fallback_only = false;  // use_read_buffer(false): the tests'
// The record read last: its header and, once read_vtext() took it, its
// text, NUL-terminated, with the slack a verse_value's text has behind it.
// Written here alone.
vhdr record_head = {};
char record_text[VERSESIZE + VTEXT_SLACK] = "";
int open_index = -1;        // the book index of the open book
char fname[PATHSIZE] = "";  // resolved path of the book file opened last
bookstream stream;          // the one stream fp points at while a book is open
// Used when no shared buffer could be allocated; like that buffer, it has
// VTEXT_SLACK bytes past its capacity for loads that reach past a text.
char fallback[4096 + VTEXT_SLACK];
constexpr unsigned FALLBACK_CAP = 4096;
// Changes whenever bytes already in the buffer move or are replaced (a
// refill that drops handed-out bytes, a seek, an open): see vtext_ahead.
unsigned buffer_epoch = 0;

unsigned get16(const unsigned char *p) {
  return static_cast<unsigned>(p[0]) | static_cast<unsigned>(p[1]) << 8;
}
std::int32_t get32(const unsigned char *p) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) |
                                   static_cast<std::uint32_t>(p[1]) << 8 |
                                   static_cast<std::uint32_t>(p[2]) << 16 |
                                   static_cast<std::uint32_t>(p[3]) << 24);
}

// Reads the next block of the file into the buffer, keeping the bytes not
// handed out yet. Returns the bytes now available.
//
// In the shared buffer (page-aligned) the kept bytes go to the place their
// file offset has in a page, and each read ends on a page of the file: so
// every read after a book's first starts on a page of the file and lands
// on a page of the buffer, which the kernel copies fastest.
unsigned refill(bookstream &s) {
  constexpr unsigned PAGE = 4096;
  unsigned keep = s.len - s.pos;
  const long long at = s.bufoff + s.pos;  // file offset of the first kept byte
  unsigned shift = static_cast<unsigned>(at % PAGE);
  bool paged = reinterpret_cast<std::uintptr_t>(s.buf) % PAGE == 0 &&
               shift + keep + PAGE <= s.cap;
  if (!paged) shift = 0;
  if (s.pos) buffer_epoch++;
  if (keep && s.pos != shift) std::memmove(s.buf + shift, s.buf + s.pos, keep);
  s.bufoff = at - shift;
  s.from = s.pos = shift;
  s.len = shift + keep;
  if (at + keep >= s.size) return keep;  // nothing more to read
  unsigned want = s.cap - s.len;
  if (paged) want = (s.cap / PAGE * PAGE) - s.len;  // bufoff is on a page
  ssize_t n;
  for (;;) {
    n = ::read(s.fd, s.buf + s.len, want);
    if (n >= 0) break;
    if (errno == EINTR) continue;
    // opened non-blocking (openbook): a file system that heeds that for a
    // regular file gets the flag cleared, and the read again
    if (errno != EAGAIN || ::fcntl(s.fd, F_SETFL, O_RDONLY) == -1) break;
  }
  if (n > 0) s.len += static_cast<unsigned>(n);
  return s.len - s.pos;
}

// Copies n bytes of the stream to dst; returns the bytes copied, fewer at
// the end of the file.
unsigned take(bookstream &s, char *dst, unsigned n) {
  unsigned got = 0;
  while (got < n) {
    unsigned avail = s.len - s.pos;
    if (avail == 0 && refill(s) == 0) break;
    avail = s.len - s.pos;
    unsigned k = n - got < avail ? n - got : avail;
    std::memcpy(dst + got, s.buf + s.pos, k);
    s.pos += k;
    got += k;
  }
  return got;
}

void close_book() {
  open_index = -1;
  if (!fp) return;
  ::close(fp->fd);
  fp->fd = -1;
  fp = nullptr;
}

void report(const char *what, int booknum) {
  Red();
  Outf("%s [Book of %s].", what, book[booknum]);
  unpaged_crlf();
}
}  // namespace

const vhdr &vinfo = record_head;

unsigned filebuf_size(unsigned long avail) {
  if (avail > 0xFFFF) avail = 0xFFFF;  // the free count is 16-bit
  unsigned n = static_cast<unsigned>(avail) / 512 * 512;
  return n > static_cast<unsigned>(FILEBUFMAX) ? FILEBUFMAX : n;
}

int numchaps() { return num_chapters; }
const char *header() { return chapter_word; }
bool book_is_open() { return fp != nullptr; }
std::int32_t chapter_offset(int c) {
  return c >= 1 && c <= num_chapters ? chaploc[c - 1] : -1;
}
const char *read_buffer() { return fallback_only ? nullptr : fbufp; }
unsigned read_buffer_size() { return fbufz; }
void use_read_buffer(bool shared) { fallback_only = !shared; }

void alloc_filebuf() {
  if (fbufp) return;
  long pages = sysconf(_SC_AVPHYS_PAGES), pagesz = sysconf(_SC_PAGESIZE);
  unsigned long avail = pages > 0 && pagesz > 0
                            ? static_cast<unsigned long>(pages) *
                                  static_cast<unsigned long>(pagesz)
                            : 0;
  unsigned z = filebuf_size(avail);
  // fbufz bytes of file data and the slack behind them, all zeroed, so
  // that a load reaching past the last text reads defined bytes.
  // On a page (see refill).
  std::size_t bytes = (z + VTEXT_SLACK + 4095) / 4096 * 4096;
  fbufp = z ? static_cast<char *>(std::aligned_alloc(4096, bytes)) : nullptr;
  if (fbufp) std::memset(fbufp, 0, bytes);
  fbufz = fbufp ? z : 0;
}

namespace {

// Without BIBLE: the directory the book files were found in at start-up,
// "" for the current directory (choose_data_dir).
char data_dir[PATHSIZE] = "";

// The installed data directory: beside the program (its bin directory's
// ../share/keld, which follows an install to any prefix), then the one it
// was built for.
#ifndef KELD_DATA_DIR
#define KELD_DATA_DIR "/usr/local/share/keld"
#endif
#ifndef KELD_DATA_REL
#define KELD_DATA_REL "../share/keld"
#endif

std::string beside_program() {
  char exe[PATHSIZE];
  ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return "";
  exe[n] = 0;
  char *slash = std::strrchr(exe, '/');
  if (!slash) return "";
  *slash = 0;
  std::string dir = std::string(exe) + "/" + KELD_DATA_REL;
  char real[PATH_MAX];
  if (::realpath(dir.c_str(), real)) dir = real;
  return dir;
}

// The places looked in without BIBLE, in order; "" the current directory.
std::vector<std::string> data_dirs() {
  std::vector<std::string> dirs = {""};
  std::string beside = beside_program();
  if (!beside.empty()) dirs.push_back(beside);
  if (beside != KELD_DATA_DIR) dirs.push_back(KELD_DATA_DIR);
  return dirs;
}

// 1 when `dir` ("" the current directory) holds one of the 66 book files
// as a readable regular file. It stops at the first it finds: every run,
// the one-shot ones too, passes here before its first real work.
int any_book(const std::string &dir) {
  for (int b = 0; b < NUMBOOKS; b++) {
    std::string path = bookformat::file_name(b);
    if (!dir.empty()) path = dir + "/" + path;
    int fd = open_regular(path.c_str(), O_RDONLY | O_NONBLOCK, nullptr);
    if (fd >= 0) {
      ::close(fd);
      return 1;
    }
  }
  return 0;
}

}  // namespace

int choose_data_dir() {
  data_dir[0] = 0;
  const char *bible = std::getenv("BIBLE");
  if (bible && *bible) return any_book(bible);
  // the current directory first: the others are worked out only when it
  // holds no book
  if (any_book("")) return 1;
  for (const std::string &dir : data_dirs()) {
    if (dir.empty() || !any_book(dir) || dir.size() >= sizeof data_dir)
      continue;
    std::memcpy(data_dir, dir.c_str(), dir.size() + 1);
    return 1;
  }
  return 0;
}

std::string data_dirs_tried() {
  std::string out;
  const char *bible = std::getenv("BIBLE");
  if (bible && *bible) return std::string("  ") + bible + " (BIBLE)\n";
  for (const std::string &dir : data_dirs()) {
    if (dir.empty()) {
      char cwd[PATHSIZE];
      out += "  ";
      out += ::getcwd(cwd, sizeof cwd) ? cwd : ".";
      out += " (the current directory)\n";
    } else {
      out += "  " + dir + "\n";
    }
  }
  return out;
}

const char *installed_data_dir() { return KELD_DATA_DIR; }

std::string book_dir() {
  const char *bible = std::getenv("BIBLE");
  return bible && *bible ? bible : data_dir;
}

std::vector<std::string> book_tags(const std::string &dir) {
  std::vector<std::string> tags;
  DIR *d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return tags;
  const std::string first = "BOOK01.";
  while (const dirent *e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name.size() > first.size() &&
        name.compare(0, first.size(), first) == 0)
      tags.push_back(name.substr(first.size()));
  }
  ::closedir(d);
  std::sort(tags.begin(), tags.end());
  return tags;
}

namespace {

// The first 4 KB of file `name` in `dir` ("" the current directory); ""
// when it cannot be read.
std::string small_file(const std::string &dir, const std::string &name) {
  std::string path = dir.empty() ? name : dir + "/" + name;
  std::string text;
  int fd = open_regular(path.c_str(), O_RDONLY | O_NONBLOCK, nullptr);
  if (fd >= 0) {
    char buf[4096];
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) text.assign(buf, static_cast<std::size_t>(n));
    ::close(fd);
  }
  return text;
}

// The encoding of the open book's translation: the tag it was read for,
// and whether its description file says UTF-8. Written by openbook alone.
char encoding_tag[4] = "";
bool encoding_utf8 = false;

void note_encoding(const char (&tag)[4]) {
  if (std::strcmp(tag, encoding_tag) == 0) return;
  std::memcpy(encoding_tag, tag, sizeof encoding_tag);
  // the KJV's text is ASCII: its description file need not be read
  encoding_utf8 =
      std::strcmp(tag, bookformat::tag) != 0 &&
      bookformat::source_field(small_file(book_dir(),
                                          bookformat::about_name(tag)),
                               "Encoding") == "UTF-8";
}

}  // namespace

std::vector<std::string> translations() {
  std::vector<std::string> tags;
  for (const std::string &t : book_tags(book_dir()))
    if (t == bookformat::tag) tags.insert(tags.begin(), t);
    else if (t.size() <= 3) tags.push_back(t);
  return tags;
}

bool translation_installed(const std::string &tag) {
  // the default's missing books are said book by book, as they always were
  if (tag == bookformat::tag) return true;
  for (const std::string &t : translations())
    if (t == tag) return true;
  return false;
}

std::string translation_name(const std::string &tag) {
  const std::string dir = book_dir();
  std::string name = bookformat::source_field(
      small_file(dir, bookformat::about_name(tag)), "Name");
  if (name.empty())
    name = bookformat::source_field(
        small_file(dir, bookformat::source_name(tag)), "Description");
  return name.empty() ? tag : name;
}

std::string translation_note(const char *tag) {
  if (std::strcmp(tag, bookformat::tag) == 0) return "";
  return std::string(" (") + tag + ")";
}

const char *translation_note() {
  static std::string note;  // of the tag in force, remade when it changes
  static char made_for[4] = "KJV";
  if (std::strcmp(made_for, settings().translation) != 0) {
    std::memcpy(made_for, settings().translation, sizeof made_for);
    note = translation_note(made_for);
  }
  return note.c_str();
}

bool text_utf8() { return encoding_utf8; }

bool translation_utf8() {
  note_encoding(settings().translation);
  return encoding_utf8;
}

std::vector<bookformat::Verse> book_verses(int b, const char *tag,
                                           bool *utf8) {
  std::vector<bookformat::Verse> out;
  const std::string dir = book_dir();
  *utf8 = bookformat::source_field(
              small_file(dir, bookformat::about_name(tag)), "Encoding") ==
          "UTF-8";
  std::string path = bookformat::file_name(b, tag);
  if (!dir.empty()) path = dir + "/" + path;
  long long size = 0;
  int fd = open_regular(path.c_str(), O_RDONLY | O_NONBLOCK, &size);
  if (fd < 0) return out;
  std::string data;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    data.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  const auto *u = reinterpret_cast<const unsigned char *>(data.data());
  if (data.size() < 2) return out;
  int chapters = static_cast<std::int16_t>(get16(u));
  if (chapters < 1 || chapters > MAXCHAPS) return out;
  std::size_t pos = 2 + 4 * static_cast<std::size_t>(chapters);
  while (pos + VHDRSIZE <= data.size()) {
    unsigned n = get16(u + pos + 2);
    if (n == 0 || n > MAXTEXT || pos + VHDRSIZE + n > data.size()) break;
    out.push_back({u[pos], u[pos + 1], data.substr(pos + VHDRSIZE, n)});
    pos += VHDRSIZE + n;
  }
  return out;
}

std::string book_source(const std::string &dir, const std::string &tag) {
  std::string text = small_file(dir, bookformat::source_name(tag));
  std::string module = bookformat::source_field(text, "Module");
  if (module.empty()) return "unknown";
  std::string line = "SWORD module " + module;
  std::string version = bookformat::source_field(text, "Version");
  std::string date = bookformat::source_field(text, "Date");
  std::string licence = bookformat::source_field(text, "DistributionLicense");
  line += " version " + (version.empty() ? "unknown" : version);
  if (!date.empty()) line += " (" + date + ")";
  if (!licence.empty()) line += ", " + licence;
  return line;
}

int searchenv(const char *file, const char *env, char *buf,
               std::size_t bufsize) {
  if (!buf || bufsize == 0) return 0;
  const char *dir = std::getenv(env);
  std::size_t fl = std::strlen(file);
  if (!(dir && *dir) && std::strcmp(env, "BIBLE") == 0) dir = data_dir;
  if (dir && *dir) {
    std::size_t dl = std::strlen(dir);
    const char *sep = dir[dl - 1] == '/' ? "" : "/";
    if (dl + std::strlen(sep) + fl + 1 > bufsize) {
      buf[0] = 0;
      return 0;
    }
    std::snprintf(buf, bufsize, "%s%s%s", dir, sep, file);
    return 1;
  }
  if (fl + 1 > bufsize) {
    buf[0] = 0;
    return 0;
  }
  std::memcpy(buf, file, fl + 1);
  return 1;
}

const char *book_path() { return fname; }

int openbook(int booknum) {
  close_book();
  if (booknum < 0 || booknum >= NUMBOOKS) return 0;
  const std::string name =
      bookformat::file_name(booknum, settings().translation);
  long long size = 0;
  int fd = -1;
  if (searchenv(name.c_str(), "BIBLE", fname, PATHSIZE))
    fd = open_regular(fname, O_RDONLY | O_NONBLOCK, &size);
  if (fd < 0) {
    report("Can't find", booknum);
    return 0;
  }
  bookstream &s = stream;
  s = bookstream{};
  buffer_epoch++;
  s.fd = fd;
  s.size = size;
  bool shared = fbufp && !fallback_only;
  s.buf = shared ? fbufp : fallback;
  s.cap = shared ? fbufz : FALLBACK_CAP;

  // The chapter index, checked before anything of it is kept: the count in
  // range, the whole table present, every entry inside the record area.
  unsigned char raw[4 * MAXCHAPS];
  int n = 0;
  bool ok = take(s, reinterpret_cast<char *>(raw), 2) == 2;
  if (ok) {
    n = static_cast<std::int16_t>(get16(raw));
    ok = n >= 1 && n <= MAXCHAPS;
  }
  unsigned tab = 4 * static_cast<unsigned>(n);
  ok = ok && take(s, reinterpret_cast<char *>(raw), tab) == tab;
  long long first = 2 + static_cast<long long>(tab);
  for (int c = 0; ok && c < n; c++) {
    std::int32_t off = get32(raw + 4 * c);
    ok = off >= first && off <= size;
  }
  if (!ok) {
    ::close(fd);
    report("Can't read", booknum);
    return 0;
  }
  num_chapters = n;
  for (int c = 0; c < n; c++) chaploc[c] = get32(raw + 4 * c);
  chapter_word = booknum == 18 ? "Psalm" : "Chapter";
  note_encoding(settings().translation);
  fp = &s;
  open_index = booknum;
  return 1;
}

int opened_book() { return open_index; }

int read_vhdr() {
  if (!fp || fp->ended) return 0;
  bookstream &s = *fp;
  unsigned char h[VHDRSIZE];
  if (s.len - s.pos >= VHDRSIZE) {
    std::memcpy(h, s.buf + s.pos, VHDRSIZE);
    s.pos += VHDRSIZE;
  } else if (take(s, reinterpret_cast<char *>(h), VHDRSIZE) != VHDRSIZE) {
    s.ended = true;
    return 0;
  }
  record_head.chapter = h[0];
  record_head.verse = h[1];
  record_head.size = static_cast<std::uint16_t>(get16(h + 2));
  record_head.psize = static_cast<std::uint16_t>(get16(h + 4));
  if (record_head.size == 0 || record_head.size > MAXTEXT) {
    s.ended = true;
    return 0;
  }
  return 1;
}

int read_vtext() {
  if (!fp || fp->ended || record_head.size == 0 || record_head.size > MAXTEXT)
    return 0;
  bookstream &s = *fp;
  unsigned n = record_head.size;
  if (s.len - s.pos >= n) {
    std::memcpy(record_text, s.buf + s.pos, n);
    s.pos += n;
  } else if (take(s, record_text, n) != n) {
    s.ended = true;
    record_text[0] = 0;
    return 0;
  }
  record_text[n] = 0;
  return 1;
}

verse_value record_verse() {
  verse_value v;
  v.book = open_index;
  v.chapter = record_head.chapter;
  v.number = record_head.verse;
  v.text = record_text;
  v.size = record_head.size <= MAXTEXT ? record_head.size : 0;
  return v;
}

const char *vtext_inplace() {
  if (!fp || fp->ended || record_head.size == 0 || record_head.size > MAXTEXT)
    return nullptr;
  bookstream &s = *fp;
  unsigned n = record_head.size;
  // A text cut by the end of the buffer: the refill moves what is left to
  // the front and reads on behind it (the buffer holds far more than a
  // text), until the text is whole or the file ends.
  while (s.len - s.pos < n) {
    unsigned had = s.len - s.pos;
    if (refill(s) == had) {
      s.ended = true;
      return nullptr;
    }
  }
  const char *text = s.buf + s.pos;
  s.pos += n;
  return text;
}

const char *vtext_ahead(const char **ahead, unsigned *epoch) {
  const char *text = vtext_inplace();
  if (text) {
    *ahead = fp->buf + fp->len;
    *epoch = buffer_epoch;
  }
  return text;
}

int read_vrecord(const char **text, const char **ahead, unsigned *epoch) {
  // Most records lie whole in the buffer: one bounds check for both parts.
  // The stream's fields are taken into locals first: the byte stores into
  // the record header could otherwise alias them and force them to be read
  // again.
  if (fp && !fp->ended) {
    bookstream &s = *fp;
    char *buf = s.buf;
    unsigned pos = s.pos, len = s.len;
    const unsigned char *h = reinterpret_cast<const unsigned char *>(buf + pos);
    unsigned size = len - pos >= VHDRSIZE ? get16(h + 2) : 0;
    if (size != 0 && size <= MAXTEXT && len - pos - VHDRSIZE >= size) {
      s.pos = pos + VHDRSIZE + size;
      *text = buf + pos + VHDRSIZE;
      *ahead = buf + len;
      *epoch = buffer_epoch;
      vhdr v;
      v.chapter = h[0];
      v.verse = h[1];
      v.size = static_cast<std::uint16_t>(size);
      v.psize = static_cast<std::uint16_t>(get16(h + 4));
      record_head = v;
      return 1;
    }
  }
  if (!read_vhdr()) return 0;
  *text = vtext_ahead(ahead, epoch);
  return 1;
}

int pass_vrecords(const char *limit) {
  if (!fp || fp->ended) return 0;
  bookstream &s = *fp;
  const unsigned char *p =
      reinterpret_cast<const unsigned char *>(s.buf + s.pos);
  const unsigned char *end =
      reinterpret_cast<const unsigned char *>(s.buf + s.len);
  // a record passed ends by both the bytes read and the limit
  const unsigned char *stop =
      reinterpret_cast<const unsigned char *>(limit) < end
          ? reinterpret_cast<const unsigned char *>(limit)
          : end;
  const unsigned chapter = record_head.chapter;
  const unsigned char *last = nullptr;
  int n = 0;
  // The records passed print nothing: the flags are tested once, and the
  // scan tests them again at the record after these.
  if (interrupted | hangup | terminated) return 0;
  // A header is read before it is known to lie whole in the bytes read: p
  // never passes their end, and the buffer has VTEXT_SLACK bytes behind.
  static_assert(VTEXT_SLACK >= VHDRSIZE);
  for (;;) {
    unsigned size = get16(p + 2);
    // size - 1 wraps round for a size of 0; a record that ends by stop
    // ends by the end of the bytes read, its header too
    if (size - 1 >= static_cast<unsigned>(MAXTEXT) ||
        stop - p - VHDRSIZE < static_cast<std::ptrdiff_t>(size) ||
        p[0] != chapter)
      break;
    last = p;
    p += VHDRSIZE + size;
    n++;
  }
  if (last) {
    s.pos = static_cast<unsigned>(reinterpret_cast<const char *>(p) - s.buf);
    vhdr v;
    v.chapter = last[0];
    v.verse = last[1];
    v.size = static_cast<std::uint16_t>(get16(last + 2));
    v.psize = static_cast<std::uint16_t>(get16(last + 4));
    record_head = v;
  }
  return n;
}

int seek_chapter(int c) {
  if (!fp || c < 1 || c > num_chapters) return 0;
  bookstream &s = *fp;
  long long off = chaploc[c - 1];
  s.ended = false;
  buffer_epoch++;
  if (off >= s.bufoff + s.from && off <= s.bufoff + s.len) {
    s.pos = static_cast<unsigned>(off - s.bufoff);
    return 1;
  }
  if (::lseek(s.fd, static_cast<off_t>(off), SEEK_SET) < 0) {
    s.ended = true;
    return 0;
  }
  s.bufoff = off;
  s.from = s.len = s.pos = 0;
  return 1;
}

}  // namespace keld
