// End-to-end tests of listupd on a terminal: the built program under a pseudo-terminal whose
// output is read through an independent terminal model (libvterm), and in a new session without
// a terminal, where the screen becomes a transcript on standard error.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "platform/host/cp437.h"

namespace {

namespace fs = std::filesystem;

constexpr int kColumns = 80;
constexpr int kRows = 25;
constexpr uint8_t kCtrlC = 0x03;

std::string ListupdPath() {
  const char* dir = std::getenv("LISTUPD_BUILD_DIR");
  return std::string(dir != nullptr ? dir : ".") + "/listupd";
}

class Scratch {
 public:
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "listupd-term-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~Scratch() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

void WriteFile(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
}

std::string ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Code page 437 text as the glyphs a terminal shows, in UTF-8.
std::string Glyphs(const std::string& cp437) {
  std::string out;
  for (char c : cp437) out += host::Cp437Utf8(static_cast<uint8_t>(c));
  return out;
}

// The lines of a list (CR LF) as the console shows them: glyphs, without trailing blanks.
std::vector<std::string> ShownLines(const std::string& list) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < list.size()) {
    size_t end = list.find("\r\n", start);
    std::string line = list.substr(start, end == std::string::npos ? end : end - start);
    line.erase(line.find_last_not_of(' ') + 1);
    lines.push_back(Glyphs(line));
    if (end == std::string::npos) break;
    start = end + 2;
  }
  return lines;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// A terminal model that keeps the lines scrolled off its top.
class TerminalModel {
 public:
  TerminalModel() : vt_(vterm_new(kRows, kColumns)) {
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    callbacks_.sb_pushline = [](int cols, const VTermScreenCell* cells, void* user) {
      static_cast<TerminalModel*>(user)->scrolled_.push_back(RowText(cols, cells));
      return 1;
    };
    vterm_screen_set_callbacks(screen_, &callbacks_, this);
    vterm_screen_reset(screen_, 1);
    vterm_output_set_callback(
        vt_,
        [](const char* s, size_t len, void* user) {
          static_cast<TerminalModel*>(user)->replies_.append(s, len);
        },
        this);
  }
  ~TerminalModel() { vterm_free(vt_); }

  void Feed(const char* bytes, size_t length) { vterm_input_write(vt_, bytes, length); }
  // What the terminal answers (cursor position reports), taken once.
  std::string TakeReplies() { return std::exchange(replies_, {}); }

  // The scrolled-off lines and then the screen's rows, without the blank rows at the bottom.
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines = scrolled_;
    std::vector<VTermScreenCell> row(kColumns);
    for (int r = 0; r < kRows; r++) {
      for (int c = 0; c < kColumns; c++) vterm_screen_get_cell(screen_, {r, c}, &row[c]);
      lines.push_back(RowText(kColumns, row.data()));
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
  }

 private:
  static std::string RowText(int cols, const VTermScreenCell* cells) {
    std::string text;
    for (int c = 0; c < cols; c++) {
      char32_t code = cells[c].chars[0];
      host::AppendUtf8(code == 0 ? U' ' : code, text);
      if (cells[c].width == 2) c++;
    }
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
  }

  VTerm* vt_;
  VTermScreen* screen_;
  VTermScreenCallbacks callbacks_{};
  std::vector<std::string> scrolled_;
  std::string replies_;
};

struct PtyRun {
  int exit_status = -1;
  std::vector<std::string> lines;  // what the terminal shows, scrollback first
};

// Runs listupd under a pseudo-terminal of 80 by 25 in Dir. After Interrupt_after bytes of
// output (0: never) the terminal gets a Ctrl-C, as a user's keyboard sends it.
PtyRun RunOnTerminal(const fs::path& dir, const std::vector<std::string>& args,
                     size_t interrupt_after = 0) {
  winsize size{};
  size.ws_row = kRows;
  size.ws_col = kColumns;
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    setenv("TERM", "xterm", 1);
    unsetenv("NO_COLOR");
    std::vector<char*> argv;
    std::string program = ListupdPath();
    argv.push_back(program.data());
    std::vector<std::string> copies = args;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  TerminalModel model;
  size_t received = 0;
  bool interrupted = false;
  char buffer[65536];
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 30000) <= 0) break;
    ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;  // EIO once the program has ended and closed the terminal
    model.Feed(buffer, static_cast<size_t>(n));
    received += static_cast<size_t>(n);
    std::string replies = model.TakeReplies();
    if (!replies.empty() && write(master, replies.data(), replies.size()) < 0) break;
    if (interrupt_after != 0 && !interrupted && received >= interrupt_after) {
      interrupted = true;
      char c = static_cast<char>(kCtrlC);
      if (write(master, &c, 1) != 1) break;
    }
  }
  PtyRun run;
  int status = 0;
  waitpid(pid, &status, 0);
  close(master);
  run.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.lines = model.Lines();
  return run;
}

struct SessionRun {
  int exit_status = -1;
  std::string out, err;
};

