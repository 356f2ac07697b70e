// expr_test.cpp -- the search expression: groups, terms and the table's
// capacity.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "settings/settings.h"
#include "search/search.h"
#include "terminal/terminal.h"
#include "terminal/testdoor.h"

namespace keld {
namespace {

using Groups = std::vector<std::vector<std::string>>;

// The groups in use, as the readers of the table walk them.
Groups table() {
  Groups g;
  for (int i = 0; i < 25 && search[i].token[0]; i++) {
    g.emplace_back();
    for (int j = 0; j < 10 && search[i].token[j]; j++)
      g.back().push_back(search[i].token[j]);
  }
  return g;
}

// Parses expr and returns the door bytes the parse sent.
std::string parse(const std::string &expr, int with_ansi = 0) {
  std::string got = testdoor::door_bytes(with_ansi, [&] {
    parse_token(expr.c_str());
  });
  return got;
}

TEST(SearchExpression, GroupsAndTerms) {
  struct Case {
    const char *expr;
    Groups groups;
  };
  const Case cases[] = {
      {"love", {{"love"}}},
      {"faith&hope|charity", {{"faith", "hope"}, {"charity"}}},
      {"a||b", {{"a"}, {"b"}}},
      {"a&&b", {{"a", "b"}}},
      {"|a", {{"a"}}},
      {"a|", {{"a"}}},
      {"&a", {{"a"}}},
      {"a&", {{"a"}}},
      {"a&|b", {{"a"}, {"b"}}},
      {"a|&b", {{"a"}, {"b"}}},
      {"||a&&&b||&c&|", {{"a", "b"}, {"c"}}},
      {"in the | on the", {{"in the "}, {" on the"}}},  // blanks are kept
      {" ", {{" "}}},
      {"|", {}},
      {"&", {}},
      {"|&|", {}},
      {"", {}},
      {"LORD&Lord|lord", {{"LORD", "Lord"}, {"lord"}}},  // case as given
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.expr);
    EXPECT_EQ("", parse(c.expr));
    EXPECT_EQ(c.groups, table());
  }
}

TEST(SearchExpression, TheTableKeepsItsOwnCopyCutAtEachRun) {
  char answer[] = "ab&&c|d";
  parse_token(answer);
  std::memset(answer, 'x', sizeof answer - 1);  // the prompt's next answer
  EXPECT_EQ((Groups{{"ab", "c"}, {"d"}}), table());
  // Only the first separator of a run becomes the end marker.
  EXPECT_EQ(0, std::memcmp(search[0].token[0], "ab\0&c\0d", 8));
  EXPECT_EQ(search[0].token[0] + 4, search[0].token[1]);
  EXPECT_EQ(search[0].token[0] + 6, search[1].token[0]);
}

TEST(SearchExpression, ParsingAgainLeavesNothingOfTheFirstExpression) {
  parse("a&b&c|d|e&f");
  parse("x");
  EXPECT_EQ((Groups{{"x"}}), table());
  for (int i = 0; i < 25; i++)
    for (int j = 0; j < 10; j++) {
      if (i == 0 && j == 0) continue;
      EXPECT_EQ(nullptr, search[i].token[j]) << i << "," << j;
    }
}

TEST(SearchExpression, TalliesAreLeftAlone) {
  search[0].totver = 7;
  search[0].totchap = 2;
  search[0].lastchap = 5;
  parse("love");
  EXPECT_EQ(7, search[0].totver);
  EXPECT_EQ(2, search[0].totchap);
  EXPECT_EQ(5, search[0].lastchap);
}

// The table keeps an empty end slot in every list, so it holds 24 groups
// of 9 terms; what is beyond is left out, and said so in red.
TEST(SearchExpression, ExcessGroupsAndTermsAreLeftOutAndReported) {
  std::string groups24, groups30, terms9, terms12;
  Groups want24, want9(1);
  for (int k = 0; k < 30; k++) {
    std::string t(1, static_cast<char>('A' + k % 26));
    if (k < 24) {
      groups24 += (k ? "|" : "") + t;
      want24.push_back({t});
    }
    groups30 += (k ? "|" : "") + t;
    if (k < 9) {
      terms9 += (k ? "&" : "") + t;
      want9[0].push_back(t);
    }
    if (k < 12) terms12 += (k ? "&" : "") + t;
  }

  EXPECT_EQ("", parse(groups24 + "|"));
  EXPECT_EQ(want24, table());
  EXPECT_EQ("", parse(terms9 + "&"));
  EXPECT_EQ(want9, table());

  std::string msg = parse(groups30, 1);
  EXPECT_EQ(want24, table());
  EXPECT_EQ(nullptr, search[24].token[0]);
  EXPECT_EQ("\x1b[31mOnly the first 24 groups are searched; the rest were "
            "left out.\r\r\n", msg);

  msg = parse(terms12 + "|z", 1);
  Groups want = want9;
  want.push_back({"z"});
  EXPECT_EQ(want, table());
  EXPECT_EQ(nullptr, search[0].token[9]);
  EXPECT_EQ("\x1b[31mOnly the first 9 terms of a group are searched; the rest "
            "were left out.\r\r\n", msg);
}

}  // namespace
}  // namespace keld
