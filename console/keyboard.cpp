/*
 * Reads keys through the keyboard BIOS and turns a pending Ctrl-Break into the end of the program.
 * One plain byte, pending_scan_code, carries the second half of an extended key from one GetKey
 * call to the next, and one atomic flag carries the break from the interrupt to PollBreak. GetKey
 * and CheckBreak both finish in PollBreak, so a break takes effect at those calls and not inside
 * the interrupt.
 */
#include "console/keyboard.h"

#include "console/console_state.h"
#include "console/screen.h"
#include "platform/pc/bios_services.h"
#include "platform/pc/machine.h"
#include "platform/rtl/system.h"

namespace console {

namespace {

constexpr uint8_t kEnhancedPrefix = 0xE0;
constexpr uint8_t kCtrlC = 0x03;
constexpr uint8_t kBreakExitCode = 255;

uint8_t pending_scan_code = 0;
std::atomic<uint8_t> break_pending{0};
bool (*break_from_keyboard)() = nullptr;

bool Enhanced() {
  return Settings().EnhancedKeyboard == 1;
}

// INT 16h AH = 01h or 11h: whether the BIOS holds a key.
bool BiosKeyWaiting() {
  pc::Registers regs;
  regs.set_ah(Enhanced() ? pc::kKeyStatusEnhanced : pc::kKeyStatus);
  pc::CurrentMachine().Interrupt(pc::kKeyboardInterrupt, regs);
  return !regs.zero_flag();
}

// INT 16h AH = 00h or 10h: takes the next key.
Key BiosReadKey() {
  pc::Registers regs;
  regs.set_ah(Enhanced() ? pc::kKeyReadEnhanced : pc::kKeyRead);
  pc::CurrentMachine().Interrupt(pc::kKeyboardInterrupt, regs);
  return {regs.al(), regs.ah()};
}

}  // namespace

uint8_t& PendingScanCode() {
  return pending_scan_code;
}
std::atomic<uint8_t>& BreakPending() {
  return break_pending;
}

bool KeyWaiting() {
  return pending_scan_code != 0 || BiosKeyWaiting();
}

Key WaitForKey() {
  do {
    // Runs once even when a key is already waiting.
    pc::Registers regs;
    pc::CurrentMachine().Interrupt(pc::kDosIdleInterrupt, regs);
  } while (!KeyWaiting());
  Key key = BiosReadKey();
  // Word 48E0h (character E0h, scan code 48h) becomes character 0, so GetKey treats it as
  // extended; 00E0h has no scan code and stays the character E0h.
  if (Enhanced() && key.character == kEnhancedPrefix && key.scan_code != 0) key.character = 0;
  return key;
}

uint8_t GetKey() {
  uint8_t result;
  if (pending_scan_code != 0) {
    result = pending_scan_code;
    pending_scan_code = 0;
  } else {
    const Key key = WaitForKey();
    if (key.character == 0) {
      // For 4800h this keeps 48h and returns 0. For 0000h it stores 0, so nothing is owed and the
      // result is 3.
      pending_scan_code = key.scan_code;
      result = key.scan_code == 0 ? kCtrlC : 0;
    } else {
      result = key.character;
    }
  }
  PollBreak();
  return result;
}

void CheckBreak() {
  if (pc::HasCurrentMachine()) pc::CurrentMachine().DeliverPendingBreak();
  PollBreak();
}

void PollBreak() {
  rtl::CheckHeap();
  if (break_pending.load() == 0) return;
  break_pending.store(0);
  while (BiosKeyWaiting()) BiosReadKey();
  if (break_from_keyboard == nullptr || break_from_keyboard()) {
    for (uint8_t c : {'^', 'C', '\r', '\n'}) PutChar(c);
  }
  rtl::Halt(kBreakExitCode);
}

void SetBreakFromKeyboard(bool (*from_keyboard)()) {
  break_from_keyboard = from_keyboard;
}

}  // namespace console
