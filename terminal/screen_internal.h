// screen_internal.h -- what the screen's files share: the model and its
// renderer (screen.cpp), the terminal they draw on (console.cpp) and the
// glyphs (glyphs.cpp). Only those three include it.
#ifndef KELD_SCREEN_INTERNAL_H
#define KELD_SCREEN_INTERNAL_H

#include <string>

namespace keld {

// ---- the terminal (console.cpp) ----
void write_tty(const std::string &s);  // all of s to the terminal
// After a resize or a suspension (redraw_flag): the flag cleared and the
// terminal's size taken again, true; false when none came.
bool take_resize();
// The terminal is below 80x24: nothing is drawn but a notice, and output
// waits in hold_output until a resize makes it large enough.
bool output_held();
void hold_output();

// ---- the renderer (screen.cpp) ----
// The terminal's contents are unknown (just taken over): the next refresh
// clears it and draws every cell, the cursor's place included.
void repaint_afresh();
void put_move(std::string &out, int row, int col);  // the cursor to row, col
int last_used_row();  // the last row holding anything but blanks; 0 none

// ---- the glyphs (glyphs.cpp) ----
// The glyphs for the user's locale: Unicode's when its character set is
// UTF-8, else plain ASCII stand-ins.
void choose_glyphs();
void put_glyph(std::string &out, unsigned char c);  // byte c as drawn

}  // namespace keld

#endif
