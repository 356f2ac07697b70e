// longopts_test.cpp -- the Linux options through a table of two rows: the
// forms of a value, what is left for the slash options, and the errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/longopts.h"

namespace keld {
namespace {

std::vector<std::string> calls;  // what the rows' functions were given

void take_log(const char *v) { calls.push_back(std::string("log:") + v); }
void take_flag(const char *v) {
  calls.push_back(v ? "flag with a value" : "flag");
}
void take_ref(const char *v) { calls.push_back(std::string("ref:") + v); }
void take_word(const char *v) { calls.push_back(std::string("word:") + v); }

const longopt table[] = {
    {"log", 'l', "FILE", take_log, "append a log to FILE"},
    {"flag", 'f', nullptr, take_flag, "a switch"},
    {"ref", 'r', "REF", take_ref, "a value that may go on", take_word},
    {"flog", 'g', nullptr, take_flag, "another switch"},
};

struct Result {
  std::vector<std::string> calls;
  std::vector<std::string> left;  // the arguments after the program name
};

Result take(std::vector<std::string> args) {
  args.insert(args.begin(), "keld");
  std::vector<char *> argv;
  for (auto &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  calls.clear();
  int argc = take_long_options(static_cast<int>(args.size()), argv.data(),
                               table, sizeof table / sizeof table[0]);
  Result r{calls, {}};
  for (int i = 1; i < argc; i++) r.left.emplace_back(argv[i]);
  EXPECT_EQ(argv[argc], nullptr);
  return r;
}

TEST(LongOptions, TakesTheValueFormsAndLeavesTheSlashOptions) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> calls;
    std::vector<std::string> left;
  };
  const Case cases[] = {
      {{}, {}, {}},
      {{"/NOANSI", "/EXPERT"}, {}, {"/NOANSI", "/EXPERT"}},
      // A value keeps its case and its slashes, in every form.
      {{"--log=/tmp/My.Log", "/NOANSI"}, {"log:/tmp/My.Log"}, {"/NOANSI"}},
      {{"/E", "--log", "/tmp/My.Log"}, {"log:/tmp/My.Log"}, {"/E"}},
      {{"-l", "/a/B"}, {"log:/a/B"}, {}},
      {{"-l/a/B", "x"}, {"log:/a/B"}, {"x"}},
      {{"--log="}, {"log:"}, {}},
      {{"--log=a=b"}, {"log:a=b"}, {}},
      // The next argument is the value whatever it looks like.
      {{"--log", "--flag"}, {"log:--flag"}, {}},
      {{"--flag", "-f"}, {"flag", "flag"}, {}},
      // From the first to the last, so the last one is applied last.
      {{"--log=a", "/P=5", "--log=b"}, {"log:a", "log:b"}, {"/P=5"}},
      // After "--" every argument is left for the slash options.
      {{"--flag", "--", "--log=x", "/E"}, {"flag"}, {"--log=x", "/E"}},
      // The words after an option that takes them are its own, also past
      // other options, up to the next such option; slash options and the
      // words before it stay.
      {{"x", "-r", "John", "3:16", "/E", "-f", "4", "--ref=Jude", "3"},
       {"ref:John", "word:3:16", "flag", "word:4", "ref:Jude", "word:3"},
       {"x", "/E"}},
      {{"-l", "a", "b", "-r", "c", "--", "d"}, {"log:a", "ref:c"}, {"b", "d"}},
      // Short options bundle; the first that takes a value takes the rest
      // of the argument or the next one.
      {{"-fg"}, {"flag", "flag"}, {}},
      {{"-fl", "x"}, {"flag", "log:x"}, {}},
      {{"-flx"}, {"flag", "log:x"}, {}},
      {{"-gfrJohn", "3:16"}, {"flag", "flag", "ref:John", "word:3:16"}, {}},
      // A long name may be shortened to any beginning that is one row's.
      {{"--lo=x", "--fla", "--r", "Jude"}, {"log:x", "flag", "ref:Jude"}, {}},
      {{"--flog"}, {"flag"}, {}},  // a whole name, though "--fl" is two
  };
  for (const Case &c : cases) {
    Result r = take(c.args);
    std::string what = testing::PrintToString(c.args);
    EXPECT_EQ(r.calls, c.calls) << what;
    EXPECT_EQ(r.left, c.left) << what;
  }
}

TEST(LongOptionsDeathTest, RefusesWithAMessageAndStatusOne) {
  struct Case {
    std::vector<std::string> args;
    const char *message;
  };
  const Case cases[] = {
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"--bogus=/x"}, "unknown option '--bogus'"},
      {{"--fl"}, "option '--fl' is ambiguous: it could be --flag, --flog"},
      {{"--LOG=x"}, "unknown option '--LOG'"},
      {{"--=x"}, "unknown option '--'"},
      {{"-fz"}, "unknown option '-z' in '-fz'"},
      {{"-z"}, "unknown option '-z'"},
      {{"-"}, "unknown option '-'"},
      {{"-fx"}, "unknown option '-x' in '-fx'"},
      {{"--flag=1"}, "option '--flag' takes no value"},
      {{"/E", "--log"}, "option '--log' needs a value \\(FILE\\)"},
      {{"-l"}, "option '--log' needs a value"},
  };
  for (const Case &c : cases) {
    std::string pattern = std::string("^keld: ") + c.message +
                          ".*\nTry 'keld --help' for the options.\n$";
    EXPECT_EXIT(take(c.args), testing::ExitedWithCode(1), pattern)
        << testing::PrintToString(c.args);
  }
}

}  // namespace
}  // namespace keld
