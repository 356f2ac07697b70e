// bookfile.h -- the scripture store: book files and the open book, the
// table of book names and the book selection lists.
//
// Exactly one book file is open at a time, from one openbook() to the next.
// Both readers of its records (reading.cpp and the search scan) go through
// read_vhdr()/read_vtext(), which never read or write past the store's
// record buffer; the scan looks at each text in place in the read buffer
// (read_vrecord). A verse travels to the layouts as a verse_value, whose
// text is a view of the store's bytes: no text is copied to be printed.
#ifndef KELD_BOOKFILE_H
#define KELD_BOOKFILE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "store/bookformat.h"

namespace keld {

constexpr int OLDBOOKS = 39;  // Genesis to Malachi; the New Testament follows
// The read buffer's cap: the most 512-byte blocks a 16-bit size holds
// (127). A whole-Bible scan makes half the reads it would with 32 KB, and
// a read is a costly system call on today's machines.
constexpr int FILEBUFMAX = 65024;

// The header of one verse record, as it lies in the file.
struct vhdr {
  std::uint8_t chapter;
  std::uint8_t verse;
  std::uint16_t size;
  std::uint16_t psize;  // read, never used
};

// A verse as the layouts and the one-shot lines take it: where it is, its
// text, and the match marks of a search. The text is a view, not a copy:
// `size` bytes (not NUL-terminated) followed by at least VTEXT_SLACK
// readable bytes of the same buffer, valid until the store next reads or
// opens. A mark is the position of a byte that opens or closes a
// highlight, read in order alternately; the positions ascend, each once.
constexpr int MAXMARKS = 18;  // a group's nine terms mark two bytes each
struct verse_value {
  int book = 0;     // book index
  int chapter = 0;  // 0 only in a damaged file: then no "c:" is shown
  int number = 0;   // the verse number
  const char *text = nullptr;
  int size = 0;
  int nmarks = 0;
  std::uint16_t marks[MAXMARKS] = {};
  bool marked(int at) const {
    for (int i = 0; i < nmarks; i++)
      if (marks[i] == at) return true;
    return false;
  }
};

// ---- book files (bookfile.cpp) ----
struct bookstream;                 // the open book file
int numchaps();                    // chapters of the open book
const char *header();              // its headings' word: "Psalm", "Chapter"
extern const vhdr &vinfo;          // header of the record read last
bool book_is_open();               // not before the first open, nor after a
                                   // failure
// For the tests: the file offset of chapter c of the open book (-1 past
// its chapters), the shared read buffer the books are read through and its
// size (null before alloc_filebuf, when none could be had, or while the
// fallback is used), and books read through the small fallback buffer
// instead (shared false) or the shared one again.
std::int32_t chapter_offset(int c);
const char *read_buffer();
unsigned read_buffer_size();
void use_read_buffer(bool shared);
void alloc_filebuf();
// The buffer size for `avail` free bytes: a multiple of 512, at most
// FILEBUFMAX; 0 means no buffer.
unsigned filebuf_size(unsigned long avail);
// `file` prefixed by the directory in environment variable `env` (joined
// with "/"), or the bare name; bounded by bufsize. Without BIBLE it is the
// directory choose_data_dir chose. Returns 0 (and an empty buf) when the
// result would not fit.
int searchenv(const char *file, const char *env, char *buf,
               std::size_t bufsize);
// Where the book files and the help file are: the directory BIBLE names;
// without it the current directory, and when not one book file is there,
// the installed data directory (../share/keld beside the program's bin
// directory, then the one it was built for). Chosen once at start-up;
// returns 1 when the chosen directory holds a book file, 0 when it holds
// none.
int choose_data_dir();
std::string data_dirs_tried();     // one indented line per place looked in
const char *installed_data_dir();  // the data directory it was built for
// The directory the book files are read from: BIBLE, else the one
// choose_data_dir chose; "" for the current directory.
std::string book_dir();
// The translation tags of the book files in `dir` ("" the current
// directory): the extension of each BOOK01.* there, sorted.
std::vector<std::string> book_tags(const std::string &dir);
// What the source file of translation `tag` in `dir` says of where its
// book files came from, on one line; "unknown" without one.
std::string book_source(const std::string &dir, const std::string &tag);
// ---- translations (bookfile.cpp) ----
// The translations in book_dir(): the KJV first when it is there, then
// the others in the order of their tags.
std::vector<std::string> translations();
// True for the KJV (its missing books are reported where they are read)
// and for each other translation that translations() lists.
bool translation_installed(const std::string &tag);
// The full name of translation `tag`, as its description file ABOUT.TAG
// gives it (else its source file's Description, else the tag itself).
std::string translation_name(const std::string &tag);
// What a heading adds to name translation `tag`: " (WEB)"; "" for the KJV.
std::string translation_note(const char *tag);
// The same for the translation in force.
const char *translation_note();
// True when the open book's translation keeps its text in UTF-8 (its
// description file says so); false for an ASCII one, the KJV's.
bool text_utf8();
// True when the translation in force keeps its text in UTF-8.
bool translation_utf8();
// Every verse of book index b of translation `tag`, read whole apart from
// the open book (the parallel reading's second translation), up to the
// first record that is cut short; none when the file cannot be read.
// utf8: whether that translation's text is UTF-8.
std::vector<bookformat::Verse> book_verses(int b, const char *tag,
                                           bool *utf8);
// Opens BOOKnn.TAG of the translation in force for book index booknum.
int openbook(int booknum);  // 1: open, chapter index read; 0: reported
int opened_book();          // the book index of the open book; -1 none
const char *book_path();    // the resolved path tried last (for tests)
// The record-reading rule: 1 when a whole header (text) was read, 0 when
// the book has ended there (short read, size 0 or above 1023).
int read_vhdr();
int read_vtext();
// The record read last through read_vhdr() and read_vtext(), of the open
// book, without marks; its text is the store's record buffer (followed by
// a NUL), which holds until the next read or open.
verse_value record_verse();
// The text of the record whose header was read last, left in place in the
// read buffer instead of copied by read_vtext(): vinfo.size bytes, not
// NUL-terminated, followed by at least VTEXT_SLACK readable bytes of the
// same allocation (whatever the buffer holds there: a vector load may
// reach past the text, a match must not). Null where read_vtext() would
// return 0. The pointer holds until the next read or open.
constexpr int VTEXT_SLACK = 64;
const char *vtext_inplace();
// vtext_inplace() for a scan that looks ahead over many records at once:
// also sets *ahead to the end of the bytes read so far (VTEXT_SLACK
// readable bytes follow it) and *epoch to a count that changes whenever
// bytes already in the buffer move or are replaced (a refill, a seek, an
// open). Pointers into the buffer kept from an earlier call, and what was
// learned from the bytes they point at, hold while *epoch is the same.
const char *vtext_ahead(const char **ahead, unsigned *epoch);
// read_vhdr() and vtext_ahead() in one call, for the scan: 0 when the book
// has ended at the header; 1 when the header was read, with *text the
// text in place, or null when it is cut short (the book ends there).
int read_vrecord(const char **text, const char **ahead, unsigned *epoch);
// For a scan that knows no record text it needs ends before `limit` (a
// place in the read buffer): takes, as read_vrecord would, the records
// that follow while each lies whole in the buffer, has a sound size, ends
// at or before limit and is of the chapter of the record read last; none
// when a signal flag is set. vinfo is then the last of them. Returns how
// many.
int pass_vrecords(const char *limit);
int seek_chapter(int c);    // next record is the first verse of chapter c

// ---- catalogue and selection lists (catalog.cpp) -- ORDER BOOKS ----
extern const char *const book[NUMBOOKS];
extern char sbook[NUMBOOKS];
void displaybooks(int tot, int offset);
void convname(char *cs);
// The book number (1-based) whose name starts with cs, from the New
// Testament on when index is 1; NOSUCHBOOK when none does.
constexpr int NOSUCHBOOK = -2;
int findbook(const char *cs, int index);
// A "first..last" token: 1 with the book numbers in *start and *end; 0
// with *start NOSUCHBOOK when it is none or out of order.
int brange(char *range, int *start, int *end, int index);
// The book prompt's answer: 65 characters and a NUL.
constexpr int BOOKLISTSIZE = 66;
// Sets sbook from `list` (its first BOOKLISTSIZE - 1 characters; index 1:
// numbers count from Matthew); returns how many of its choices were
// refused, each reported in red unless `report` is false.
int book_choices(const char *list, int index, bool report = true);
// Sets sbook from a --books list: items apart by "," or ";" (blanks apart
// too, but those that make a book name, "1 John", "Song of Songs", belong
// to it); each a number, a name as references take it, a range A..B, OLD,
// NEW, ALL (the rest is ignored) or one of them after "!". 0 with the
// message in msg for a name that is no book or could be several.
int choose_books(const char *list, char *msg, std::size_t size);

// ---- references (reference.cpp) ----
// A reference as written: the book, then no place (the whole book), one
// place or two (a range); a place is a number or number:number.
struct passage {
  int book;            // book index
  int parts;           // places written: 0, 1 or 2
  int c1, v1, c2, v2;  // their numbers as written, v after a colon
  bool colon1, colon2;
  bool open_end;       // the passage runs to the end of its book (the
                       // first book of a range into a later one)
  char text[64];       // the reference as written, for messages
};
// The verses of a passage: from c1:v1 to c2:v2, where verse 0 stands for
// the first (v1) or the last (v2) verse of its chapter.
struct span {
  int c1, v1, c2, v2;
};
// The book index of a name as a user writes it, or -1 with the message in
// msg (no such book, or the books an ambiguous prefix could mean).
int find_book_name(const char *name, char *msg, std::size_t msgsize);
// The short forms of the references that name book index b and that no
// prefix of its name reaches ("jn, jhn" for John), with its number for a
// numbered book ("1 jn"); "" for none.
std::string book_short_forms(int b);
// Reads the references of `text` (separated by ";", or by blanks before
// the next book name) into out[0, max). Returns how many, or -1 (0 when
// there is none) with the message in msg. Reads no file.
int parse_refs(const char *text, passage *out, int max, char *msg,
               std::size_t msgsize);
// The span of p in a book of `chapters` chapters; in a book of one
// chapter a number without a colon is a verse ("Jude 3").
void passage_span(const passage &p, int chapters, span *sp);
// The last verse number of chapter c of the open book, 0 when unreadable;
// leaves the book positioned anywhere.
int chapter_verses(int c);
// The span of p in the open book `booknum`: 1, or 0 with the message in
// msg when it goes past the book's end or ends before it begins.
int check_passage(const passage &p, int booknum, span *sp, char *msg,
                  std::size_t msgsize);

}  // namespace keld

#endif
