// editor.cpp -- the prompted line editor. Placeholder until it lands.
#include "terminal/terminal.h"

namespace keld {
const char set_command[] = "ABCEFNOPQWX";
const char set_console[] = "BCEFNOPQX";
const char set_book[] = "ABCDEFGHIJKLMNOPRSTUVWXYZ1234567890.-;,! ";
const char set_read[] = "ABCDEFGHIJKLMNOPRSTUVWXYZ1234567890-";
const char set_file[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890.-_\\$@!";
const char set_digits[] = "1234567890";
const char set_chver[] = "1234567890:";
const char *const set_string = nullptr;
const char abortstr[] = " <--- Aborted\n";
const char bkspstr[] = "\b \b";
int getstr(const char *, const char *, char *, int) { return 0; }
}  // namespace keld
