#ifndef LISTUPD_PLATFORM_HOST_SIGNALS_H_
#define LISTUPD_PLATFORM_HOST_SIGNALS_H_

#include <termios.h>

#include <string_view>

namespace host {

// Signal handling for the run. Ctrl-C at the terminal (SIGINT) is Ctrl-Break: it is recorded
// and reported to the break handler, and the run goes on. SIGTERM and SIGHUP go to the stop
// handler when one is set (below); otherwise they, SIGQUIT and the fatal signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) put the terminal right (its modes
// and rendition restored, its cursor after the output) and then end the process by the same
// signal, as if it had not been caught.

// Installs the handlers. Call once at start-up.
void InstallSignalHandlers();

// Sets the function that SIGINT calls (nullptr for none). It runs inside the signal handler,
// so it may do only what is safe there: store a byte or a flag.
void SetBreakHandler(void (*handler)());

// Sets the function that the first SIGTERM or SIGHUP calls (nullptr for none), with the same
// limits as the break handler; the run is then expected to end by itself. Without one, and on
// a second request, these signals end the process as the fatal ones do.
void SetStopHandler(void (*handler)());

// Whether SIGINT arrived since the last call (and clears the record).
bool TakeBreakRequest();
// How many times SIGINT arrived in this run.
unsigned BreakCount();

// What the fatal-signal handlers restore. Set by the terminal as its state changes; the
// handlers read them without locks, so each setter leaves them consistent at every moment.
// Modes: the terminal descriptor and the modes to put back (nullptr: the modes are unchanged).
void SetRestoreModes(int fd, const termios* modes);
// Bytes to write to the terminal descriptor before ending (at most 64 are kept).
void SetRestoreBytes(int fd, std::string_view bytes);
// Forgets both: the terminal has been put right already.
void ClearRestore();

// Puts the terminal right as the fatal-signal handlers do; async-signal-safe.
void RestoreTerminalNow();

}  // namespace host

#endif  // LISTUPD_PLATFORM_HOST_SIGNALS_H_
