#include "platform/host/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "platform/host/frame.h"
#include "platform/host/key_decoder.h"
#include "platform/host/output_buffer.h"
#include "platform/host/screen_image.h"
#include "platform/host/signals.h"
#include "platform/host/transcript.h"
#include "platform/host/tty_io.h"

namespace host {
namespace {

constexpr int kMaxColumns = 255;
constexpr int kPageBytes = 32768;
// How long an Escape waits for the rest of a sequence before it counts as the Escape key.
constexpr auto kEscapeWait = std::chrono::milliseconds(50);

// Where the screen goes: drawn on a terminal, or written as a transcript.
class ScreenOutput : public pc::Display {
 public:
  virtual void SetInitial(ScreenImage initial) = 0;
  // The end of the run; Last_screen (may be null) is the screen as the run leaves it, already
  // presented.
  virtual void Finish(const pc::TextScreen* last_screen) = 0;
};

class DrawnScreen final : public ScreenOutput {
 public:
  DrawnScreen(int fd, FrameState state) : fd_(fd), out_(fd), state_(std::move(state)) {
    out_.DropWhatAStopLeaves();
  }

  void Present(const pc::TextScreen& screen, pc::FrameReason reason) override {
    Compose(screen, reason);
    out_.Append(bytes_);
  }

