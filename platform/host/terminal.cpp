#include "platform/host/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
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
  virtual void Finish() = 0;
};

class DrawnScreen final : public ScreenOutput {
 public:
  DrawnScreen(int fd, FrameState state) : fd_(fd), out_(fd), state_(std::move(state)) {}

  void Present(const pc::TextScreen& screen, pc::FrameReason reason) override {
    const bool scroll_expected = scroll_announced_;
    scroll_announced_ = reason == pc::FrameReason::kBeforeScroll;
    if (BreakCount() != breaks_seen_) {
      // The terminal may have echoed the Ctrl-C: the cursor is no longer known to be where
      // the last frame left it.
      breaks_seen_ = BreakCount();
      state_.cursor_known = false;
    }
    Frame frame = ComposeFrame(std::move(state_), screen, scroll_expected);
    std::string restore = "\x1b[0m\x1b[" + std::to_string(frame.state.cursor_row + 1) + ';' +
                          std::to_string(frame.state.cursor_column + 1) + 'H';
    SetRestoreBytes(fd_, restore);
    out_.Append(frame.bytes);
    state_ = std::move(frame.state);
  }

  // The move the frame before announced has been told: the next frame need not look for it.
  void ScrollUp(int lines) override {
    scroll_announced_ = false;
    Frame frame = ComposeScroll(std::move(state_), lines);
    out_.Append(frame.bytes);
    state_ = std::move(frame.state);
  }

  void Flush() override { out_.Flush(); }
  void SetInitial(ScreenImage initial) override { state_.shown = std::move(initial); }
  void Finish() override { out_.Flush(); }

 private:
  int fd_;
  OutputBuffer out_;
  FrameState state_;
  bool scroll_announced_ = false;
  unsigned breaks_seen_ = BreakCount();
};

class TranscriptScreen final : public ScreenOutput {
 public:
  TranscriptScreen(int fd, int columns, int rows)
      : out_(fd), transcript_(ScreenImage::Blank(columns, rows)) {}

  void Present(const pc::TextScreen& screen, pc::FrameReason reason) override {
    const bool scroll_expected = scroll_announced_;
    scroll_announced_ = reason == pc::FrameReason::kBeforeScroll;
    out_.Append(transcript_.Present(screen, scroll_expected));
  }

  void ScrollUp(int lines) override {
    scroll_announced_ = false;
    out_.Append(transcript_.ScrollUp(lines));
  }

  void Flush() override { out_.Flush(); }
  void SetInitial(ScreenImage initial) override { transcript_ = Transcript(std::move(initial)); }
  void Finish() override {
    out_.Append(transcript_.Finish());
    out_.Flush();
  }

 private:
  OutputBuffer out_;
  Transcript transcript_;
  bool scroll_announced_ = false;
};

// Keys from the terminal. The terminal stays in its own modes until the first key service.
class TerminalKeys final : public pc::KeySource {
 public:
  // Typed: what was typed before the start (read while the terminal was asked where its
  // cursor is). Report_late: the terminal did not report its cursor in time, so the report may
  // still arrive.
  TerminalKeys(int fd, std::optional<termios> modes, std::string typed, bool report_late)
      : fd_(fd), modes_(std::move(modes)), typed_(std::move(typed)), report_late_(report_late) {}

