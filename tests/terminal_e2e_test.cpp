// End-to-end tests of listupd on a terminal: the built program under a pseudo-terminal whose
// output is read through an independent terminal model (libvterm), alone on it or sharing it
// (in the background, or writing into a pipe whose reader may use the same terminal), and in a
// new session without a terminal, where the screen becomes a transcript on standard error.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "platform/host/cp437.h"
#include "platform/host/vterm_model.h"

namespace {

namespace fs = std::filesystem;
using e2e::ReadBytes;
using e2e::ScratchDir;
using e2e::WriteBytes;

constexpr int kColumns = 80;
constexpr int kRows = 25;
constexpr char kCtrlC = 0x03;
constexpr char kCtrlZ = 0x1A;
// Exit codes of the job-control shell of RunOnTerminal, for what a run must never do.
constexpr int kStoppedInBackground = 200;  // stopped by the terminal (SIGTTOU, SIGTTIN)
constexpr int kModesLeftWhileStopped = 201;

// Code page 437 text as the glyphs a terminal shows, in UTF-8.
std::string Glyphs(const std::string& cp437) {
  std::string out;
  for (char c : cp437) out += host::Cp437Utf8(static_cast<uint8_t>(c));
  return out;
}

// The lines of a list as the console shows them, in glyphs.
std::vector<std::string> ShownGlyphLines(const std::string& list) {
  std::vector<std::string> lines = e2e::ShownLines(list);
  for (std::string& line : lines) line = Glyphs(line);
  return lines;
}

// The lines of the plain form that a terminal was sent, in glyphs (the terminal's carriage
// returns dropped).
std::vector<std::string> PlainFormLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : text) {
    if (c == '\r') continue;
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// The console's lines in a transcript on standard error, in code page 437.
std::vector<std::string> TranscriptLines(const std::string& err) {
  return e2e::ConsoleLines(e2e::RunResult{0, 0, "", err});
}

// The scrolled-off lines of the model and then its rows, without the blank rows at the bottom.
std::vector<std::string> ShownOn(const host_test::VtermModel& model) {
  std::vector<std::string> lines = model.scrollback();
  for (int r = 0; r < model.rows(); ++r) lines.push_back(model.RowText(r));
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

bool SameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// How listupd is started on the pseudo-terminal.
struct TerminalSetup {
  // The terminal is the run's controlling terminal. Otherwise the run is in a new session
  // without one, with standard output on the terminal and standard error a pipe.
  bool controlling = true;
  bool background = false;  // in a process group of its own, not the terminal's foreground
  bool tostop = false;      // the terminal stops background processes that write to it
  bool stdout_to_pipe = false;
  bool stderr_to_pipe = false;
  size_t interrupt_after = 0;  // Ctrl-C typed after this many bytes of output (0: never)
  // Ctrl-Z typed after this many bytes of output (0: never); the shell shows that the job
  // stopped and brings it back to the foreground.
  size_t suspend_after = 0;
  // Not empty: the run is started by /bin/sh -c with this command, in which "$0" is listupd
  // and "$@" the arguments (for redirections as a user types them).
  std::string shell = {};
  const char* term = "xterm";  // TERM
  int columns = kColumns;      // the terminal's width
  bool answers_cursor_query = true;
  // The terminal takes the size resize_columns by resize_rows after this many bytes of output
  // (0: never), as a window resized during the run.
  size_t resize_after = 0;
  int resize_columns = 0;
  int resize_rows = 0;
};

struct PtyRun {
  int exit_status = -1;
  std::vector<std::string> lines;  // what the terminal shows, scrollback first
  std::string raw;                 // every byte the terminal was sent
  std::string out, err;            // standard output and error, where they were pipes
  bool modes_changed = false;      // the terminal's modes differed from the start's at some time
  bool modes_same_at_end = false;  // the terminal's modes at the end are those of the start
};

[[noreturn]] void Exec(const std::vector<std::string>& args, const std::string& shell = "") {
  std::string program = e2e::ListupdPath();
  std::vector<std::string> copies = args;
  std::vector<char*> argv;
  std::string sh = "/bin/sh", dash_c = "-c", command = shell;
  if (!shell.empty()) {
    argv.push_back(sh.data());
    argv.push_back(dash_c.data());
    argv.push_back(command.data());
  }
  argv.push_back(program.data());
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  execv(shell.empty() ? program.c_str() : sh.c_str(), argv.data());
  _exit(127);
}

// The session leader on the terminal, acting as a shell with job control: it runs listupd as a
// job (in a process group of its own, in the foreground or the background), and when the job
// stops in the foreground it takes the terminal back, checks that the terminal has its modes of
// the start, shows that the job stopped and continues it in the foreground again. A job stopped
// in the background is killed.
[[noreturn]] void RunAsShell(const std::vector<std::string>& args, bool background) {
  signal(SIGTTOU, SIG_IGN);  // as a shell: it hands the terminal to its jobs and takes it back
  termios start{};
  tcgetattr(STDIN_FILENO, &start);
  int go[2];
  if (pipe(go) != 0) _exit(126);
  const pid_t job = fork();
  if (job == 0) {
    setpgid(0, 0);
    signal(SIGTTOU, SIG_DFL);
    char byte;
    close(go[1]);
    if (read(go[0], &byte, 1) != 1) _exit(126);
    Exec(args);
  }
  setpgid(job, job);
  if (!background) tcsetpgrp(STDIN_FILENO, job);
  close(go[0]);
  if (write(go[1], "", 1) != 1) _exit(126);
  bool modes_left = false;
  int status = 0;
  for (;;) {
    if (waitpid(job, &status, WUNTRACED) < 0) _exit(126);
    if (!WIFSTOPPED(status)) break;
    if (background) {
      kill(job, SIGKILL);
      waitpid(job, &status, 0);
      _exit(kStoppedInBackground);
    }
    tcsetpgrp(STDIN_FILENO, getpgrp());
    termios now{};
    tcgetattr(STDIN_FILENO, &now);
    if (!SameModes(now, start)) modes_left = true;
    const std::string notice = "\r\n[1]+  Stopped\r\n$ fg\r\n";
    if (write(STDIN_FILENO, notice.data(), notice.size()) < 0) _exit(126);
    tcsetpgrp(STDIN_FILENO, job);
    kill(-job, SIGCONT);
  }
  tcsetpgrp(STDIN_FILENO, getpgrp());
  if (modes_left) _exit(kModesLeftWhileStopped);
  _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
}

// Appends what Fd has to Bytes without waiting; false at its end.
bool ReadSome(int fd, std::string& bytes) {
  char buffer[65536];
  const ssize_t n = read(fd, buffer, sizeof buffer);
  if (n > 0) bytes.append(buffer, static_cast<size_t>(n));
  if (n < 0) return errno == EAGAIN || errno == EINTR;
  return n > 0;
}

// Runs listupd with Args in Dir on a pseudo-terminal of 25 rows (and 80 columns unless Setup
// says otherwise) as Setup says, reading what the terminal is sent through the model (which
// answers cursor queries unless Setup says not to) and watching its modes.
PtyRun RunOnTerminal(const fs::path& dir, const std::vector<std::string>& args,
                     const TerminalSetup& setup = {}) {
  PtyRun run;
  winsize size{};
  size.ws_row = kRows;
  size.ws_col = static_cast<unsigned short>(setup.columns);
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
    ADD_FAILURE() << "no pseudo-terminal";
    return run;
  }
  termios start{};
  tcgetattr(slave, &start);
  if (setup.tostop) start.c_lflag |= TOSTOP;
  tcsetattr(slave, TCSANOW, &start);
  tcgetattr(slave, &start);
  int out_pipe[2] = {-1, -1}, err_pipe[2] = {-1, -1};
  if (setup.stdout_to_pipe && pipe(out_pipe) != 0) return run;
  if ((setup.stderr_to_pipe || !setup.controlling) && pipe(err_pipe) != 0) return run;

  const pid_t pid = fork();
  if (pid == 0) {
    close(master);
    if (setup.controlling) {
      if (login_tty(slave) != 0) _exit(126);
    } else {
      setsid();
      const int null_fd = open("/dev/null", O_RDONLY);
      dup2(null_fd, STDIN_FILENO);
      dup2(slave, STDOUT_FILENO);
    }
    if (out_pipe[1] >= 0) dup2(out_pipe[1], STDOUT_FILENO);
    if (err_pipe[1] >= 0) dup2(err_pipe[1], STDERR_FILENO);
    for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) {
      if (fd > STDERR_FILENO) close(fd);
    }
    if (chdir(dir.c_str()) != 0) _exit(126);
    setenv("TERM", setup.term, 1);
    setenv("TZ", "UTC", 1);
    unsetenv("NO_COLOR");
    for (int signal_number : {SIGINT, SIGQUIT, SIGHUP, SIGTSTP, SIGTTOU, SIGTTIN, SIGPIPE}) {
      signal(signal_number, SIG_DFL);
    }
    if (setup.controlling && (setup.background || setup.suspend_after != 0)) {
      RunAsShell(args, setup.background);
    }
    Exec(args, setup.shell);
  }
  for (int fd : {out_pipe[1], err_pipe[1]}) {
    if (fd >= 0) close(fd);
  }
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);

  host_test::VtermModel model(setup.columns, kRows);
  bool interrupted = false, suspended = false, resized = false, ended = false;
  bool master_open = true, out_open = out_pipe[0] >= 0, err_open = err_pipe[0] >= 0;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    pollfd fds[3] = {{master_open ? master : -1, POLLIN, 0},
                     {out_open ? out_pipe[0] : -1, POLLIN, 0},
                     {err_open ? err_pipe[0] : -1, POLLIN, 0}};
    poll(fds, 3, 10);
    const size_t before = run.raw.size();
    if (master_open) master_open = ReadSome(master, run.raw);
    model.Feed(std::string_view(run.raw).substr(before));
    const std::string replies = model.TakeReplies();
    if (setup.answers_cursor_query && !replies.empty() &&
        write(master, replies.data(), replies.size()) < 0 && !ended) {
      break;
    }
    if (out_open && fds[1].revents) out_open = ReadSome(out_pipe[0], run.out);
    if (err_open && fds[2].revents) err_open = ReadSome(err_pipe[0], run.err);
    if (setup.interrupt_after != 0 && !interrupted && run.raw.size() >= setup.interrupt_after) {
      interrupted = write(master, &kCtrlC, 1) == 1;
    }
    if (setup.resize_after != 0 && !resized && run.raw.size() >= setup.resize_after) {
      winsize new_size{};
      new_size.ws_col = static_cast<unsigned short>(setup.resize_columns);
      new_size.ws_row = static_cast<unsigned short>(setup.resize_rows);
      resized = ioctl(master, TIOCSWINSZ, &new_size) == 0;
      model.Resize(setup.resize_columns, setup.resize_rows);
    }
    if (setup.suspend_after != 0 && !suspended && run.raw.size() >= setup.suspend_after) {
      suspended = write(master, &kCtrlZ, 1) == 1;
    }
    termios now{};
    if (!ended && tcgetattr(slave, &now) == 0 && !SameModes(now, start)) run.modes_changed = true;
    if (ended) {
      if (!master_open && !out_open && !err_open) break;
    } else if (waitpid(pid, &status, WNOHANG) == pid) {
      ended = true;
      termios end{};
      tcgetattr(slave, &end);
      run.modes_same_at_end = SameModes(end, start);
      // What the run wrote to the terminal may reach the master side some time after the run
      // ended: with the terminal's last open closed, the master reads all of it and then its
      // end, which is when the run's output is whole.
      close(slave);
      slave = -1;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << (ended ? "the terminal's output did not end" : "the run did not end");
      if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
      }
      break;
    }
  }
  if (slave >= 0) {
    termios end{};
    tcgetattr(slave, &end);
    run.modes_same_at_end = SameModes(end, start);
  }
  for (int fd : {master, slave, out_pipe[0], err_pipe[0]}) {
    if (fd >= 0) close(fd);
  }
  run.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.lines = ShownOn(model);
  return run;
}

