#ifndef LISTUPD_PLATFORM_HOST_SIGNALS_H_
#define LISTUPD_PLATFORM_HOST_SIGNALS_H_

#include <termios.h>

#include <string_view>

namespace host {

// Signal handling for the run, and the terminal's modes as the program changes them (kept here,
// where the handlers find them).
//
// Ctrl-C at the terminal (SIGINT) is Ctrl-Break: it is recorded and reported to the break
// handler, and the run goes on. SIGTERM and SIGHUP go to the stop handler when one is set
// (below); otherwise they, SIGQUIT and the fatal signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL,
// SIGABRT) put the terminal right (its modes and rendition restored, its cursor after the
// output) and then end the process by the same signal, as if it had not been caught. SIGPIPE (the
// reader of an output went away) and SIGXFSZ (a file reached the size limit) are stop requests
// too; the writes that fail after them fail with EPIPE or EFBIG and never end the process. A
// signal that the process was started with ignored (SIGHUP under nohup, SIGINT and SIGQUIT for a
// background command of a shell without job control) stays ignored.
//
// Ctrl-Z (SIGTSTP) puts the terminal's modes back before the process stops; when it continues
// (SIGCONT) in the terminal's foreground, the modes are changed again, and ContinueCount tells
// the screen to draw itself anew.

// Installs the handlers. Call once at start-up.
void InstallSignalHandlers();

// Sets the function that SIGINT calls (nullptr for none). It runs inside the signal handler,
// so it may do only what is safe there: store a byte or a flag.
void SetBreakHandler(void (*handler)());

// Sets the function that the first stop request (SIGTERM, SIGHUP, SIGPIPE or SIGXFSZ) calls
// (nullptr for none), with the same limits as the break handler; the run is then expected to end
// by itself. Without one, these signals end the process as the fatal ones do. Stop requests that
// come after the first (HUP then TERM) find the end under way and change nothing: the run still
// ends in order, through its exit handlers.
void SetStopHandler(void (*handler)());

// The signal that first asked the run to end (SIGINT for Ctrl-C, or a stop request), 0 while
// none did. Async-signal-safe.
int EndingSignal();
// The name of a signal that asks the run to end ("SIGTERM"), for a report of it.
std::string_view SignalName(int signal_number);

// Whether SIGINT arrived since the last call (and clears the record).
bool TakeBreakRequest();
// How many times SIGINT arrived in this run.
unsigned BreakCount();
// How many times the process was continued (SIGCONT) in this run.
unsigned ContinueCount();
// Whether the process is stopping for Ctrl-Z (SIGTSTP), or has gone on after such a stop and
// SIGCONT's handler has not counted that yet: set before the process stops, so every thread
// sees it as soon as the process goes on; cleared after ContinueCount has moved.
bool StopUnderWay();
// How many times the terminal's size changed (SIGWINCH) in this run.
unsigned ResizeCount();

// Whether the process is in the foreground process group of the terminal on Fd (so that it may
// change the terminal's modes and read it); true for a terminal that is not the process's
// controlling terminal, where no process group is kept out. Async-signal-safe.
bool InTerminalForeground(int fd);

// Changes the modes of the terminal on Fd to Make(modes), Modes being the terminal's current
// modes without the program's earlier change; the change is what the handlers and
// RestoreTerminalModes take back. Only in the terminal's foreground: false when the process is
// not there, or the terminal refuses.
bool ChangeTerminalModes(int fd, termios (*make)(const termios&));
// Takes the program's change of the modes back (see RestoredModes) and forgets it.
void RestoreTerminalModes();

// Bytes that put the terminal's rendition and cursor right, written to Fd before the process
// ends by a signal or stops (at most 64 are kept). Set by the terminal as its state changes; the
// handlers read them without locks, so each call leaves them consistent at every moment.
void SetRestoreBytes(int fd, std::string_view bytes);
// Forgets the bytes and the modes: the terminal has been put right already.
void ClearRestore();

// Puts the terminal right as the fatal-signal handlers do; async-signal-safe.
void RestoreTerminalNow();

}  // namespace host

#endif  // LISTUPD_PLATFORM_HOST_SIGNALS_H_
