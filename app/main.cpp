// listupd: refreshes the description list of a files area.

#include "app/program_driver.h"
#include "app/terminal_session.h"
#include "console/console_startup.h"
#include "platform/rtl/console_library.h"
#include "platform/rtl/system.h"

int main(int argc, char** argv) {
  // Start-up order: the virtual PC on the user's terminal (before the run-time, which saves its
  // interrupt vectors at its start), the run-time, its standard console library, the console
  // driver (which overrides that library's operations and its binding of standard input and
  // output), then the program.
  app::StartTerminalSession();
  rtl::InitRuntime(argc, argv);
  rtl::InitConsoleLibrary();
  console::ConsoleStartup();
  app::RunProgram();
  rtl::Halt(0);
}
