// completion.cpp -- keld-completion: prints keld's shell completion for
// bash, zsh or fish.
//
//   keld-completion bash|zsh|fish
//
// The scripts are made from the program's own tables: the options of
// --help (app/longopts.cpp, with the values a row lists in `choices`), the
// slash options --help lists, and the book names (store/catalog.cpp). The
// build runs it and installs what it prints, so the completion offers
// exactly the options the program takes. For a value it offers the row's
// choices; file names for a PATH or FILE; book names, OLD, NEW and ALL for
// a LIST (after a "," ";" "!" or ".." the next name); book names for a REF
// and for the words that follow it; the tags of the translations the
// completed program finds (its --version lines) for a TAG.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/longopts.h"
#include "store/bookfile.h"

namespace {

using keld::longopt;

enum class kind {
  flag,      // takes no value
  free,      // a value, nothing to offer
  choices,   // one of the row's choices
  files,     // a file name
  booklist,  // a book list
  books,     // a book name
  tags,      // a translation tag
};

kind kind_of(const longopt &o) {
  if (!o.value) return kind::flag;
  if (o.choices) return kind::choices;
  std::string v = o.value;
  if (v == "PATH" || v == "FILE") return kind::files;
  if (v == "LIST") return kind::booklist;
  if (v == "REF") return kind::books;
  if (v == "TAG") return kind::tags;
  return kind::free;
}

// The book names as one word each, as --books and --read take them: a
// name up to its first blank ("Song" of "Song of Solomon").
std::vector<std::string> book_words() {
  std::vector<std::string> out;
  for (const char *name : keld::book)
    out.emplace_back(name, std::strcspn(name, " "));
  return out;
}

struct slash {
  std::string word;  // what the completion inserts: "/DELAY=", "/EXPERT"
  std::string help;
};

// The slash options of --help: "/OUTPUT[=FILE]" gives "/OUTPUT" and
// "/OUTPUT="; a form's value name is left out; a row without forms adds
// its line to the one above.
std::vector<slash> slash_words() {
  std::vector<slash> out;
  for (const auto &row : keld::slash_options()) {
    std::string form = row[0], help = row[1];
    if (form.empty()) {
      if (!out.empty()) out.back().help += " " + help;
      continue;
    }
    std::size_t cut = form.find_first_of("[=");
    if (cut == std::string::npos) {
      out.push_back({form, help});
    } else if (form[cut] == '[') {
      out.push_back({form.substr(0, cut), help});
      out.push_back({form.substr(0, cut) + "=", help});
    } else {
      out.push_back({form.substr(0, cut + 1), help});
    }
  }
  return out;
}

std::string join(const std::vector<std::string> &words) {
  std::string s;
  for (const std::string &w : words) s += (s.empty() ? "" : " ") + w;
  return s;
}

// s between single quotes for sh (bash, zsh): ' as '\''.
std::string sq(const std::string &s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// s between single quotes for fish: \ and ' escaped.
std::string fish_sq(const std::string &s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\\' || c == '\'') out += '\\';
    out += c;
  }
  return out + "'";
}

// The forms of an option as its bash case pattern: "-b|--books".
std::string forms(const longopt &o) {
  std::string s;
  if (o.letter) s = std::string("-") + o.letter + "|";
  return s + "--" + o.name;
}

// The sed expression that takes the tags from --version's lines
// ("  KJV: SWORD module ...").
const char tags_sed[] = "s/^  \\([^ :]*\\): .*/\\1/p";

const char head[] =
    "completion for keld(1), made by keld-completion from the program's\n"
    "# option table, its slash options and its book names.\n";

