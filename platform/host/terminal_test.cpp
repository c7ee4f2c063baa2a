#include "platform/host/terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iterator>
#include <string>
#include <thread>

#include "platform/host/key_decoder.h"
#include "platform/host/screen_image.h"
#include "platform/host/screen_writer.h"
#include "platform/host/signals.h"
#include "platform/host/vterm_model.h"

namespace host {
namespace {

constexpr int kColumns = 40;
constexpr int kRows = 10;

// A pseudo-terminal whose far side is read by a thread: it keeps what the terminal was sent
// and answers a cursor-position query with Reply (none when empty).
class FakeTerminal {
 public:
  explicit FakeTerminal(std::string reply, int columns = kColumns) : reply_(std::move(reply)) {
    winsize size{};
    size.ws_row = kRows;
    size.ws_col = static_cast<unsigned short>(columns);
    if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) {
      ADD_FAILURE() << "no pseudo-terminal";
      return;
    }
    reader_ = std::thread([this] { Read(); });
  }
  ~FakeTerminal() {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
  }

  // A descriptor of the terminal's near side, for the Terminal to take over.
  int NewDescriptor() const { return dup(slave_); }
  int slave() const { return slave_; }
  void Type(const std::string& bytes) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  // Everything the terminal was sent. Stops the reader: call once, at the end.
  std::string Received() {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    pollfd wait{master_, POLLIN, 0};
    char buffer[4096];
    while (poll(&wait, 1, 0) > 0 && (wait.revents & POLLIN)) {
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      received_.append(buffer, static_cast<size_t>(n));
    }
    return received_;
  }

  tcflag_t LocalModes() const {
    termios modes{};
    tcgetattr(slave_, &modes);
    return modes.c_lflag;
  }
  bool HasMode(tcflag_t flag) const { return (LocalModes() & flag) != 0; }
  tcflag_t OutputModes() const {
    termios modes{};
    tcgetattr(slave_, &modes);
    return modes.c_oflag;
  }

 private:
  void Read() {
    bool answered = false;
    while (!stop_) {
      pollfd wait{master_, POLLIN, 0};
      if (poll(&wait, 1, 5) <= 0) continue;
      char buffer[4096];
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) continue;
      received_.append(buffer, static_cast<size_t>(n));
      if (!answered && !reply_.empty() && received_.find("\x1b[6n") != std::string::npos) {
        answered = true;
        (void)!write(master_, reply_.data(), reply_.size());
      }
    }
  }

  std::string reply_;
  int master_ = -1;
  int slave_ = -1;
  std::thread reader_;
  std::atomic<bool> stop_{false};
  std::string received_;
};

