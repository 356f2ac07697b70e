// help.cpp -- the help file reader: shows the section of KELD.HLP that
// belongs to the prompt in progress.
//
// The file is plain DOS text divided into sections. A line starting with
// "~" is a section header and serves every topic key that occurs anywhere
// in it; "#" lines are comments; every other line is body text, shown with
// a four-blank indent and the backslash colour codes applied. The file is
// read in pieces of at most 79 characters, each handled as a line of its
// own, and it is opened anew and closed for every request, so an edited
// file takes effect at the next one. Only a regular file is read, and only
// so far: a file larger than HELP_MAX_BYTES ends there and a section
// longer than HELP_MAX_PIECES is cut, both as at a read error, so that no
// help file (a log under the name, a link to /dev/zero) holds the prompt.
// SIGHUP and SIGTERM are looked at once per piece.
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "settings/settings.h"
#include "terminal/terminal.h"

namespace keld {

// Topic keys by help level. None occurs inside another, so a header names
// exactly the topics it means.
const char *const hlpkey[NUMHELP] = {  // ORDER HELP
    "ConMain", "MAIN", "main", "BOOK",    "NOCASE",
    "case",    "PAGE", "FILE", "PASSAGE", "TRANS"};

namespace {

constexpr int HLPLINE = 80;  // a piece of at most 79 characters and a NUL
constexpr int CTRL_Z = 26;   // ends a DOS text file
constexpr long HELP_MAX_BYTES = 256 * 1024;  // the shipped file is 10 KB
constexpr int HELP_MAX_PIECES = 4 * 24;      // four screens of body lines

// The help file being read: the stream, whether Ctrl-Z, the end of the
// file, a read error or HELP_MAX_BYTES has been met (every later read then
// finds nothing), and the bytes read so far.
struct helpfile_in {
  std::FILE *fp;
  bool ended;
  long taken;
};

// Reads the next piece into buf, NUL-terminated: characters up to and
// including the next LF, at most HLPLINE - 1 of them, with every CR dropped.
// Returns 0 when nothing is left to read.
int read_piece(helpfile_in &in, char *buf) {
  int n = 0;
  while (!in.ended && n < HLPLINE - 1) {
    int c = in.taken++ < HELP_MAX_BYTES ? std::getc(in.fp) : EOF;
    if (c == EOF || c == CTRL_Z) {
      in.ended = true;
      break;
    }
    if (c == '\r') continue;
    buf[n++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  buf[n] = '\0';
  return n > 0;
}

// The colour function that a backslash and `code` call, or null for any other
// character (the pair is then dropped).
colour_fn colour_code(char code) {
  switch (code) {
    case 'B': return Blue;
    case 'C': return Cyan;
    case 'G': return Green;
    case 'M': return Magenta;
    case 'R': return Red;
    case 'W': return White;
    case 'Y': return Yellow;
    case 'a': return AttrOff;
    case 'b': return Bold;
    case 'c': return Clear;
    case 'f': return Blink;
    default: return nullptr;
  }
}

// Writes one body line: the indent, then its characters, LF as CR LF and
// the backslash codes applied. The piece ends at its first NUL.
void show_body(const char *s) {
  Outs("    ");
  for (; *s; s++) {
    if (*s == '\\') {
      if (s[1] == '\0') break;  // a backslash that ends the piece is dropped
      s++;
      if (colour_fn f = colour_code(*s)) f();
      continue;
    }
    if (*s == '\n') {
      Outc('\r');
      Outc('\n');
    } else {
      Outc(*s);
    }
  }
}

// Opens the help file for reading; null when it cannot be opened or is no
// regular file (a FIFO, a device or a directory is refused at once).
std::FILE *open_help() {
  int fd = open_regular(settings().help_path, O_RDONLY);
  if (fd < 0) return nullptr;
  std::FILE *fp = fdopen(fd, "r");
  if (!fp) ::close(fd);
  return fp;
}

}  // namespace

// Shows the section of the help file for settings().help_topic: two line
// ends, then its body lines. No line end follows the last one; the line
// editor draws its prompt again with a line end of its own. A file that
// cannot be opened gives "Sorry, no help available"; a topic without a
// section shows nothing.
void display_help() {
  if (settings().help_topic < 0 || settings().help_topic >= NUMHELP) return;
  const char *what = hlpkey[settings().help_topic];
  std::FILE *fp = open_help();
  if (!fp) {
    unpaged_crlf();
    unpaged_crlf();
    Outs("Sorry, no help available");
    unpaged_crlf();
    return;
  }
  helpfile_in in{fp, false, 0};
  char line[HLPLINE];

  // Find the first header that names the topic.
  bool found = false;
  while (read_piece(in, line)) {
    check_ending();
    if (line[0] == '~' && std::strstr(line, what)) {
      found = true;
      break;
    }
  }
  if (found) {
    unpaged_crlf();
    unpaged_crlf();
    int shown = 0;
    while (shown < HELP_MAX_PIECES && read_piece(in, line)) {
      check_ending();
      if (line[0] == '~') break;
      if (line[0] == '#') continue;
      show_body(line);
      shown++;
    }
  }
  std::fclose(fp);
}

}  // namespace keld