// A files area with a few files and a source list of Entries entry lines naming them.
struct Area {
  ScratchDir scratch;
  std::string source = "SOURCE.BBS";
  std::string target = "TARGET.BBS";
  std::string files = "FILES";

  explicit Area(int entries) {
    const char* names[] = {"ALPHA.ZIP", "BETA.ARJ", "GAMMA.TXT"};
    for (const char* name : names) WriteBytes(scratch / files / name, std::string(1234, 'x'));
    std::string list;
    for (int i = 0; i < entries; i++) {
      list += std::string(names[i % 3]) + "  Entry " + std::to_string(i) +
              " with a description long enough to wrap onto a continuation line of its own "
              "\xFE glyph\r\n";
    }
    WriteBytes(scratch / source, list);
  }
  const fs::path& dir() const { return scratch.path(); }
  std::vector<std::string> Args() const { return {source, target, files + "/"}; }
  // A list that DOS creates appears on the host in lower case.
  std::string Target() const { return ReadBytes(scratch / "target.bbs"); }
};

TEST(TerminalEndToEnd, TerminalShowsTheConvertedListInOrder) {
  struct Row {
    const char* label;
    int entries;
    TerminalSetup setup;
  };
  const Row rows[] = {
      {"fits the screen", 3, {}},
      {"scrolls into the scrollback", 40, {}},
      // The screen starts on a fresh line at the bottom; the modes set for the query go back.
      {"a terminal that never answers where its cursor is", 40, {.answers_cursor_query = false}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    Area area(row.entries);
    PtyRun run = RunOnTerminal(area.dir(), area.Args(), row.setup);
    if (!row.setup.answers_cursor_query) {
      // The terminal's empty rows above the screen's first line.
      while (!run.lines.empty() && run.lines.front().empty()) run.lines.erase(run.lines.begin());
    }
    EXPECT_EQ(run.exit_status, 0);
    std::vector<std::string> expected = ShownGlyphLines(area.Target());
    ASSERT_GT(expected.size(), static_cast<size_t>(row.entries));
    EXPECT_EQ(run.lines, expected);
    EXPECT_TRUE(run.modes_same_at_end);
  }
}

TEST(TerminalEndToEnd, MessagesAppearOnTheTerminalAndInTheTranscript) {
  Area area(1);
  std::vector<std::string> args = {"MISSING.BBS", area.target, area.files + "/"};
  const std::string message = "\xFE Could not Access: MISSING.BBS";

  // The reason follows on standard error once the screen is released: on the terminal, on the
  // line after the screen's last.
  const std::string reason = "listupd: cannot open MISSING.BBS: No such file or directory";

  PtyRun on_terminal = RunOnTerminal(area.dir(), args);
  EXPECT_EQ(on_terminal.exit_status, 1);
  EXPECT_EQ(on_terminal.lines, (std::vector<std::string>{Glyphs(message), reason}));

  e2e::RunResult in_session = e2e::RunListupd(area.dir(), args);
  EXPECT_EQ(in_session.exit_status, 1);
  EXPECT_EQ(in_session.out_bytes, "");
  EXPECT_EQ(e2e::ConsoleLines(in_session), std::vector<std::string>{message});
  EXPECT_EQ(e2e::ReasonLines(in_session), std::vector<std::string>{reason});
}

// The screen of a terminal wider than 255 columns is 255 columns wide: a line longer than that
// wraps at its column 255, not at the terminal's edge.
TEST(TerminalEndToEnd, AScreenOnAWideTerminalWrapsAtColumn255) {
  Area area(1);
  const std::string name(250, 'M');
  PtyRun run = RunOnTerminal(area.dir(), {name, area.target, area.files + "/"}, {.columns = 300});
  EXPECT_EQ(run.exit_status, 1);
  // In UTF-8 the glyph of 254 takes three bytes. The reason on standard error follows the
  // screen's rows.
  const std::string message = Glyphs("\xFE") + " Could not Access: " + name;
  ASSERT_GE(run.lines.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(run.lines.begin(), run.lines.begin() + 2),
            (std::vector<std::string>{message.substr(0, 255 + 2), message.substr(255 + 2)}));
}

TEST(TerminalEndToEnd, NewSessionTranscriptHoldsTheList) {
  for (int entries : {3, 40}) {
    SCOPED_TRACE(entries);
    Area area(entries);
    e2e::RunResult run = e2e::RunListupd(area.dir(), area.Args());
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.out_bytes, "");
    EXPECT_EQ(e2e::ConsoleLines(run), e2e::ShownLines(area.Target()));
  }
}