// Polls until a key arrives (the keys were typed already; the wait is only for the terminal
// to pass them on).
bool WaitForKey(pc::KeySource& keys, uint16_t* key) {
  for (int i = 0; i < 1000; ++i) {
    if (keys.PollKey(key)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

TEST(Terminal, DrawsFromWhereTheTerminalsCursorStood) {
  FakeTerminal fake("\x1b[4;1R");
  auto terminal = Terminal::OpenOn(fake.NewDescriptor(), -1, TerminalOptions{});
  EXPECT_TRUE(terminal->has_terminal());
  EXPECT_EQ(terminal->columns(), kColumns);
  EXPECT_EQ(terminal->rows(), kRows);
  host_test::ScreenWriter writer(kColumns, kRows, [&](const pc::TextScreen& s, pc::FrameReason r) {
    terminal->display().Present(s, r);
  });
  writer.Type("first\r\nsecond\r\n");
  terminal->Finish(nullptr);

  std::string sent = fake.Received();
  const size_t query = sent.find("\x1b[6n");
  ASSERT_NE(query, std::string::npos);
  host_test::VtermModel model(kColumns, kRows);
  model.Feed("\x1b[4H");
  model.Feed(sent.substr(query + 4));
  EXPECT_EQ(model.RowText(3), "first");
  EXPECT_EQ(model.RowText(4), "second");
  int row = 0, column = 0;
  model.Cursor(&row, &column);
  EXPECT_EQ(row, 5) << "the cursor stands where the screen's cursor stands";
  EXPECT_EQ(column, 0);
}

TEST(Terminal, StartsOnTheNextLineWhenTheCursorStoodAfterText) {
  FakeTerminal fake("\x1b[2;7R");
  auto terminal = Terminal::OpenOn(fake.NewDescriptor(), -1, TerminalOptions{});
  host_test::ScreenWriter writer(kColumns, kRows, [&](const pc::TextScreen& s, pc::FrameReason r) {
    terminal->display().Present(s, r);
  });
  writer.Type("out");
  terminal->display().Flush();
  std::string sent = fake.Received();
  host_test::VtermModel model(kColumns, kRows);
  model.Feed("\x1b[2Hprompt");
  model.Feed(sent.substr(sent.find("\x1b[6n") + 4));
  EXPECT_EQ(model.RowText(1), "prompt");
  EXPECT_EQ(model.RowText(2), "out");
}

TEST(Terminal, WithoutACursorReportStartsOnAFreshBottomLine) {
  FakeTerminal fake("");
  auto terminal =
      Terminal::OpenOn(fake.NewDescriptor(), -1, TerminalOptions{}, /*reply_timeout_ms=*/10);
  host_test::ScreenWriter writer(kColumns, kRows, [&](const pc::TextScreen& s, pc::FrameReason r) {
    terminal->display().Present(s, r);
  });
  writer.Type("text");
  terminal->display().Flush();
  std::string sent = fake.Received();
  host_test::VtermModel model(kColumns, kRows);
  model.Feed("\x1b[3Hsomething");
  model.Feed(sent.substr(sent.find("\x1b[6n") + 4));
  EXPECT_EQ(model.RowText(2), "something");
  EXPECT_EQ(model.RowText(kRows - 1), "text");
}

TEST(Terminal, KeysAreReadInKeyModeFromTheFirstKeyServiceUntilFinish) {
  FakeTerminal fake("\x1b[1;1R");
  const tcflag_t original = fake.LocalModes();
  ASSERT_FALSE(original & NOFLSH);
  auto terminal = Terminal::OpenOn(fake.NewDescriptor(), -1, TerminalOptions{});
  EXPECT_TRUE(fake.HasMode(ICANON)) << "line mode until a key is asked for";
  EXPECT_FALSE(fake.HasMode(ECHO)) << "nothing typed is echoed into the picture";
  EXPECT_TRUE(fake.HasMode(NOFLSH)) << "an interrupt keeps the output queued for the terminal";
  uint16_t key = 0;
  EXPECT_FALSE(terminal->keys().PollKey(&key));
  EXPECT_FALSE(fake.HasMode(ICANON));
  EXPECT_FALSE(fake.HasMode(ECHO));
  EXPECT_TRUE(fake.HasMode(NOFLSH));
  fake.Type("\x1b[Aq\r");
  ASSERT_TRUE(WaitForKey(terminal->keys(), &key));
  EXPECT_EQ(key, bios_key::kUp);
  ASSERT_TRUE(WaitForKey(terminal->keys(), &key));
  EXPECT_EQ(key, 0x1071);
  ASSERT_TRUE(WaitForKey(terminal->keys(), &key));
  EXPECT_EQ(key, bios_key::kEnter);
  fake.Type("\x1b");
  ASSERT_TRUE(WaitForKey(terminal->keys(), &key)) << "a lone Escape settles as the Escape key";
  EXPECT_EQ(key, bios_key::kEscape);
  terminal->Finish(nullptr);
  EXPECT_EQ(fake.LocalModes(), original);
}

// What is waiting in the input of the terminal on Fd, read without line editing (its modes are
// put back afterwards). Waits until Count bytes are there (the terminal passes typed bytes on
// with a short delay; the bound only keeps a lost byte from hanging the test), then takes
// whatever more is there at once.
std::string TakeInput(int fd, size_t count) {
  termios modes{};
  tcgetattr(fd, &modes);
  termios raw = modes;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  tcsetattr(fd, TCSANOW, &raw);
  std::string input;
  for (int i = 0; i < 1000; ++i) {
    char buffer[256];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) input.append(buffer, static_cast<size_t>(n));
    if (n <= 0 && input.size() >= count) break;
    if (n <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  tcsetattr(fd, TCSANOW, &modes);
  return input;
}

// Waits until Count bytes typed at the terminal have reached its input, and leaves them there.
void WaitForInput(int fd, size_t count) {
  termios modes{};
  tcgetattr(fd, &modes);
  termios raw = modes;
  raw.c_lflag &= static_cast<tcflag_t>(~ICANON);
  tcsetattr(fd, TCSANOW, &raw);
  int waiting = 0;
  for (int i = 0; i < 1000; ++i) {
    if (ioctl(fd, FIONREAD, &waiting) == 0 && static_cast<size_t>(waiting) >= count) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  tcsetattr(fd, TCSANOW, &modes);
}

// Whether this system lets a process put bytes into a terminal's input that is not its own.
bool CanGiveBackInput(FakeTerminal& fake) {
  const char probe = 'z';
  if (ioctl(fake.slave(), TIOCSTI, &probe) != 0) return false;
  return TakeInput(fake.slave(), 1) == "z";
}

TEST(Terminal, KeysTypedAheadAndNotTakenGoBackToTheTerminalAtFinish) {
  struct Case {
    const char* label;
    std::string typed;
    int keys_taken;
    std::string given_back;
  };
  const Case cases[] = {
      {"no key service", "ab\x1b[A", 0, "ab\x1b[A"},
      {"one key taken", "ab", 1, "b"},
      {"a sequence taken whole", "\x1b[Ax", 1, "x"},
      {"all taken", "q", 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    FakeTerminal fake("\x1b[4;1R");
    if (!CanGiveBackInput(fake)) GTEST_SKIP() << "this system refuses TIOCSTI";
    fake.Type(c.typed);
    auto terminal = Terminal::OpenOn(fake.NewDescriptor(), -1, TerminalOptions{});
    for (int i = 0; i < c.keys_taken; ++i) {
      uint16_t key = 0;
      ASSERT_TRUE(WaitForKey(terminal->keys(), &key));
    }
    terminal->Finish(nullptr);
    EXPECT_EQ(TakeInput(fake.slave(), c.given_back.size()), c.given_back);
  }
}

TEST(Terminal, ALateCursorReportIsDroppedAndTheKeysAroundItGoBack) {
  FakeTerminal fake("");
  if (!CanGiveBackInput(fake)) GTEST_SKIP() << "this system refuses TIOCSTI";
  fake.Type("a");
  auto terminal =
      Terminal::OpenOn(fake.NewDescriptor(), -1, TerminalOptions{}, /*reply_timeout_ms=*/10);
  const std::string late = "x\x1b[3;1Ry";
  fake.Type(late);
  WaitForInput(fake.slave(), late.size());
  terminal->Finish(nullptr);
  EXPECT_EQ(TakeInput(fake.slave(), 3), "axy");
}

// The screen takes the terminal's width up to the 255 columns a PC's screen can have.
TEST(Terminal, AScreenIsAtMost255ColumnsWide) {
  for (int columns : {80, 255, 256, 300}) {
    SCOPED_TRACE(columns);
    FakeTerminal fake("\x1b[1;1R", columns);
    auto terminal = Terminal::OpenOn(fake.NewDescriptor(), -1, TerminalOptions{});
    EXPECT_EQ(terminal->columns(), std::min(columns, 255));
    terminal->Finish(nullptr);
  }
}

// TERM and NO_COLOR, as the environment gives them.
TEST(Terminal, OptionsComeFromTheEnvironment) {
  struct Row {
    const char* label;
    const char* term;      // nullptr: unset
    const char* no_color;  // nullptr: unset
    bool dumb, no_color_option;
  };
  const Row rows[] = {
      {"TERM=dumb", "dumb", nullptr, true, false},
      {"TERM=xterm", "xterm", nullptr, false, false},
      {"TERM=dumber", "dumber", nullptr, false, false},
      {"no TERM", nullptr, nullptr, false, false},
      {"NO_COLOR=1", "xterm", "1", false, true},
      {"NO_COLOR empty", "xterm", "", false, false},
  };
  const char* saved_term = std::getenv("TERM");
  const std::string term_before = saved_term != nullptr ? saved_term : "";
  const char* saved_no_color = std::getenv("NO_COLOR");
  const std::string no_color_before = saved_no_color != nullptr ? saved_no_color : "";
  const bool had_term = saved_term != nullptr, had_no_color = saved_no_color != nullptr;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    row.term != nullptr ? setenv("TERM", row.term, 1) : unsetenv("TERM");
    row.no_color != nullptr ? setenv("NO_COLOR", row.no_color, 1) : unsetenv("NO_COLOR");
    const TerminalOptions options = TerminalOptions::FromEnvironment();
    EXPECT_EQ(options.dumb, row.dumb);
    EXPECT_EQ(options.no_color, row.no_color_option);
    EXPECT_FALSE(options.shared);
  }
  had_term ? setenv("TERM", term_before.c_str(), 1) : unsetenv("TERM");
  had_no_color ? setenv("NO_COLOR", no_color_before.c_str(), 1) : unsetenv("NO_COLOR");
}

TEST(Terminal, DumbTerminalGetsThePlainTranscript) {
  FakeTerminal fake("\x1b[1;1R");
  TerminalOptions options;
  options.dumb = true;
  auto terminal = Terminal::OpenOn(fake.NewDescriptor(), -1, options);
  EXPECT_TRUE(terminal->has_terminal());
  host_test::ScreenWriter writer(kColumns, kRows, [&](const pc::TextScreen& s, pc::FrameReason r) {
    terminal->display().Present(s, r);
  });
  writer.Type("one\x1b\r\ntwo", 0x1E);
  terminal->Finish(nullptr);
  // The terminal turns each line feed into a carriage return and a line feed.
  EXPECT_EQ(fake.Received(), "one←\r\ntwo\r\n");
}

TEST(Terminal, WithoutATerminalTheTranscriptGoesToTheGivenDescriptor) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  auto terminal = Terminal::OpenOn(-1, fds[1], TerminalOptions{});
  EXPECT_FALSE(terminal->has_terminal());
  EXPECT_EQ(terminal->columns(), 80);
  EXPECT_EQ(terminal->rows(), 25);
  EXPECT_FALSE(terminal->IsScreenTerminal(fds[1]));
  uint16_t key = 0;
  EXPECT_FALSE(terminal->keys().PollKey(&key));
  ScreenImage screen = ScreenImage::Blank(80, 25);
  screen.Row(1)[0] = 'x';
  const pc::TextScreen last = screen.View();
  terminal->Finish(&last);
  terminal->Finish(&last);  // only the first call ends the presentation
  terminal.reset();
  close(fds[1]);
  char buffer[64] = {};
  const ssize_t n = read(fds[0], buffer, sizeof buffer);
  close(fds[0]);
  EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0), "\nx\n");
}

TEST(Terminal, RecognisesItsOwnTerminal) {
  FakeTerminal fake("\x1b[1;1R");
  FakeTerminal other("");
  auto terminal = Terminal::OpenOn(fake.NewDescriptor(), -1, TerminalOptions{});
  EXPECT_TRUE(terminal->IsScreenTerminal(fake.slave()));
  EXPECT_FALSE(terminal->IsScreenTerminal(other.slave()));
}

// The screen drawn on /dev/tty, whose descriptors carry the device number of /dev/tty itself,
// is on the terminal that the process's controlling terminal is.
TEST(Terminal, RecognisesItsOwnTerminalOpenedAsTheControllingTerminal) {
  FakeTerminal fake("");
  FakeTerminal other("");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int slave = fake.NewDescriptor();
    if (setsid() < 0 || ioctl(slave, TIOCSCTTY, 0) != 0) _exit(2);
    const int tty = open("/dev/tty", O_RDWR | O_NOCTTY);
    if (tty < 0) _exit(3);
    TerminalOptions options;
    options.dumb = true;  // no cursor report to wait for
    auto terminal = Terminal::OpenOn(tty, -1, options);
    if (!terminal->IsScreenTerminal(slave)) _exit(4);
    if (terminal->IsScreenTerminal(other.slave())) _exit(5);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2, 3: no controlling terminal; 4: not recognised; "
                                       "5: another terminal taken for it";
}

// While the screen is drawn the system passes the output on as it is (the frames move the
// cursor themselves), before the first key service and after it; the end of the run puts the
// output processing back, and a terminal drawn as a plain transcript keeps it throughout.
TEST(Terminal, OutputGoesOutUnprocessedWhileTheScreenIsDrawn) {
  FakeTerminal fake("\x1b[1;1R");
  const tcflag_t original = fake.OutputModes();
  ASSERT_TRUE(original & OPOST);
  auto terminal = Terminal::OpenOn(fake.NewDescriptor(), -1, TerminalOptions{});
  EXPECT_FALSE(fake.OutputModes() & OPOST);
  uint16_t key = 0;
  EXPECT_FALSE(terminal->keys().PollKey(&key));
  EXPECT_FALSE(fake.OutputModes() & OPOST) << "in key mode too";
  terminal->Finish(nullptr);
  EXPECT_EQ(fake.OutputModes(), original);

  FakeTerminal dumb("\x1b[1;1R");
  TerminalOptions plain;
  plain.dumb = true;
  auto transcript = Terminal::OpenOn(dumb.NewDescriptor(), -1, plain);
  EXPECT_EQ(dumb.OutputModes(), original) << "the plain transcript's lines need the processing";
  transcript->Finish(nullptr);
}

// Another program on the same terminal changed its modes while the screen was drawn: the end
// of the run puts back only the flags the run changed, and only where they still hold what the
// run set.
TEST(Terminal, FinishPutsBackOnlyTheModesTheRunChangedAndStillHold) {
  FakeTerminal fake("\x1b[1;1R");
  const tcflag_t original = fake.LocalModes();
  ASSERT_TRUE((original & ECHO) && (original & ICANON) && !(original & NOFLSH));
  auto terminal = Terminal::OpenOn(fake.NewDescriptor(), -1, TerminalOptions{});
  ASSERT_FALSE(fake.HasMode(ECHO));
  ASSERT_TRUE(fake.HasMode(NOFLSH));
  // The other program turns echo back on, and line editing off.
  termios modes{};
  tcgetattr(fake.slave(), &modes);
  modes.c_lflag |= ECHO;
  modes.c_lflag &= static_cast<tcflag_t>(~ICANON);
  tcsetattr(fake.slave(), TCSANOW, &modes);
  terminal->Finish(nullptr);
  EXPECT_TRUE(fake.HasMode(ECHO));
  EXPECT_FALSE(fake.HasMode(ICANON)) << "the other program's setting stays";
  EXPECT_FALSE(fake.HasMode(NOFLSH)) << "the run's own change is put back";
}

// Keeps the signal dispositions of the test process and puts them back.
class SavedDispositions {
 public:
  SavedDispositions() {
    for (size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], nullptr, &saved_[i]);
  }
  ~SavedDispositions() {
    for (size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &saved_[i], nullptr);
  }

 private:
  static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP,  SIGQUIT, SIGSEGV, SIGBUS, SIGFPE,
                                     SIGILL, SIGABRT, SIGPIPE, SIGXFSZ, SIGTSTP, SIGCONT};
  struct sigaction saved_[std::size(kSignals)];
};

