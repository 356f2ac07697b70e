// colour.cpp -- the colour functions and the three driver sets behind
// them: the direct-console set (screen attributes), the ANSI set (escape
// sequences on the door line) and the no-colour set.
#include "settings/settings.h"
#include "terminal/terminal.h"

#include <iterator>

namespace keld {

namespace {
// One function a colour: a driver set. ORDER SLOTS
struct colour_set {
  colour_fn attr_off, bold, blink, red, green, yellow, blue, magenta, cyan,
      white, clear;
};
}  // namespace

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

namespace {
// ORDER SLOTS
const colour_set console_set = {rawAttrOff, rawBold,   rawBlink, rawRed,
                                rawGreen,   rawYellow, rawBlue,  rawMagenta,
                                rawCyan,    rawWhite,  rawClear};
const colour_set ansi_set = {ansiAttrOff, ansiBold,   ansiBlink, ansiRed,
                             ansiGreen,   ansiYellow, ansiBlue,  ansiMagenta,
                             ansiCyan,    ansiWhite,  ansiClear};
const colour_set plain_set = {nonAttr, nonAttr, nonAttr, nonAttr,
                              nonAttr, nonAttr, nonAttr, nonAttr,
                              nonAttr, nonAttr, nonClear};
// The bytes of each ANSI function, in the order of the colour functions.
const char *const ansi_bytes[] = {SEQ_OFF,    SEQ_BOLD,   SEQ_BLINK,
                                  SEQ_RED,    SEQ_GREEN,  SEQ_YELLOW,
                                  SEQ_BLUE,   SEQ_MAGENTA, SEQ_CYAN,
                                  SEQ_WHITE,  SEQ_CLEAR};
const colour_fn colour_order[] = {AttrOff, Bold, Blink,   Red,  Green, Yellow,
                                  Blue,    Magenta, Cyan, White, Clear};

const colour_set *chosen = &console_set;  // by ansi_toggle
int plain_depth = 0;                      // colours_plain(true) in force

const colour_set &in_force() { return plain_depth ? plain_set : *chosen; }
}  // namespace

// ORDER SLOTS
void AttrOff() { in_force().attr_off(); }
void Bold() { in_force().bold(); }
void Blink() { in_force().blink(); }
void Red() { in_force().red(); }
void Green() { in_force().green(); }
void Yellow() { in_force().yellow(); }
void Blue() { in_force().blue(); }
void Magenta() { in_force().magenta(); }
void Cyan() { in_force().cyan(); }
void White() { in_force().white(); }
void Clear() { in_force().clear(); }

const char *colour_bytes(colour_fn f) {
  const colour_set &set = in_force();
  if (&set == &console_set) return nullptr;
  if (f == Clear) return set.clear == nonClear ? nullptr : SEQ_CLEAR;
  for (std::size_t i = 0; i < std::size(colour_order); i++)
    if (f == colour_order[i]) return &set == &ansi_set ? ansi_bytes[i] : "";
  return nullptr;
}

void ansi_toggle() {
  chosen = settings().ansi ? &ansi_set : &plain_set;
  output_changed();
}

void colours_plain(bool on) {
  plain_depth += on ? 1 : -1;
  output_changed();
}

void reset_colours() {
  chosen = &console_set;
  plain_depth = 0;
  output_changed();
}

}  // namespace keld
