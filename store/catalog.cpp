// catalog.cpp -- the table of book names, the numbered book list and the
// book selection lists that turn an answer such as "OLD !PS" or
// "1-SAM..2-KI" into the 66 flags of sbook.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "settings/settings.h"
#include "store/bookfile.h"
#include "terminal/terminal.h"

namespace keld {

// ORDER BOOKS: the file numbers BOOK01.KJV to BOOK66.KJV follow this table.
const char *const book[NUMBOOKS] = {
    "Genesis", "Exodus", "Leviticus", "Numbers", "Deuteronomy", "Joshua",
    "Judges", "Ruth", "1-Samuel", "2-Samuel", "1-Kings", "2-Kings",
    "1-Chronicles", "2-Chronicles", "Ezra", "Nehemiah", "Esther", "Job",
    "Psalms", "Proverbs", "Ecclesiastes", "Song of Solomon", "Isaiah",
    "Jeremiah", "Lamentations", "Ezekiel", "Daniel", "Hosea", "Joel", "Amos",
    "Obadiah", "Jonah", "Micah", "Nahum", "Habakkuk", "Zephaniah", "Haggai",
    "Zechariah", "Malachi",
    "Matthew", "Mark", "Luke", "John", "Acts", "Romans", "1-Corinthians",
    "2-Corinthians", "Galatians", "Ephesians", "Philippians", "Colossians",
    "1-Thessalonians", "2-Thessalonians", "1-Timothy", "2-Timothy", "Titus",
    "Philemon", "Hebrews", "James", "1-Peter", "2-Peter", "1-John", "2-John",
    "3-John", "Jude", "Revelation"};
char sbook[NUMBOOKS] = {};  // selection flags by book index; written by
                            // book_choices alone
namespace {
const char delim[] = " ;,";  // separates the tokens of a book list
constexpr int NT = OLDBOOKS;  // book index of Matthew; offset of NT numbers
constexpr int TOOBIG = -3;   // a number that does not fit in 16 bits

bool isdigit7(char c) { return c >= '0' && c <= '9'; }

// The book number of a numeric token: its leading digits, plus NT in New
// Testament numbering; TOOBIG when the digits exceed 16 bits.
int number_of(const char *tok, int index) {
  long v = 0;
  for (; isdigit7(*tok); tok++) {
    v = v * 10 + (*tok - '0');
    if (v > 32767) return TOOBIG;
  }
  return static_cast<int>(v) + NT * (index ? 1 : 0);
}

bool is_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// "1JOHN", "2KI": a numbered book's number written against its name.
bool number_against_name(const char *tok) {
  return tok[0] >= '1' && tok[0] <= '3' && is_letter(tok[1]);
}

bool is_number(const char *tok) {
  return isdigit7(tok[0]) && !std::strchr(tok, '-') &&
         !number_against_name(tok);
}

// The book number of a token: a number by number; a name by the prefix
// rule, and where that finds none as references know it (the short forms,
// "1JOHN" as 1-John). With index 1 only the New Testament's names count.
// A name is left as convname makes it, for a message.
int book_of_token(char *tok, int index) {
  if (is_number(tok)) return number_of(tok, index);
  char name[BOOKLISTSIZE + 1];
  bool joined = number_against_name(tok);
  if (joined)
    std::snprintf(name, sizeof name, "%c-%s", tok[0], tok + 1);
  else
    std::snprintf(name, sizeof name, "%s", tok);
  convname(name);
  if (!joined) std::strcpy(tok, name);
  int b = findbook(name, index);
  if (b != NOSUCHBOOK) return b;
  int i = find_book_name(name, nullptr, 0);
  if (i >= 0 && (!index || i >= NT)) return i + 1;
  return NOSUCHBOOK;
}

void set_range(int from, int to, int include) {
  for (int n = from; n <= to; n++) sbook[n - 1] = static_cast<char>(include);
}

// One red line for an unusable token, through the paged line end.
void no_such(const char *tok, int num, int index) {
  Red();
  Outs("No such choice [");
  if (num == NOSUCHBOOK) {
    Outs(tok);
  } else if (num == TOOBIG) {
    // the digits as typed
    char digits[BOOKLISTSIZE];
    int i = 0;
    while (isdigit7(tok[i]) && i < BOOKLISTSIZE - 1) {
      digits[i] = tok[i];
      i++;
    }
    digits[i] = 0;
    Outs(digits);
  } else {
    Outf("%d", num - NT * (index ? 1 : 0));
  }
  Outs("]");
  crlf();
}
}  // namespace

// Lists `tot` book names from index `offset`, numbered from 1: four to a
// row on a 78-column screen, two on any other.
void displaybooks(int tot, int offset) {
  AttrOff();
  Clear();
  int per_row = settings().column_size == WIDE_COLUMNS ? 4 : 2;
  for (int i = 0; i < tot; i++) {
    int n = i + 1;
    if (offset + i < 0 || offset + i >= NUMBOOKS) break;
    Green();
    Outf("%2d", n);
    Cyan();
    if (n % per_row == 0) {
      Outf(") %s", book[offset + i]);
      unpaged_crlf();
    } else {
      Outf(") %-16s", book[offset + i]);
    }
  }
  unpaged_crlf();
}

// GEN becomes Gen, 1-SAM becomes 1-Sam: the first letter (the third
// character after a leading digit) a capital, the rest small.
void convname(char *cs) {
  std::size_t len = std::strlen(cs);
  std::size_t i = 0;
  if (len > 0 && isdigit7(cs[0])) {
    if (len < 3) return;
    i = 2;
  }
  if (i < len && cs[i] >= 'a' && cs[i] <= 'z')
    cs[i] = static_cast<char>(cs[i] - 32);
  for (i++; i < len; i++)
    if (cs[i] >= 'A' && cs[i] <= 'Z') cs[i] = static_cast<char>(cs[i] + 32);
}

int findbook(const char *cs, int index) {
  std::size_t len = std::strlen(cs);
  for (int i = index ? NT : 0; i < NUMBOOKS; i++)
    if (std::strncmp(book[i], cs, len) == 0) return i + 1;
  return NOSUCHBOOK;
}

int brange(char *range, int *start, int *end, int index) {
  char *dots = std::strstr(range, "..");
  if (!dots) {
    *start = NOSUCHBOOK;
    return 0;
  }
  *dots = 0;
  char *a = range, *b = dots + 2;
  *start = book_of_token(a, index);
  *end = book_of_token(b, index);
  if (*start > *end || *start < 1 || *start > NUMBOOKS || *end < 1 ||
      *end > NUMBOOKS) {
    *start = NOSUCHBOOK;
    *dots = '.';
    return 0;
  }
  return 1;
}

int book_choices(const char *list, int index, bool report) {
  int refused = 0;
  std::memset(sbook, 0, sizeof sbook);
  char choices[BOOKLISTSIZE];  // cut into its choices in place
  std::size_t n = std::strlen(list);
  if (n >= sizeof choices) n = sizeof choices - 1;
  std::memcpy(choices, list, n);
  choices[n] = 0;
  char *p = choices;
  for (;;) {
    p += std::strspn(p, delim);
    if (!*p) break;
    char *tok = p;
    p += std::strcspn(p, delim);
    if (*p) *p++ = 0;

    int include = 1;
    if (*tok == '!') {
      include = 0;
      tok++;
    }
    int num;
    if (std::strstr(tok, "..")) {
      int start, end;
      if (brange(tok, &start, &end, index)) {
        set_range(start, end, include);
        num = end;
      } else {
        num = NOSUCHBOOK;
      }
    } else if (is_number(tok)) {
      num = number_of(tok, index);
    } else {
      if (!number_against_name(tok)) convname(tok);
      if (std::strcmp(tok, "All") == 0) {
        set_range(1, NUMBOOKS, include);
        return refused;  // the rest of the list is ignored
      } else if (std::strcmp(tok, "New") == 0) {
        set_range(NT + 1, NUMBOOKS, include);
        num = NT + 1;
      } else if (std::strcmp(tok, "Old") == 0) {
        set_range(1, NT, include);
        num = 1;
      } else {
        num = book_of_token(tok, index);
      }
    }
    if (num < 1 || num > NUMBOOKS) {
      if (report) no_such(tok, num, index);
      refused++;
    } else {
      sbook[num - 1] = static_cast<char>(include);
    }
  }
  return refused;
}

namespace {

bool same_word(const std::string &a, const char *b) {
  if (a.size() != std::strlen(b)) return false;
  for (std::size_t i = 0; i < a.size(); i++)
    if ((a[i] | 0x20) != (b[i] | 0x20)) return false;
  return true;
}

// One item of a --books list: a number, a name as references know it, or
// a range of either. 0 with the message in msg when it names no book, or
// could name several.
bool book_of_item(const std::string &item, int *num, char *msg,
                  std::size_t size) {
  if (!item.empty() && item.find_first_not_of("0123456789") ==
                           std::string::npos) {
    long v = item.size() > 5 ? 99999 : std::strtol(item.c_str(), nullptr, 10);
    if (v < 1 || v > NUMBOOKS) {
      std::snprintf(msg, size, "No such choice [%s].", item.c_str());
      return false;
    }
    *num = static_cast<int>(v);
    return true;
  }
  int b = find_book_name(item.c_str(), msg, size);
  if (b < 0) return false;
  *num = b + 1;
  return true;
}

}  // namespace

int choose_books(const char *list, char *msg, std::size_t size) {
  std::memset(sbook, 0, sizeof sbook);
  msg[0] = 0;
  std::string text(list);
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find_first_of(",;", at);
    if (end == std::string::npos) end = text.size();
    // The words of this item; blanks that make a book name join its words.
    std::vector<std::string> words;
    std::size_t p = at;
    while (p < end) {
      while (p < end && (text[p] == ' ' || text[p] == '\t')) p++;
      std::size_t q = p;
      while (q < end && text[q] != ' ' && text[q] != '\t') q++;
      if (q > p) words.push_back(text.substr(p, q - p));
      p = q;
    }
    at = end + 1;
    for (std::size_t w = 0; w < words.size();) {
      // the longest run of words from w that names one book
      std::size_t take = 1;
      for (std::size_t n = words.size() - w; n > 1; n--) {
        std::string joined = words[w];
        for (std::size_t k = 1; k < n; k++) joined += " " + words[w + k];
        if (joined[0] != '!' &&
            find_book_name(joined.c_str(), nullptr, 0) >= 0) {
          take = n;
          break;
        }
      }
      std::string item = words[w];
      for (std::size_t k = 1; k < take; k++) item += " " + words[w + k];
      w += take;
      char include = 1;
      if (item[0] == '!') {
        include = 0;
        item.erase(0, 1);
      }
      if (same_word(item, "All")) {
        set_range(1, NUMBOOKS, include);
        return 1;  // the rest of the list is ignored, as at the prompt
      }
      if (same_word(item, "Old") || same_word(item, "New")) {
        bool old = same_word(item, "Old");
        set_range(old ? 1 : NT + 1, old ? NT : NUMBOOKS, include);
        continue;
      }
      std::size_t dots = item.find("..");
      int from, to;
      if (dots != std::string::npos) {
        if (!book_of_item(item.substr(0, dots), &from, msg, size) ||
            !book_of_item(item.substr(dots + 2), &to, msg, size))
          return 0;
        if (from > to) {
          std::snprintf(msg, size, "No such choice [%s]: it ends before it "
                        "begins.", item.c_str());
          return 0;
        }
        set_range(from, to, include);
        continue;
      }
      if (item.empty()) {
        std::snprintf(msg, size, "No such choice [!].");
        return 0;
      }
      if (!book_of_item(item, &from, msg, size)) return 0;
      sbook[from - 1] = include;
    }
  }
  return 1;
}

}  // namespace keld
