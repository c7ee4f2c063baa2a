#ifndef LISTUPD_CONSOLE_CONSOLE_TEST_SUPPORT_H_
#define LISTUPD_CONSOLE_CONSOLE_TEST_SUPPORT_H_

// Test support for the console driver: a virtual PC of a profile made current with DOS
// services that keep the Ctrl-Break state, keys typed through a key source, and the screen as
// text.

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "platform/pc/devices.h"
#include "platform/pc/profile.h"
#include "platform/pc/virtual_pc.h"
#include "platform/rtl/recording_fakes.h"

namespace console::testing {

// Puts every piece of the console's state back as it is at program load, before start-up: the
// public console state, the video state and settings, start-up's state, the delay (no
// calibration due), the normal attribute, the pending scan code and the pending break. Every
// console fixture starts from this one reset.
void ResetConsoleState();

// DOS services that keep the Ctrl-Break checking state (with report_changes every change is
// also written to standard error, so that a test can see it after the process ended) and set
// the current machine's interrupt vectors, as DOS does.
class BreakStateDos : public rtl::testing::RecordingDos {
 public:
  uint8_t break_state = 1;
  bool report_changes = false;

  uint8_t GetBreakState() override { return break_state; }
  void SetBreakState(uint8_t state) override;
  pc::InterruptVector GetVector(uint8_t n) override;
  void SetVector(uint8_t n, pc::InterruptVector vector) override;
};

// Keys for the keyboard BIOS, one BIOS key word at a time.
class TypedKeys : public pc::KeySource {
 public:
  // Characters as their own key words (no scan code).
  void Type(const std::string& text);
  void Press(uint16_t key_word) { keys_.push_back(key_word); }
  bool PollKey(uint16_t* key) override;

 private:
  std::deque<uint16_t> keys_;
};

// A machine of Profile installed as the current one with Dos as the DOS services, the run-time
// and the standard console library initialised and the console driver's state as it is at
// program start; everything is undone on destruction.
class ConsolePc {
 public:
  explicit ConsolePc(const pc::Profile& profile);
  ~ConsolePc();
  ConsolePc(const ConsolePc&) = delete;
  ConsolePc& operator=(const ConsolePc&) = delete;

  pc::VirtualPc& machine() { return *machine_; }
  BreakStateDos& dos() { return dos_; }
  TypedKeys& keys() { return keys_; }

  // The screen's rows up to their last non-blank character, joined by line feeds, without the
  // blank rows at the bottom.
  std::string ScreenText();
  // The cursor of the active page as the BIOS data area holds it (column, row).
  uint16_t DataAreaCursor();

 private:
  BreakStateDos dos_;
  TypedKeys keys_;
  std::unique_ptr<pc::VirtualPc> machine_;
};

}  // namespace console::testing

#endif  // LISTUPD_CONSOLE_CONSOLE_TEST_SUPPORT_H_