  // The frame's bytes, into bytes_.
  void Compose(const pc::TextScreen& screen, pc::FrameReason reason) {
    const bool scroll_expected = scroll_announced_;
    scroll_announced_ = reason == pc::FrameReason::kBeforeScroll;
    if (BreakCount() != breaks_seen_) {
      // The terminal may have echoed the Ctrl-C: the cursor is no longer known to be where
      // the last frame left it.
      breaks_seen_ = BreakCount();
      state_.cursor_known = false;
      state_.rows_known.clear();
    }
    // Where what the terminal shows is no longer the last frame, every cell is compared.
    pc::TextScreen next = screen;
    if (picture_replaced_) next.rows_as_last_frame = 0;
    picture_replaced_ = false;
    const bool continued = ContinueCount() != continues_seen_;
    const bool resized = ResizeCount() != resizes_seen_;
    if (continued || resized) {
      next.rows_as_last_frame = 0;
      // The process was stopped, and the terminal was the shell's meanwhile: what it shows of
      // the screen has moved or gone. The screen is drawn again, whole, from a fresh line at
      // the terminal's bottom; what was still held for the terminal from before the stop would
      // draw at places that now show the shell's lines, and goes. So it is when the terminal
      // changed its size: the rows it shows may have been wrapped or moved, and frames are
      // placed by its new size from then on (a narrower terminal shows each row's left part).
      continues_seen_ = ContinueCount();
      resizes_seen_ = ResizeCount();
      int columns = state_.terminal_columns, rows = state_.terminal_rows;
      winsize size{};
      if (resized && ioctl(fd_, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
        columns = size.ws_col;
        rows = size.ws_row;
      }
      out_.Discard();
      out_.Append("\r\n\x1b[999B");
      state_ = FrameState::Start(columns, rows, rows - 1, 0,
                                 ScreenImage::Blank(state_.shown.columns, state_.shown.rows),
                                 state_.color);
    }
    bytes_.clear();
    AppendFrame(state_, next, scroll_expected, bytes_);
    if (state_.cursor_row != restore_row_ || state_.cursor_column != restore_column_) {
      // What puts the terminal right if the process ends or stops before the next frame: the
      // default rendition, and the cursor where this frame leaves it.
      restore_row_ = state_.cursor_row;
      restore_column_ = state_.cursor_column;
      auto add_number = [this](int value) {
        char digits[16];
        restore_.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
      };
      restore_ = "\x1b[0m\x1b[";
      add_number(restore_row_ + 1);
      restore_ += ';';
      add_number(restore_column_ + 1);
      restore_ += 'H';
      SetRestoreBytes(fd_, restore_);
    }
  }

  // The move the frame before announced has been told: the next frame need not look for it.
  void ScrollUp(int lines) override {
    scroll_announced_ = false;
    bytes_.clear();
    AppendScroll(state_, lines, bytes_);
    out_.Append(bytes_);
  }

  // The frame before the move and the move, handed on as one piece. The move leaves the
  // terminal's cursor at the start of its bottom row; it goes back to the screen's, which the
  // move leaves where it was, so that the terminal shows the screen as it is after the move
  // and a frame that would show nothing new is not needed.
  void ScrollScreenUp(const pc::TextScreen& before, int lines) override {
    Compose(before, pc::FrameReason::kBeforeScroll);
    scroll_announced_ = false;
    AppendScroll(state_, lines, bytes_);
    AppendCursor(state_, before.cursor_row, before.cursor_column, bytes_);
    out_.Append(bytes_);
  }

  void Flush() override { out_.Flush(); }
  void SetInitial(ScreenImage initial) override {
    state_.shown = std::move(initial);
    state_.rows_known.clear();
    picture_replaced_ = true;
  }
  void Finish(const pc::TextScreen* last_screen) override {
    out_.Flush();
    // A stop that caught the last frames on their way to the terminal dropped what was left of
    // them, and no frame follows to draw the picture again: it is drawn here, below the shell's
    // lines, so that the end of the list shows. A stop on its way is waited for (it is the
    // moment between Ctrl-Z and the process stopping, or between going on and SIGCONT's
    // handler), and a stop during this drawing is met the same way.
    for (int tries = 0; last_screen != nullptr && tries < 3; ++tries) {
      for (int waits = 0; waits < 100 && StopUnderWay(); ++waits) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      if (ContinueCount() == continues_seen_) break;
      Compose(*last_screen, pc::FrameReason::kEnd);
      out_.Append(bytes_);
      out_.Flush();
    }
  }

 private:
  int fd_;
  OutputBuffer out_;
  FrameState state_;
  std::string bytes_;  // the bytes of one frame or scroll, the buffer kept for the next
  // The cursor of the restore bytes last set (-1: none set yet).
  int restore_row_ = -1;
  int restore_column_ = -1;
  std::string restore_;
  bool scroll_announced_ = false;
  // The picture was set from outside since the last frame: the machine's word that the cells
  // are the last frame's does not describe what is shown.
  bool picture_replaced_ = false;
  unsigned breaks_seen_ = BreakCount();
  unsigned continues_seen_ = ContinueCount();
  unsigned resizes_seen_ = ResizeCount();
};

class TranscriptScreen final : public ScreenOutput {
 public:
  // A transcript to a file or a pipe is written in pieces of many lines: no one watches it
  // line by line as a terminal's. Nor does it need a thread of its own in a run that ends
  // before its delay has passed.
  TranscriptScreen(int fd, int columns, int rows)
      : TranscriptScreen(fd, columns, rows, isatty(fd) == 1) {}
  TranscriptScreen(int fd, int columns, int rows, bool watched)
      : out_(fd, true, &OutputBuffer::Clock::now,
             watched ? OutputBuffer::kMostDelay : OutputBuffer::kUnwatchedDelay,
             watched ? OutputBuffer::ThreadStart::kFirstHeld
                     : OutputBuffer::ThreadStart::kOnceTheDelayHasPassed),
        transcript_(ScreenImage::Blank(columns, rows)) {}

  void Present(const pc::TextScreen& screen, pc::FrameReason reason) override {
    const bool scroll_expected = scroll_announced_;
    scroll_announced_ = reason == pc::FrameReason::kBeforeScroll;
    bytes_.clear();
    // The picture set from outside since the last frame is compared in full.
    pc::TextScreen next = screen;
    if (picture_replaced_) next.rows_as_last_frame = 0;
    picture_replaced_ = false;
    transcript_.AppendPresent(next, scroll_expected, bytes_);
    out_.Append(bytes_);
  }

  void ScrollUp(int lines) override {
    scroll_announced_ = false;
    bytes_.clear();
    transcript_.AppendScrollUp(lines, bytes_);
    out_.Append(bytes_);
  }

