/*
 * Gives console tests a known starting state and a complete virtual PC to run on. ConsolePc resets
 * the console state, connects the key queue and DOS services to a new machine, then initialises
 * the run-time; its destructor detaches them again. Typed keys wait in a queue until polled, and
 * the screen is read back as trimmed text.
 */
#include "console/console_test_support.h"

#include <cstdio>
#include <utility>

#include "console/console_startup.h"
#include "console/console_state.h"
#include "console/console_timing.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "platform/dos/dos_services.h"
#include "platform/pc/bios_data.h"
#include "platform/pc/machine.h"
#include "platform/rtl/console_library.h"
#include "platform/rtl/system.h"

namespace console::testing {

void ResetConsoleState() {
  rtl::Console() = rtl::ConsoleState{};
  Video() = VideoState{};
  Settings() = ConsoleSettings{};
  Startup() = StartupState{};
  // Drops a due calibration without running it. Assigning through Delay() would calibrate first,
  // and ConsolePc calls this before its machine is current.
  ResetDelay();
  NormalAttribute() = 0x07;
  PendingScanCode() = 0;
  BreakPending() = 0;
}

void BreakStateDos::SetBreakState(uint8_t state) {
  break_state = state;
  if (report_changes) std::fprintf(stderr, "break state %u\n", state);
}

pc::InterruptVector BreakStateDos::GetVector(uint8_t n) {
  return pc::CurrentMachine().GetVector(n);
}

void BreakStateDos::SetVector(uint8_t n, pc::InterruptVector vector) {
  pc::CurrentMachine().SetVector(n, std::move(vector));
}

void TypedKeys::Type(const std::string& text) {
  // Without the cast a negative char would be sign-extended: E9h would become FFE9h.
  for (char c : text) keys_.push_back(static_cast<uint8_t>(c));
}

bool TypedKeys::PollKey(uint16_t* key) {
  if (keys_.empty()) return false;
  *key = keys_.front();
  keys_.pop_front();
  return true;
}

ConsolePc::ConsolePc(const pc::Profile& profile) : machine_(pc::MakeMachine(profile)) {
  ResetConsoleState();
  machine_->AttachKeySource(&keys_);
  pc::SetCurrentMachine(machine_.get());
  dos::SetCurrent(&dos_);
  rtl::InitRuntime(0, nullptr);
  rtl::InitConsoleLibrary();
}

ConsolePc::~ConsolePc() {
  // A calibration start-up left due must not run later on another test's machine.
  ResetDelay();
  rtl::SetExitProc(nullptr);
  dos::SetCurrent(nullptr);
  pc::SetCurrentMachine(nullptr);
}

std::string ConsolePc::ScreenText() {
  pc::TextScreen screen = machine_->Screen();
  std::string text;
  size_t kept = 0;
  for (int row = 0; row < screen.rows; row++) {
    std::string line;
    for (int column = 0; column < screen.columns; column++) {
      line += static_cast<char>(screen.cells[(row * screen.columns + column) * 2]);
    }
    // The explicit length makes NUL cells count as blanks too. On an all-blank row npos + 1 wraps
    // to 0 and the whole line is erased.
    line.erase(line.find_last_not_of(std::string(" \0", 2)) + 1);
    if (row > 0) text += '\n';
    text += line;
    // Blank rows between text keep their line feeds; only those after the last text row are cut.
    if (!line.empty()) kept = text.size();
  }
  text.resize(kept);
  return text;
}

uint16_t ConsolePc::DataAreaCursor() {
  uint8_t page = machine_->ReadByte(pc::kBiosDataSegment, pc::kBdaActivePage);
  return machine_->ReadWord(pc::kBiosDataSegment,
                            static_cast<uint16_t>(pc::kBdaCursorPositions + 2 * page));
}

}  // namespace console::testing