// A terminal the run shares with other programs keeps its modes, and is never asked where its
// cursor is: in the background (the shell's job control would stop a process that changes the
// modes there), and with standard output into a pipe (whose reader, a pager, may be setting the
// same terminal's modes at the same moment). The screen reaches the terminal in the plain form;
// in the background on a terminal that stops writers, it goes to standard error instead. A
// terminal that TERM calls dumb is treated alike: it gets no control sequence at all.
TEST(TerminalEndToEnd, SharedTerminalKeepsItsModesAndTheRunCompletes) {
  struct Row {
    const char* label;
    TerminalSetup setup;
    bool transcript_on_stderr;
  };
  const Row rows[] = {
      {"in the background", {.background = true}, false},
      {"in the background, the terminal stopping writers",
       {.background = true, .tostop = true, .stderr_to_pipe = true},
       true},
      {"standard output into a pipe", {.stdout_to_pipe = true}, false},
      {"TERM=dumb", {.term = "dumb"}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    Area area(40);
    PtyRun run = RunOnTerminal(area.dir(), area.Args(), row.setup);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_FALSE(run.modes_changed);
    EXPECT_TRUE(run.modes_same_at_end);
    EXPECT_EQ(run.raw.find('\x1b'), std::string::npos) << "no query, no control sequence";
    const std::vector<std::string> expected = ShownGlyphLines(area.Target());
    EXPECT_GT(expected.size(), 40u);
    if (row.transcript_on_stderr) {
      EXPECT_EQ(run.raw, "");
      EXPECT_EQ(TranscriptLines(run.err), e2e::ShownLines(area.Target()));
    } else {
      EXPECT_EQ(PlainFormLines(run.raw), expected);
      EXPECT_EQ(run.err, "");
    }
    EXPECT_EQ(run.out, "");
  }
}

// Ctrl-Z stops the run with the terminal's modes as they were at the start; once continued in
// the foreground the run goes on below the shell's lines, and ends as it would have.
TEST(TerminalEndToEnd, StoppedAndContinuedRunEndsWithTheWholeList) {
  Area area(300);
  PtyRun run = RunOnTerminal(area.dir(), area.Args(), {.suspend_after = 4096});
  EXPECT_EQ(run.exit_status, 0) << (run.exit_status == kModesLeftWhileStopped
                                        ? "the terminal kept the run's modes while it was stopped"
                                        : "");
  EXPECT_TRUE(run.modes_same_at_end);
  const std::vector<std::string> expected = ShownGlyphLines(area.Target());
  ASSERT_GT(expected.size(), static_cast<size_t>(kRows));
  // Below the shell's lines the screen is drawn again, whole, and the list goes on from there
  // without a gap or a line out of place to its end. A write to the terminal that the stop
  // caught half done is finished when the run goes on, before the screen is drawn again: that
  // may leave a few lines of before the stop between the shell's lines and the screen.
  const auto notice = std::find(run.lines.begin(), run.lines.end(), "$ fg");
  ASSERT_NE(notice, run.lines.end());
  std::vector<std::string> after(notice + 1, run.lines.end());
  while (!after.empty() && after.front().empty()) after.erase(after.begin());
  size_t redrawn = 0;
  auto tail_from = [&](size_t i) {
    const size_t n = after.size() - i;
    return n <= expected.size() &&
           std::equal(after.begin() + static_cast<std::ptrdiff_t>(i), after.end(),
                      expected.end() - static_cast<std::ptrdiff_t>(n));
  };
  while (redrawn < after.size() && !tail_from(redrawn)) ++redrawn;
  EXPECT_LE(redrawn, static_cast<size_t>(kRows)) << "lines out of place below the shell's";
  ASSERT_GE(after.size() - redrawn, static_cast<size_t>(kRows - 1));
}

// Whether Raw holds nothing but text in UTF-8 (no C1 control), line ends and control sequences
// of the presenter's kind: CSI with numeric parameters. Tells the first offence.
testing::AssertionResult OnlyTextAndOwnSequences(const std::string& raw) {
  for (size_t i = 0; i < raw.size();) {
    const unsigned char c = static_cast<unsigned char>(raw[i]);
    if (c == 0x1b) {
      size_t j = i + 1;
      if (j < raw.size() && raw[j] == '[') {
        ++j;
        while (j < raw.size() &&
               ((raw[j] >= '0' && raw[j] <= '9') || raw[j] == ';' || raw[j] == '?')) {
          ++j;
        }
        if (j < raw.size() && raw[j] >= 0x40 && raw[j] <= 0x7e) {
          i = j + 1;
          continue;
        }
      }
      return testing::AssertionFailure()
             << "escape sequence at " << i << ": " << testing::PrintToString(raw.substr(i, 12));
    }
    if (c == '\r' || c == '\n' || (c >= 0x20 && c < 0x7f)) {
      ++i;
      continue;
    }
    if (c < 0xc2 || c > 0xef) {
      return testing::AssertionFailure() << "raw byte " << int{c} << " at " << i;
    }
    const size_t length = c < 0xe0 ? 2 : 3;
    char32_t code = c & (c < 0xe0 ? 0x1f : 0x0f);
    for (size_t k = 1; k < length; ++k) {
      if (i + k >= raw.size() || (static_cast<unsigned char>(raw[i + k]) & 0xc0) != 0x80) {
        return testing::AssertionFailure() << "broken UTF-8 at " << i;
      }
      code = (code << 6) | (static_cast<unsigned char>(raw[i + k]) & 0x3f);
    }
    if (code < 0xa0) return testing::AssertionFailure() << "C1 control at " << i;
    i += length;
  }
  return testing::AssertionSuccess();
}

// A job with no target writes the new list to DOS standard output. On a terminal (the
// controlling one, or a terminal of a run without one) the list goes through the screen like
// the console's own text: every byte shows as its glyph, and no byte of a description (escape
// sequences that clear the screen, set the title, reset the terminal or switch its screen)
// reaches the terminal raw.
TEST(TerminalEndToEnd, ListOnStandardOutputReachesATerminalOnlyAsGlyphs) {
  ScratchDir dir;
  e2e::MakeFile(dir / "game.zip", 123456);
  const std::string sequences[] = {"\x1b[2J", "\x1b]0;owned\x07",
                                   "\x1b"
                                   "c",
                                   "\x1b[?1049h",
                                   "\x9b"
                                   "2J"};
  std::string list;
  for (const std::string& sequence : sequences) list += "GAME.ZIP  seq " + sequence + " end\r\n";
  // Every byte once; the end-of-file mark last, as it ends what DOS text reading takes.
  for (int b = 0; b < 256; ++b) {
    if (b != 0x1a) list += "GAME.ZIP  byte " + std::string(1, static_cast<char>(b)) + " end\r\n";
  }
  list += "GAME.ZIP  byte \x1a end\r\n";
  WriteBytes(dir / "src.bbs", list);
  WriteBytes(dir / "jobs.ctl", "src.bbs\r\n");

  struct Row {
    const char* label;
    TerminalSetup setup;
  };
  const Row rows[] = {
      {"the controlling terminal", {}},
      {"a terminal without a controlling terminal", {.controlling = false}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    PtyRun run = RunOnTerminal(dir.path(), {"jobs.ctl"}, row.setup);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_TRUE(OnlyTextAndOwnSequences(run.raw));
    for (const std::string& sequence : sequences) {
      EXPECT_EQ(run.raw.find(sequence), std::string::npos) << testing::PrintToString(sequence);
    }
    EXPECT_TRUE(run.modes_same_at_end);
    // Without a controlling terminal the screen is the transcript on standard error, and the
    // list's bytes are on it.
    std::vector<std::string> shown = run.lines;
    if (!row.setup.controlling) {
      shown = TranscriptLines(run.err);
      for (std::string& line : shown) line = Glyphs(line);
    }
    const std::string cleared = Glyphs("seq \x1b[2J end");
    int found = 0;
    for (const std::string& line : shown) found += line.find(cleared) != std::string::npos;
    EXPECT_EQ(found, 2) << "the console's echo and the list on standard output";
    if (!row.setup.controlling) {
      EXPECT_EQ(run.raw, "");
    }
  }
}

// Ctrl-C during a long run: "^C" is the last thing shown, the status is 255, the old target
// stays as it was and the job's temporary file is gone.
TEST(TerminalEndToEnd, CtrlCEndsALongRunWithNothingLost) {
  const std::string old_target = "OLD TARGET\r\n";
  struct Row {
    const char* label;
    bool on_terminal;
  };
  const Row rows[] = {{"on a terminal", true}, {"in a new session", false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    Area area(20000);
    WriteBytes(area.scratch / area.target, old_target);
    std::vector<std::string> lines;
    int status = -1;
    if (row.on_terminal) {
      PtyRun run = RunOnTerminal(area.dir(), area.Args(), {.interrupt_after = 4096});
      status = run.exit_status;
      lines = run.lines;
    } else {
      e2e::Process process(e2e::ListupdPath(), area.Args(), area.dir());
      std::string start;
      while (start.size() < 4096 && ReadSome(e2e::ConsoleFd(process), start)) {
      }
      process.Kill(SIGINT);
      process.Finish();
      status = process.exit_status;
      EXPECT_EQ(process.out_bytes, "");
      lines = TranscriptLines(start + process.err_bytes);
    }
    EXPECT_EQ(status, 255);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "^C");
    EXPECT_EQ(ReadBytes(area.scratch / area.target), old_target);
    EXPECT_EQ(e2e::TemporaryFilesIn(area.dir()), std::vector<std::string>{});
  }
}

// An output that fails during a long run (the reader of the transcript or of the list on
// standard output goes away, as `| head` does; the new list reaches the file size limit of
// `ulimit -f`) ends the run as a stop request does: status 255, the old target as it was, and
// no temporary file left.
TEST(TerminalEndToEnd, FailedOutputEndsALongRunWithNothingLost) {
  const std::string old_target = "OLD TARGET\r\n";
  enum class Failure { kTranscriptReaderGone, kListReaderGone, kFileSizeLimit };
  struct Row {
    const char* label;
    Failure failure;
  };
  const Row rows[] = {
      {"the transcript's reader goes away", Failure::kTranscriptReaderGone},
      {"the reader of the list on standard output goes away", Failure::kListReaderGone},
      {"the new list reaches the file size limit", Failure::kFileSizeLimit},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    Area area(20000);
    WriteBytes(area.scratch / area.target, old_target);
    std::vector<std::string> args = area.Args();
    if (row.failure == Failure::kListReaderGone) {
      WriteBytes(area.scratch / "jobs.ctl", area.source + "\r\n");
      args = {"jobs.ctl"};
    }
    std::string program = e2e::ListupdPath();
    if (row.failure == Failure::kFileSizeLimit) {
      // 16 blocks of 512 bytes: the new list reaches the limit early in the run.
      args.insert(args.begin(), {"-c", "ulimit -f 16 && exec \"$0\" \"$@\"", program});
      program = "/bin/sh";
    }
    e2e::Process process(program, args, area.dir());
    char byte;
    ASSERT_EQ(read(e2e::ConsoleFd(process), &byte, 1), 1);
    if (row.failure == Failure::kTranscriptReaderGone) process.CloseStderrReader();
    if (row.failure == Failure::kListReaderGone) process.CloseStdoutReader();
    process.Finish();
    EXPECT_EQ(process.killed_by, 0) << strsignal(process.killed_by);
    EXPECT_EQ(process.exit_status, 255);
    EXPECT_EQ(ReadBytes(area.scratch / area.target), old_target);
    EXPECT_EQ(e2e::TemporaryFilesIn(area.dir()), std::vector<std::string>{});
  }
}

// A run started with hangups ignored (nohup) is not ended by one.
TEST(TerminalEndToEnd, IgnoredHangupLetsTheRunFinish) {
  Area area(2000);
  e2e::Process process("/bin/sh",
                       {"-c", "trap '' HUP && exec \"$0\" \"$@\"", e2e::ListupdPath(), area.source,
                        area.target, area.files + "/"},
                       area.dir());
  char byte;
  ASSERT_EQ(read(e2e::ConsoleFd(process), &byte, 1), 1);
  process.Kill(SIGHUP);
  process.Finish();
  EXPECT_EQ(process.exit_status, 0);
  EXPECT_NE(area.Target().find("Entry 1999 "), std::string::npos) << "the whole list";
}

// The screen goes where standard error goes, and the terminal keeps its modes whenever the
// screen is not drawn on it: each redirection as a user types it, with where every byte went.
TEST(TerminalEndToEnd, TheScreenGoesWhereStandardErrorGoes) {
  struct Row {
    const char* label;
    std::string shell;
    bool terminal_shows_list;  // the list's lines reach the terminal (as plain lines)
    bool log_holds_list;       // the file "log" holds the screen's lines
  };
  const Row rows[] = {
      {"> log 2>&1", "\"$0\" \"$@\" > log 2>&1", false, true},
      {"2>/dev/null", "\"$0\" \"$@\" 2>/dev/null", false, false},
      {"2>&1 | cat", "\"$0\" \"$@\" 2>&1 | cat", true, false},
      {"| cat", "\"$0\" \"$@\" | cat", true, false},
      {"-q", "\"$0\" -q \"$@\"", false, false},
      {"-q 2> log", "\"$0\" -q \"$@\" 2> log", false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    Area area(40);
    PtyRun run = RunOnTerminal(area.dir(), area.Args(), {.shell = row.shell});
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_FALSE(run.modes_changed);
    EXPECT_TRUE(run.modes_same_at_end);
    const std::vector<std::string> list = e2e::ShownLines(area.Target());
    ASSERT_GT(list.size(), 40u);
    if (row.terminal_shows_list) {
      EXPECT_EQ(run.lines, ShownGlyphLines(area.Target()));
    } else {
      EXPECT_EQ(run.raw, "");
    }
    const std::string log = ReadBytes(area.dir() / "log");
    if (row.log_holds_list) {
      EXPECT_EQ(TranscriptLines(log), list);
    } else if (log != "<missing>") {
      EXPECT_EQ(log, "");
    }
  }
}

// Quiet: no screen, but a failure is still told on standard error.
TEST(TerminalEndToEnd, QuietStillTellsTheFailure) {
  Area area(3);
  PtyRun run = RunOnTerminal(area.dir(), {"-q", "MISSING.BBS", area.target, area.files},
                             {.stderr_to_pipe = true});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.raw, "");
  EXPECT_EQ(run.err, "listupd: cannot open MISSING.BBS: No such file or directory\n");
  EXPECT_TRUE(run.modes_same_at_end);
}

// The first Columns characters of a line of glyphs in UTF-8.
std::string FirstColumns(const std::string& line, int columns) {
  size_t at = 0;
  for (int n = 0; at < line.size(); ++at) {
    if ((static_cast<unsigned char>(line[at]) & 0xC0) != 0x80 && n++ == columns) break;
  }
  std::string cut = line.substr(0, at);
  cut.erase(cut.find_last_not_of(' ') + 1);
  return cut;
}

// A terminal resized during a run shows the screen whole again from then on, placed by its
// new size: no row is wrapped into the next or drawn over another.
TEST(TerminalEndToEnd, AResizeDuringTheRunLeavesNoGarbledLine) {
  struct Row {
    const char* label;
    int columns, rows;
  };
  const Row rows[] = {{"narrower", 60, 25}, {"wider and taller", 100, 30}, {"shorter", 80, 20}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // Far more than the terminal's queue holds, so that the run is still under way when the
    // terminal is resized.
    Area area(1000);
    PtyRun run = RunOnTerminal(
        area.dir(), area.Args(),
        {.resize_after = 4096, .resize_columns = row.columns, .resize_rows = row.rows});
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_TRUE(run.modes_same_at_end);
    const std::vector<std::string> list = ShownGlyphLines(area.Target());
    // The virtual screen keeps its 80 by 25; the terminal's last rows show its last rows.
    const int shown_rows = std::min(row.rows, kRows) - 1;  // the cursor's row stays blank
    ASSERT_GE(run.lines.size(), static_cast<size_t>(shown_rows));
    ASSERT_GE(list.size(), static_cast<size_t>(shown_rows));
    for (int r = 0; r < shown_rows; ++r) {
      const std::string& expected = list[list.size() - shown_rows + r];
      EXPECT_EQ(run.lines[run.lines.size() - shown_rows + r],
                FirstColumns(expected, std::min(row.columns, kColumns)))
          << "row " << r;
    }
  }
}

}  // namespace
