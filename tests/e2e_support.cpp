/*
 * Starts a built program as a child process on three pipes and turns what it wrote into lines a
 * test can compare. RunListupd makes a Process, whose constructor forks and executes; Finish then
 * closes the child's input, collects both outputs and reaps it, and only after that are the status
 * and byte fields complete. ConsoleLines and ReasonLines decode the same standard error bytes and
 * split them by prefix. The file helpers set up the inputs with fixed dates and read the results
 * back.
 */
#include "e2e_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/host/cp437.h"

namespace e2e {

namespace fs = std::filesystem;

ScratchDir::ScratchDir() : testkit::ScratchDir({.prefix = "listupd-e2e-"}) {
  if (!ok()) throw std::runtime_error("cannot make a scratch directory");
}

void WriteBytes(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

std::string ReadBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  // The marker keeps a file that cannot be opened apart from an empty one, which gives an empty
  // string.
  if (!in) return "<missing>";
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void SetDate(const fs::path& file, const Date& date) {
  std::tm tm{};
  // A tm counts years from 1900 and months from 0, so 15 January 1995 becomes 95, 0 and 15.
  tm.tm_year = date.year - 1900;
  tm.tm_mon = date.month - 1;
  tm.tm_mday = date.day;
  tm.tm_hour = date.hour;
  tm.tm_min = date.minute;
  utimbuf times{};
  times.actime = times.modtime = timegm(&tm);
  if (utime(file.c_str(), &times) != 0) throw std::runtime_error("utime " + file.string());
}

void MakeFile(const fs::path& file, int64_t size, const Date& date) {
  WriteBytes(file, "");
  fs::resize_file(file, static_cast<uintmax_t>(size));  // sparse: large sizes cost nothing
  // The date comes last because writing and resizing both change the modification time.
  SetDate(file, date);
}

std::vector<std::string> TemporaryFilesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const std::string& name : EntriesOf(dir)) {
    std::string upper = name;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Twelve characters leave six between LU and the extension: LU123456.$$$ counts, LU1.$$$ does
    // not.
    if (upper.size() == 12 && upper.starts_with("LU") && upper.ends_with(".$$$")) {
      names.push_back(name);
    }
  }
  return names;
}

std::vector<std::string> EntriesOf(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

namespace {

void MakePipe(int fds[2]) {
  // Close-on-exec keeps the parent's pipe ends out of the executed program; a write end of its own
  // input left open there would hide the end of that input from it.
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
}

// Appends what is available on Fd to Bytes; false at its end.
bool Drain(int fd, std::string& bytes) {
  char buffer[65536];
  ssize_t n = read(fd, buffer, sizeof buffer);
  // An interrupted read is not the end; true makes Finish poll this descriptor again.
  if (n < 0 && errno == EINTR) return true;
  if (n <= 0) return false;
  bytes.append(buffer, static_cast<size_t>(n));
  return true;
}

}  // namespace

Process::Process(const std::string& program, const std::vector<std::string>& args,
                 const fs::path& dir) {
  int in[2], out[2], err[2];
  MakePipe(in);
  MakePipe(out);
  MakePipe(err);
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // A new session has no controlling terminal, as under cron or in CI.
    setsid();
    // Ignored signals stay ignored across execv, so they are reset here.
    for (int signal_number : {SIGINT, SIGQUIT, SIGHUP, SIGTSTP, SIGPIPE}) {
      signal(signal_number, SIG_DFL);
    }
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    // _exit skips the exit handlers and stream buffers copied from the test process. A test sees
    // 126 for a bad directory and 127 for a program that cannot be executed.
    if (chdir(dir.c_str()) != 0) _exit(126);
    setenv("TZ", "UTC", 1);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  // The parent gives up its copies of the child's ends. With a write end still open here, Finish
  // would wait forever for the end of output.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  in_ = in[1];
  out_ = out[0];
  err_ = err[0];
}

Process::~Process() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    Finish();
  }
  for (int fd : {in_, out_, err_}) {
    if (fd >= 0) close(fd);
  }
}

void Process::CloseStdin() {
  if (in_ >= 0) close(in_);
  in_ = -1;
}