// After a stop the terminal was the shell's, which wrote below the picture: once the process
// continues, the next frame shows the whole screen again, below the shell's lines.
TEST(Terminal, ContinuedProcessDrawsTheScreenAgainBelowTheShellsLines) {
  SavedDispositions saved;
  InstallSignalHandlers();
  FakeTerminal fake("\x1b[4;1R");
  auto terminal = Terminal::OpenOn(fake.NewDescriptor(), -1, TerminalOptions{});
  host_test::ScreenWriter writer(kColumns, kRows, [&](const pc::TextScreen& s, pc::FrameReason r) {
    terminal->display().Present(s, r);
  });
  writer.Type("first");
  writer.Present(pc::FrameReason::kCursorSet);
  const std::string shell = "\r\n[1]+  Stopped\r\n$ fg\r\n";
  ASSERT_EQ(write(fake.slave(), shell.data(), shell.size()), static_cast<ssize_t>(shell.size()));
  raise(SIGCONT);
  writer.Present(pc::FrameReason::kCursorSet);
  terminal->Finish(nullptr);

  std::string sent = fake.Received();
  host_test::VtermModel model(kColumns, kRows);
  model.Feed("\x1b[4H");
  model.Feed(sent.substr(sent.find("\x1b[6n") + 4));
  int fg_row = -1;
  for (int r = 0; r < kRows; ++r) {
    if (model.RowText(r) == "$ fg") fg_row = r;
  }
  ASSERT_GE(fg_row, 0);
  bool shown_below = false;
  for (int r = fg_row + 1; r < kRows; ++r) shown_below = shown_below || model.RowText(r) == "first";
  EXPECT_TRUE(shown_below);
}

