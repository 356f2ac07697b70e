// bookformat.cpp -- the writer of the book-file layout.
#include "store/bookformat.h"

#include <cstdint>
#include <cstdio>

namespace keld {
namespace bookformat {

namespace {

// Shifting puts the low byte first whatever the host's byte order, and bits above 16 are dropped:
// 1024 becomes 00 04, 65536 becomes 00 00.
void put16(std::string &b, unsigned v) {
  b += static_cast<char>(v & 0xFF);
  b += static_cast<char>((v >> 8) & 0xFF);
}

void put32(std::string &b, std::uint32_t v) {
  for (int k = 0; k < 4; k++) b += static_cast<char>((v >> (8 * k)) & 0xFF);
}

}  // namespace

const char tag[] = "KJV";

std::string file_name(int b, std::string_view t) {
  char name[32];
  // The precision bounds the read of the tag, since a string_view need not end in a NUL.
  std::snprintf(name, sizeof name, "BOOK%02d.%.*s", b + 1,
                static_cast<int>(t.size()), t.data());
  return name;
}

std::string source_name(std::string_view t) {
  return "SOURCE." + std::string(t);
}

std::string about_name(std::string_view t) {
  return "ABOUT." + std::string(t);
}

std::string source_field(std::string_view text, std::string_view field) {
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A last line without a newline leaves nothing, which ends the loop.
    text = end == std::string_view::npos ? "" : text.substr(end + 1);
    // The length test comes first so that the index of the colon stays inside the line. The colon
    // must follow at once: "Version" does not match "VersionDate: x".
    if (line.size() <= field.size() || line.substr(0, field.size()) != field ||
        line[field.size()] != ':')
      continue;
    line.remove_prefix(field.size() + 1);
    const char *blank = " \t\r";
    std::size_t from = line.find_first_not_of(blank);
    // The first matching line decides, even when its value is blank.
    if (from == std::string_view::npos) return "";
    std::size_t to = line.find_last_not_of(blank);
    return std::string(line.substr(from, to - from + 1));
  }
  return "";
}

std::string record_header(int chapter, int verse, unsigned size,
                          unsigned psize) {
  std::string h;
  h += static_cast<char>(chapter);
  h += static_cast<char>(verse);
  put16(h, size);
  put16(h, psize);
  return h;
}

std::string book_bytes(int numchaps, const std::vector<Verse> &vs) {
  std::size_t chapters = numchaps > 0 ? static_cast<std::size_t>(numchaps) : 0;
  std::vector<std::uint32_t> loc(chapters, 0);
  // Offsets count from the start of the file, past the count and the index: 6 for one chapter, 10
  // for two.
  const std::uint32_t base = 2 + 4 * static_cast<std::uint32_t>(chapters);
  std::string recs;
  unsigned psize = 0;
  std::size_t indexed = 0;  // chapters whose offset is known
  for (const Verse &v : vs) {
    // Must run before the record is appended, while recs.size() is still its start. With verses in
    // chapters 1 and 3 only, the first verse of 3 fills loc[1] and loc[2] alike; further verses of
    // 3 change nothing.
    while (indexed < chapters && static_cast<int>(indexed) < v.chapter)
      loc[indexed++] = base + static_cast<std::uint32_t>(recs.size());
    const unsigned size = static_cast<unsigned>(v.text.size());
    recs += record_header(v.chapter, v.verse, size, psize);
    recs += v.text;
    psize = size;
  }
  while (indexed < chapters)
    loc[indexed++] = base + static_cast<std::uint32_t>(recs.size());
  std::string b;
  put16(b, static_cast<unsigned>(chapters));
  for (std::uint32_t l : loc) put32(b, l);
  return b + recs;
}

}  // namespace bookformat
}  // namespace keld
