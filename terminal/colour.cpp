// colour.cpp -- the colour slots and the three driver sets that fill them:
// the direct-console set (screen attributes), the ANSI set (escape
// sequences on the door line) and the no-colour set.
#include "settings/settings.h"
#include "terminal/terminal.h"

namespace keld {

// ORDER SLOTS
colour_fn AttrOff = rawAttrOff, Bold = rawBold, Blink = rawBlink,
          Red = rawRed, Green = rawGreen, Yellow = rawYellow, Blue = rawBlue,
          Magenta = rawMagenta, Cyan = rawCyan, White = rawWhite,
          Clear = rawClear;

// ---- direct-console set ----
namespace {
int attrBold = 0;   // raised by Bold, applies to every colour until AttrOff
int attrBlink = 0;  // likewise for Blink

// A colour takes its bright form while bold is pending, and blinks while
// blink is pending.
void raw_colour(int base) {
  int attr = base + (attrBold ? 8 : 0) + (attrBlink ? 128 : 0);
  textattr(attr);
}
}  // namespace

void rawAttrOff() {
  attrBold = 0;
  attrBlink = 0;
  textattr(7);
}
void rawBold() { attrBold = 1; }
void rawBlink() { attrBlink = 1; }
void rawRed() { raw_colour(4); }
void rawGreen() { raw_colour(2); }
void rawYellow() { raw_colour(6); }
void rawBlue() { raw_colour(1); }
void rawMagenta() { raw_colour(5); }
void rawCyan() { raw_colour(3); }
void rawWhite() { raw_colour(7); }
void rawClear() { clrscr(); }

// ---- ANSI set: one sequence each, on the door's stream ----
namespace {
const char SEQ_OFF[] = "\x1b[0m", SEQ_BOLD[] = "\x1b[1m",
           SEQ_BLINK[] = "\x1b[5m", SEQ_RED[] = "\x1b[31m",
           SEQ_GREEN[] = "\x1b[32m", SEQ_YELLOW[] = "\x1b[33m",
           SEQ_BLUE[] = "\x1b[34m", SEQ_MAGENTA[] = "\x1b[35m",
           SEQ_CYAN[] = "\x1b[36m", SEQ_WHITE[] = "\x1b[37m",
           // Clearing does not move the cursor on most terminals of
           // today, so the cursor is sent home too, as on the PC.
           SEQ_CLEAR[] = "\x1b[2J\x1b[H";
}  // namespace

void ansiAttrOff() { dputstr(SEQ_OFF); }
void ansiBold() { dputstr(SEQ_BOLD); }
void ansiBlink() { dputstr(SEQ_BLINK); }
void ansiRed() { dputstr(SEQ_RED); }
void ansiGreen() { dputstr(SEQ_GREEN); }
void ansiYellow() { dputstr(SEQ_YELLOW); }
void ansiBlue() { dputstr(SEQ_BLUE); }
void ansiMagenta() { dputstr(SEQ_MAGENTA); }
void ansiCyan() { dputstr(SEQ_CYAN); }
void ansiWhite() { dputstr(SEQ_WHITE); }
void ansiClear() { dputstr(SEQ_CLEAR); }

// ---- no-colour set ----
void nonAttr() {}
void nonClear() {
  for (int i = 0; i < 5; i++) unpaged_crlf();
}

const char *colour_bytes(colour_fn f) {
  if (f == nonAttr) return "";
  // ORDER SLOTS
  const struct {
    colour_fn f;
    const char *bytes;
  } ansi_set[] = {{ansiAttrOff, SEQ_OFF},   {ansiBold, SEQ_BOLD},
                  {ansiBlink, SEQ_BLINK},   {ansiRed, SEQ_RED},
                  {ansiGreen, SEQ_GREEN},   {ansiYellow, SEQ_YELLOW},
                  {ansiBlue, SEQ_BLUE},     {ansiMagenta, SEQ_MAGENTA},
                  {ansiCyan, SEQ_CYAN},     {ansiWhite, SEQ_WHITE},
                  {ansiClear, SEQ_CLEAR}};
  for (const auto &e : ansi_set)
    if (f == e.f) return e.bytes;
  return nullptr;
}

void ansi_toggle() {
  if (settings().ansi) {
    // ORDER SLOTS
    AttrOff = ansiAttrOff; Bold = ansiBold; Blink = ansiBlink; Red = ansiRed;
    Green = ansiGreen; Yellow = ansiYellow; Blue = ansiBlue;
    Magenta = ansiMagenta; Cyan = ansiCyan; White = ansiWhite;
    Clear = ansiClear;
  } else {
    AttrOff = Bold = Blink = Red = Green = Yellow = Blue = Magenta = Cyan =
        White = nonAttr;
    Clear = nonClear;
  }
}

}  // namespace keld
