// listupd: refreshes the description list of a files area.

#include "app/program_driver.h"
#include "app/terminal_session.h"
#include "console/console_startup.h"
#include "platform/rtl/console_library.h"
#include "platform/rtl/system.h"

int main(int argc, char** argv) {
  // Start-up order: the run-time, its standard console library, the console driver (which
  // overrides that library's operations and its binding of standard input and output), then
  // the program.
  // -- Console and terminal: the virtual PC on the user's terminal exists before the run-time
  // starts (the run-time keeps its interrupt vectors); the console driver after the library.
  app::StartTerminalSession();
  rtl::InitRuntime(argc, argv);
  rtl::InitConsoleLibrary();
  console::ConsoleStartup();
  // -- End of the console and terminal start-up.
  RunProgram();
  rtl::Halt(0);
}