// Runs listupd in a new session (no controlling terminal), standard output and error apart.
// After Interrupt_after bytes of standard error (0: never) it gets SIGINT.
SessionRun RunInNewSession(const fs::path& dir, const std::vector<std::string>& args,
                           size_t interrupt_after = 0) {
  int out_pipe[2], err_pipe[2];
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    if (chdir(dir.c_str()) != 0) _exit(126);
    int null_fd = open("/dev/null", O_RDONLY);
    dup2(null_fd, 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    std::vector<char*> argv;
    std::string program = ListupdPath();
    argv.push_back(program.data());
    std::vector<std::string> copies = args;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  close(out_pipe[1]);
  close(err_pipe[1]);
  SessionRun run;
  bool interrupted = false;
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  int open_count = 2;
  char buffer[65536];
  while (open_count > 0 && poll(fds, 2, 30000) > 0) {
    for (int i = 0; i < 2; i++) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n <= 0) {
        close(fds[i].fd);
        fds[i].fd = -1;
        open_count--;
        continue;
      }
      (i == 0 ? run.out : run.err).append(buffer, static_cast<size_t>(n));
    }
    if (interrupt_after != 0 && !interrupted && run.err.size() >= interrupt_after) {
      interrupted = true;
      kill(pid, SIGINT);
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  run.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// A files area with a few files and a source list of Entries entry lines naming them.
struct Area {
  Scratch scratch;
  std::string source = "SOURCE.BBS";
  std::string target = "TARGET.BBS";
  std::string files = "FILES";

  explicit Area(int entries) {
    const char* names[] = {"ALPHA.ZIP", "BETA.ARJ", "GAMMA.TXT"};
    for (const char* name : names) WriteFile(scratch.path() / files / name, std::string(1234, 'x'));
    std::string list;
    for (int i = 0; i < entries; i++) {
      list += std::string(names[i % 3]) + "  Entry " + std::to_string(i) +
              " with a description long enough to wrap onto a continuation line of its own "
              "\xFE glyph\r\n";
    }
    WriteFile(scratch.path() / source, list);
  }
  std::vector<std::string> Args() const { return {source, target, files + "/"}; }
  // A list that DOS creates appears on the host in lower case.
  std::string Target() const { return ReadFile(scratch.path() / "target.bbs"); }
};

std::vector<std::string> TemporaryFiles(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    std::string name = entry.path().filename().string();
    if (name.size() > 4 && name.substr(name.size() - 4) == ".$$$") names.push_back(name);
  }
  return names;
}

TEST(TerminalEndToEnd, TerminalShowsTheConvertedListInOrder) {
  struct Row {
    const char* label;
    int entries;
  };
  const Row rows[] = {
      {"fits the screen", 3},
      {"scrolls into the scrollback", 40},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    Area area(row.entries);
    PtyRun run = RunOnTerminal(area.scratch.path(), area.Args());
    EXPECT_EQ(run.exit_status, 0);
    std::vector<std::string> expected = ShownLines(area.Target());
    ASSERT_GT(expected.size(), static_cast<size_t>(row.entries));
    EXPECT_EQ(run.lines, expected);
  }
}

TEST(TerminalEndToEnd, MessagesAppearOnTheTerminalAndInTheTranscript) {
  Area area(1);
  std::vector<std::string> args = {"MISSING.BBS", area.target, area.files + "/"};
  const std::string message = Glyphs("\xFE Could not Access: MISSING.BBS");

  PtyRun on_terminal = RunOnTerminal(area.scratch.path(), args);
  EXPECT_EQ(on_terminal.exit_status, 0);
  EXPECT_EQ(on_terminal.lines, std::vector<std::string>{message});

  SessionRun in_session = RunInNewSession(area.scratch.path(), args);
  EXPECT_EQ(in_session.exit_status, 0);
  EXPECT_EQ(in_session.out, "");
  EXPECT_EQ(SplitLines(in_session.err), std::vector<std::string>{message});
}

TEST(TerminalEndToEnd, NewSessionTranscriptHoldsTheList) {
  for (int entries : {3, 40}) {
    SCOPED_TRACE(entries);
    Area area(entries);
    SessionRun run = RunInNewSession(area.scratch.path(), area.Args());
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(SplitLines(run.err), ShownLines(area.Target()));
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
    WriteFile(area.scratch.path() / area.target, old_target);
    std::vector<std::string> lines;
    int status = -1;
    if (row.on_terminal) {
      PtyRun run = RunOnTerminal(area.scratch.path(), area.Args(), 4096);
      status = run.exit_status;
      lines = run.lines;
    } else {
      SessionRun run = RunInNewSession(area.scratch.path(), area.Args(), 4096);
      status = run.exit_status;
      lines = SplitLines(run.err);
      EXPECT_EQ(run.out, "");
    }
    EXPECT_EQ(status, 255);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "^C");
    EXPECT_EQ(ReadFile(area.scratch.path() / area.target), old_target);
    EXPECT_EQ(TemporaryFiles(area.scratch.path()), std::vector<std::string>{});
  }
}

}  // namespace
