// terminal.h -- the terminal layer: output channel and colours, the
// console's screen model, paged and unpaged line ends, key input and the
// line editor, help, and the signals that end or abandon a command.
//
// All text goes out through Outf/Outs/Outc and every colour change through
// the colour functions, so one code path serves the local screen and the
// door line. Only channel.cpp and colour.cpp know which channel and which
// colour set are in force. The window and cursor operations of the screen
// model are used directly, and only while `console` is 1.
#ifndef KELD_TERMINAL_H
#define KELD_TERMINAL_H

#include <poll.h>

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

namespace keld {

// ---- output channel (channel.cpp) ----
// Text through the channel in force: the console until noConsole(), the
// door line from then on, standard error while a stderr_channel lives.
int Outf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
int Outs(const char *s);  // each returns the characters written
int Outc(char c);
extern int console;  // 1 on the local screen, 0 from noConsole() on;
                     // written by noConsole and reset_channel alone
void noConsole();    // the door channel from now on
// Room for n bytes (at most DOOR_BLOCK) in place at the end of the
// channel's buffer, for a layout that builds its bytes there; null when the
// channel in force takes no bytes in place (then Outs serves). The caller
// writes there and hands out_commit the end of what it wrote. The bytes go
// out as they are (an LF among them is not made CR LF).
char *out_reserve(std::size_t n);
void out_commit(char *end);
bool out_in_place();  // out_reserve gives room
// A count that changes whenever the channel or the colour set in force
// changes: what a layout worked out from them holds while it is the same.
unsigned output_generation();
void output_changed();  // the colour set changed (colour.cpp)
// While it lives, the channel writes to standard error, its CR dropped
// (LF ends a line), each line begun with "keld: ", without colour; with
// `drop` it writes nowhere (a probe). The door's bytes so far are sent first. One-shot runs put their
// messages (a refused book, a book that cannot be opened) there.
class stderr_channel {
 public:
  explicit stderr_channel(bool drop = false);
  ~stderr_channel();
  stderr_channel(const stderr_channel &) = delete;
  stderr_channel &operator=(const stderr_channel &) = delete;

