#include "app/terminal_session.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "console/keyboard.h"
#include "platform/dos/dos_services.h"
#include "platform/host/signals.h"
#include "platform/host/terminal.h"
#include "platform/pc/devices.h"
#include "platform/pc/machine.h"
#include "platform/pc/profile.h"
#include "platform/pc/virtual_pc.h"

namespace app {
namespace {

constexpr int kHostStdOut = 1;
// Both live until the process ends; the end handler below still uses them.
std::unique_ptr<host::Terminal> terminal;
std::unique_ptr<pc::VirtualPc> machine;
// The machine that Ctrl-C reaches; read inside the signal handler.
pc::Machine* volatile break_target = nullptr;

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
  ssize_t written = write(STDERR_FILENO, line.data(), line.size());
  (void)written;  // a standard error that takes nothing has nobody to tell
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
  ReportStop();
}

}  // namespace

void StartTerminalSession() {
  host::InstallSignalHandlers();
  terminal = host::Terminal::Open();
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
