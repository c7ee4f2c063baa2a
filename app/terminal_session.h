#ifndef LISTUPD_APP_TERMINAL_SESSION_H_
#define LISTUPD_APP_TERMINAL_SESSION_H_

namespace app {

// Puts the program on the user's terminal, before the run-time starts: the virtual PC (a colour
// VGA in mode 3 of the terminal's size, 80 by 25 without a terminal) becomes the current
// machine with the terminal as its display and keyboard; Ctrl-C (SIGINT) becomes Ctrl-Break on
// that machine; DOS standard output writes through the video BIOS teletype when the host's
// standard output is a terminal. However the process ends (the orderly halt, a fatal run-time
// error, a return from main, a stop request) the last frame is shown and the terminal put
// right.
void StartTerminalSession();

}  // namespace app

#endif  // LISTUPD_APP_TERMINAL_SESSION_H_