void bash() {
  auto table = keld::long_options();
  std::vector<std::string> opts, files;
  for (const longopt &o : table) {
    if (o.letter) opts.push_back(std::string("-") + o.letter);
    opts.push_back(std::string("--") + o.name + (o.value ? "=" : ""));
    if (kind_of(o) == kind::files) {
      if (o.letter) files.push_back(std::string("-") + o.letter);
      files.push_back(std::string("--") + o.name);
    }
  }
  std::vector<std::string> slashes;
  for (const slash &s : slash_words()) slashes.push_back(s.word);
  std::printf("# bash %s\n", head);
  std::printf("_keld_options=%s\n", sq(join(opts)).c_str());
  std::printf("_keld_file_options=%s\n", sq(join(files)).c_str());
  std::printf("_keld_slash=%s\n", sq(join(slashes)).c_str());
  std::printf("_keld_books=%s\n\n", sq(join(book_words())).c_str());
  std::printf(
      "# The translation tags that the program $1 finds.\n"
      "_keld_tags()\n{\n"
      "    \"$1\" --version 2>/dev/null | sed -n %s\n}\n\n",
      sq(tags_sed).c_str());
  std::printf(
      "# The names of $1 that begin as the last of the list $2 does, case\n"
      "# ignored, each after the rest of the list; one a line.\n"
      "_keld_names()\n{\n"
      "    local pre=${2%%\"${2##*[,;!.]}\"} name\n"
      "    local last=${2#\"$pre\"}\n"
      "    for name in $1; do\n"
      "        [[ ${name,,} == \"${last,,}\"* ]] && "
      "printf '%%s\\n' \"$pre$name\"\n"
      "    done\n"
      "    return 0\n}\n\n");
  std::string takes;  // the forms of the options that take a value
  for (const longopt &o : table)
    if (o.value) takes += (takes.empty() ? "" : "|") + forms(o);
  std::printf(
      "# Whether option $1 takes a value.\n"
      "_keld_takes()\n{\n"
      "    case $1 in\n        %s) return 0 ;;\n    esac\n"
      "    return 1\n}\n\n",
      takes.empty() ? "''" : takes.c_str());
  std::printf(
      "# The values of option $2 of the program $1 that begin with $3; one\n"
      "# a line.\n"
      "_keld_value()\n{\n    case $2 in\n");
  for (const longopt &o : table) {
    std::string f = forms(o);
    switch (kind_of(o)) {
      case kind::flag:
      case kind::free:
        break;
      case kind::choices:
        std::printf("        %s) compgen -W %s -- \"$3\" ;;\n", f.c_str(),
                    sq(o.choices).c_str());
        break;
      case kind::files:
        std::printf("        %s) compgen -f -- \"$3\" ;;\n", f.c_str());
        break;
      case kind::booklist:
        std::printf("        %s) _keld_names \"OLD NEW ALL $_keld_books\" "
                    "\"$3\" ;;\n", f.c_str());
        break;
      case kind::books:
        std::printf("        %s) _keld_names \"$_keld_books\" \"$3\" ;;\n",
                    f.c_str());
        break;
      case kind::tags:
        std::printf("        %s) compgen -W \"$(_keld_tags \"$1\")\" -- "
                    "\"$3\" ;;\n", f.c_str());
        break;
    }
  }
  std::printf("    esac\n}\n\n");
  // The words that follow an option that takes words (--read).
  std::string words;
  for (const longopt &o : table)
    if (o.word)
      words += (words.empty() ? "" : "|") + forms(o) + "|--" + o.name + "=*";
  if (words.empty()) words = "''";  // matches no option
  std::printf(
      "# The line is split at blanks, not at bash's word breaks, so that a\n"
      "# value after \"=\" or in a list is seen whole; what bash replaces is\n"
      "# the part after its last word break, which each candidate is cut to.\n"
      "_keld()\n{\n"
      "    local line=${COMP_LINE:0:COMP_POINT}\n"
      "    local cur=${line##*[[:blank:]]}\n"
      "    local -a words c=()\n"
      "    read -ra words <<<\"${line%%\"$cur\"}\"\n"
      "    local cmd=${words[0]} prev=${words[${#words[@]}-1]} opt= i\n"
      "    COMPREPLY=()\n"
      "    if [[ $cur == --*=* ]]; then\n"
      "        opt=${cur%%%%=*}\n"
      "        mapfile -t c < <(_keld_value \"$cmd\" \"$opt\" \"${cur#*=}\")\n"
      "        c=(\"${c[@]/#/$opt=}\")\n"
      "    elif (( ${#words[@]} > 1 )) && _keld_takes \"$prev\"; then\n"
      "        opt=$prev\n"
      "        mapfile -t c < <(_keld_value \"$cmd\" \"$opt\" \"$cur\")\n"
      "    elif [[ $cur == -* ]]; then\n"
      "        mapfile -t c < <(compgen -W \"$_keld_options\" -- \"$cur\")\n"
      "    elif [[ $cur == /* ]]; then\n"
      "        mapfile -t c < <(compgen -W \"$_keld_slash\" -- \"${cur^^}\")\n"
      "    else\n"
      "        for (( i = ${#words[@]} - 1; i > 0; i-- )); do\n"
      "            case ${words[i]} in\n"
      "                %s)\n"
      "                    mapfile -t c < <(_keld_names \"$_keld_books\" "
      "\"$cur\")\n"
      "                    break ;;\n"
      "                -*) break ;;\n"
      "            esac\n"
      "        done\n"
      "    fi\n"
      "    [[ \" $_keld_file_options \" == *\" $opt \"* ]] &&\n"
      "        compopt -o filenames 2>/dev/null\n"
      "    [[ ${#c[@]} -eq 1 && ${c[0]} == *= ]] &&\n"
      "        compopt -o nospace 2>/dev/null\n"
      "    local keep=${cur%%\"${cur##*[$COMP_WORDBREAKS]}\"}\n"
      "    COMPREPLY=(\"${c[@]#\"$keep\"}\")\n"
      "    return 0\n"
      "}\n"
      "complete -F _keld keld\n",
      words.c_str());
}

