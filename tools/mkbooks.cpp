// mkbooks.cpp -- keld-mkbooks: makes the 66 book files BOOK01.TAG to
// BOOK66.TAG of one translation from a Bible module installed for the
// SWORD library.
//
//   keld-mkbooks [--module NAME] [--tag TAG] [--skip-empty] DIR
//
// Each file holds the book's chapter index and one record per verse, as
// the program reads them (store/bookformat.h): little-endian numbers, the
// plain verse text. The text is taken from the module's OSIS markup:
// notes, headings, psalm titles, speaker labels and the matter after a
// book's last chapter (colophons, a glossary) are left out; divine names
// marked for small capitals are written in capitals. Curly quotes and
// dashes become their ASCII forms; every other letter is kept, so a text
// whose letters ASCII lacks is written in UTF-8. A text whose only such
// letters are the ligatures AE and ae spells them out and stays ASCII.
//
// Beside them it writes SOURCE.TAG, the module's name, version, date and
// licence as its .conf file gives them, which keld --version shows, and
// ABOUT.TAG, the translation's full name, language and encoding
// (store/bookformat.h).
//
// The files are written under temporary names and renamed when all 68 are
// complete, SOURCE.TAG and ABOUT.TAG first and BOOK66.TAG last, so a
// directory holding BOOK66.TAG holds a whole set.
#include <swmgr.h>
#include <swmodule.h>
#include <versekey.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "store/bookformat.h"

