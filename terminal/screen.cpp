// screen.cpp -- the console's 80x25 screen model and its drawing.
// Placeholder until the screen model lands.
#include "terminal/terminal.h"

namespace keld {
int directvideo = 1;
void window(int, int, int, int) {}
void gotoxy(int, int) {}
int wherex() { return 1; }
int wherey() { return 1; }
void clreol() {}
void clrscr() {}
void textattr(int) {}
int gettextattr() { return 7; }
void scr_putc(char) {}
void scr_puts(const char *) {}
void scr_puts_keepattr(const char *) {}
unsigned char scr_char(int, int) { return ' '; }
unsigned char scr_attr(int, int) { return 7; }
void scr_reset() {}
void scr_refresh() {}
void scr_invalidate() {}
void scr_output_done() {}
void console_begin() {}
int console_active() { return 0; }
void console_end() {}
bool stdout_is_screen() { return false; }
}  // namespace keld
