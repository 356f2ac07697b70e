// reference.cpp -- references as a Linux user writes them on the command
// line ("John 3:16", "1 Jn 2", "Gen 1:1-2:3", "Jude 3; Phm 5"), turned
// into passages of the book files.
//
// A book is named by the program's own name or a unique prefix of it,
// with "1 John", "1John", "1-John" and "I John" alike, or by one of the
// common short forms a prefix cannot reach. Reading a reference touches
// no file; passage_span() and check_passage() then measure it against the
// open book, and nothing past its end is guessed.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "store/bookfile.h"

namespace keld {

namespace {

constexpr int NUMBERCAP = 10000;  // a number this large is past any end

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}
bool blank(char c) { return c == ' ' || c == '\t'; }

__attribute__((format(printf, 3, 4))) void say(char *msg, std::size_t size,
                                              const char *fmt, ...) {
  if (!msg || size == 0) return;
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(msg, size, fmt, ap);
  va_end(ap);
}

// A book name reduced for comparing: the number of a numbered book (0 for
// none) and its letters, small, without blanks, hyphens and dots.
struct bookkey {
  int num = 0;
  char letters[32] = "";
};

void add_letter(bookkey &k, char c) {
  std::size_t n = std::strlen(k.letters);
  if (n + 1 < sizeof k.letters) {
    k.letters[n] = lower(c);
    k.letters[n + 1] = 0;
  }
}

bookkey key_of_name(const char *name) {
  bookkey k;
  if (is_digit(name[0])) k.num = name[0] - '0';
  for (const char *p = name + (k.num ? 1 : 0); *p; p++)
    if (is_alpha(*p)) add_letter(k, *p);
  return k;
}

// Common short forms of the book names (after the usual style-guide lists
// of Bible book abbreviations) that a prefix of the program's names does
// not reach, or reaches ambiguously: each stands for a unique prefix of
// the program's name. Forms that stand for two books in the usual lists
// ("Jo", "Jud", "Ez", "Ph") are left out, so they stay ambiguous.
struct shortform {
  const char *form;
  const char *prefix;
};
const shortform shortforms[] = {
    {"gn", "gen"},      {"lv", "lev"},     {"nm", "num"},
    {"nb", "num"},      {"dt", "deut"},    {"jsh", "josh"},
    {"jg", "judg"},     {"jdg", "judg"},   {"jdgs", "judg"},
    {"rth", "ruth"},    {"sm", "sam"},     {"kgs", "kings"},
    {"jb", "job"},      {"pss", "psalm"},  {"psm", "psalm"},
    {"pslm", "psalm"},  {"prv", "prov"},   {"qoh", "eccl"},
    {"qoheleth", "eccl"}, {"sg", "song"},  {"sos", "song"},
    {"cant", "song"},   {"canticles", "song"}, {"songofsongs", "song"},
    {"jr", "jer"},      {"ezk", "ezek"},   {"dn", "dan"},
    {"jl", "joel"},     {"jnh", "jonah"},  {"mc", "mic"},
    {"hb", "hab"},      {"zp", "zeph"},    {"hg", "hag"},
    {"zc", "zech"},     {"ml", "mal"},
    {"mt", "matt"},     {"mk", "mark"},    {"mr", "mark"},
    {"mrk", "mark"},    {"lk", "luke"},    {"jn", "john"},
    {"jhn", "john"},    {"rm", "rom"},     {"php", "phili"},
    {"pp", "phili"},    {"phil", "phili"}, {"tm", "tim"},
    {"phm", "phile"},   {"phlm", "phile"}, {"pm", "phile"},
    {"jas", "james"},   {"jm", "james"},   {"pt", "pet"},
    {"jd", "jude"},     {"rv", "rev"},     {"revelations", "rev"},
};

// The books whose name has k's number and begins with `letters`; their
// indices go to found[] (NUMBOOKS entries). An exact name is the only
// one found.
int books_from(int num, const char *letters, int *found) {
  int n = 0;
  std::size_t len = std::strlen(letters);
  for (int i = 0; i < NUMBOOKS; i++) {
    bookkey b = key_of_name(book[i]);
    if (b.num != num || std::strncmp(b.letters, letters, len) != 0) continue;
    if (std::strcmp(b.letters, letters) == 0) {
      found[0] = i;
      return 1;
    }
    found[n++] = i;
  }
  return n;
}

// The number before a numbered book's name at s: "1", "2", "3" (joined to
// the name or not), "I", "II", "III", "1st", "First" and the like, then a
// blank, hyphen or dot. Returns the characters taken (0 for none).
int book_number(const char *s, int *num) {
  static const struct {
    const char *word;
    int num;
  } words[] = {{"iii", 3}, {"ii", 2}, {"i", 1},        {"1st", 1},
               {"2nd", 2}, {"3rd", 3}, {"first", 1},  {"second", 2},
               {"third", 3}};
  for (const auto &w : words) {
    std::size_t n = std::strlen(w.word);
    std::size_t k = 0;
    while (k < n && lower(s[k]) == w.word[k]) k++;
    if (k < n) continue;
    const char *p = s + n;
    if (!blank(*p) && *p != '-' && *p != '.') continue;
    while (blank(*p) || *p == '-' || *p == '.') p++;
    if (!is_alpha(*p)) continue;
    *num = w.num;
    return static_cast<int>(p - s);
  }
  if (s[0] >= '1' && s[0] <= '3') {
    const char *p = s + 1;
    while (blank(*p) || *p == '-' || *p == '.') p++;
    if (is_alpha(*p)) {
      *num = s[0] - '0';
      return static_cast<int>(p - s);
    }
  }
  return 0;
}

// A decimal number at *s (saturated at NUMBERCAP); 0 when there is none.
int number(const char **s) {
  int v = 0;
  while (is_digit(**s)) {
    v = v * 10 + (**s - '0');
    if (v > NUMBERCAP) v = NUMBERCAP;
    (*s)++;
  }
  return v;
}

// One place of a reference at *s: a number, or number:number.
bool place(const char **s, int *a, int *b, bool *colon) {
  if (!is_digit(**s)) return false;
  *a = number(s);
  *b = 0;
  *colon = false;
  if (**s == ':' && is_digit((*s)[1])) {
    (*s)++;
    *b = number(s);
    *colon = true;
  }
  return true;
}

// The text from `from` to `to` (blanks at the end left out), for a
// message.
void quote(char *dst, std::size_t size, const char *from, const char *to) {
  while (to > from && blank(to[-1])) to--;
  std::size_t n = static_cast<std::size_t>(to - from);
  if (n >= size) n = size - 1;
  std::memcpy(dst, from, n);
  dst[n] = 0;
}

}  // namespace

