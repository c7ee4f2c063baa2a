#include "app/terminal_session.h"

#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "app/run_options.h"
#include "app/run_report.h"
#include "console/keyboard.h"
#include "platform/dos/dos_services.h"
#include "platform/host/cp437.h"
#include "platform/host/signals.h"
#include "platform/host/terminal.h"
#include "platform/pc/devices.h"
#include "platform/pc/machine.h"
#include "platform/pc/profile.h"
#include "platform/pc/virtual_pc.h"

namespace app {
namespace {

constexpr int kHostStdOut = 1;
constexpr int kHostStdErr = 2;
// Both live until the process ends; the end handler below still uses them.
std::unique_ptr<host::Terminal> terminal;
std::unique_ptr<pc::VirtualPc> machine;
// The machine that Ctrl-C reaches; read inside the signal handler.
pc::Machine* volatile break_target = nullptr;
// Where the run report goes (standard error unless a file was asked for).
int report_fd = kHostStdErr;

void WriteAllTo(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// What the run tells after its screen: the report, then the lines kept for standard error
// (the usage, the reason of every failure), so that the last lines are the failures.
void WriteAfterScreen() {
  const RunOptions& options = Options();
  if (options.report) {
    WriteAllTo(report_fd, FormatReport(Report().jobs, options.report_format));
    if (report_fd != kHostStdErr) close(report_fd);
  }
  WriteAllTo(kHostStdErr, Report().error_lines);
}

// Whether Charset, as a locale's name spells it after its dot, is UTF-8 ("UTF-8", "utf8",
// "UTF_8"): the same names the screen's glyphs take as UTF-8.
bool NamesUtf8(std::string_view charset) {
  std::string plain;
  for (char c : charset) {
    if (c != '-' && c != '_')
      plain += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return plain == "utf8";
}

// The character set of the locale the environment chooses (LC_ALL, LC_CTYPE, LANG, the first
// one set). Empty when none is chosen or it is the C locale: the screen then keeps UTF-8, as a
// run under cron, with no locale at all, always had it. A locale that is not installed still
// names its set after its dot ("de_DE.ISO-8859-1"); the process's own locale is not changed.
// A name whose set is UTF-8 ("C.UTF-8", "en_US.utf8", most runs) is taken at its word: loading
// the locale's files would only say the same, at a cost a short run notices.
std::string LocaleCharset() {
  const char* name = nullptr;
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && value[0] != '\0') {
      name = value;
      break;
    }
  }
  if (name == nullptr) return std::string();
  const std::string locale(name);
  if (locale == "C" || locale == "POSIX") return std::string();
  const size_t dot = locale.find('.');
  const std::string named = dot == std::string::npos
                                ? std::string()
                                : locale.substr(dot + 1, locale.find('@', dot) - dot - 1);
  if (NamesUtf8(named)) return named;
  locale_t chosen = newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(0));
  if (chosen != static_cast<locale_t>(0)) {
    std::string charset = nl_langinfo_l(CODESET, chosen);
    freelocale(chosen);
    return charset;
  }
  return named;
}

// Whether Fd is a descriptor of the terminal on Tty_fd.
bool IsTerminal(int fd, int tty_fd) {
  struct stat st {};
  dev_t terminal = 0;
  return host::TerminalDevice(tty_fd, &terminal) && fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) &&
         st.st_rdev == terminal;
}

// The terminal as the screen's place: the controlling terminal when standard error is that
// terminal and the run may use it (host::UseOfTerminal), otherwise none, and the screen's text
// goes to standard error. Quiet: none, and the text goes nowhere.
std::unique_ptr<host::Terminal> OpenScreen(bool quiet) {
  host::TerminalOptions options = host::TerminalOptions::FromEnvironment();
  if (quiet) {
    return host::Terminal::OpenOn(-1, open("/dev/null", O_WRONLY | O_CLOEXEC), options);
  }
  int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd >= 0 && (!isatty(fd) || !IsTerminal(kHostStdErr, fd))) {
    close(fd);
    fd = -1;
  }
  if (fd >= 0) {
    switch (host::UseOfTerminal(fd, kHostStdOut)) {
      case host::TerminalUse::kOwn:
        break;
      case host::TerminalUse::kShared:
        options.shared = true;
        break;
      case host::TerminalUse::kWritesStop:
        close(fd);
        fd = -1;
        break;
    }
  }
  return host::Terminal::OpenOn(fd, kHostStdErr, options);
}

// Runs inside the SIGINT handler: RequestBreak only marks the press.
void OnCtrlC() {
  pc::Machine* target = break_target;
  if (target != nullptr) target->RequestBreak();
}

// The signal of a request to stop that ended the run, reported once the screen is done.
int stopped_by = 0;

// Whether the break that ends the run came from Ctrl-C; a stop request that is no key press is
// not echoed as "^C" but named on standard error at the end.
bool BreakFromKeyboard() {
  const int ending = host::EndingSignal();
  if (ending == 0 || ending == SIGINT) return true;
  stopped_by = ending;
  return false;
}

void ReportStop() {
  if (stopped_by == 0) return;
  std::string line = "listupd: stopped by ";
  line.append(host::SignalName(stopped_by));
  line.push_back('\n');
  WriteAllTo(kHostStdErr, line);
}

// The last frame and the terminal put right, at every normal end of the process (the orderly
// halt and a fatal run-time error both end through exit).
void EndSession() {
  break_target = nullptr;
  if (terminal != nullptr) {
    if (machine != nullptr) {
      pc::TextScreen screen = machine->Screen();
      terminal->Finish(&screen);
    } else {
      terminal->Finish();
    }
  }
  WriteAfterScreen();
  ReportStop();
}

}  // namespace

std::string OpenReportOutput() {
  const RunOptions& options = Options();
  if (!options.report || options.report_file.empty()) return std::string();
  const int fd = open(options.report_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return "cannot write report " + options.report_file + ": " + std::strerror(errno);
  report_fd = fd;
  return std::string();
}

void StartTerminalSession(bool quiet) {
  host::InstallSignalHandlers();
  // The screen's glyphs in the character set the user's terminal is set up for.
  host::UseGlyphCharset(LocaleCharset());
  terminal = OpenScreen(quiet);
  {
    // The machine's timer thread takes no signal: every one reaches this thread, whose handlers
    // may then rely on interrupting only it.
    sigset_t all, saved;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &saved);
    machine = pc::MakeMachine(pc::HostProfile(terminal->columns(), terminal->rows()));
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  }
  terminal->SetInitialScreen(machine->Screen());
  machine->AttachDisplay(&terminal->display());
  machine->AttachKeySource(&terminal->keys());
  pc::SetCurrentMachine(machine.get());

  break_target = machine.get();
  host::SetBreakHandler(OnCtrlC);
  // A request to stop (SIGTERM, SIGHUP when the terminal goes away, SIGPIPE when the reader of
  // an output went away, SIGXFSZ when a file reached the size limit) ends the run as a
  // Ctrl-Break does: at the next write to the console, through the orderly halt, so that the
  // exit handlers still remove an unfinished list's temporary file.
  host::SetStopHandler(OnCtrlC);
  console::SetBreakFromKeyboard(BreakFromKeyboard);

  // Standard output on a terminal (the one the screen is on, or any other) would let a list's
  // bytes reach it raw: escape sequences of a description would act on the terminal, and on the
  // screen's terminal break into the presenter's drawing. It goes to the screen through the
  // teletype instead, in order with the console's output, and shows as the screen's glyphs.
  dos::SetStdoutIsScreen(isatty(kHostStdOut) == 1);
  std::atexit(EndSession);
}

}  // namespace app
