// door.h -- the door on a bulletin board: the host's drop file, the
// settings it gives, and the sysop's log.
//
// A host writes a drop file (DOOR32.SYS or DOOR.SYS) before it starts the
// door and names it on the command line. read_dropfile() takes what the
// file says; door_settings() then fills in what the command line left
// open, so a sysop's /NOANSI or /PAGE_LENGTH=n always wins.
#ifndef KELD_DOOR_H
#define KELD_DOOR_H

#include <cstddef>

namespace keld {

// ---- drop files (dropfile.cpp) ----
constexpr long MAX_MINUTES = 32767;  // above this a time is nonsense

// What a drop file says; -1 (or an empty alias) where it says nothing
// usable.
struct dropinfo {
  int kind = 0;         // 0 none, 32 DOOR32.SYS, 1 DOOR.SYS
  int comm_type = -1;   // DOOR32.SYS line 1: 0 local, 1 serial, 2 telnet
  long handle = -1;     // DOOR32.SYS line 2
  long seconds = -1;    // time left; -1: no limit known
  bool time_overflow = false;  // the time line is a number past any limit
  int ansi = -1;        // 1 ANSI, 0 no colour
  int rows = -1;        // the caller's screen rows
  int node = -1;
  char alias[64] = "";  // printable characters only
};

// Parses the n bytes of a drop file, DOOR.SYS when it starts with "COM"
// and a digit, else DOOR32.SYS. Lines end in LF or CR LF, the last one
// perhaps in nothing. Missing or unusable lines leave their fields at -1.
dropinfo parse_dropfile(const char *text, std::size_t n);
// Reads the drop file at path into *d. 0 when it cannot be read (errno
// says why; EINVAL: no regular file) or is empty.
int read_dropfile(const char *path, dropinfo *d);

// ---- the door's settings (dropfile.cpp) ----
// The drop file of this run (--dropfile), as read at start-up; none: a
// dropinfo that says nothing.
const dropinfo &drop_file();
long minutes_option();  // --minutes; -1 none
void use_drop_file(const dropinfo &d);  // the fuzz target's drop file
// The time limit in seconds from the drop file and --minutes, the smaller
// of the two; -1 for none.
long door_time_limit(const dropinfo &d, long minutes);
// In door mode, the settings the command line left to the host: colour
// from the drop file's emulation unless /ANSI or /NOANSI was given, the
// page length from the caller's rows (the drop file's, else `tty`; 0:
// unknown) less one unless /PAGE_LENGTH was given. Sets ansi and
// page_length.
void door_settings(const dropinfo &d, int tty);
// The caller's rows from the window size of stdin or stdout; 0 unknown.
int tty_rows();

// ---- the sysop's log (doorlog.cpp) ----
// With --log among the arguments (the last one, as the options take it),
// opens the log before any other option is applied and before a byte goes
// to the caller (a message on stderr and status 1 when it cannot be), and
// has the session's line appended to it at exit, or at a crash: the start
// time, node, alias, minutes allowed, searches and readings run,
// transcript bytes and how the session ended, with the reason when there
// is one (a start-up error's message, a signal's name).
void log_open(int argc, char **argv);
// The session's start and its time (`seconds`, -1 none) for the line;
// in door mode a standard error that is the caller's line takes the
// sysop's messages into the log from now on (nowhere without one).
void log_begin(long seconds);
// A start-up error ends the session: the log line says ended=error with
// this reason. In door mode with a log, when standard error is the
// caller's line, the message about to be written there goes nowhere: the
// reason is the sysop's, and the log has it.
void start_failed(const char *reason);
// The exit status of a session whose log line could not be written (a
// full disk): the reason goes to standard error.
constexpr int LOG_LOST_STATUS = 3;
// The line, without its line end, into buf.
void log_line(char *buf, std::size_t size);
void reset_log_option();  // no --log given

// The Linux options of the door, each applying its value.
void opt_dropfile(const char *path);
void opt_minutes(const char *value);
void opt_transcript_limit(const char *value);
void opt_line_timeout(const char *value);  // --line-timeout=SECONDS
void opt_exit_pause(const char *value);    // --exit-pause=SECONDS
void opt_log(const char *path);
// Back to no drop file, no --minutes and no --log (reset_long_options).
void reset_door_options();

}  // namespace keld

#endif