int find_book_name(const char *name, char *msg, std::size_t msgsize) {
  bookkey k;
  const char *p = name;
  p += book_number(p, &k.num);
  for (; *p; p++) {
    if (is_alpha(*p))
      add_letter(k, *p);
    else if (!blank(*p) && *p != '-' && *p != '.' && *p != '\'')
      break;
  }
  // The letters as a short form, else as they are.
  const char *letters = k.letters;
  for (const shortform &f : shortforms)
    if (std::strcmp(f.form, k.letters) == 0) letters = f.prefix;
  int found[NUMBOOKS];
  int n = 0;
  if (k.letters[0] && !*p) n = books_from(k.num, letters, found);
  if (n == 1) return found[0];
  // Without a number, the numbered books of that name are what it could
  // mean: "Kings" could be 1-Kings or 2-Kings.
  if (n == 0 && k.letters[0] && !*p && k.num == 0)
    for (int num = 1; num <= 3; num++)
      n += books_from(num, letters, found + n);
  if (n == 0) {
    say(msg, msgsize, "No such book [%s].", name);
    return -1;
  }
  // "Jo" could be Joshua, Job, Joel, Jonah or John.
  char list[512] = "";
  for (int i = 0; i < n; i++) {
    std::size_t len = std::strlen(list);
    std::snprintf(list + len, sizeof list - len, "%s%s",
                  i == 0 ? "" : i == n - 1 ? " or " : ", ", book[found[i]]);
  }
  say(msg, msgsize, "\"%s\" could be %s.", name, list);
  return -1;
}

namespace {

// Where a book name begins at s: letters, or a book number before them.
bool starts_book(const char *s) {
  int num;
  return is_alpha(*s) || book_number(s, &num) > 0;
}

// The book name at s, up to the first digit, ";" or "," (blanks at its end
// left out), into name; *end after it. False when it does not fit.
bool take_name(const char *s, const char **end, char *name,
               std::size_t size) {
  int num = 0;
  const char *e = s + book_number(s, &num);
  while (*e && !is_digit(*e) && *e != ';' && *e != ',') e++;
  *end = e;
  if (static_cast<std::size_t>(e - s) >= size) {
    quote(name, size, s, s + size - 1);
    return false;
  }
  quote(name, size, s, e);
  return true;
}

// "3:16", "16-18" or "4:1" after a comma, in the frame of what came
// before: a number without a colon is a verse of the chapter written
// last when that was written with its verses, else a chapter.
void carry(passage &q, int chapter, bool verses) {
  if (!verses || q.colon1) return;
  q.v1 = q.c1;
  q.c1 = chapter;
  q.colon1 = true;
  if (q.parts == 2 && !q.colon2) {
    q.v2 = q.c2;
    q.c2 = chapter;
    q.colon2 = true;
  }
}

// The chapter a passage's places end in, and whether verses were written.
void frame_of(const passage &q, int *chapter, bool *verses) {
  *verses = q.colon1 || q.colon2;
  *chapter = q.parts == 2 && q.colon2 ? q.c2 : q.c1;
  if (q.parts == 2 && !q.colon2 && !q.colon1) *chapter = q.c2;
}

}  // namespace

