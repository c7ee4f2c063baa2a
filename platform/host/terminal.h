#ifndef LISTUPD_PLATFORM_HOST_TERMINAL_H_
#define LISTUPD_PLATFORM_HOST_TERMINAL_H_

#include <sys/types.h>

#include <memory>

#include "platform/pc/devices.h"

namespace host {

// What the environment asks of the presentation.
struct TerminalOptions {
  bool dumb = false;      // TERM=dumb: a plain transcript, no control sequences at all
  bool no_color = false;  // NO_COLOR set and not empty: no colours
  // Another program may be using the terminal: the plain transcript as with TERM=dumb, and the
  // terminal's modes are never changed, its cursor never asked for and its input never read.
  bool shared = false;

  static TerminalOptions FromEnvironment();
};

// The user's terminal, as the virtual PC's display and keyboard.
//
// With a controlling terminal the screen is the terminal's size and is drawn from where the
// terminal's cursor stood at the start, frame by frame (see ComposeFrame); keys are read from
// the terminal, which is switched to non-canonical mode at the first key service. With TERM=dumb
// (or a terminal of unknown size) the screen is shown on the terminal as a plain transcript.
// A terminal that the run shares with other programs (see UseOfTerminal) gets the plain
// transcript too, and no key. Without a controlling terminal, or when writing to it would stop
// the process, the screen is 80 by 25, no key ever arrives, and the screen becomes a transcript
// on standard error (see Transcript).
//
// At Finish (also when the object is destroyed) the terminal's modes are put back (only what the
// program changed, and only where it still holds what the program set) and its cursor stands
// where the screen's cursor stands; the signal handlers (signals.h) do the same when the
// process is ended or stopped by a signal.
class Terminal {
 public:
  // The default screen without a terminal.
  static constexpr int kDefaultColumns = 80;
  static constexpr int kDefaultRows = 25;

  // Opens the controlling terminal (/dev/tty), with the options of the environment and as
  // UseOfTerminal allows; without one, the transcript goes to standard error. Never null.
  static std::unique_ptr<Terminal> Open();
  // The same over tty_fd, a descriptor of a terminal that the object takes over and closes
  // (-1: there is none); the transcript without a terminal goes to transcript_fd. Waits up to
  // reply_timeout_ms for the terminal to report its cursor position.
  static std::unique_ptr<Terminal> OpenOn(int tty_fd, int transcript_fd, TerminalOptions options,
                                          int reply_timeout_ms = kCursorReplyTimeoutMs);
  static constexpr int kCursorReplyTimeoutMs = 200;

  virtual ~Terminal() = default;

  // Whether the screen is shown on a terminal (drawn or as a transcript on it).
  virtual bool has_terminal() const = 0;
  // The size the virtual screen takes (at most 255 columns and one 32 KB page of rows).
  virtual int columns() const = 0;
  virtual int rows() const = 0;

  virtual pc::Display& display() = 0;
  virtual pc::KeySource& keys() = 0;

  // Tells what the screen holds before the program writes anything (blank otherwise); none
  // of it is drawn. Call before the first frame.
  virtual void SetInitialScreen(const pc::TextScreen& screen) = 0;

  // Whether Fd is the terminal the screen is shown on (the same device, also when the screen's
  // descriptor is one of /dev/tty).
  virtual bool IsScreenTerminal(int fd) const = 0;

  // Ends the presentation: shows last_screen (when given) as the final frame, writes what a
  // transcript still holds, and puts the terminal's modes back; keys typed before the start
  // that no key service took go back to the terminal's input, for the program that reads it
  // next. A cursor report that arrived after the wait for it is taken out of the input there
  // and never reaches that program. Later calls do nothing.
  virtual void Finish(const pc::TextScreen* last_screen = nullptr) = 0;
};

// How a run may use its controlling terminal.
enum class TerminalUse {
  kOwn,         // the screen is drawn: modes changed, cursor asked for, keys read
  kShared,      // the plain transcript on the terminal (TerminalOptions::shared)
  kWritesStop,  // not at all: writing to it would stop the process
};
// The use of the controlling terminal on tty_fd by a process whose standard output is
// stdout_fd. Its own only in the terminal's foreground process group and when standard output
// is no pipe or socket (whose reader, a pager, may be using the same terminal). In the
// background, a write to it stops the process when it has TOSTOP set and the process neither
// ignores nor blocks SIGTTOU; otherwise it is shared.
TerminalUse UseOfTerminal(int tty_fd, int stdout_fd);

// The device number of the terminal on Fd (the real terminal behind /dev/tty); false when Fd
// is no character device.
bool TerminalDevice(int fd, dev_t* device);

}  // namespace host

#endif  // LISTUPD_PLATFORM_HOST_TERMINAL_H_