namespace {

using namespace keld;

// The 66 books in the program's order, by their OSIS names. ORDER BOOKS
const char *const osis[NUMBOOKS] = {
    "Gen",   "Exod",   "Lev",    "Num",   "Deut",  "Josh",  "Judg",
    "Ruth",  "1Sam",   "2Sam",   "1Kgs",  "2Kgs",  "1Chr",  "2Chr",
    "Ezra",  "Neh",    "Esth",   "Job",   "Ps",    "Prov",  "Eccl",
    "Song",  "Isa",    "Jer",    "Lam",   "Ezek",  "Dan",   "Hos",
    "Joel",  "Amos",   "Obad",   "Jonah", "Mic",   "Nah",   "Hab",
    "Zeph",  "Hag",    "Zech",   "Mal",   "Matt",  "Mark",  "Luke",
    "John",  "Acts",   "Rom",    "1Cor",  "2Cor",  "Gal",   "Eph",
    "Phil",  "Col",    "1Thess", "2Thess", "1Tim", "2Tim",  "Titus",
    "Phlm",  "Heb",    "Jas",    "1Pet",  "2Pet",  "1John", "2John",
    "3John", "Jude",   "Rev"};

using bookformat::Verse;

// Counts kept over the whole run.
struct Tally {
  long replaced = 0;  // characters normalised to ASCII (quotes, dashes, ...)
  long unknown = 0;   // bytes that are not UTF-8, written as '?'
  std::map<std::uint32_t, long> kept;  // characters kept beyond ASCII
};

// Appends code point cp to s in UTF-8.
void put_utf8(std::string &s, std::uint32_t cp) {
  if (cp < 0x80) {
    s += static_cast<char>(cp);
  } else if (cp < 0x800) {
    s += static_cast<char>(0xC0 | (cp >> 6));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    s += static_cast<char>(0xE0 | (cp >> 12));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (cp >> 18));
    s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// ---- OSIS markup to plain text ----

// Decodes one UTF-8 sequence at s[i]; advances i. A bad byte comes back
// as itself so that it is counted as unknown.
std::uint32_t utf8_next(const std::string &s, std::size_t &i) {
  unsigned char c = static_cast<unsigned char>(s[i++]);
  if (c < 0x80) return c;
  int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
  std::uint32_t cp = c & (0x3F >> extra);
  if (extra == 0) return 0xFFFD;
  for (int k = 0; k < extra; k++) {
    if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80)
      return 0xFFFD;
    cp = (cp << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
  }
  return cp;
}

std::string attr(const std::string &tag, const char *name) {
  std::string key = std::string(" ") + name + "=\"";
  std::size_t p = tag.find(key);
  if (p == std::string::npos) return "";
  p += key.size();
  std::size_t q = tag.find('"', p);
  return tag.substr(p, q == std::string::npos ? std::string::npos : q - p);
}

bool isalnum7(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         (c >= '0' && c <= '9');
}

// A letter or digit, counting every byte of a UTF-8 sequence as a letter.
bool wordbyte(char c) {
  return isalnum7(c) || static_cast<unsigned char>(c) >= 0x80;
}

// Builds the plain text of one verse from its raw OSIS entry.
class Plain {
 public:
  explicit Plain(Tally &t) : tally(t) {}

  std::string convert(const std::string &raw) {
    out.clear();
    skip = 0;
    preverse = false;
    divine = 0;
    gap = false;
    drop_blank = false;
    ended = false;
    possessive = false;
    std::size_t i = 0;
    while (i < raw.size() && !ended) {
      char c = raw[i];
      if (c == '<') {
        std::size_t e = raw.find('>', i);
        if (e == std::string::npos) e = raw.size() - 1;
        tag(raw.substr(i, e - i + 1));
        i = e + 1;
      } else if (c == '\\' && i + 1 < raw.size() &&
                 (raw[i + 1] == '+' ||
                  (raw[i + 1] >= 'a' && raw[i + 1] <= 'z'))) {
        i = code(raw, i);
      } else if (c == '&') {
        std::size_t e = raw.find(';', i);
        std::string ent =
            e == std::string::npos ? "" : raw.substr(i, e - i + 1);
        if (ent == "&amp;") text('&');
        else if (ent == "&lt;") text('<');
        else if (ent == "&gt;") text('>');
        else if (ent == "&quot;") text('"');
        else if (ent == "&apos;") text('\'');
        else { text('&'); e = i; }
        i = e + 1;
      } else {
        std::uint32_t cp = utf8_next(raw, i);
        character(cp);
      }
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
  }

 private:
  Tally &tally;
  std::string out;
  int skip = 0;            // depth inside left-out elements (notes, titles)
  bool preverse = false;   // inside the headings that precede a verse
  int divine = 0;          // depth inside a divine name
  bool gap = false;        // left-out matter stood here: keep words apart
  bool drop_blank = false; // the blank after a paragraph sign is dropped
  bool ended = false;      // the book's last chapter has closed
  bool possessive = false; // after the apostrophe of LORD's: no capitals

  bool hidden() const { return skip > 0 || preverse; }

  void tag(const std::string &t) {
    bool end = t.size() > 1 && t[1] == '/';
    bool empty = t.size() > 2 && t[t.size() - 2] == '/';
    std::size_t n0 = end ? 2 : 1, n1 = n0;
    while (n1 < t.size() && t[n1] != ' ' && t[n1] != '/' && t[n1] != '>') n1++;
    std::string name = t.substr(n0, n1 - n0);
    if (name == "note" || name == "title" || name == "speaker" ||
        name == "catchWord") {
      if (empty) return;
      if (end) {
        if (skip > 0) skip--;
        gap = true;
      } else {
        skip++;
      }
      return;
    }
    if (name == "div" && attr(t, "subType") == "x-preverse") {
      preverse = !attr(t, "sID").empty();
      gap = true;
      return;
    }
    if (name == "chapter" && !attr(t, "eID").empty()) {
      ended = true;  // what follows is the book's end matter
      return;
    }
    if (name == "div" && !attr(t, "eID").empty() &&
        (attr(t, "type") == "book" || attr(t, "type") == "colophon")) {
      ended = true;
      return;
    }
    if (name == "divineName") {
      if (end) {
        if (divine > 0) divine--;
      } else if (!empty) {
        divine++;
      }
      possessive = false;
      return;
    }
    // Line, paragraph and division marks stand between words.
    if (name == "l" || name == "lb" || name == "lg" || name == "div" ||
        name == "p" || name == "list" || name == "item" ||
        name == "milestone" || name == "chapter" || name == "verse")
      blank();
    // Everything else (w, transChange, q, seg, foreign, hi, name, ...)
    // only wraps text.
  }

  // A backslash code in the text: \nd opens a divine name and \nd* (or
  // \+nd*) closes it; any other code is dropped.
  std::size_t code(const std::string &raw, std::size_t i) {
    std::size_t j = i + 1;
    if (j < raw.size() && raw[j] == '+') j++;
    std::size_t k = j;
    while (k < raw.size() && raw[k] >= 'a' && raw[k] <= 'z') k++;
    std::string name = raw.substr(j, k - j);
    bool close = k < raw.size() && raw[k] == '*';
    if (close) k++;
    if (name == "nd") {
      if (close) {
        if (divine > 0) divine--;
      } else {
        divine++;
      }
      possessive = false;
    }
    return k;
  }

  void blank() {
    if (hidden()) return;
    if (!out.empty() && out.back() != ' ') out += ' ';
  }

  void text(char c) {
    if (hidden()) return;
    if (c == ' ') {
      if (drop_blank) {
        drop_blank = false;
        return;
      }
      blank();
      return;
    }
    drop_blank = false;
    if (gap && !out.empty() && wordbyte(out.back()) && wordbyte(c))
      out += ' ';
    gap = false;
    if (divine > 0) {
      if (c == '\'') possessive = true;
      else if (!isalnum7(c)) possessive = false;
      else if (!possessive && c >= 'a' && c <= 'z')
        c = static_cast<char>(c - 32);
    }
    out += c;
  }

  void replaced(const char *s) {
    if (hidden()) return;
    tally.replaced++;
    for (; *s; s++) text(*s);
  }

  void character(std::uint32_t cp) {
    if (cp == ' ' || cp == '\t' || cp == '\n' || cp == '\r' || cp == 0xA0) {
      text(' ');
    } else if (cp < 0x20 || cp == 0x7F) {
      text(' ');
    } else if (cp < 0x80) {
      text(static_cast<char>(cp));
    } else if (cp == 0x2018 || cp == 0x2019) {
      replaced("'");
    } else if (cp == 0x201C || cp == 0x201D) {
      replaced("\"");
    } else if (cp == 0x2014) {
      replaced("--");
    } else if (cp >= 0x2010 && cp <= 0x2013) {
      replaced("-");
    } else if (cp == 0xB6) {
      if (hidden()) return;
      tally.replaced++;
      drop_blank = true;  // the paragraph sign goes with its blank
    } else if (cp == 0xFFFD) {
      if (hidden()) return;
      tally.unknown++;
      text('?');
    } else {
      kept(cp);
    }
  }

  // A character beyond ASCII, written in UTF-8; a small letter of
  // Latin-1 in a divine name is written as its capital.
  void kept(std::uint32_t cp) {
    if (hidden()) return;
    if (divine > 0 && !possessive && cp >= 0xE0 && cp <= 0xFE && cp != 0xF7)
      cp -= 0x20;
    tally.kept[cp]++;
    std::string u;
    put_utf8(u, cp);
    for (char c : u) text(c);
  }
};

// ---- the steps of a run ----

bool write_file(const std::string &path, const std::string &bytes) {
  std::FILE *f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  ok = std::fclose(f) == 0 && ok;
  return ok;
}

sword::SWModule *find_module(sword::SWMgr &mgr, const std::string &name) {
  sword::SWModule *m = mgr.getModule(name.c_str());
  if (m) return m;
  for (auto &p : mgr.Modules) {
    const char *ab = p.second->getConfigEntry("Abbreviation");
    if ((ab && strcasecmp(ab, name.c_str()) == 0) ||
        strcasecmp(p.first.c_str(), name.c_str()) == 0)
      return p.second;
  }
  return nullptr;
}

int usage(std::FILE *to = stderr) {
  std::fprintf(to,
               "usage: keld-mkbooks [--module NAME] [--tag TAG] "
               "[--skip-empty] DIR\n"
               "Writes BOOK01.TAG to BOOK66.TAG, SOURCE.TAG and ABOUT.TAG "
               "into DIR from an\ninstalled SWORD Bible module (default "
               "KJV); TAG is up to three letters or\ndigits (default "
               "KJV).\n");
  return 2;
}

struct Options {
  std::string module = "KJV";
  std::string tag = bookformat::tag;
  std::string dir;
  bool skip_empty = false;  // leave out verses the module has without text
};

// The tag as the file names take it, in capitals; "" when it is not one to
// three letters or digits.
std::string file_tag(const std::string &t) {
  if (t.empty() || t.size() > 3) return "";
  std::string up;
  for (char c : t) {
    if (!isalnum7(c)) return "";
    up += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  }
  return up;
}

// Reads the command line into o. Returns -1 to go on, or the status to exit
// with (after --help, or the usage for a bad command line).
int parse_args(int argc, char **argv, Options &o) {
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    if (a == "--module" && i + 1 < argc) o.module = argv[++i];
    else if (a.rfind("--module=", 0) == 0) o.module = a.substr(9);
    else if (a == "--tag" && i + 1 < argc) o.tag = argv[++i];
    else if (a.rfind("--tag=", 0) == 0) o.tag = a.substr(6);
    else if (a == "--skip-empty") o.skip_empty = true;
    else if (a == "--help" || a == "-h") { usage(stdout); return 0; }
    else if (!a.empty() && a[0] == '-') return usage();
    else if (o.dir.empty()) o.dir = a;
    else return usage();
  }
  if (o.dir.empty()) return usage();
  std::string t = file_tag(o.tag);
  if (t.empty()) {
    std::fprintf(stderr, "keld-mkbooks: the tag \"%s\" is not one to three "
                 "letters or digits\n", o.tag.c_str());
    return 2;
  }
  o.tag = t;
  return -1;
}

// What a run takes from the module: each book's verses and chapter count,
// and the counts for the report.
struct Bible {
  std::string label;  // the module as the messages name it
  std::string source;  // the text of the source file
  std::string about;   // the text of the description file
  std::vector<std::vector<Verse>> books =
      std::vector<std::vector<Verse>>(NUMBOOKS);
  std::vector<int> chaps = std::vector<int>(NUMBOOKS, 0);
  Tally tally;
  std::vector<std::string> left_out;  // verses without text (--skip-empty)
  int errors = 0;                     // verses or books that cannot be written
  int empty = 0;                      // of them, verses without text
};

// Adds the plain text t of the verse at vk to its book, or reports why it
// cannot be written (or notes it as left out).
void keep_verse(const sword::VerseKey &vk, int b, std::string t,
                const Options &o, Bible &bible) {
  int c = vk.getChapter(), v = vk.getVerse();
  if (t.empty()) {
    if (o.skip_empty) {
      bible.left_out.push_back(vk.getShortText());
      return;
    }
    std::fprintf(stderr, "keld-mkbooks: %s %s has no text\n",
                 bible.label.c_str(), vk.getShortText());
    bible.errors++;
    bible.empty++;
    return;
  }
  if (t.size() > static_cast<std::size_t>(MAXTEXT)) {
    std::fprintf(stderr,
                 "keld-mkbooks: %s %s is %zu bytes long, more than %d\n",
                 bible.label.c_str(), vk.getShortText(), t.size(), MAXTEXT);
    bible.errors++;
    return;
  }
  if (v > MAXVERSENO || c > MAXCHAPS) {
    std::fprintf(stderr, "keld-mkbooks: %s %s is out of the file's range\n",
                 bible.label.c_str(), vk.getShortText());
    bible.errors++;
    return;
  }
  bible.books[static_cast<std::size_t>(b)].push_back({c, v, std::move(t)});
}

// A text whose only letters beyond ASCII are the ligatures AE and ae
// spells them out and stays ASCII (the UTF-8 of each is two bytes, as its
// spelling is, so no verse grows).
void spell_ligatures(Bible &bible) {
  for (const auto &p : bible.tally.kept)
    if (p.first != 0xC6 && p.first != 0xE6) return;
  for (auto &book : bible.books) {
    for (Verse &v : book) {
      std::string &t = v.text;
      for (std::size_t i = 0; i + 1 < t.size(); i++) {
        if (t[i] != '\xC3' || (t[i + 1] != '\x86' && t[i + 1] != '\xA6'))
          continue;
        t[i] = t[i + 1] == '\x86' ? 'A' : 'a';
        t[i + 1] = 'e';
        bible.tally.replaced++;
      }
    }
  }
  bible.tally.kept.clear();
}

// Converts every verse of the 66 books in the module into bible, and
// reports each book the module lacks. Returns 0 (reported) when the module
// is not a Bible text.
int read_module(sword::SWModule &mod, const Options &o, Bible &bible) {
  sword::VerseKey *vk = dynamic_cast<sword::VerseKey *>(mod.createKey());
  if (!vk) {
    std::fprintf(stderr, "keld-mkbooks: module \"%s\" is not a Bible text\n",
                 o.module.c_str());
    return 0;
  }
  std::map<std::string, int> index;
  for (int b = 0; b < NUMBOOKS; b++) index[osis[b]] = b;
  Plain plain(bible.tally);
  vk->setIntros(false);
  for ((*vk) = sword::TOP; !vk->popError(); (*vk)++) {
    auto it = index.find(vk->getOSISBookName());
    if (it == index.end()) continue;  // books outside the 66
    int b = it->second, c = vk->getChapter(), v = vk->getVerse();
    if (c < 1 || v < 1) continue;
    int &nch = bible.chaps[static_cast<std::size_t>(b)];
    if (c > nch) nch = c;
    mod.setKey(*vk);
    std::string raw = mod.getRawEntry();
    keep_verse(*vk, b, plain.convert(raw), o, bible);
  }
  delete vk;
  spell_ligatures(bible);
  for (int b = 0; b < NUMBOOKS; b++) {
    if (bible.books[static_cast<std::size_t>(b)].empty()) {
      std::fprintf(stderr, "keld-mkbooks: %s has no book %s\n",
                   bible.label.c_str(), osis[b]);
      bible.errors++;
    }
  }
  return 1;
}

// The source file's text: the module's entries that say which text and
// edition the book files hold, one "Field: value" line each.
std::string source_text(sword::SWModule &mod) {
  std::string text;
  auto line = [&text](const char *field, const char *value) {
    if (value && *value) text += std::string(field) + ": " + value + "\n";
  };
  line("Module", mod.getName());
  line("Abbreviation", mod.getConfigEntry("Abbreviation"));
  line("Description", mod.getDescription());
  line("Version", mod.getConfigEntry("Version"));
  line("Date", mod.getConfigEntry("SwordVersionDate"));
  line("DistributionLicense", mod.getConfigEntry("DistributionLicense"));
  return text;
}

// The description file's text: the tag, the full name, the language and
// the encoding of the book files' text.
std::string about_text(sword::SWModule &mod, const Options &o,
                       const Bible &bible) {
  std::string text = "Tag: " + o.tag + "\n";
  const char *name = mod.getDescription();
  text += std::string("Name: ") + (name && *name ? name : bible.label) + "\n";
  const char *lang = mod.getConfigEntry("Lang");
  text += std::string("Language: ") + (lang && *lang ? lang : "en") + "\n";
  text += std::string("Encoding: ") +
          (bible.tally.kept.empty() ? "ASCII" : "UTF-8") + "\n";
  return text;
}

// Writes the source and description files and the 66 book files into dir
// under temporary names, then renames them, those two first and BOOK66 last.
// Returns 0 (reported) when one cannot be written; the temporary files are
// then removed.
int write_books(const std::string &dir, const std::string &tag,
                const Bible &bible) {
  if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) {
    std::fprintf(stderr, "keld-mkbooks: cannot make %s: %s\n", dir.c_str(),
                 std::strerror(errno));
    return 0;
  }
  // the source file, the description file, then the books in order
  const std::size_t count = NUMBOOKS + 2;
  std::vector<std::string> tmp(count), final(count), bytes(count);
  for (std::size_t k = 0; k < count; k++) {
    std::string name =
        k == 0   ? bookformat::source_name(tag)
        : k == 1 ? bookformat::about_name(tag)
                 : bookformat::file_name(static_cast<int>(k - 2), tag);
    final[k] = dir + "/" + name;
    tmp[k] = dir + "/." + name + ".tmp";
  }
  for (std::size_t k = 0; k < count; k++) {
    const std::string content =
        k == 0   ? bible.source
        : k == 1 ? bible.about
                 : bookformat::book_bytes(bible.chaps[k - 2],
                                          bible.books[k - 2]);
    if (!write_file(tmp[k], content)) {
      std::fprintf(stderr, "keld-mkbooks: cannot write %s: %s\n",
                   tmp[k].c_str(), std::strerror(errno));
      for (std::size_t j = 0; j <= k; j++) std::remove(tmp[j].c_str());
      return 0;
    }
  }
  for (std::size_t k = 0; k < count; k++) {
    if (std::rename(tmp[k].c_str(), final[k].c_str()) != 0) {
      std::fprintf(stderr, "keld-mkbooks: cannot rename %s: %s\n",
                   tmp[k].c_str(), std::strerror(errno));
      for (std::size_t j = k; j < count; j++) std::remove(tmp[j].c_str());
      return 0;
    }
  }
  return 1;
}

// The report of a run that wrote the files: the counts on stdout, and a
// warning on stderr for bytes that are not UTF-8, written as '?'.
void report(const Options &o, const Bible &bible) {
  long nchaps = 0, nverses = 0, nbytes = 0;
  for (std::size_t b = 0; b < NUMBOOKS; b++) {
    nchaps += bible.chaps[b];
    nverses += static_cast<long>(bible.books[b].size());
    for (const Verse &v : bible.books[b])
      nbytes += static_cast<long>(v.text.size());
  }
  std::printf("keld-mkbooks: %s into %s: %d books, %ld chapters, %ld verses, "
              "%ld text bytes, %ld characters replaced\n",
              bible.label.c_str(), o.dir.c_str(), NUMBOOKS, nchaps, nverses,
              nbytes, bible.tally.replaced);
  if (!bible.tally.kept.empty())
    std::printf("keld-mkbooks: %s as %s in UTF-8: %zu characters beyond "
                "ASCII kept\n",
                bible.label.c_str(), o.tag.c_str(), bible.tally.kept.size());
  if (!bible.left_out.empty()) {
    std::printf("keld-mkbooks: %zu verses without text left out:",
                bible.left_out.size());
    for (const std::string &s : bible.left_out) std::printf(" %s;", s.c_str());
    std::printf("\n");
  }
  if (bible.tally.unknown) {
    std::fprintf(stderr,
                 "keld-mkbooks: warning: %ld bytes that are not UTF-8 "
                 "written as '?'\n",
                 bible.tally.unknown);
  }
}

}  // namespace

int main(int argc, char **argv) {
  Options o;
  int status = parse_args(argc, argv, o);
  if (status >= 0) return status;

  sword::SWMgr mgr;
  sword::SWModule *mod = find_module(mgr, o.module);
  if (!mod) {
    std::fprintf(stderr,
                 "keld-mkbooks: no SWORD module \"%s\" is installed "
                 "(for the KJV: apt-get install sword-text-kjv)\n",
                 o.module.c_str());
    return 1;
  }
  Bible bible;
  const char *ab = mod->getConfigEntry("Abbreviation");
  bible.label = ab ? ab : mod->getName();
  bible.source = source_text(*mod);

  if (!read_module(*mod, o, bible)) return 1;
  if (bible.errors) {
    std::fprintf(stderr, o.skip_empty || !bible.empty
                             ? "keld-mkbooks: nothing written\n"
                             : "keld-mkbooks: nothing written (--skip-empty "
                               "leaves out verses that the module has "
                               "without text)\n");
    return 1;
  }
  bible.about = about_text(*mod, o, bible);
  if (!write_books(o.dir, o.tag, bible)) return 1;
  report(o, bible);
  return 0;
}