std::string book_short_forms(int b) {
  std::string forms;
  bookkey name = key_of_name(book[b]);
  for (const shortform &f : shortforms) {
    std::string written =
        name.num ? std::to_string(name.num) + " " + f.form : f.form;
    if (find_book_name(written.c_str(), nullptr, 0) != b) continue;
    if (!forms.empty()) forms += ", ";
    forms += written;
  }
  return forms;
}

int parse_refs(const char *text, passage *out, int max, char *msg,
               std::size_t msgsize) {
  int count = 0;
  const char *s = text;
  for (;;) {
    while (blank(*s) || *s == ';') s++;
    if (!*s) break;
    const char *start = s;
    // The whole reference, up to the next blank or ";", quoted in a
    // message about it.
    auto refuse = [&](const char *what) {
      const char *e = s;
      while (*e && !blank(*e) && *e != ';') e++;
      char ref[128];
      quote(ref, sizeof ref, start, e);
      say(msg, msgsize, "%s [%s].", what, ref);
      return -1;
    };
    auto zero = [](const passage &q) {
      return (q.parts >= 1 && (q.c1 == 0 || (q.colon1 && q.v1 == 0))) ||
             (q.parts == 2 && (q.c2 == 0 || (q.colon2 && q.v2 == 0)));
    };
    auto keep = [&](const passage &q) {
      if (count == max) {
        say(msg, msgsize, "Only %d references can be read at once.", max);
        return false;
      }
      out[count++] = q;
      return true;
    };
    // The book: an optional number, then words of letters up to the first
    // digit, ";" or the end.
    int num = 0;
    if (is_digit(s[book_number(s, &num)]))
      return refuse("Can't read the reference");
    const char *name_end;
    char name[128];
    if (!take_name(s, &name_end, name, sizeof name)) {
      say(msg, msgsize, "No such book [%s...].", name);
      return -1;
    }
    passage p{};
    p.book = find_book_name(name, msg, msgsize);
    if (p.book < 0) return -1;
    s = name_end;
    int to_book = -1;  // a range into a later book: its index
    passage last{};    // and the place written in it
    if (place(&s, &p.c1, &p.v1, &p.colon1)) {
      p.parts = 1;
      if (*s == '-' && starts_book(s + 1)) {
        // Gen 50:26-Ex 1:2: from a place of one book to one of a later
        const char *at = s + 1;
        char name2[128];
        if (!take_name(at, &s, name2, sizeof name2)) {
          say(msg, msgsize, "No such book [%s...].", name2);
          return -1;
        }
        to_book = find_book_name(name2, msg, msgsize);
        if (to_book < 0) return -1;
        last.book = to_book;
        last.c1 = 1;
        if (place(&s, &last.c2, &last.v2, &last.colon2)) last.parts = 2;
      } else if (*s == '-') {
        s++;
        if (!place(&s, &p.c2, &p.v2, &p.colon2))
          return refuse("Can't read the reference");
        p.parts = 2;
      }
    }
    const char *first_end = s;
    // John 3:16, 18-20: more places of the same book after commas.
    passage items[64];
    int nitems = 0;
    if (to_book < 0) {
      int chapter;
      bool verses;
      frame_of(p, &chapter, &verses);
      while (*s == ',' && p.parts > 0) {
        const char *item = s + 1;
        while (blank(*item)) item++;
        if (!is_digit(*item)) break;
        s = item;
        passage q{};
        q.book = p.book;
        place(&s, &q.c1, &q.v1, &q.colon1);
        q.parts = 1;
        if (*s == '-') {
          s++;
          if (!place(&s, &q.c2, &q.v2, &q.colon2))
            return refuse("Can't read the reference");
          q.parts = 2;
        }
        carry(q, chapter, verses);
        frame_of(q, &chapter, &verses);
        if (nitems == static_cast<int>(std::size(items))) {
          say(msg, msgsize, "Only %d references can be read at once.", max);
          return -1;
        }
        items[nitems++] = q;
      }
    }
    // The reference ends at a blank, ";" or the end of the text.
    if (*s && !blank(*s) && *s != ';')
      return refuse("Can't read the reference");
    if (zero(p) || (to_book >= 0 && zero(last)))
      return refuse("Chapters and verses count from 1");
    for (int k = 0; k < nitems; k++)
      if (zero(items[k])) return refuse("Chapters and verses count from 1");
    if (to_book >= 0 && to_book < p.book) {
      char ref[64];
      quote(ref, sizeof ref, start, s);
      say(msg, msgsize, "%s ends before it begins.", ref);
      return -1;
    }
    quote(p.text, sizeof p.text, start, to_book >= 0 ? s : first_end);
    if (to_book > p.book) {
      // to the end of the first book, the books between whole, and the
      // last from its beginning
      p.parts = 2;
      p.open_end = true;
      if (!keep(p)) return -1;
      for (int b = p.book + 1; b < to_book; b++) {
        passage whole{};
        whole.book = b;
        std::memcpy(whole.text, p.text, sizeof whole.text);
        if (!keep(whole)) return -1;
      }
      std::memcpy(last.text, p.text, sizeof last.text);
      if (!keep(last)) return -1;
      continue;
    }
    if (to_book == p.book) {  // Gen 1:1-Gen 2:3: one book after all
      p.parts = last.parts == 2 ? 2 : 1;
      p.c2 = last.c2;
      p.v2 = last.v2;
      p.colon2 = last.colon2;
      if (last.parts != 2) p.open_end = true, p.parts = 2;
    }
    if (!keep(p)) return -1;
    for (int k = 0; k < nitems; k++) {
      passage &q = items[k];
      if (q.colon1 && q.parts == 2)
        std::snprintf(q.text, sizeof q.text, "%.40s %d:%d-%d:%d", name, q.c1,
                      q.v1, q.c2, q.v2);
      else if (q.colon1)
        std::snprintf(q.text, sizeof q.text, "%.40s %d:%d", name, q.c1, q.v1);
      else if (q.parts == 2)
        std::snprintf(q.text, sizeof q.text, "%.40s %d-%d", name, q.c1, q.c2);
      else
        std::snprintf(q.text, sizeof q.text, "%.40s %d", name, q.c1);
      if (!keep(q)) return -1;
    }
  }
  if (count == 0) say(msg, msgsize, "No reference was given.");
  return count;
}

