// screen.cpp -- the console's screen model and the renderer that draws it.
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
// output waits (console.cpp) until the terminal is large enough again.
//
// With direct video on (settings().direct_video), refreshes come in batches:
// before every key wait and every few milliseconds of long output. With it off,
// after every output call of the console channel.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "settings/settings.h"
#include "terminal/screen_internal.h"
#include "terminal/terminal.h"

namespace keld {


namespace {
int screen_rows = SCR_ROWS;  // scr_rows(): scr_reset and scr_resize

// ---- the model ----
unsigned char cell_ch[SCR_MAX_ROWS][SCR_COLS];  // what the program wrote
unsigned char cell_at[SCR_MAX_ROWS][SCR_COLS];
int win_left = 1, win_top = 1, win_right = SCR_COLS, win_bottom = 25;
int cur_x = 1, cur_y = 1;  // cursor, screen coordinates
int cur_attr = 7;
bool model_ready = false;  // cells filled once (first use or scr_reset)

// ---- what the terminal shows ----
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
bool notice_shown = false;       // the notice of a terminal too small is shown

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
      // a burst of beeps is one or few
      if (console_active() && bells < 8) bells++;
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

void now(timespec &t) { clock_gettime(CLOCK_MONOTONIC, &t); }

}  // namespace

void put_move(std::string &out, int row, int col) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "\x1b[%d;%dH", row, col);
  out += buf;
}

// The last row holding anything but blanks; 0 on a blank screen.
int last_used_row() {
  for (int r = screen_rows; r >= 1; r--)
    for (int c = 0; c < SCR_COLS; c++)
      if (cell_ch[r - 1][c] != ' ' && cell_ch[r - 1][c] != 0) return r;
  return 0;
}

void repaint_afresh() {
  ready();
  redraw_all = true;
  clear_first = true;
  shown_x = shown_y = 0;
}

// ---- window and cursor ----
void window(int left, int top, int right, int bottom) {
  if (left < 1 || top < 1 || right > SCR_COLS || bottom > screen_rows ||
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
  if (row < 1 || row > screen_rows || col < 1 || col > SCR_COLS) return 0;
  return cell_ch[row - 1][col - 1];
}

unsigned char scr_attr(int row, int col) {
  ready();
  if (row < 1 || row > screen_rows || col < 1 || col > SCR_COLS) return 0;
  return cell_at[row - 1][col - 1];
}

void scr_reset() {
  fill_blank();
  win_left = 1;
  win_top = 1;
  win_right = SCR_COLS;
  screen_rows = SCR_ROWS;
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
  if (rows == screen_rows) return;
  for (; cur_y > rows; cur_y--) scroll_window();
  if (win_bottom == screen_rows || win_bottom > rows) win_bottom = rows;
  for (int r = screen_rows; r < rows; r++)
    for (int c = 0; c < SCR_COLS; c++) {
      cell_ch[r][c] = ' ';
      cell_at[r][c] = 7;
    }
  screen_rows = rows;
  fit_page_length(scr_page());
  redraw_all = true;
  clear_first = true;
}

int scr_rows() { return screen_rows; }
int scr_page() { return screen_rows - 3; }

// ---- drawing on the terminal ----

// Builds one frame: hide the cursor, every changed cell (all of them after
// a resize or scr_invalidate) with the colour changes it needs, the
// cursor back in place, show it. One write; nothing when nothing changed.
// A short run of unchanged cells in the current colour is sent again
// rather than jumped over, which is shorter than a cursor move.
void scr_refresh() {
  if (!console_active()) return;
  ready();
  if (take_resize()) {
    redraw_all = true;
    clear_first = true;
    notice_shown = false;
  }
  if (output_held()) {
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
  for (int r = 1; r <= screen_rows; r++) {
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
  if (!console_active()) return;
  if (!settings().direct_video || redraw_flag() || ms_since(last_refresh) >= 20)
    scr_refresh();
  if (output_held()) hold_output();
}

}  // namespace keld
