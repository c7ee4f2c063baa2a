#ifndef LISTUPD_PLATFORM_HOST_TTY_IO_H_
#define LISTUPD_PLATFORM_HOST_TTY_IO_H_

#include <termios.h>

#include <string>
#include <string_view>

namespace host {

// Writes all of Bytes to Fd, waiting while it is busy; false when the descriptor fails.
bool WriteAll(int fd, std::string_view bytes);
// Writes First and then Second, in one write where the descriptor takes them all at once.
bool WriteAll(int fd, std::string_view first, std::string_view second);

// Finds a cursor-position report (ESC [ row ; column R) in Input, takes it out and gives its
// position counted from 0. Bytes before and after it stay in Input. False when Input holds no
// complete report.
bool TakeCursorReport(std::string& input, int* row, int* column);

// Asks the terminal on Fd where its cursor is and waits up to timeout_ms for the answer. The
// terminal must be in QueryModes (the answer can be read only without line editing and echo).
// Key presses that arrive meanwhile are appended to Typed. False when no answer came.
bool QueryCursorPosition(int fd, int timeout_ms, int* row, int* column, std::string* typed);

// Reads what has arrived in the input of the terminal on Fd, without waiting: bytes held for
// line editing too (the terminal's modes are put back afterwards).
std::string ReadPendingInput(int fd);

// Puts Bytes back into the input of the terminal on Fd, as if they were typed again, for the
// program that reads the terminal next. Some systems forbid this; the bytes are then lost.
void GiveBackInput(int fd, std::string_view bytes);

// The modes for reading single key presses: no line editing, no echo, carriage return kept
// as it is (the Enter key); signals from the keyboard stay on (Ctrl-C is Ctrl-Break) but do
// not discard the output still queued for the terminal, which the screen counts as shown.
// Output goes to the terminal as it is written, without the system's processing of it: the
// frames' bytes move the cursor themselves (every line feed they send stands in column 0 or
// follows a carriage return), and passing them through as they are costs the system far less
// than looking at every byte of a long list.
termios KeyModes(const termios& modes);
// The modes for reading the terminal's answer to a query, without waiting: no line editing, no
// echo.
termios QueryModes(const termios& modes);
// The modes while the screen is drawn and no key is read yet: no echo, an interrupt keeps the
// output queued for the terminal, and output goes out unprocessed (as for KeyModes); line
// editing and the interrupt key stay as they are.
termios QuietModes(const termios& modes);

// The terminal's modes Now with the program's change taken back, the program having changed
// Original into Set: each flag and control character that the change touched goes back to its
// value in Original, but only while it still holds the value Set gave it (another program on
// the same terminal may have changed it since, and keeps its own setting); everything else
// stays as in Now. Async-signal-safe.
termios RestoredModes(const termios& now, const termios& original, const termios& set);
// The program's change (Original into Set) made again over Now, the terminal's modes after
// other programs had it: Now becomes the new original, and the flags and control characters
// the change touches take their values from Set. Async-signal-safe.
termios ReappliedModes(const termios& now, const termios& original, const termios& set);

}  // namespace host

#endif  // LISTUPD_PLATFORM_HOST_TTY_IO_H_
