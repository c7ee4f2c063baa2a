#ifndef LISTUPD_CONSOLE_CONSOLE_STARTUP_H_
#define LISTUPD_CONSOLE_CONSOLE_STARTUP_H_

#include <array>
#include <cstdint>

#include "console/console_timing.h"
#include "platform/rtl/system.h"

namespace console {

// The console driver's start-up state.
struct StartupState {
  uint8_t SavedBreakState = 0;                  // DOS Ctrl-Break checking found at start-up
  rtl::ExitProc SavedExitHandler = nullptr;     // the exit handler before ConsoleShutdown
  bool NoSnowMachine = false;                   // the ROM names a COMPAQ or a Zenith machine
  std::array<uint8_t, 6> FirstRomSignature{};   // F000:FFEA
  std::array<uint8_t, 6> SecondRomSignature{};  // F000:B000
};
StartupState& Startup();

// Runs once at program start, after the run-time and the standard console library: takes over
// nineteen of the standard console operations, handles Ctrl-Break itself (DOS checking off for
// the run), learns the video state, has the millisecond delay calibrated when it is first
// needed (CalibrateDelayWhenNeeded), silences the speaker,
// sets up an InColor card, binds standard input and output to the console driver and repairs
// two bad cursor shapes in the BIOS data area. REQUIRES: a current virtual PC.
void ConsoleStartup();

// Redirects the nineteen operations of the standard console table to the driver's, in table
// order. BrightText stays the standard library's. Never undone.
void HookStandardConsole();

// The exit handler: reinstalls the handler found at start-up (so that it runs next) and puts
// the DOS Ctrl-Break checking state back. Nothing else is undone.
void ConsoleShutdown();

// The Ctrl-Break interrupt (1Bh): a press marks a pending break while BreakActive is set and
// clears it otherwise.
void BreakInterrupt();

}  // namespace console

#endif  // LISTUPD_CONSOLE_CONSOLE_STARTUP_H_