  void ScrollScreenUp(const pc::TextScreen& before, int lines) override {
    if (scroll_announced_ || picture_replaced_) {
      // The frame before is to be compared as a frame is: the two steps.
      Present(before, pc::FrameReason::kBeforeScroll);
      ScrollUp(lines);
      return;
    }
    bytes_.clear();
    transcript_.AppendScrollFrom(before, lines, bytes_);
    out_.Append(bytes_);
  }

  void Flush() override { out_.Flush(); }
  void SetInitial(ScreenImage initial) override {
    transcript_ = Transcript(std::move(initial));
    picture_replaced_ = true;
  }
  void Finish(const pc::TextScreen*) override {
    out_.Append(transcript_.Finish());
    out_.Flush();
  }

 private:
  OutputBuffer out_;
  Transcript transcript_;
  std::string bytes_;  // the lines of one frame or scroll, the buffer kept for the next
  bool scroll_announced_ = false;
  bool picture_replaced_ = false;  // as for DrawnScreen
};

// Keys from the terminal. The terminal stays in its own modes until the first key service, and
// is read only while the process is in its foreground (a read from the background would stop
// the process).
class TerminalKeys final : public pc::KeySource {
 public:
  // Fd: the terminal (-1: no keys). modes_known: its modes could be read, so that they may be
  // changed. Typed: what was typed before the start (read while the terminal was asked where
  // its cursor is). report_late: the terminal did not report its cursor in time, so the report
  // may still arrive.
  TerminalKeys(int fd, bool modes_known, std::string typed, bool report_late)
      : fd_(fd), modes_known_(modes_known), typed_(std::move(typed)), report_late_(report_late) {}

  bool PollKey(uint16_t* key) override {
    if (decoder_.Next(key)) return true;
    // What was typed before the start is decoded a byte at a time, so that the bytes of the
    // keys not handed out stay whole for giving back at the end.
    while (typed_used_ < typed_.size()) {
      decoder_.Feed(reinterpret_cast<const uint8_t*>(&typed_[typed_used_++]), 1);
      if (decoder_.Next(key)) return true;
    }
    if (fd_ < 0 || !InTerminalForeground(fd_)) return false;
    if (!key_modes_ && modes_known_) {
      key_modes_ = ChangeTerminalModes(fd_, KeyModes);
      changed_ = changed_ || key_modes_;
    }
    pollfd wait{fd_, POLLIN, 0};
    if (!hung_up_ && poll(&wait, 1, 0) > 0) {
      if (wait.revents & POLLIN) {
        uint8_t buffer[256];
        const ssize_t n = read(fd_, buffer, sizeof buffer);
        if (n > 0) decoder_.Feed(buffer, static_cast<size_t>(n));
        if (n == 0) hung_up_ = true;
      } else if (wait.revents & (POLLHUP | POLLERR | POLLNVAL)) {
        hung_up_ = true;
      }
    }
    if (decoder_.Pending()) {
      const auto now = std::chrono::steady_clock::now();
      if (!pending_since_) pending_since_ = now;
      if (now - *pending_since_ >= kEscapeWait || hung_up_) decoder_.Flush();
    }
    if (!decoder_.Pending()) pending_since_.reset();
    return decoder_.Next(key);
  }

  // While the screen is drawn the terminal must not echo what is typed: an echoed key, or the
  // "^C" of an interrupt, would land in the middle of the picture and shift it. An interrupt
  // must not discard the output still queued for the terminal either: the frames count it as
  // shown, and lines would go missing from the picture. Line mode and the interrupt key stay as
  // they are until the first key service.
  void SilenceEcho() {
    if (fd_ < 0 || !modes_known_ || key_modes_) return;
    // Also when the change is refused: the modes for the cursor query before it are still to
    // be put back.
    ChangeTerminalModes(fd_, QuietModes);
    changed_ = true;
  }

  // Puts the terminal's modes back and gives the keys typed ahead that the program did not
  // take back to the terminal, for the shell. A cursor report that came too late is waiting in
  // the input among what was typed meanwhile: it is taken out, and the rest goes back too.
  void Finish() {
    if (fd_ < 0) return;
    const bool foreground = InTerminalForeground(fd_);
    std::string give_back = typed_.substr(typed_used_);
    if (report_late_ && foreground) {
      std::string input = ReadPendingInput(fd_);
      int row = 0, column = 0;
      TakeCursorReport(input, &row, &column);
      give_back += input;
    }
    if (changed_) RestoreTerminalModes();
    changed_ = false;
    key_modes_ = false;
    if (foreground) GiveBackInput(fd_, give_back);
  }

