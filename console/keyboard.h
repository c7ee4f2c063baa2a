#ifndef LISTUPD_CONSOLE_KEYBOARD_H_
#define LISTUPD_CONSOLE_KEYBOARD_H_

#include <atomic>
#include <cstdint>

// The console driver's keyboard primitives and the Ctrl-Break poll, over the keyboard BIOS
// (INT 16h; the enhanced functions when EnhancedKeyboard is set).
namespace console {

// The scan code of an extended key that GetKey still owes its caller; 0 = none.
uint8_t& PendingScanCode();

// Set by the Ctrl-Break interrupt, which may run asynchronously: a lock-free byte, so the store
// is indivisible. PollBreak acts on it.
std::atomic<uint8_t>& BreakPending();
static_assert(std::atomic<uint8_t>::is_always_lock_free);

struct Key {
  uint8_t character = 0;
  uint8_t scan_code = 0;
};

// A key can be read without waiting: one is owed (PendingScanCode) or the BIOS has one.
bool KeyWaiting();
// Calls the DOS idle interrupt (28h) until a key is waiting, then reads it. With the enhanced
// functions a character E0h with a scan code reads as 0 (an extended key).
Key WaitForKey();
// One character: an extended key gives 0 and, on the next call, its scan code; the BIOS's
// Ctrl-Break word (0000h) reads as 3. Polls for Ctrl-Break before returning.
uint8_t GetKey();
// When a Ctrl-Break is pending: clears it, discards the keys the BIOS holds, writes "^C",
// carriage return and line feed with PutChar and ends the program with exit code 255 through
// the run-time's orderly halt. Otherwise returns at once. A heap that was exhausted meanwhile
// ends the run first (rtl::CheckHeap).
void PollBreak();
// Whether the pending break came from the keyboard, so that PollBreak echoes it as "^C"; nullptr
// (the default): always. A host that raises the break for other requests to end the run (a
// signal) sets it and reports such a request in its own words.
void SetBreakFromKeyboard(bool (*from_keyboard)());
// Lets a Ctrl-Break that is on its way from the keyboard in (the machine delivers a press at
// its next interrupt or port access) and then polls as PollBreak does: for work that neither
// writes nor reads keys for a while.
void CheckBreak();

}  // namespace console

#endif  // LISTUPD_CONSOLE_KEYBOARD_H_
