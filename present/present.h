// present.h -- verse presentation, the reading command and the transcript:
// the word-wrapped, highlighted layout of one verse on the screen and in the
// transcript, the B command that prints books from a chapter and verse on,
// and the transcript file as a whole.
#ifndef KELD_PRESENT_H
#define KELD_PRESENT_H

#include <cstdio>
#include <ctime>
#include <string>

#include "store/bookfile.h"

namespace keld {

// ---- verse layout (verse.cpp) ----
// A verse with its number: p_verse on the screen (and, while the
// transcript is written, first through fp_verse into it), fp_verse in the
// transcript alone, prefixed "chapter:verse", or the verse number alone
// for a verse of chapter 0.
void p_verse(const verse_value &v);
// ---- the parallel reading (parallel.cpp) ----
// A reading of book b begins: the second translation's book is read
// (nothing when no parallel translation is set, or it is the first).
void parallel_book(int b);
// After verse c:v of the first translation: the second's verses of
// chapter c before v that the first lacks, then its c:v, or "missing".
void parallel_verse(int c, int v);
// Chapter c of the first has ended where the reading runs on: the
// second's verses left in it, each said missing in the first.
void parallel_chapter_end();
// A verse of the parallel reading's second translation, after `lead`
// ("    (RV) ") on its first line; utf8: its text is UTF-8. Not in the
// transcript.
void p_verse_beside(const verse_value &v, bool utf8, const char *lead);
void fp_verse(const verse_value &v);
// The text of v from s to e (or to a zero byte before e) through the
// output channel, its marks made highlights; *vstart is the highlight
// state, 1 when the next mark opens one.
void display(const verse_value &v, int s, int e, int *vstart);

// ---- one-shot lines (refline.cpp) ----
// A verse as one line for the shell: the reference, a blank, the text, a
// LF, on the door channel. width > 0 wraps the text at that width with the
// continuation lines indented; the colour set in force decides the
// highlight of the matches.
void p_refline(const verse_value &v, int width);
// The verse's reference alone and a LF ("John 3:16"), on the door channel.
void p_reference(const verse_value &v);
// Appends s[0, n) to out as a JSON string: quoted, with quotes,
// backslashes and control bytes escaped.
void json_string(std::string &out, const char *s, std::size_t n);
// The verse as one JSON object and a LF, on the door channel: book, its
// number, chapter, verse, text and, with matches, each highlighted
// stretch as [start, end) byte offsets into the text. A translation other
// than the KJV, or each one of a run through several, is named in
// "translation".
void p_json(const verse_value &v, bool matches);
// The tag the reference lines name after the reference, "John 3:16 (WEB)
// For God ...", when a one-shot run goes through more than one
// translation; "" (the default) for none.
void set_refline_tag(const char *tag);

// ---- reading (reading.cpp) ----
int go();            // the B command
// The R command: one prompt for references as --read takes them, then
// exactly those passages in the B command's layout. 0 when the prompt was
// left empty or abandoned.
int read_passages();
int readings_run();  // readings that got to their output, for the log
// Prints the open book from chapter c, verse v, to its end.
void readverse(int c, int v);

// ---- transcript (transcript.cpp) ----
extern std::FILE *fout;  // the open transcript, none before the first open
void open_outf();
// The F command's opening in door mode, where the name comes from the
// caller: refused (with open_outf's message and the reason, the name
// emptied, writing off) for the program's own files, drop files, names
// beginning with ".", anything in the directory of the book files, a
// symbolic link, and anything but a regular file with a single link.
void open_caller_outf();
// A file this run was given (the drop file, the sysop's log): the F
// command's opening for a caller refuses it under any name, saying `why`.
// The first few such files are kept.
void keep_from_caller(const char *path, const char *why);
// Tests and fuzz targets: the layouts write the transcript to f from now
// on (null: nowhere); returns the stream before.
std::FILE *use_transcript_stream(std::FILE *f);
long long transcript_bytes();  // appended by this session
bool transcript_lost();  // a block of this session could not be appended
bool transcript_full();  // true once transcript_limit stopped writing for
                         // the rest of the session
void reset_transcript_session();  // tests: nothing appended, not full
// A search or reading block: block_begin() before its first line (only
// while writing), block_end() after its last, when a command is abandoned,
// and at exit. Between the two, fout is the block's spool.
void block_begin();
void block_end();
// For the tests: the most bytes of one block held in memory (a longer
// block goes straight to the transcript), and the bound of the wait for
// the transcript's lock in milliseconds.
std::size_t &transcript_hold_limit();
long &transcript_lock_wait_ms();
// The time stamp of t in its own buffer, rewritten by each call.
char *strtime(const std::time_t *t);

}  // namespace keld

#endif
