// screen.cpp -- the console's screen model and its drawing.
//
// The model is the program's video memory: a character and an attribute
// byte per cell, a text window, a cursor and the current attribute. Output
// goes into the model as on a PC text console (CR, LF keeping the column,
// BS erasing nothing, BEL, wrap after the last column, scrolling of the
// window only). scr_refresh draws the cells that changed since the last
// refresh on the controlling terminal (/dev/tty) with ANSI/VT sequences, in
// one write, so a redirected standard output never takes the screen.
//
// The screen is 80 columns wide and as tall as the terminal (24 rows at
// the least, SCR_MAX_ROWS at the most); a resize changes its height. While
// the terminal is smaller than 80x24 nothing is drawn but a notice, and
// output waits until the terminal is large enough again.
//
// With directvideo on, refreshes come in batches: before every key wait and
// every few milliseconds of long output. With it off, after every output
// call of the console channel.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "settings/settings.h"
#include "terminal/terminal.h"

namespace keld {

int directvideo = 1;
int scr_rows = 25;  // also console_begin and a resize (set_rows)

namespace {

// ---- the model ----
unsigned char cell_ch[SCR_MAX_ROWS][SCR_COLS];  // what the program wrote
unsigned char cell_at[SCR_MAX_ROWS][SCR_COLS];
int win_left = 1, win_top = 1, win_right = SCR_COLS, win_bottom = 25;
int cur_x = 1, cur_y = 1;  // cursor, screen coordinates
int cur_attr = 7;
bool model_ready = false;  // cells filled once (first use or scr_reset)

// ---- the terminal ----
int tty = -1;             // /dev/tty while the console is active
bool active = false;
unsigned char shown_ch[SCR_MAX_ROWS][SCR_COLS];  // what the terminal shows
unsigned char shown_at[SCR_MAX_ROWS][SCR_COLS];
bool redraw_all = true;   // next refresh paints every cell
bool clear_first = true;  // ... after clearing the terminal (start, resize)
int shown_x = 0, shown_y = 0;  // cursor left on the terminal; 0 unknown
int bells = 0;            // BEL characters not yet sent
timespec last_refresh = {0, 0};
// Scrolls of one full-width window since the last refresh, which the
// terminal can do itself: the window's rows and how many lines; -1 when
// another window (or a narrow one) scrolled in between.
int scroll_top = 0, scroll_bottom = 0, scroll_n = 0;
bool row_unknown[SCR_MAX_ROWS];  // a row the terminal scrolled in: sent whole
bool held = false;          // the terminal is below 80x24: only the notice
bool notice_shown = false;  // ... and it is on the terminal
bool ascii_only = false;    // the locale's character set is not UTF-8

// Set by the SIGWINCH handler; the next refresh redraws everything.
volatile std::sig_atomic_t resized = 0;
extern "C" void on_winch(int) { resized = 1; }

int tty_for_signal = -1;  // the terminal, for the handler below

// Ctrl-Z on the console: colours reset, cursor shown on the last row and
// the terminal's own modes back, then the process stops as full-screen
// programs do. On fg raw mode comes back and the next refresh takes the
// size and redraws everything. Only async-signal-safe calls.
extern "C" void on_suspend(int) {
  int saved_errno = errno;
  static const char leave[] = "\x1b[0m\x1b[?25h\x1b[999;1H\r\n";
  if (tty_for_signal >= 0) {
    ssize_t w = ::write(tty_for_signal, leave, sizeof leave - 1);
    (void)w;
  }
  raw_pause();
  std::signal(SIGTSTP, SIG_DFL);
  sigset_t tstp;
  sigemptyset(&tstp);
  sigaddset(&tstp, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &tstp, nullptr);
  raise(SIGTSTP);  // stopped here until SIGCONT
  sigprocmask(SIG_BLOCK, &tstp, nullptr);
  struct sigaction sa = {};
  sa.sa_handler = on_suspend;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGTSTP, &sa, nullptr);
  raw_resume();
  resized = 1;
  errno = saved_errno;
}

// The PC character set's glyphs for the control bytes 0-31 and for 127..255
// (32-126 are ASCII).
const unsigned short glyph_low[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
};
const unsigned short glyph_high[129] = {
    0x2302,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Plain ASCII stand-ins for the same glyphs, for a terminal whose locale
// is not UTF-8: letters without their accents, "=" and "|" for double
// lines, "-", "|" and "+" for single lines and corners, "#" for blocks.
const char ascii_low[] = " @@*****#oomfdd*><|!PS_|^v><L-^v";
const char ascii_high[] =
    "^"
    "CueaaaaceeeiiiAAEaAooouuyOUcLYPf"
    "aiounNao?--%%!<>###|++++++|+++++"
    "++++-++++++++=+++++++++++++#####"
    "aBGpSsutFTOd8oen=+><||/~o..vn2# ";
static_assert(sizeof ascii_low == 33 && sizeof ascii_high == 130,
              "one stand-in per glyph");

// ANSI foreground for each of the eight PC colours (PC 1 is blue, ANSI 4).
const int ansi_of_pc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void fill_blank() {
  for (int r = 0; r < SCR_MAX_ROWS; r++)
    for (int c = 0; c < SCR_COLS; c++) {
      cell_ch[r][c] = ' ';
      cell_at[r][c] = 7;
    }
  model_ready = true;
}

inline void ready() {
  if (!model_ready) fill_blank();
}

// Blanks row y (screen coordinates) from column x1 to x2 in the current
// attribute.
void blank_row(int y, int x1, int x2) {
  for (int x = x1; x <= x2; x++) {
    cell_ch[y - 1][x - 1] = ' ';
    cell_at[y - 1][x - 1] = static_cast<unsigned char>(cur_attr);
  }
}

// Moves the window's rows up by one; the bottom row comes in blank.
void scroll_window() {
  int width = win_right - win_left + 1;
  for (int y = win_top; y < win_bottom; y++) {
    std::memmove(&cell_ch[y - 1][win_left - 1], &cell_ch[y][win_left - 1],
                 width);
    std::memmove(&cell_at[y - 1][win_left - 1], &cell_at[y][win_left - 1],
                 width);
  }
  blank_row(win_bottom, win_left, win_right);
}

void note_scroll() {
  bool full = win_left == 1 && win_right == SCR_COLS;
  if (scroll_n == 0 && full) {
    scroll_top = win_top;
    scroll_bottom = win_bottom;
    scroll_n = 1;
  } else if (scroll_n > 0 && full && scroll_top == win_top &&
             scroll_bottom == win_bottom) {
    scroll_n++;
  } else {
    scroll_n = -1;
  }
}

void line_feed() {
  if (cur_y < win_bottom) {
    cur_y++;
  } else {
    scroll_window();
    note_scroll();
  }
}

// Lets the terminal scroll the window's rows as the model did since the
// last refresh: its scroll region, a line feed per line at the bottom, the
// region off again; what it shows moves the same way, and the rows that
// come in are sent whole. Fewer lines than the window has; else nothing.
void scroll_terminal(std::string &out) {
  int n = scroll_n;
  scroll_n = 0;
  if (n <= 0 || n >= scroll_bottom - scroll_top + 1) return;
  char buf[32];
  std::snprintf(buf, sizeof buf, "\x1b[0m\x1b[%d;%dr\x1b[%d;1H",
                scroll_top, scroll_bottom, scroll_bottom);
  out += buf;
  out.append(static_cast<std::size_t>(n), '\n');
  out += "\x1b[r";
  for (int r = scroll_top; r <= scroll_bottom - n; r++) {
    std::memcpy(shown_ch[r - 1], shown_ch[r - 1 + n], SCR_COLS);
    std::memcpy(shown_at[r - 1], shown_at[r - 1 + n], SCR_COLS);
    row_unknown[r - 1] = row_unknown[r - 1 + n];
  }
  for (int r = scroll_bottom - n + 1; r <= scroll_bottom; r++)
    row_unknown[r - 1] = true;
}

// One byte of teletype output; keep_attr leaves the cell's attribute.
void put_byte(unsigned char c, bool keep_attr) {
  ready();
  switch (c) {
    case '\r': cur_x = win_left; return;
    case '\n': line_feed(); return;
    case '\b':
      if (cur_x > win_left) cur_x--;
      return;
    case '\a':
      if (active && bells < 8) bells++;  // a burst of beeps is one or few
      return;
  }
  cell_ch[cur_y - 1][cur_x - 1] = c;
  if (!keep_attr)
    cell_at[cur_y - 1][cur_x - 1] = static_cast<unsigned char>(cur_attr);
  if (++cur_x > win_right) {
    cur_x = win_left;
    line_feed();
  }
}

// ---- drawing ----
void put_utf8(std::string &out, unsigned cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

void put_glyph(std::string &out, unsigned char c) {
  if (ascii_only)
    out += c < 32 ? ascii_low[c] : c < 127 ? static_cast<char>(c)
                                           : ascii_high[c - 127];
  else if (c < 32)
    put_utf8(out, glyph_low[c]);
  else if (c < 127)
    out += static_cast<char>(c);
  else
    put_utf8(out, glyph_high[c - 127]);
}

// The SGR sequence for a PC attribute: colour 0-15 (8-15 the bright
// forms), blink from bit 7, on a black background.
void put_sgr(std::string &out, unsigned char attr) {
  int fg = attr & 7;
  char buf[24];
  std::snprintf(buf, sizeof buf, "\x1b[0;%d;40%sm",
                (attr & 8 ? 90 : 30) + ansi_of_pc[fg],
                attr & 128 ? ";5" : "");
  out += buf;
}

void put_move(std::string &out, int row, int col) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "\x1b[%d;%dH", row, col);
  out += buf;
}

// A terminal gone leaves nothing more to show: the rest is dropped.
void write_tty(const std::string &s) { write_all(tty, s.data(), s.size()); }

void now(timespec &t) { clock_gettime(CLOCK_MONOTONIC, &t); }

// The last row holding anything but blanks; 0 on a blank screen.
int last_used_row() {
  for (int r = scr_rows; r >= 1; r--)
    for (int c = 0; c < SCR_COLS; c++)
      if (cell_ch[r - 1][c] != ' ' && cell_ch[r - 1][c] != 0) return r;
  return 0;
}

void console_atexit() { console_end(); }

// Takes the terminal's size: below 80x24 drawing is held; otherwise the
// screen takes the terminal's height. A terminal that reports no size
// (0x0) is taken to be large enough, at the height the screen has.
void fit_terminal() {
  winsize ws = {};
  if (ioctl(tty, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) {
    held = false;
    return;
  }
  held = ws.ws_col < SCR_COLS || ws.ws_row < SCR_MIN_ROWS;
  if (!held) scr_resize(ws.ws_row);
}

// Output waits here while the terminal is too small, so that no line
// scrolls away unseen: until a resize makes it large enough. A hang-up,
// SIGTERM, the time-out (counted from the start of the wait) and the
// carrier end the program as in a key wait.
void hold_output() {
  static bool holding = false;  // the time-out's message comes back here
  if (holding) return;
  holding = true;
  std::int32_t deadline = deadline_in(settings().inactivity_timeout);
  while (held) {
    hold_wait(deadline);
    scr_refresh();
  }
  holding = false;
}

// The character set of the user's locale, as the C library would choose
// it: LC_ALL, else LC_CTYPE, else LANG; without any, the C locale's ASCII.
bool utf8_locale() {
  const char *v = nullptr;
  for (const char *name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    v = std::getenv(name);
    if (v && *v) break;
    v = nullptr;
  }
  const char *dot = v ? std::strchr(v, '.') : nullptr;
  if (!dot) return false;
  char cs[8];  // the set's name, lowered, without "-", up to "@"
  std::size_t n = 0;
  for (const char *p = dot + 1; *p && *p != '@'; p++) {
    if (*p == '-') continue;
    if (n + 1 >= sizeof cs) return false;
    cs[n++] = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
  }
  cs[n] = 0;
  return std::strcmp(cs, "utf8") == 0;
}

}  // namespace

// ---- window and cursor ----
void window(int left, int top, int right, int bottom) {
  if (left < 1 || top < 1 || right > SCR_COLS || bottom > scr_rows ||
      left > right || top > bottom)
    return;  // an impossible window is ignored
  win_left = left;
  win_top = top;
  win_right = right;
  win_bottom = bottom;
  cur_x = left;
  cur_y = top;
}

void gotoxy(int x, int y) {
  if (x < 1 || y < 1 || x > win_right - win_left + 1 ||
      y > win_bottom - win_top + 1)
    return;  // outside the window: the cursor stays
  cur_x = win_left + x - 1;
  cur_y = win_top + y - 1;
}

int wherex() { return cur_x - win_left + 1; }
int wherey() { return cur_y - win_top + 1; }

void clreol() {
  ready();
  blank_row(cur_y, cur_x, win_right);
}

void clrscr() {
  ready();
  for (int y = win_top; y <= win_bottom; y++)
    blank_row(y, win_left, win_right);
  cur_x = win_left;
  cur_y = win_top;
}

void textattr(int attr) { cur_attr = attr & 0xFF; }
int gettextattr() { return cur_attr; }

void scr_putc(char c) { put_byte(static_cast<unsigned char>(c), false); }

void scr_puts(const char *s) {
  for (; *s; s++) put_byte(static_cast<unsigned char>(*s), false);
}

void scr_puts_keepattr(const char *s) {
  for (; *s; s++) put_byte(static_cast<unsigned char>(*s), true);
}

unsigned char scr_char(int row, int col) {
  ready();
  if (row < 1 || row > scr_rows || col < 1 || col > SCR_COLS) return 0;
  return cell_ch[row - 1][col - 1];
}

unsigned char scr_attr(int row, int col) {
  ready();
  if (row < 1 || row > scr_rows || col < 1 || col > SCR_COLS) return 0;
  return cell_at[row - 1][col - 1];
}

void scr_reset() {
  fill_blank();
  win_left = 1;
  win_top = 1;
  win_right = SCR_COLS;
  scr_rows = SCR_ROWS;
  win_bottom = SCR_ROWS;
  cur_x = 1;
  cur_y = 1;
  cur_attr = 7;
  bells = 0;
  redraw_all = true;
}

void scr_resize(int rows) {
  if (rows < SCR_MIN_ROWS) rows = SCR_MIN_ROWS;
  if (rows > SCR_MAX_ROWS) rows = SCR_MAX_ROWS;
  ready();
  if (rows == scr_rows) return;
  for (; cur_y > rows; cur_y--) scroll_window();
  if (win_bottom == scr_rows || win_bottom > rows) win_bottom = rows;
  for (int r = scr_rows; r < rows; r++)
    for (int c = 0; c < SCR_COLS; c++) {
      cell_ch[r][c] = ' ';
      cell_at[r][c] = 7;
    }
  scr_rows = rows;
  fit_page_length(scr_page());
  redraw_all = true;
  clear_first = true;
}

int scr_page() { return scr_rows - 3; }

int scr_glyph_byte(unsigned cp) {
  if (cp >= 32 && cp < 127) return static_cast<int>(cp);
  for (int c = 1; c < 32; c++)
    if (glyph_low[c] == cp) return c;
  for (int c = 127; c < 256; c++)
    if (glyph_high[c - 127] == cp) return c;
  return -1;
}

// ---- drawing on the terminal ----

// Builds one frame: hide the cursor, every changed cell (all of them after
// a resize or scr_invalidate) with the colour changes it needs, the
// cursor back in place, show it. One write; nothing when nothing changed.
// A short run of unchanged cells in the current colour is sent again
// rather than jumped over, which is shorter than a cursor move.
void scr_refresh() {
  if (!active) return;
  ready();
  if (resized) {
    resized = 0;
    fit_terminal();
    redraw_all = true;
    clear_first = true;
    notice_shown = false;
  }
  if (held) {
    if (!notice_shown)
      write_tty("\x1b[0m\x1b[H\x1b[2JEnlarge the window to at least 80x24");
    notice_shown = true;
    shown_x = shown_y = 0;
    now(last_refresh);
    return;
  }
  std::string out;
  out.reserve(redraw_all ? 16384 : 512);
  out += "\x1b[?25l";
  const std::size_t empty_frame = out.size();
  if (clear_first) out += "\x1b[0m\x1b[H\x1b[2J";
  if (redraw_all)
    scroll_n = 0;
  else
    scroll_terminal(out);
  int term_attr = -1;  // colour the terminal is in, unknown at the start
  int tx = 0, ty = 0;  // where the next glyph lands; 0 unknown
  auto same = [](int r, int c) {
    return cell_ch[r - 1][c - 1] == shown_ch[r - 1][c - 1] &&
           cell_at[r - 1][c - 1] == shown_at[r - 1][c - 1];
  };
  auto send = [&](int r, int c) {
    unsigned char at = cell_at[r - 1][c - 1];
    if (at != term_attr) {
      put_sgr(out, at);
      term_attr = at;
    }
    put_glyph(out, cell_ch[r - 1][c - 1]);
    shown_ch[r - 1][c - 1] = cell_ch[r - 1][c - 1];
    shown_at[r - 1][c - 1] = at;
  };
  constexpr int MAX_GAP = 5;  // unchanged cells sent rather than skipped
  for (int r = 1; r <= scr_rows; r++) {
    bool whole = redraw_all || row_unknown[r - 1];
    row_unknown[r - 1] = false;
    // A row sent whole ends in one erase where it is blank in one colour
    // to its end.
    int blank_from = SCR_COLS + 1;
    if (whole) {
      const unsigned char last_at = cell_at[r - 1][SCR_COLS - 1];
      while (blank_from > 1 && cell_ch[r - 1][blank_from - 2] == ' ' &&
             cell_at[r - 1][blank_from - 2] == last_at)
        blank_from--;
    }
    for (int c = 1; c <= SCR_COLS; c++) {
      if (c == blank_from) {
        if (tx != c || ty != r) put_move(out, r, c);
        if (cell_at[r - 1][c - 1] != term_attr) {
          term_attr = cell_at[r - 1][c - 1];
          put_sgr(out, static_cast<unsigned char>(term_attr));
        }
        out += "\x1b[K";
        for (int x = c; x <= SCR_COLS; x++) {
          shown_ch[r - 1][x - 1] = ' ';
          shown_at[r - 1][x - 1] = static_cast<unsigned char>(term_attr);
        }
        tx = c;
        ty = r;
        break;
      }
      if (!whole && same(r, c)) continue;
      if (ty == r && tx > 0 && tx < c && c - tx <= MAX_GAP) {
        bool one_colour = true;
        for (int x = tx; x < c; x++)
          if (cell_at[r - 1][x - 1] != term_attr) one_colour = false;
        if (one_colour)
          for (int x = tx; x < c; x++) send(r, x);
        else
          put_move(out, r, c);
      } else if (tx != c || ty != r) {
        put_move(out, r, c);
      }
      send(r, c);
      // After the last column the terminal's cursor waits to wrap; say
      // where the next glyph goes explicitly.
      tx = c < SCR_COLS ? c + 1 : 0;
      ty = r;
    }
  }
  for (; bells > 0; bells--) out += '\a';
  if (out.size() == empty_frame && shown_x == cur_x && shown_y == cur_y) {
    now(last_refresh);
    return;  // nothing to send
  }
  put_move(out, cur_y, cur_x);
  out += "\x1b[?25h";
  write_tty(out);
  shown_x = cur_x;
  shown_y = cur_y;
  redraw_all = false;
  clear_first = false;
  now(last_refresh);
}

void scr_invalidate() {
  redraw_all = true;
  shown_x = shown_y = 0;
}

// Batches by time only: a long output that scrolls the window costs one
// repaint of it per 20 ms, however many lines went by in between.
void scr_output_done() {
  if (!active) return;
  if (!directvideo || resized || ms_since(last_refresh) >= 20) scr_refresh();
  if (held) hold_output();
}

// ---- taking over the terminal ----
void console_begin() {
  if (active) return;
  const char *term = std::getenv("TERM");
  if (!term || !*term || std::strcmp(term, "dumb") == 0) {
    std::fprintf(stderr,
                 "keld: the terminal type (TERM) is %s; the screen needs a\n"
                 "terminal that can move the cursor, such as xterm. Use\n"
                 "/NOCONSOLE to run as a door on standard input and output.\n",
                 term && *term ? "\"dumb\"" : "not set");
    quit(1);
  }
  int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    std::fprintf(stderr,
                 "keld: no terminal to draw the screen on; "
                 "use /NOCONSOLE to run as a door on standard output\n");
    quit(1);
  }
  winsize ws = {};
  // A terminal that reports no size (0x0) is taken to be large enough.
  if (ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col != 0 && ws.ws_row != 0 &&
      (ws.ws_col < SCR_COLS || ws.ws_row < SCR_MIN_ROWS)) {
    std::fprintf(stderr,
                 "keld: this terminal is %dx%d; the screen needs at least "
                 "%dx%d.\nEnlarge the window, or use /NOCONSOLE to run as a "
                 "door.\n",
                 ws.ws_col, ws.ws_row, SCR_COLS, SCR_MIN_ROWS);
    ::close(fd);
    quit(1);
  }
  tty = fd;
  ascii_only = !utf8_locale();
  fit_terminal();
  fit_page_length(scr_page());
  raw_mode(tty, 1);

