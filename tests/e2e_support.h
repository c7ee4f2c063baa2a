#ifndef LISTUPD_TESTS_E2E_SUPPORT_H_
#define LISTUPD_TESTS_E2E_SUPPORT_H_

// Helpers of the end-to-end tests: a scratch directory, files with given bytes, sizes and
// dates, and the built programs run as separate processes in a new session (no controlling
// terminal), with TZ=UTC, standard input at its end and standard output and error captured
// apart.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/testing/scratch_dir.h"

namespace e2e {

// A fresh directory under the system's temporary directory, removed with everything in it
// (testkit::ScratchDir); a directory that cannot be made ends the test with an exception.
class ScratchDir : public testkit::ScratchDir {
 public:
  ScratchDir();
};

struct Date {
  int year, month, day, hour = 12, minute = 0;
};
// 15 January 1995, 12:00 UTC: the date of the files of the worked example.
constexpr Date kJan15_1995{1995, 1, 15};

void WriteBytes(const std::filesystem::path& file, const std::string& bytes);
std::string ReadBytes(const std::filesystem::path& file);
// Sets the file's modification time to Date, read as UTC.
void SetDate(const std::filesystem::path& file, const Date& date);
// A file of Size zero bytes written on Date; missing directories are made.
void MakeFile(const std::filesystem::path& file, int64_t size, const Date& date = kJan15_1995);
// The names of the directory's entries, sorted.
std::vector<std::string> EntriesOf(const std::filesystem::path& dir);
// The temporary files of list jobs (LU*.$$$) that Dir holds.
std::vector<std::string> TemporaryFilesIn(const std::filesystem::path& dir);

// A program started in Dir. Standard input, output and error are pipes. The signals that a shell
// may have had ignored (SIGINT, SIGQUIT, SIGHUP, SIGTSTP, SIGPIPE) have their default actions, as
// for a command started at an interactive shell.
class Process {
 public:
  Process(const std::string& program, const std::vector<std::string>& args,
          const std::filesystem::path& dir);
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t pid() const { return pid_; }
  int stdin_fd() const { return in_; }
  int stdout_fd() const { return out_; }
  int stderr_fd() const { return err_; }
  void CloseStdin();
  // Stops reading standard output or error: the program's next write there meets a pipe without
  // a reader (as when the pager or `head` it writes into has ended).
  void CloseStdoutReader();
  void CloseStderrReader();
  // Reads one line (up to a line feed) of standard output.
  std::string ReadStdoutLine();
  // Reads standard output and error to their ends and waits for the process.
  void Finish();
  void Kill(int signal_number);

  std::string out_bytes, err_bytes;
  int exit_status = -1;  // when it exited
  int killed_by = 0;     // the signal that ended it, or 0

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
};

// Where the built programs are.
std::string BuildDir();
std::string ListupdPath();

// One run of listupd to its end.
struct RunResult {
  int exit_status = -1;
  int killed_by = 0;
  std::string out_bytes;  // what DOS standard output (handle 1) received
  std::string err_bytes;
};
RunResult RunListupd(const std::filesystem::path& dir, const std::vector<std::string>& args);

// What the console showed during a run, line by line in code page 437, without the blanks at
// the ends of the lines. This is the one place that knows where the console's text goes. The
// lines the program adds on standard error after the screen ("listupd: ...") are left out.
std::vector<std::string> ConsoleLines(const RunResult& run);
// The lines that start with kProgramPrefix on standard error: the reasons of failures.
std::vector<std::string> ReasonLines(const RunResult& run);
constexpr char kProgramPrefix[] = "listupd: ";
// The descriptor on which a running listupd's console text arrives.
int ConsoleFd(const Process& process);

// The lines of a list (split at CR LF) without the blanks at their ends, as the console shows
// them.
std::vector<std::string> ShownLines(const std::string& list_bytes);

}  // namespace e2e

#endif  // LISTUPD_TESTS_E2E_SUPPORT_H_
