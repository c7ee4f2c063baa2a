// listupd: refreshes the description list of a files area.

#include <string>
#include <vector>

#include "app/failure_reason.h"
#include "app/program_driver.h"
#include "app/run_options.h"
#include "app/terminal_session.h"
#include "console/console_startup.h"
#include "platform/rtl/console_library.h"
#include "platform/rtl/system.h"

int main(int argc, char** argv) {
  // The options come off the front of the command line first: whether there is a screen at
  // all depends on them, and the program sees only the arguments after them.
  const app::TakenOptions taken = app::TakeOptions(std::vector<std::string>(argv + 1, argv + argc));
  app::Options() = taken.options;
  static std::vector<std::string> arguments;
  static std::vector<char*> program_argv;
  arguments = taken.arguments;
  program_argv.push_back(argv[0]);
  for (std::string& argument : arguments) program_argv.push_back(argument.data());
  program_argv.push_back(nullptr);

  // Start-up order: the virtual PC on the user's terminal (before the run-time, which saves its
  // interrupt vectors at its start), the run-time, its standard console library, the console
  // driver (which overrides that library's operations and its binding of standard input and
  // output), then the program.
  std::string error = taken.error;
  app::StartTerminalSession(taken.options.quiet);
  if (error.empty()) error = app::OpenReportOutput();
  rtl::InitRuntime(static_cast<int>(program_argv.size()) - 1, program_argv.data());
  rtl::InitConsoleLibrary();
  console::ConsoleStartup();
  if (!error.empty()) {
    app::AddErrorLine("listupd: " + error);
    app::ShowUsageOnStandardError();
    rtl::Halt(app::kUsageExitCode);
  }
  rtl::Halt(app::RunProgram());
}
