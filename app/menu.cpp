// menu.cpp -- start-up, the main menu loop and its command dispatch, the
// title area, and the landing after an abandoned command.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/app.h"
#include "app/door.h"
#include "app/longopts.h"
#include "settings/settings.h"
#include "present/present.h"
#include "search/search.h"
#include "store/bookfile.h"
#include "terminal/terminal.h"

namespace keld {

namespace {

// The value part of a novice menu row: " (Now ", the value in Magenta, ")".
void now_open() {
  Outs(" (Now ");
  Magenta();
}
void now_close() {
  AttrOff();
  Cyan();
  Outs(")");
  unpaged_crlf();
}

// A menu row: the label in White (or nine blanks in the current colour),
// the letter in Green and the rest of the word in Cyan.
void menu_row(const char *label, const char *letter, const char *rest) {
  if (label) {
    White();
    Outs(label);
  } else {
    Outs("         ");
  }
  Green();
  Outs(letter);
  Cyan();
  Outs(rest);
}

void expert_letter(const char *letter) {
  Green();
  Outs(letter);
  Cyan();
  Outs(",");
}

// The F command: switch writing on and off, or ask for a name and open it.
// The answer becomes the transcript name only when there is one, so an emptied
// or abandoned answer leaves no name behind. In door mode the name comes from
// the caller, who may not write to just any file. A full transcript stays
// closed.
void file_command() {
  set_help_topic(HELP_FILE);
  if (!settings().transcript_offered || transcript_full()) return;
  if (settings().transcript_name[0]) {
    set_transcript_on(!settings().transcript_on);
    return;
  }
  char name[81];
  if (!getstr("Enter output file name", set_file, name, 80)) return;
  set_transcript_name(name);
  set_transcript_on(true);
  if (console)
    open_outf();
  else
    open_caller_outf();
  if (!settings().transcript_on && console)
    scr_invalidate();  // the message went to stderr
}

void page_command() {
  set_help_topic(HELP_PAGE);
  char answer[3];
  if (!getstr("Enter new page length", set_digits, answer, 2)) return;
  set_page_length(std::atoi(answer));
}

// Runs one command letter; returns 0 after Q.
int dispatch(char letter) {
  search_request request;
  switch (letter) {
    case 'A':
      set_ansi(!settings().ansi);
      ansi_toggle();
      break;
    case 'B':
      go();
      break;
    case 'C':
      set_ignore_case(!settings().ignore_case);
      break;
    case 'M':
      set_whole_words(!settings().whole_words);
      break;
    case 'R':
      read_passages();
      break;
    case 'E':
      if (!settings().expert) displaybooks(NUMBOOKS, 0);
      if (get_choice(&request, 0)) do_search(request.books, 0);
      break;
    case 'F':
      file_command();
      break;
    case 'N':
      if (!settings().expert) displaybooks(NUMBOOKS - OLDBOOKS, OLDBOOKS);
      if (get_choice(&request, 1)) do_search(request.books, 1);
      break;
    case 'O':
      if (!settings().expert) displaybooks(OLDBOOKS, 0);
      if (get_choice(&request, 0)) do_search(request.books, 0);
      break;
    case 'P':
      page_command();
      break;
    case 'Q':
      return 0;
    case 'T':
      translation_command();
      break;
    case 'W':
      set_column_size(settings().column_size == WIDE_COLUMNS ? NARROW_COLUMNS
                                                              : WIDE_COLUMNS);
      break;
    case 'X':
      set_expert(!settings().expert);
      unpaged_crlf();
      break;
    default:
      break;
  }
  return 1;
}

// The T row, when more than one translation is installed: the one in
// force, and the parallel reading's after a comma.
void translation_row() {
  if (!translations_offered()) return;
  menu_row(nullptr, "T", ")ranslation");
  now_open();
  Outs(settings().translation);
  if (settings().parallel[0]) {
    Outs(",");
    Outs(settings().parallel);
  }
  now_close();
}
void farewell() {
  Green();
  unpaged_crlf();
  Outs("Thanks for using KELD.");
  if (settings().watched_port >= 0) Outs("  Returning within 15 seconds...");
  unpaged_crlf();
  AttrOff();
  if (console) scr_refresh();
}

// Not one book file where the books were looked for: where that was and
// how to set BIBLE, on stderr before anything is drawn.
void report_no_books() {
  std::fprintf(stderr,
               "keld: not one of the book files BOOK01.KJV to BOOK66.KJV "
               "was found.\nLooked in:\n%s"
               "Set BIBLE to the directory that holds them, for example:\n"
               "  export BIBLE=%s\n",
               data_dirs_tried().c_str(), installed_data_dir());
}

// The same at the start of a session, which then ends with status 1; a
// door's caller gets one plain line.
[[noreturn]] void no_books() {
  start_failed("not one of the book files BOOK01.KJV to BOOK66.KJV was "
               "found");
  report_no_books();
  if (!console) {
    Outs("KELD is not set up on this system.");
    unpaged_crlf();
    door_flush();
  }
  quit(1);
}

}  // namespace

void Title() {
  if (console) {
    window(1, 1, SCR_COLS, scr_rows());
    gotoxy(1, 1);
    clreol();
  }
  Outs("KELD \"");
  Bold();
  Yellow();
  Outs("Tolvarin");
  AttrOff();
  Outf("\"  rev %s", version);
  if (console) {
    Green();
    Outs("    Press [F1] for help");
    AttrOff();
    gotoxy(1, 2);
    for (int i = 0; i < SCR_COLS; i++) Outc(static_cast<char>(205));
    window(1, 3, SCR_COLS, scr_rows());
    gotoxy(1, 1);
  } else {
    unpaged_crlf();
    Outs("Press '?' at any time for help.");
    unpaged_crlf();
  }
}

void disp_select() {
  AttrOff();
  if (settings().expert) {
    Cyan();
    Outs("Functions: ");
    expert_letter("E");
    expert_letter("O");
    expert_letter("N");
    expert_letter("B");
    expert_letter("R");
    expert_letter("C");
    expert_letter("M");
    if (!console) expert_letter("A");
    if (settings().transcript_offered) expert_letter("F");
    expert_letter("P");
    if (translations_offered()) expert_letter("T");
    if (!console) expert_letter("W");
    expert_letter("X");
    Green();
    Outs("Q");
    return;
  }
  menu_row("Search...", "E", ")ntire Bible");
  unpaged_crlf();
  menu_row(nullptr, "O", ")ld Testament");
  unpaged_crlf();
  menu_row(nullptr, "N", ")ew Testament");
  unpaged_crlf();
  menu_row("Read.....", "B", ")ible");
  unpaged_crlf();
  menu_row(nullptr, "R", ")ead a Passage");
  unpaged_crlf();
  menu_row("Toggle...", "C", ")ase-sensitivity");
  now_open();
  Outs(settings().ignore_case ? "OFF" : "ON");
  now_close();
  menu_row(nullptr, "M", ")atch");
  now_open();
  Outs(settings().whole_words ? "Whole Words" : "Parts of Words");
  now_close();
  if (!console) {
    menu_row(nullptr, "A", ")NSI Colors");
    now_open();
    Outs(settings().ansi ? "ON" : "OFF");
    now_close();
  }
  if (settings().transcript_offered) {
    menu_row(nullptr, "F", ")ile Output");
    now_open();
    Outs(transcript_full()           ? "Full"
         : settings().transcript_on ? "Open"
                                    : "Closed");
    if (settings().transcript_name[0]) {
      Outs(" to ");
      Outs(settings().transcript_name);
    }
    now_close();
  }
  if (!console) {
    menu_row(nullptr, "W", ")idth");
    now_open();
    Outf("%d", settings().column_size == WIDE_COLUMNS ? 80 : 40);
    now_close();
  }
  menu_row(nullptr, "X", ")pert");
  now_open();
  Outs(settings().expert ? "Expert" : "Novice");
  now_close();
  menu_row("Set......", "P", ")age Length");
  now_open();
  if (settings().page_length)
    Outf("%d", settings().page_length);
  else
    Outs("Continuous");
  now_close();
  translation_row();
  White();
  Outs("         ");
  Green();
  Outs("Q");
  Cyan();
  Outs(")uit");
  unpaged_crlf();
}

int keld_main(int argc, char **argv) {
  std_open();  // before anything else is opened
  reset_settings();
  // A one-shot run keeps the default signals: Ctrl-C and a closed pipe end
  // it, as they end grep; a bad option then ends with grep's status 2.
  if (oneshot_asked(argc, argv))
    set_option_status(2);
  else
    log_open(argc, argv);  // so that every start-up error is logged
  argc = take_long_options(argc, argv);
  int books = choose_data_dir();
  if (oneshot_wanted()) {
    if (!books) {
      report_no_books();
      return 2;  // an error, as grep's
    }
    return oneshot_main(argc, argv);
  }
  install_signals();
  for (int i = argc - 1; i >= 1; i--) command_opt(argv[i]);
  if (!console) {
    door_settings(drop_file(), tty_rows());
    ansi_toggle();
  }
  if (!books) no_books();
  check_translation();
  char help_path[PATHSIZE];
  searchenv("KELD.HLP", "BIBLE", help_path, sizeof help_path);
  set_help_path(help_path);
  alloc_filebuf();
  if (settings().transcript_offered && settings().transcript_name[0])
    open_outf();
  // The first menu pass takes over the screen (or the door's line).
  if (console)
    console_begin();
  else
    door_begin();
  long seconds = door_time_limit(drop_file(), minutes_option());
  time_limit(seconds);
  log_begin(seconds);

  int working = 1;
  while (working) {
    try {
      while (working) {
        paging_reset();
        AttrOff();
        Clear();
        Title();
        unpaged_crlf();
        disp_select();
        set_help_topic(console ? HELP_CONSOLE_MENU
                               : (settings().transcript_offered ? HELP_MENU_FILE
                                                                : HELP_MENU));
        char letter[2];
        if (!getstr("Your Command", menu_letters(), letter, 1))
          continue;
        working = dispatch(letter[0]);
      }
    } catch (const landing &) {
      // An abandoned command lands here and the menu comes back; its
      // transcript block ends with what had been written.
      block_end();
    }
  }
  farewell();
  return 0;
}

}  // namespace keld
