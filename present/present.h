// present.h -- verse presentation and the transcript: the word-wrapped,
// highlighted layout of one verse on the screen and in the transcript, and
// the transcript file as a whole.
#ifndef KELD_PRESENT_H
#define KELD_PRESENT_H

#include <cstdio>
#include <ctime>

namespace keld {

// ---- verse layout (verse.cpp) ----
void p_verse();
void display(char *cs, int *vstart);
void fp_verse();
void fdisplay(char *cs, int *vstart);

// ---- transcript (transcript.cpp) ----
extern std::FILE *fout;  // the open transcript, none before the first open
extern char buftm[32];   // the time stamp of strtime()
void open_outf();
// A search or reading block: block_begin() before its first line (only
// while writing), block_end() after its last, when a command is abandoned,
// and at exit. Between the two, fout is the block's spool.
void block_begin();
void block_end();
char *strtime(const std::time_t *t);

}  // namespace keld

#endif