 private:
  int saved_;
  bool saved_drop_;
};
// Tests and fuzz targets: back to the console channel of the start.
void reset_channel();
// Tests: the console channel draws on the screen model though no terminal
// is taken over.
void console_into_model(bool on);

// The door channel: standard output, every LF sent as CR LF. Bytes are
// collected and written in large blocks: before every key wait, when the
// buffer is large, and at exit.
int door_printf(const char *fmt, ...);
int dputstr(const char *cs);
int dputchr(char c);
// n bytes as they are, a LF as LF: the one-shot run's lines for the shell.
void dputraw(const char *s, std::size_t n);
// Writes what is collected. It waits for the line to take output (poll),
// never in a blocking write, under the inactivity time-out as a key wait
// does: a line that takes nothing for `delay` seconds is a time-out (its
// message when the line still takes it, status 1). SIGHUP and SIGTERM end
// the wait at once (2, 143); a line that is gone (EPIPE, EIO, a closed
// descriptor) is a lost carrier (2). What waits for the line is then
// dropped. Another failed write (a full disk) drops the rest and returns.
void door_flush();
// The error of the first write that failed so (errno; 0 none): a one-shot
// run ends with an error status when its output was not all written.
int door_write_error();
// What quit() sends before the program ends with `status`: everything,
// under the time-out, for status 0; after the end of the caller's keys
// (door_input_ended) and for status 1, everything as the line takes it,
// until it has taken nothing for two seconds; after a hang-up (SIGHUP,
// SIGTERM, a dropped carrier) one try that waits for nothing, as for any
// other status; nothing once the line has given out (a write to it
// failed, it stalled, or a signal ended a wait for it). A SIGHUP or
// SIGTERM ends any wait here at once.
void door_finish(int status);
// The caller's keys have ended (the end of standard input, a read error),
// not the line: the way out that follows sends what waits as door_finish
// says for it.
void door_input_ended();
// The door line of a session (not a one-shot run, which never calls
// this): a line that takes no byte for `seconds` (set_line_limit; 600,
// 0 for no bound) is a lost carrier, status 2; a door that ends with
// status 1 on a terminal or socket leaves its last line there for `ms`
// (set_exit_pause; 2000, 0 for none) before it ends.
void watch_line_limit();
void set_line_limit(int seconds);
void set_exit_pause(long ms);
constexpr std::size_t DOOR_BLOCK = 32768;  // the buffer; flushed when full
// Tests: the door's bytes go to *sink instead of fd 1 from now on (null:
// to fd 1 again); returns the sink before.
std::string *capture_door(std::string *sink);

// The console channel. Until the screen is taken over (console_begin) it
// writes plain text to standard output, so that a bad option or /HELP
// prints its lines as any command-line tool does.
int con_printf(const char *fmt, ...);
int con_puts(const char *s);
int con_putc(char c);

// Standard output as a stream of its own, for the found sentences of a
// search: in door mode the door channel's stream (order kept); on the
// console, the screen at the cursor keeping each cell's attribute when
// standard output is the terminal drawn on, else the redirection.
void std_puts(const char *s);

// ---- colours (colour.cpp) -- ORDER SLOTS ----
// Each writes its colour change through the colour set in force: screen
// attributes on the console, escape sequences with /ANSI in door mode, and
// nothing (Clear: five line ends) without colour.
using colour_fn = void (*)();
void AttrOff(), Bold(), Blink(), Red(), Green(), Yellow(), Blue(),
    Magenta(), Cyan(), White(), Clear();
// Door mode's set from now on: the ANSI set when settings().ansi, else no
// colour.
void ansi_toggle();
// While on (nested: as often off as on), no colour whatever the setting:
// stderr_channel's messages.
void colours_plain(bool on);
// Tests and fuzz targets: the console's set of the start.
void reset_colours();
// The bytes a colour function (&Bold, ...) writes on the door's stream in
// the set in force: its sequence for the ANSI set, "" without colour;
// null on the console (the screen model takes no bytes) and for the plain
// set's Clear (line ends through the paging).
const char *colour_bytes(colour_fn f);
// The driver sets, for the tests. ORDER SLOTS
void rawAttrOff(), rawBold(), rawBlink(), rawRed(), rawGreen(), rawYellow(),
    rawBlue(), rawMagenta(), rawCyan(), rawWhite(), rawClear();
void ansiAttrOff(), ansiBold(), ansiBlink(), ansiRed(), ansiGreen(),
    ansiYellow(), ansiBlue(), ansiMagenta(), ansiCyan(), ansiWhite(),
    ansiClear();
void nonAttr(), nonClear();

// ---- the console's screen model (screen.cpp, console.cpp, glyphs.cpp) ----
// A screen in memory, 80 columns by scr_rows: a character and an attribute
// byte per cell, the current text window, cursor and attribute. Coordinates
// are 1-based; window() takes screen coordinates, gotoxy/wherex/wherey are
// relative to the window. The model is drawn on the controlling terminal.
constexpr int SCR_COLS = 80;
constexpr int SCR_ROWS = 25;      // the screen's rows until the terminal's
                                  // are known, and after scr_reset
constexpr int SCR_MIN_ROWS = 24;  // the smallest terminal it is drawn on
constexpr int SCR_MAX_ROWS = 200; // rows of a taller terminal stay unused
int scr_rows();          // the screen's rows: the terminal's height from
                         // console_begin on; a resize changes it
void window(int left, int top, int right, int bottom);
void gotoxy(int x, int y);
int wherex();
int wherey();
void clreol();
void clrscr();              // clears the window, cursor to its top-left
void textattr(int attr);    // colour 0-15, +128 blink; background black
int gettextattr();
void scr_putc(char c);      // teletype output: CR, LF, BS, BEL, wrap, scroll
void scr_puts(const char *s);
void scr_puts_keepattr(const char *s);  // teletype output, cells keep attr
unsigned char scr_char(int row, int col);  // screen coordinates, for tests
unsigned char scr_attr(int row, int col);
void scr_reset();           // blank 25-row screen, whole-screen window
// The screen becomes `rows` high (clamped to SCR_MIN_ROWS..SCR_MAX_ROWS).
// A window that reached the old last row reaches the new one; on a shorter
// screen the window's lines move up as far as the cursor's row needs, as a
// terminal's do. Rows that come in are blank. The page length follows
// unless /PAGE_LENGTH or P set it.
void scr_resize(int rows);
int scr_page();  // the console's page length: the text window's rows less one
void scr_refresh();         // draws what changed, one write
void scr_invalidate();      // the next refresh redraws every cell
void scr_output_done();     // called after each output call of the channel
// Takes over the controlling terminal for the screen; exits with status 1
// and a message when there is none, it is smaller than 80x24, or TERM is
// unset or "dumb".
void console_begin();
int console_active();       // 1 between console_begin and console_end
// Set by the resize and suspension handlers, cleared by the next refresh,
// which then redraws everything; a wait (wait_ready) that finds it set does
// not begin. A reference, for the tests.
volatile std::sig_atomic_t &redraw_flag();
void console_end();         // restores the terminal, cursor below last row
bool stdout_is_screen();    // standard output is the terminal drawn on
// The PC character byte whose glyph is Unicode `cp`, -1 for none: keys
// typed on the console's UTF-8 terminal become the bytes the screen shows.
int scr_glyph_byte(unsigned cp);
// The PC byte that shows Unicode character cp, else a stand-in: a letter
// the PC set lacks as its letter without the accent (Á as A), any other
// character as "?".
unsigned char pc_byte(unsigned cp);
// The UTF-8 of PC byte c (32 to 255; the glyph it shows).
void pc_to_utf8(std::string &out, unsigned char c);
// The door buffer buf[0, n) recoded for the caller's character set
// (settings().charset), in place: UTF-8 may take up to three bytes for
// one, so buf holds cap >= 3n; ASCII gives stand-ins for the bytes from 128
// on; the PC set leaves it as it is. Returns the new length.
std::size_t recode_for_caller(char *buf, std::size_t n, std::size_t cap);

// ---- line ends (paging.cpp) ----
// A command begins: no paged line ends counted, and paged again after a
// "C" at More? (the menu, before each command).
void paging_reset();
int paged_lines();  // paged line ends since the last More? prompt
void unpaged_crlf();  // "\r\n", never pauses, never throws
void crlf();  // "\r\n", counted; pauses when a page is full (More?),
             // where N throws landing{2}
void line_done();  // crlf after its "\r\n": for a layout that wrote it itself

// The landing of an abandoned command: thrown by crlf on N (code 2) and by
// check_interrupt on Ctrl-C (code 1), caught only by the menu loop.
struct landing {
  int code;
};

// ---- signals (signals.cpp) ----
// Set by the SIGINT handler and nothing else; tested where the program waits
// for a key, at every paged line end and once per verse.
extern volatile std::sig_atomic_t interrupted;
extern volatile std::sig_atomic_t hangup;      // SIGHUP: caller gone
// SIGTERM, or another signal that ends the program (SIGQUIT, SIGXCPU,
// SIGUSR1, SIGUSR2): its number.
extern volatile std::sig_atomic_t terminated;
extern "C" void cntrl_c(int);
void install_signals();
// The status after the signal in `terminated`: 128 + its number.
int terminated_status();
// Ends the program with status 2 after SIGHUP and 128 + the signal after
// SIGTERM and the others,
// through the normal exit path; returns when neither came.
void check_ending();
// check_ending, then throws landing{1} after Ctrl-C.
void check_interrupt();
// Waits up to timeout_ns (-1: no limit) for `events` at fd; returns the
// events that came, 0 after the time or a signal. A SIGHUP, SIGTERM or
// resize (and with with_interrupt a Ctrl-C) that comes at any moment, also
// just before the wait, ends it, and none that has come lets it begin.
int wait_ready(int fd, short events, long long timeout_ns,
               bool with_interrupt);
// The same for n descriptors at once; each gets its revents. Returns the
// number that are ready.
int wait_ready(pollfd *fds, int n, long long timeout_ns, bool with_interrupt);
// Arms a timer that interrupts the blocking call in progress (EINTR, or a
// short count) after ms milliseconds, and every ms after that until it is
// disarmed; 0 disarms it. Around a call that
// could block for good, so that the flags are looked at again in time.
void guard_timer(long ms);
// Every fatal way out: time-out, lost carrier, a bad option, a signal.
// In door mode the attributes are reset first, so the caller's terminal
// is not left coloured, and what waits for the line is sent as
// door_finish says; then the program ends with `status` through the
// normal exit path.
[[noreturn]] void quit(int status);
// How the program ends, for the sysop's log: nullptr (Q) until quit()
// sets it from its status ("time-out", "hang-up", "signal"), unless
// set_way_out came first (time_check's "time up").
const char *way_out();
void set_way_out(const char *why);
// The same with the reason for the log ("the drop file 'X' is empty"),
// which end_reason() gives back, "" until one is set; quit() sets a
// signal's name as the reason of "signal".
void set_way_out(const char *why, const char *reason);
const char *end_reason();
// The signal's name ("SIGTERM") into out, at most size - 1 bytes; returns
// its length. Async-signal-safe.
std::size_t signal_name(int sig, char *out, std::size_t size);
#ifdef KELD_FUZZ
struct fuzz_exit {  // fuzz builds only: quit() throws this instead
  int status;
};
#endif

// ---- the caller's time (timeleft.cpp) ----
// Time left to the session, from now; 0 or less: no limit.
void time_limit(long seconds);
long long ns_to_time_up();  // -1 without a limit
// When time is up: "Your time is up." in Red, then status 1.
void time_check();
// Red, a line end, "Your time is up.", a line end; the limit is then
// spent and way_out says "time up".
void time_up_message();
// Before a prompt, once for each of 5, 3, 2 and 1 minutes left: "You have
// N minutes left." on a line of its own, in Yellow.
void time_notice();

// ---- key input (keys.cpp, ttymode.cpp, keydecode.cpp) ----
// The inactivity clock, in whole seconds of the wall clock as 32-bit
// numbers: the deadline `seconds` from now, and whether the clock is
// strictly later than a deadline.
std::int32_t deadline_in(int seconds);
bool past(std::int32_t deadline);
long long ns_to_next_second();  // until the clock's next whole-second step
// Red, a line end, BEL and "Sorry, you timed out...", a line end.
void timeout_message();
// Waits for one key: the PC key code, 0 then the scan code for an extended
// key. Ends the program on time-out (status 1) or lost carrier (status 2).
int readch();
// While output is held (the console's terminal too small): sleeps until a
// signal comes or a resize is pending (redraw_flag), watching `deadline`
// (the time-out) and the carrier as readch does; reads no key.
void hold_wait(std::int32_t deadline);
// Where keys come from: the console terminal or the door's stdin. Tests
// give a pipe.
void key_source(int fd);
// The door's stdin in raw mode when it is a terminal (restored at exit).
void door_begin();
// At a line end of long output: throws landing{1} when a Ctrl-C (the byte
// 3, or telnet's interrupt) waits among the keys typed ahead, dropping it
// and the keys before it. Never waits; other keys stay queued, in order.
// Only the door's caller is looked at (from door_begin on), never the
// standard input of a one-shot run.
void check_typed_interrupt();
// The same look without throwing: true when a Ctrl-C was found (and
// dropped with the keys before it). `paced` looks at the key source only
// now and then, as at the line ends; unpaced it looks now.
bool typed_interrupt(bool paced);
// The key source to watch for a Ctrl-C while output waits for the line;
// -1 when there is none (the console, not yet in the door, input ended).
int interrupt_watch_fd();
// While the keys held during output are at their bound, the nanoseconds
// until the key source is looked at again; -1 when it is watched at once.
long long interrupt_pause_ns();
// Raw input without echo on the terminal at fd, the modes saved first;
// keep_isig leaves Ctrl-C raising SIGINT. 0 when fd is no terminal.
// raw_restore puts the saved modes back; it also runs at exit.
int raw_mode(int fd, int keep_isig);
void raw_restore();
// Around a suspension of the console (Ctrl-Z): the saved modes back, then
// raw mode again. Async-signal-safe.
void raw_pause();
void raw_resume();
// Runs fn with the signal when the program crashes (a fault, an abort),
// before the terminal is given back; fn makes only async-signal-safe
// calls. Several functions run in the reverse order of their
// registration, as exit handlers do.
void at_crash(void (*fn)(int sig));
// Makes `sig` end the program as a crash does: the at_crash function
// runs, then the signal takes its default course (the status a shell
// shows for it). hold_like_crash(true) defers those signals, false lets
// them come again: the transcript holds them while it appends a block.
void end_like_crash(int sig);
void hold_like_crash(bool hold);
// The key decoder: one key from the front of the n bytes at b, as the
// terminal sent them. Telnet commands are no keys: IAC IAC is the byte
// 255, IAC IP is Ctrl-C (3), and every other command (with the option
// byte of WILL, WONT, DO and DONT, or a whole subnegotiation up to IAC SE)
// is dropped. `used` is 0 while b holds only the start of a
// sequence that more bytes may complete; with `final` (nothing more came
// in time) it decodes what is there. after_cr: the previous key was a lone
// CR, whose LF or NUL may follow.
struct decoded {
  std::size_t used;  // bytes taken from the front of b
  int n;             // key codes: 0 (none), 1, or 2 (0 and a scan code)
  int key[2];
};
decoded decode_key(const unsigned char *b, std::size_t n, bool final,
                   bool after_cr);

// ---- line editor (editor.cpp) ----
extern const char set_command[], set_console[], set_book[], set_read[],
    set_file[], set_digits[], set_chver[];
// The menus with the T command (more than one translation installed), and
// the translation prompt's letters and digits.
extern const char set_command_t[], set_console_t[], set_tag[];
extern const char *const set_string;  // no restriction
extern const char abortstr[], bkspstr[];
int getstr(const char *prompt, const char *chset, char *input, int limit);
// Tests: every prompt's history of answers forgotten.
void reset_line_history();

// ---- files and writes (files.cpp) ----
// Opens `path` with `flags` (O_RDONLY, or O_RDWR | O_APPEND | O_CREAT, say;
// a new file gets mode 0666 less the umask) only when it is a regular file.
// A FIFO, a device or a directory is refused at once: the open itself
// cannot block. The descriptor is close-on-exec and blocking (unless the
// flags ask O_NONBLOCK: then it is left on); *size, when given, gets the
// file's size. Returns -1 when the file cannot be taken.
int open_regular(const char *path, int flags, long long *size = nullptr);
// Writes all n bytes of buf to fd, going on after a signal; false when a
// write fails (the rest is then not written). Async-signal-safe.
bool write_all(int fd, const void *buf, std::size_t n);
// Milliseconds of the monotonic clock since t.
long ms_since(const timespec &t);
// Opens /dev/null on each of the descriptors 0, 1 and 2 that is closed, so
// that no file opened later takes its place (a transcript as standard
// output, keys read from the transcript). Called first thing at start-up;
// later calls change nothing.
void std_open();
// The descriptors std_open found closed: bit 0 stdin, 1 stdout, 2 stderr.
int std_closed_at_start();

// ---- help (help.cpp) -- ORDER HELP ----
// The help topics: settings().help_topic while a prompt is in progress, and
// the key of its section in the help file (hlpkey).
enum {
  HELP_CONSOLE_MENU,  // "ConMain": the console's main menu
  HELP_MENU,          // "MAIN": the door's menu without the F command
  HELP_MENU_FILE,     // "main": the door's menu with it
  HELP_BOOK,          // "BOOK": book, chapter and verse prompts
  HELP_NOCASE,        // "NOCASE": search prompt, ignoring case
  HELP_CASE,          // "case": search prompt, case-sensitive
  HELP_PAGE,          // "PAGE": page length prompt
  HELP_FILE,          // "FILE": file name prompt
  HELP_PASSAGE,       // "PASSAGE": the R command's references
  HELP_TRANSLATION,   // "TRANS": the translation prompt
  NUMHELP
};
extern const char *const hlpkey[NUMHELP];  // ORDER HELP
void display_help();

}  // namespace keld

#endif