void passage_span(const passage &p, int chapters, span *sp) {
  *sp = {1, 0, chapters, 0};
  if (p.parts == 0) return;  // the whole book
  // In a book of one chapter, a number without a colon is a verse.
  bool verses = chapters == 1 && !p.colon1;
  sp->c1 = verses ? 1 : p.c1;
  sp->v1 = verses ? p.c1 : p.v1;
  if (p.parts == 1) {
    sp->c2 = sp->c1;
    sp->v2 = sp->v1;
  } else if (p.colon2) {
    sp->c2 = p.c2;
    sp->v2 = p.v2;
  } else if (verses || p.colon1) {
    sp->c2 = sp->c1;  // John 3:16-18: a verse of the same chapter
    sp->v2 = p.c2;
  } else {
    sp->c2 = p.c2;    // John 3-4: whole chapters
  }
  if (p.open_end) {   // Gen 50:26-Ex 1:2: Genesis to its end
    sp->c2 = chapters;
    sp->v2 = 0;
  }
}

int chapter_verses(int c) {
  if (!seek_chapter(c)) return 0;
  int last = 0;
  const char *text, *ahead;
  unsigned epoch;
  while (read_vrecord(&text, &ahead, &epoch) && text &&
         vinfo.chapter == c)
    last = vinfo.verse;
  return last;
}

int check_passage(const passage &p, int booknum, span *sp, char *msg,
                  std::size_t msgsize) {
  passage_span(p, numchaps(), sp);
  const char *name = book[booknum];
  int far = sp->c1 > sp->c2 ? sp->c1 : sp->c2;
  if (far > numchaps()) {
    if (numchaps() == 1)
      say(msg, msgsize, "There is only %d chapter in %s.", numchaps(), name);
    else
      say(msg, msgsize, "There are only %d chapters in %s.", numchaps(), name);
    return 0;
  }
  const int chap[2] = {sp->c1, sp->c2};
  const int vers[2] = {sp->v1, sp->v2};
  for (int k = 0; k < 2; k++) {
    int n = chapter_verses(chap[k]);
    if (vers[k] > n) {
      say(msg, msgsize, "%s %d has %d verse%s.", name, chap[k], n,
          n == 1 ? "" : "s");
      return 0;
    }
  }
  if (sp->c2 < sp->c1 ||
      (sp->c2 == sp->c1 && sp->v2 != 0 && sp->v2 < sp->v1)) {
    say(msg, msgsize, "%s ends before it begins.", p.text);
    return 0;
  }
  return 1;
}

}  // namespace keld