  struct sigaction sa = {};
  sa.sa_handler = on_winch;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;  // the key wait's poll returns on it anyway
  sigaction(SIGWINCH, &sa, nullptr);
  tty_for_signal = tty;
  sa.sa_handler = on_suspend;
  sa.sa_flags = 0;
  sigaction(SIGTSTP, &sa, nullptr);

  static bool registered = false;
  if (!registered) {
    std::atexit(console_atexit);
    registered = true;
  }
  active = true;
  ready();
  redraw_all = true;
  clear_first = true;
  shown_x = shown_y = 0;
  key_source(tty);
  scr_refresh();
}

int console_active() { return active ? 1 : 0; }

volatile std::sig_atomic_t &redraw_flag() { return resized; }

// Draws what is still pending, leaves the screen as it is and puts the
// terminal's cursor at the start of the row below the last used one, in
// its normal colours and modes.
void console_end() {
  if (!active) return;
  scr_refresh();
  std::string out = "\x1b[0m";
  int row = last_used_row();
  if (row == 0)
    put_move(out, 1, 1);
  else {
    put_move(out, row, 1);
    out += "\r\n";  // one row down, scrolling when it is the terminal's last
  }
  out += "\x1b[?25h";
  write_tty(out);
  raw_restore();
  active = false;
  signal(SIGWINCH, SIG_DFL);
  signal(SIGTSTP, SIG_DFL);
  tty_for_signal = -1;
}

// Standard output counts as the screen when it is the controlling terminal
// itself (a terminal is the controlling one exactly when it reports our
// session).
bool stdout_is_screen() {
  if (!active || !isatty(1)) return false;
  pid_t sid = tcgetsid(1);
  return sid != -1 && sid == getsid(0);
}

}  // namespace keld
