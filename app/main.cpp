// listupd: refreshes the description list of a files area.

#include "app/program_driver.h"
#include "platform/rtl/console_library.h"
#include "platform/rtl/system.h"

int main(int argc, char** argv) {
  // Start-up order: the run-time, its standard console library, the console driver (which
  // overrides that library's operations and its binding of standard input and output), then
  // the program.
  rtl::InitRuntime(argc, argv);
  rtl::InitConsoleLibrary();
  // The console driver's start-up goes here, once it exists.
  RunProgram();
  rtl::Halt(0);
}
