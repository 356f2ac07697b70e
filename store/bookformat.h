// bookformat.h -- the layout of a book file, its limits, and the one writer
// of it (keld-mkbooks, the test books and the fuzz targets all write
// through book_bytes()).
//
// A translation is the 66 files BOOK01.TAG to BOOK66.TAG, TAG being one
// to three capitals or digits (KJV, WEB, RV). A book file holds, all
// numbers little-endian:
//   numchaps        16 bits, 1 to MAXCHAPS
//   chaploc         32 bits per chapter: the file offset of the chapter's
//                   first record; a chapter without verses points where the
//                   next one begins (the end of the file for the last)
//   the records     one per verse in order: chapter (8 bits), verse
//                   (8 bits), text size (16 bits, 1 to MAXTEXT), the size
//                   of the record before's text (16 bits, 0 for the first;
//                   never read back), then the text, no NUL: ASCII,
//                   or UTF-8 where the translation's letters need it.
// Beside the 66 files of a translation, its source file SOURCE.TAG says
// where they came from, one "Field: value" line each (Module, Abbreviation,
// Description, Version, Date, DistributionLicense: the SWORD module's own
// entries). keld --version reads it; the program needs it for nothing else.
// Its description file ABOUT.TAG gives, in the same form, its Tag, its full
// Name, its Language (the module's code: en, es) and the Encoding of its
// text (ASCII or UTF-8).
// The reader is store/bookfile.cpp; this header needs nothing else of the
// program, so the book file maker can use it without the rest.
#ifndef KELD_BOOKFORMAT_H
#define KELD_BOOKFORMAT_H

#include <string>
#include <string_view>
#include <vector>

namespace keld {

constexpr int NUMBOOKS = 66;
constexpr int MAXCHAPS = 150;
constexpr int MAXVERSENO = 255;  // the widest verse (and chapter) byte
constexpr int VERSESIZE = 1024;  // text of at most 1023 bytes and a NUL
constexpr int MAXTEXT = VERSESIZE - 1;
constexpr int VHDRSIZE = 6;      // chapter, verse, size, psize

namespace bookformat {

// The tag of the default translation, the extension of its file names.
extern const char tag[];

struct Verse {
  int chapter, verse;
  std::string text;
};

// The file name of book index b (0 to NUMBOOKS - 1) of translation `t`:
// BOOK01.KJV to BOOK66.KJV for the KJV.
std::string file_name(int b, std::string_view t = tag);
// The name of the source file beside the book files of translation `t`:
// SOURCE.KJV.
std::string source_name(std::string_view t);
// The name of the description file of translation `t`: ABOUT.KJV.
std::string about_name(std::string_view t);
// The value of `field` in the text of a source file, without the blanks
// around it; "" when no line holds it.
std::string source_field(std::string_view text, std::string_view field);

// One record header as it lies in the file. The numbers are taken modulo
// their field widths, so a test can write a size that its text does not
// have.
std::string record_header(int chapter, int verse, unsigned size,
                          unsigned psize);

// The bytes of a sound book file with `numchaps` chapters holding `vs`, in
// order. Records of a chapter above numchaps are written but not indexed.
std::string book_bytes(int numchaps, const std::vector<Verse> &vs);

}  // namespace bookformat
}  // namespace keld

#endif