// s for zsh's _arguments between [ and ]: \, [ and ] escaped.
std::string zsh_desc(const std::string &s) {
  std::string out;
  for (char c : s) {
    if (c == '\\' || c == '[' || c == ']') out += '\\';
    out += c;
  }
  return out;
}

std::string lower(std::string s) {
  for (char &c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

void zsh() {
  std::printf("#compdef keld\n# zsh %s\n", head);
  std::printf(
      "_keld_books() {\n"
      "  local -a names=(%s)\n"
      "  compset -P '*[,;!.]'\n"
      "  _wanted books expl book compadd -M 'm:{a-zA-Z}={A-Za-z}' "
      "-a names\n}\n\n",
      join(book_words()).c_str());
  std::printf(
      "_keld_booklist() {\n"
      "  local -a names=(OLD NEW ALL %s)\n"
      "  compset -P '*[,;!.]'\n"
      "  _wanted books expl book compadd -M 'm:{a-zA-Z}={A-Za-z}' "
      "-a names\n}\n\n",
      join(book_words()).c_str());
  std::printf(
      "_keld_tags() {\n"
      "  local -a tags=(${(f)\"$(${words[1]} --version 2>/dev/null |\n"
      "    sed -n %s)\"})\n"
      "  _wanted tags expl translation compadd -a tags\n}\n\n",
      sq(tags_sed).c_str());
  std::string words;
  for (const longopt &o : keld::long_options())
    if (o.word) {
      if (o.letter) words += std::string(words.empty() ? "" : "|") + "-" +
                             o.letter;
      words += std::string(words.empty() ? "" : "|") + "--" + o.name + "|--" +
               o.name + "=*";
    }
  std::printf("# A slash option, or a book name after an option that takes "
              "words.\n_keld_words() {\n  if [[ $PREFIX == /* ]]; then\n"
              "    local -a slash=(\n");
  for (const slash &s : slash_words())
    std::printf("      %s\n", sq(s.word + ":" + s.help).c_str());
  std::printf("    )\n"
              "    _describe -t slash-options 'slash option' slash "
              "-M 'm:{a-z}={A-Z}'\n");
  if (!words.empty())
    std::printf("  elif (( ${words[(I)(%s)]} )); then\n    _keld_books\n",
                words.c_str());
  std::printf("  fi\n}\n\n_keld() {\n  _arguments -S \\\n");
  for (const longopt &o : keld::long_options()) {
    std::string desc = "[" + zsh_desc(o.help) + "]";
    std::string entry;
    if (o.letter) {
      std::string s(1, o.letter);
      entry = "'(-" + s + " --" + o.name + ")'{-" + s + (o.value ? "+" : "") +
             ",--" + o.name + (o.value ? "=" : "") + "}" + sq(desc);
    } else {
      entry = sq("--" + std::string(o.name) + (o.value ? "=" : "") + desc);
    }
    std::string action;
    switch (kind_of(o)) {
      case kind::flag: break;
      case kind::free: action = " "; break;
      case kind::choices: action = "(" + std::string(o.choices) + ")"; break;
      case kind::files: action = "_files"; break;
      case kind::booklist: action = "_keld_booklist"; break;
      case kind::books: action = "_keld_books"; break;
      case kind::tags: action = "_keld_tags"; break;
    }
    if (o.value) entry += sq(":" + lower(o.value) + ":" + action);
    std::printf("    %s \\\n", entry.c_str());
  }
  std::printf("    '*: :_keld_words'\n}\n\n_keld \"$@\"\n");
}

void fish() {
  std::printf("# fish %s\n", head);
  std::printf("function __keld_books\n    printf '%%s\\n' %s\nend\n\n",
              join(book_words()).c_str());
  std::printf(
      "# The book names, after the list typed so far up to its last\n"
      "# \",\" \";\" \"!\" or \"..\".\n"
      "function __keld_list\n"
      "    set -l tok (string replace -r '^--[^=]*=' '' -- "
      "(commandline -ct))\n"
      "    set -l pre (string match -r '^.*[,;!.]' -- $tok)\n"
      "    for name in $argv (__keld_books)\n"
      "        printf '%%s\\n' \"$pre$name\"\n"
      "    end\nend\n\n");
  std::printf(
      "function __keld_tags\n"
      "    set -l cmd (commandline -opc)[1]\n"
      "    $cmd --version 2>/dev/null | sed -n %s\nend\n\n",
      fish_sq(tags_sed).c_str());
  std::string words;
  for (const longopt &o : keld::long_options())
    if (o.word) {
      if (o.letter) words += std::string(" -") + o.letter;
      words += std::string(" --") + o.name + " '--" + o.name + "=*'";
    }
  std::printf(
      "# True after an option that takes words, with no other option since.\n"
      "function __keld_words\n"
      "    set -l w (commandline -opc)\n"
      "    for i in (seq (count $w) -1 2)\n"
      "        switch $w[$i]\n");
  if (!words.empty())
    std::printf("            case%s\n                return 0\n",
                words.c_str());
  std::printf(
      "            case '-*'\n                return 1\n"
      "        end\n    end\n    return 1\nend\n\n"
      "complete -c keld -f\n");
  for (const longopt &o : keld::long_options()) {
    std::string line = "complete -c keld";
    if (o.letter) line += std::string(" -s ") + o.letter;
    line += std::string(" -l ") + o.name;
    switch (kind_of(o)) {
      case kind::flag: break;
      case kind::free: line += " -x"; break;
      case kind::choices: line += " -x -a " + fish_sq(o.choices); break;
      case kind::files: line += " -r -F"; break;
      case kind::booklist:
        line += " -x -a '(__keld_list OLD NEW ALL)'";
        break;
      case kind::books: line += " -x -a '(__keld_list)'"; break;
      case kind::tags: line += " -x -a '(__keld_tags)'"; break;
    }
    line += " -d " + fish_sq(o.help);
    std::printf("%s\n", line.c_str());
  }
  if (!words.empty())
    std::printf("complete -c keld -n __keld_words -a '(__keld_list)'\n");
  for (const slash &s : slash_words())
    std::printf("complete -c keld -n 'string match -q -- \"/*\" "
                "(commandline -ct)' -a %s -d %s\n",
                fish_sq(s.word).c_str(), fish_sq(s.help).c_str());
}

}  // namespace

int main(int argc, char **argv) {
  std::string shell = argc == 2 ? argv[1] : "";
  if (shell == "bash") bash();
  else if (shell == "zsh") zsh();
  else if (shell == "fish") fish();
  else {
    std::fputs("usage: keld-completion bash|zsh|fish\n", stderr);
    return 2;
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