namespace {

// Closes the pipe end that Fd holds, leaving on Fd a descriptor that reads as empty at once.
void CloseReader(int fd) {
  const int empty = open("/dev/null", O_RDONLY | O_CLOEXEC);
  // dup3 replaces the pipe end under the same number, so Finish and the destructor can go on using
  // the descriptor.
  if (empty < 0 || dup3(empty, fd, O_CLOEXEC) < 0) throw std::runtime_error("cannot close a pipe");
  close(empty);
}

}  // namespace

void Process::CloseStdoutReader() {
  CloseReader(out_);
}

void Process::CloseStderrReader() {
  CloseReader(err_);
}

std::string Process::ReadStdoutLine() {
  std::string line;
  char ch;
  // Single-byte reads take nothing beyond the line feed; what follows stays in the pipe for Finish
  // to put in out_bytes.
  while (read(out_, &ch, 1) == 1) {
    line += ch;
    if (ch == '\n') break;
  }
  return line;
}

void Process::Finish() {
  if (pid_ <= 0) return;
  CloseStdin();
  bool out_open = true, err_open = true;
  while (out_open || err_open) {
    // Both pipes are polled together, since a child blocked on a full one would never end the
    // other. poll skips a negative descriptor, which drops a stream that has ended.
    pollfd fds[2] = {{out_open ? out_ : -1, POLLIN, 0}, {err_open ? err_ : -1, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // Any event counts, as a closed pipe may report a hang-up without POLLIN; the read then
    // returns 0 and ends the stream.
    if (out_open && fds[0].revents) out_open = Drain(out_, out_bytes);
    if (err_open && fds[1].revents) err_open = Drain(err_, err_bytes);
  }
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  // Once reaped, the pid may be reused, so Kill and the destructor must not signal it again.
  pid_ = -1;
  if (WIFEXITED(status)) exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) killed_by = WTERMSIG(status);
}

void Process::Kill(int signal_number) {
  if (pid_ > 0) kill(pid_, signal_number);
}

std::string BuildDir() {
  const char* dir = std::getenv("LISTUPD_BUILD_DIR");
  return dir != nullptr ? dir : ".";
}

std::string ListupdPath() {
  return BuildDir() + "/listupd";
}

RunResult RunListupd(const fs::path& dir, const std::vector<std::string>& args) {
  Process process(ListupdPath(), args, dir);
  process.Finish();
  return RunResult{process.exit_status, process.killed_by, process.out_bytes, process.err_bytes};
}

std::vector<std::string> ShownLines(const std::string& bytes) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find("\r\n", start);
    std::string line = bytes.substr(start, end == std::string::npos ? end : end - start);
    // For a line of blanks the search gives npos, and adding 1 wraps to 0, so the whole line is
    // erased.
    line.erase(line.find_last_not_of(' ') + 1);
    lines.push_back(line);
    if (end == std::string::npos) break;
    start = end + 2;
  }
  return lines;
}

// Without a terminal the console's screen becomes a transcript on standard error: one line per
// row, its glyphs in UTF-8 up to its last non-blank character, ended by a line feed.
namespace {

// Standard error's lines in code page 437 (its UTF-8 glyphs taken back).
std::vector<std::string> ErrorStreamLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (size_t i = 0; i < text.size();) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    // The mask keeps the lead byte's payload bits. For E2 96 A0 the length is 3 and the mask 0x0F,
    // giving 2, then 0x96, then 0x25A0.
    char32_t code = length == 1 ? lead : lead & (0x3F >> (length - 1));
    for (int k = 1; k < length && i + k < text.size(); ++k) {
      code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    i += length;
    if (code == U'\n') {
      lines.push_back(line);
      line.clear();
      continue;
    }
    uint8_t character = '?';
    if (!host::Cp437FromGlyph(code, &character)) character = '?';
    line += static_cast<char>(character);
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

bool IsProgramLine(const std::string& line) {
  return line.starts_with(kProgramPrefix);
}

}  // namespace

std::vector<std::string> ConsoleLines(const RunResult& run) {
  std::vector<std::string> lines = ErrorStreamLines(run.err_bytes);
  std::erase_if(lines, IsProgramLine);
  return lines;
}

std::vector<std::string> ReasonLines(const RunResult& run) {
  std::vector<std::string> lines = ErrorStreamLines(run.err_bytes);
  std::erase_if(lines, [](const std::string& line) { return !IsProgramLine(line); });
  return lines;
}

int ConsoleFd(const Process& process) {
  return process.stderr_fd();
}

}  // namespace e2e