TEST(Signals, InterruptIsReportedAsBreak) {
  static std::atomic<int> calls{0};
  SavedDispositions saved;
  signal(SIGINT, SIG_DFL);  // an interrupt ignored from the start would stay ignored
  InstallSignalHandlers();
  SetBreakHandler([] { calls.fetch_add(1); });
  TakeBreakRequest();
  const unsigned before = BreakCount();
  raise(SIGINT);
  EXPECT_TRUE(TakeBreakRequest());
  EXPECT_FALSE(TakeBreakRequest());
  EXPECT_EQ(calls.load(), 1);
  EXPECT_EQ(BreakCount(), before + 1);
  SetBreakHandler(nullptr);
}

// A failed output (SIGPIPE, SIGXFSZ) asks the run to stop once; the writes that fail after it
// raise the signal again and must not end the process before its orderly end. Nor do requests
// to stop that come after it (TERM, then HUP): the orderly end is under way. The first one is
// the one the run ended by.
TEST(Signals, OnlyTheFirstRequestToStopCountsAndNoneEndsTheProcessBeforeItsEnd) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    static std::atomic<int> stops{0};
    InstallSignalHandlers();
    SetStopHandler([] { stops.fetch_add(1); });
    raise(SIGPIPE);
    raise(SIGPIPE);
    raise(SIGXFSZ);
    raise(SIGTERM);
    raise(SIGHUP);
    if (stops.load() != 1) _exit(3);
    _exit(EndingSignal() == SIGPIPE ? 0 : 4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

TEST(Signals, TerminationRestoresTheTerminalAndEndsBySignal) {
  FakeTerminal fake("");
  const int fd = fake.NewDescriptor();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    TerminalOptions options;
    options.dumb = true;  // no cursor report to wait for
    auto terminal = Terminal::OpenOn(fd, -1, options);
    InstallSignalHandlers();
    uint16_t key = 0;
    terminal->keys().PollKey(&key);  // key mode on
    raise(SIGTERM);
    _exit(3);
  }
  close(fd);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
  EXPECT_TRUE(fake.HasMode(ICANON));
  EXPECT_TRUE(fake.HasMode(ECHO));
}

}  // namespace
}  // namespace host
