#ifndef LISTUPD_APP_TERMINAL_SESSION_H_
#define LISTUPD_APP_TERMINAL_SESSION_H_

#include <string>

namespace app {

// Puts the program on the user's terminal, before the run-time starts: the virtual PC (a colour
// VGA in mode 3 of the terminal's size, 80 by 25 without a terminal) becomes the current
// machine with the terminal as its display and keyboard; Ctrl-C (SIGINT) becomes Ctrl-Break on
// that machine; DOS standard output writes through the video BIOS teletype when the host's
// standard output is a terminal.
//
// The screen goes where standard error goes: it is drawn on the controlling terminal only when
// standard error is that terminal (and the terminal may be used, see host::UseOfTerminal);
// otherwise its text goes to standard error as lines, as without a terminal. Quiet: no screen
// at all (its text goes nowhere).
//
// However the process ends (the orderly halt, a fatal run-time error, a return from main, a
// stop request) the last frame is shown and the terminal put right; then the run report and
// the lines kept for standard error (run_report.h) are written.
void StartTerminalSession(bool quiet);

// Opens the file the run report goes to, when one is asked for (run_options.h), so that a
// report that could not be written is told before any job runs. Empty on success, otherwise
// what went wrong.
std::string OpenReportOutput();

}  // namespace app

#endif  // LISTUPD_APP_TERMINAL_SESSION_H_