  bool PollKey(uint16_t* key) override {
    if (decoder_.Next(key)) return true;
    // What was typed before the start is decoded a byte at a time, so that the bytes of the
    // keys not handed out stay whole for giving back at the end.
    while (typed_used_ < typed_.size()) {
      decoder_.Feed(reinterpret_cast<const uint8_t*>(&typed_[typed_used_++]), 1);
      if (decoder_.Next(key)) return true;
    }
    if (fd_ < 0) return false;
    if (!key_modes_ && modes_) {
      SetRestoreModes(fd_, &*modes_);
      const termios keys = KeyModes(*modes_);
      key_modes_ = tcsetattr(fd_, TCSANOW, &keys) == 0;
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
    if (fd_ < 0 || !modes_ || key_modes_ || quiet_) return;
    SetRestoreModes(fd_, &*modes_);
    termios quiet = *modes_;
    quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
    quiet.c_lflag |= NOFLSH;
    quiet_ = tcsetattr(fd_, TCSANOW, &quiet) == 0;
  }

  // Puts the terminal's modes back and gives the keys typed ahead that the program did not
  // take back to the terminal, for the shell. A cursor report that came too late is waiting in
  // the input among what was typed meanwhile: it is taken out, and the rest goes back too.
  void Finish() {
    std::string give_back = typed_.substr(typed_used_);
    if (report_late_ && fd_ >= 0) {
      std::string input = ReadPendingInput(fd_);
      int row = 0, column = 0;
      TakeCursorReport(input, &row, &column);
      give_back += input;
    }
    RestoreModes();
    if (fd_ >= 0) GiveBackInput(fd_, give_back);
  }

 private:
  void RestoreModes() {
    if (key_modes_ || quiet_) tcsetattr(fd_, TCSANOW, &*modes_);
    key_modes_ = false;
    quiet_ = false;
  }

  int fd_;
  std::optional<termios> modes_;
  std::string typed_;
  size_t typed_used_ = 0;  // how much of Typed_ was fed to the decoder
  bool report_late_;
  KeyDecoder decoder_;
  bool key_modes_ = false;
  bool quiet_ = false;
  bool hung_up_ = false;
  std::optional<std::chrono::steady_clock::time_point> pending_since_;
};

class HostTerminal;
std::atomic<HostTerminal*> g_active{nullptr};

class HostTerminal final : public Terminal {
 public:
  HostTerminal(int tty_fd, int columns, int rows, std::unique_ptr<ScreenOutput> output,
               std::optional<termios> modes, std::string typed, bool report_late, bool drawn)
      : tty_fd_(tty_fd),
        columns_(columns),
        rows_(rows),
        output_(std::move(output)),
        keys_(tty_fd, std::move(modes), std::move(typed), report_late) {
    if (drawn) keys_.SilenceEcho();
    g_active.store(this);
  }

  ~HostTerminal() override {
    Finish(nullptr);
    HostTerminal* self = this;
    g_active.compare_exchange_strong(self, nullptr);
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
    struct stat ours {
    }, theirs{};
    if (tty_fd_ < 0 || fstat(tty_fd_, &ours) != 0 || fstat(fd, &theirs) != 0) return false;
    return S_ISCHR(theirs.st_mode) && ours.st_rdev == theirs.st_rdev;
  }

  void Finish(const pc::TextScreen* last_screen) override {
    if (finished_) return;
    finished_ = true;
    if (last_screen != nullptr) output_->Present(*last_screen, pc::FrameReason::kEnd);
    output_->Finish();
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

std::unique_ptr<Terminal> Terminal::Open() {
  int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd >= 0 && !isatty(fd)) {
    close(fd);
    fd = -1;
  }
  return OpenOn(fd, STDERR_FILENO, TerminalOptions::FromEnvironment());
}

std::unique_ptr<Terminal> Terminal::OpenOn(int tty_fd, int transcript_fd, TerminalOptions options,
                                           int reply_timeout_ms) {
  if (tty_fd < 0) {
    return std::make_unique<HostTerminal>(
        -1, kDefaultColumns, kDefaultRows,
        std::make_unique<TranscriptScreen>(transcript_fd, kDefaultColumns, kDefaultRows),
        std::nullopt, std::string(), false, false);
  }
  std::optional<termios> modes;
  termios current{};
  if (tcgetattr(tty_fd, &current) == 0) modes = current;
  winsize size{};
  const bool size_known =
      ioctl(tty_fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0;
  const int terminal_columns = size_known ? size.ws_col : kDefaultColumns;
  const int terminal_rows = size_known ? size.ws_row : kDefaultRows;
  const int columns = std::min(terminal_columns, kMaxColumns);
  const int rows = std::min(terminal_rows, kPageBytes / (2 * columns));

  std::string typed;
  bool report_late = false;
  std::unique_ptr<ScreenOutput> output;
  const bool drawn = !(options.dumb || !size_known || !modes);
  if (!drawn) {
    output = std::make_unique<TranscriptScreen>(tty_fd, columns, rows);
  } else {
    int row = 0, column = 0;
    if (QueryCursorPosition(tty_fd, *modes, reply_timeout_ms, &row, &column, &typed)) {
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
  return std::make_unique<HostTerminal>(tty_fd, columns, rows, std::move(output), modes,
                                        std::move(typed), report_late, drawn);
}

void FinishActiveTerminal() {
  if (HostTerminal* terminal = g_active.load()) terminal->Finish(nullptr);
}

}  // namespace host