 private:
  int fd_;
  bool modes_known_;
  std::string typed_;
  size_t typed_used_ = 0;  // how much of typed_ was fed to the decoder
  bool report_late_;
  KeyDecoder decoder_;
  bool key_modes_ = false;
  bool changed_ = false;  // the modes were changed (and are to be put back)
  bool hung_up_ = false;
  std::optional<std::chrono::steady_clock::time_point> pending_since_;
};

class HostTerminal final : public Terminal {
 public:
  HostTerminal(int tty_fd, int columns, int rows, std::unique_ptr<ScreenOutput> output, int keys_fd,
               bool modes_known, std::string typed, bool report_late, bool drawn)
      : tty_fd_(tty_fd),
        columns_(columns),
        rows_(rows),
        output_(std::move(output)),
        keys_(keys_fd, modes_known, std::move(typed), report_late) {
    if (drawn) keys_.SilenceEcho();
  }

  ~HostTerminal() override {
    Finish(nullptr);
    if (tty_fd_ >= 0) close(tty_fd_);
  }

  bool has_terminal() const override { return tty_fd_ >= 0; }
  int columns() const override { return columns_; }
  int rows() const override { return rows_; }
  pc::Display& display() override { return *output_; }
  pc::KeySource& keys() override { return keys_; }

  void SetInitialScreen(const pc::TextScreen& screen) override {
    output_->SetInitial(ScreenImage::Of(screen));
  }

  bool IsScreenTerminal(int fd) const override {
    struct stat theirs {};
    dev_t ours = 0;
    if (tty_fd_ < 0 || !TerminalDevice(tty_fd_, &ours) || fstat(fd, &theirs) != 0) return false;
    return S_ISCHR(theirs.st_mode) && theirs.st_rdev == ours;
  }

  void Finish(const pc::TextScreen* last_screen) override {
    if (finished_) return;
    finished_ = true;
    if (last_screen != nullptr) output_->Present(*last_screen, pc::FrameReason::kEnd);
    output_->Finish(last_screen);
    keys_.Finish();
    ClearRestore();
  }

