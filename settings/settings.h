// settings.h -- the settings of a run: one object, read by every folder and
// changed only through the setters below.
//
// This folder is the bottom of the program: it includes nothing of the
// other folders, and every folder may include it. The command line
// (app/options.cpp, app/oneshot.cpp, the drop file in app/dropfile.cpp)
// sets the run's values at start-up, the menu commands (app/menu.cpp) while
// it runs; the few other writers are named at each setter. Nothing is saved
// between runs.
#ifndef KELD_SETTINGS_H
#define KELD_SETTINGS_H

#include <cstddef>

namespace keld {

// A path buffer large enough for any real path on Linux.
constexpr std::size_t PATHSIZE = 4096;
constexpr int WIDE_COLUMNS = 78;    // verse wrap width on an 80-column screen
constexpr int NARROW_COLUMNS = 38;  // on a 40-column screen
constexpr int DEFAULT_PAGE_LENGTH = 22;
constexpr int DOOR_PAGE_LENGTH = 24;  // door mode's until the caller's rows

// The door's character sets: the PC's (what bulletin-board terminals
// draw), UTF-8, and 7-bit ASCII with stand-ins.
enum { CHARSET_CP437, CHARSET_UTF8, CHARSET_ASCII };

struct Settings {
  bool ansi = true;         // colour wanted: the ANSI set in door mode, the
                            // highlight kind on the console
  bool ansi_given = false;  // /ANSI or /NOANSI said so: the drop file's
                            // emulation does not change it
  bool ignore_case = false; // case-insensitive searching
  bool whole_words = false; // a term matches whole words only (/WORDS, M)
  bool expert = false;      // one-line menu, no book lists before prompts
  int column_size = WIDE_COLUMNS;  // verse wrap width
  // Paged line ends per page, 0 = continuous. The run's value, which the P
  // row shows: "C" at More? makes one command continuous without changing
  // it (terminal/paging.cpp).
  int page_length = DEFAULT_PAGE_LENGTH;
  bool page_length_given = false;  // /PAGE_LENGTH or P set it: the
                                   // terminal's height no longer does
  bool direct_video = true;  // the console refreshes in batches; off: after
                            // every output call (/NODIRECT_VIDEO)
  int inactivity_timeout = 0;      // seconds, 0 = none (/DELAY)
  int watched_port = -1;           // 0 COM1, 1 COM2, <0 none (/COMMPORT)
  bool transcript_offered = true;  // the F command and /OUTPUT are offered
  bool transcript_on = false;      // the transcript is being written now
  char transcript_name[PATHSIZE] = "";  // empty = none chosen
  long long transcript_limit = 8LL << 20;  // door mode: bytes a session may
                                           // write to its transcript, 0 none
  // The translation whose book files are read, BOOKnn.TAG: its tag, one to
  // three capitals or digits.
  char translation[4] = "KJV";
  // The second translation of a parallel reading, "" for none.
  char parallel[4] = "";
  // The door caller's character set (--charset): what the door writes and
  // how it decodes the bytes typed.
  int charset = CHARSET_CP437;
  // A one-shot run: its lines go to the shell with the text in UTF-8 as a
  // translation stores it, not in the caller's set.
  bool shell_lines = false;
  int help_topic = 1;            // help of the prompt in progress (HELP_*)
  char help_path[PATHSIZE] = ""; // full path of KELD.HLP, set at start-up
};

// The settings of this run, for everyone to read. The object is defined in
// settings.cpp and written by its setters alone; it is named here only so
// that reading it costs no call on the hot paths.
extern Settings the_settings;
inline const Settings &settings() { return the_settings; }

// Every setting back to its initial value. The program starts from them;
// tests and fuzz targets call it to start from a fresh run.
void reset_settings();

void set_ansi(bool on);         // the A command, the drop file, one-shot
void set_ansi_option(bool on);  // /ANSI, /NOANSI: also marks it given
void set_ignore_case(bool on);
void set_whole_words(bool on);
void set_expert(bool on);
void set_column_size(int n);
// The page length the user chose (/PAGE_LENGTH, P, a one-shot run's 0):
// from now on the terminal's height does not change it.
void set_page_length(int n);
// Door mode's own length (DOOR_PAGE_LENGTH), set when the run switches to
// the door's line, whatever came before it on the command line.
void set_door_page_length();
// The length the terminal gives: the console's text window, the caller's
// rows. Taken only while the user has chosen none.
void fit_page_length(int n);
void set_direct_video(bool on);
void set_inactivity_timeout(int seconds);
void set_watched_port(int port);
void set_transcript_offered(bool on);
// Writing on or off: the F command, and the transcript's opening
// (present/transcript.cpp), which turns it off when the file cannot be
// written.
void set_transcript_on(bool on);
// The transcript's name, cut at PATHSIZE - 1 bytes; "" for none (also the
// transcript's opening, on a failure).
void set_transcript_name(const char *name);
void set_transcript_limit(long long bytes);
// The translation in force (/TRANSLATION, -t, the T command), taken in
// capitals; a tag that is not one to three letters or digits is refused
// (returns false, nothing changed).
bool set_translation(const char *tag);
// The parallel reading's second translation (/PARALLEL, the T command);
// "" for none.
bool set_parallel(const char *tag);
// The door's character set, CHARSET_* (--charset).
void set_charset(int charset);
void set_shell_lines();  // the one-shot run, at its start
// The help topic of the prompt that comes next: each command before its
// prompts (app/menu.cpp, search/command.cpp, present/reading.cpp).
void set_help_topic(int topic);
// Where KELD.HLP is (the start-up, once the data directory is chosen).
void set_help_path(const char *path);

}  // namespace keld

#endif