 private:
  int tty_fd_;
  int columns_;
  int rows_;
  std::unique_ptr<ScreenOutput> output_;
  TerminalKeys keys_;
  bool finished_ = false;
};

}  // namespace

TerminalOptions TerminalOptions::FromEnvironment() {
  TerminalOptions options;
  const char* term = std::getenv("TERM");
  options.dumb = term != nullptr && std::string(term) == "dumb";
  const char* no_color = std::getenv("NO_COLOR");
  options.no_color = no_color != nullptr && no_color[0] != '\0';
  return options;
}

TerminalUse UseOfTerminal(int tty_fd, int stdout_fd) {
  struct stat output {};
  const bool output_to_reader =
      fstat(stdout_fd, &output) == 0 && (S_ISFIFO(output.st_mode) || S_ISSOCK(output.st_mode));
  const bool foreground = InTerminalForeground(tty_fd);
  if (foreground && !output_to_reader) return TerminalUse::kOwn;
  if (foreground) return TerminalUse::kShared;
  // From the background, a write to the terminal stops the process when the terminal says so
  // (TOSTOP) and the process neither ignores nor blocks the signal that does it.
  termios modes{};
  struct sigaction ttou {};
  sigset_t blocked;
  sigemptyset(&blocked);
  const bool writes_stop = tcgetattr(tty_fd, &modes) == 0 && (modes.c_lflag & TOSTOP) != 0 &&
                           sigaction(SIGTTOU, nullptr, &ttou) == 0 && ttou.sa_handler != SIG_IGN &&
                           pthread_sigmask(SIG_BLOCK, nullptr, &blocked) == 0 &&
                           sigismember(&blocked, SIGTTOU) != 1;
  return writes_stop ? TerminalUse::kWritesStop : TerminalUse::kShared;
}

bool TerminalDevice(int fd, dev_t* device) {
  // A descriptor of /dev/tty has the device number of /dev/tty itself; the terminal tells the
  // device it stands for.
  unsigned int real = 0;
  if (ioctl(fd, TIOCGDEV, &real) == 0) {
    // The kernel's 32-bit encoding: minor bits 0-7 and 20-31, major bits 8-19.
    *device = makedev((real & 0xfff00u) >> 8, (real & 0xffu) | ((real >> 12) & 0xfff00u));
    return true;
  }
  struct stat status {};
  if (fstat(fd, &status) != 0 || !S_ISCHR(status.st_mode)) return false;
  *device = status.st_rdev;
  return true;
}

std::unique_ptr<Terminal> Terminal::Open() {
  int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd >= 0 && !isatty(fd)) {
    close(fd);
    fd = -1;
  }
  TerminalOptions options = TerminalOptions::FromEnvironment();
  if (fd >= 0) {
    switch (UseOfTerminal(fd, STDOUT_FILENO)) {
      case TerminalUse::kOwn:
        break;
      case TerminalUse::kShared:
        options.shared = true;
        break;
      case TerminalUse::kWritesStop:
        close(fd);
        fd = -1;
        break;
    }
  }
  return OpenOn(fd, STDERR_FILENO, options);
}

std::unique_ptr<Terminal> Terminal::OpenOn(int tty_fd, int transcript_fd, TerminalOptions options,
                                           int reply_timeout_ms) {
  if (tty_fd < 0) {
    return std::make_unique<HostTerminal>(
        -1, kDefaultColumns, kDefaultRows,
        std::make_unique<TranscriptScreen>(transcript_fd, kDefaultColumns, kDefaultRows), -1, false,
        std::string(), false, false);
  }
  termios modes{};
  const bool modes_known = tcgetattr(tty_fd, &modes) == 0;
  winsize size{};
  const bool size_known =
      ioctl(tty_fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0;
  const int terminal_columns = size_known ? size.ws_col : kDefaultColumns;
  const int terminal_rows = size_known ? size.ws_row : kDefaultRows;
  const int columns = std::min(terminal_columns, kMaxColumns);
  const int rows = std::min(terminal_rows, kPageBytes / (2 * columns));

  if (options.shared) {
    // Another program may be using the terminal: it gets the plain transcript, and neither its
    // modes nor its input are touched.
    return std::make_unique<HostTerminal>(tty_fd, columns, rows,
                                          std::make_unique<TranscriptScreen>(tty_fd, columns, rows),
                                          -1, false, std::string(), false, false);
  }
  std::string typed;
  bool report_late = false;
  std::unique_ptr<ScreenOutput> output;
  const bool drawn = !(options.dumb || !size_known || !modes_known);
  if (!drawn) {
    output = std::make_unique<TranscriptScreen>(tty_fd, columns, rows);
  } else {
    int row = 0, column = 0;
    if (ChangeTerminalModes(tty_fd, QueryModes) &&
        QueryCursorPosition(tty_fd, reply_timeout_ms, &row, &column, &typed)) {
      if (column > 0) {
        // The line the cursor is on holds text: the screen starts on the next one.
        WriteAll(tty_fd, "\r\n");
        row = std::min(row + 1, terminal_rows - 1);
      }
    } else {
      // No answer: start on a fresh line at the bottom, where the output would go anyway.
      report_late = true;
      WriteAll(tty_fd, "\r\n\x1b[999B");
      row = terminal_rows - 1;
    }
    row = std::clamp(row, 0, terminal_rows - 1);
    output = std::make_unique<DrawnScreen>(
        tty_fd, FrameState::Start(terminal_columns, terminal_rows, row, 0,
                                  ScreenImage::Blank(columns, rows), !options.no_color));
  }
  return std::make_unique<HostTerminal>(tty_fd, columns, rows, std::move(output), tty_fd,
                                        modes_known, std::move(typed), report_late, drawn);
}

}  // namespace host
