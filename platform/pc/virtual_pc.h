#ifndef LISTUPD_PLATFORM_PC_VIRTUAL_PC_H_
#define LISTUPD_PLATFORM_PC_VIRTUAL_PC_H_

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/pc/crt_controller.h"
#include "platform/pc/keyboard_bios.h"
#include "platform/pc/machine.h"
#include "platform/pc/ports.h"
#include "platform/pc/profile.h"
#include "platform/pc/speaker_timer.h"
#include "platform/pc/status_ports.h"
#include "platform/pc/tick_clock.h"
#include "platform/pc/video_bios.h"

namespace pc {

// The virtual PC of a profile. At construction it is as the BIOS leaves a machine after start:
// the data area filled in (equipment word, empty type-ahead ring), the ROM bytes in place, the
// profile's initial mode set with video memory cleared and the cursor at the top left. The
// interrupt table holds the BIOS services 10h (video), 11h (equipment), 16h (keyboard), 1Bh
// (Ctrl-Break: does nothing until a program installs a handler) and 28h (DOS idle: yields about
// a millisecond). Writes into the ROM at F000h are ignored.
//
// Beyond Machine it offers what tests inspect: port read counts, the timer and speaker, bells.
class VirtualPc final : public Machine {
 public:
  explicit VirtualPc(const Profile& profile);
  ~VirtualPc() override;

  uint8_t ReadByte(uint16_t segment, uint16_t offset) const override;
  uint16_t ReadWord(uint16_t segment, uint16_t offset) const override;
  void WriteByte(uint16_t segment, uint16_t offset, uint8_t value) override;
  void WriteWord(uint16_t segment, uint16_t offset, uint16_t value) override;
  const uint8_t* DataArea() const override { return memory_.get() + kBiosDataSegment * 16; }
  uint8_t* Pointer(uint16_t segment, uint16_t offset) override;
  uint8_t* StorePointer(uint16_t segment, uint16_t offset, uint32_t bytes) override;

  uint8_t In(uint16_t port) override;
  void Out(uint16_t port, uint8_t value) override;
  void OutWord(uint16_t port, uint16_t value) override;

  void Interrupt(uint8_t n, Registers& regs) override;
  void VideoScroll(bool up, uint8_t lines, uint8_t attribute, uint16_t top_left,
                   uint16_t bottom_right) override;
  InterruptVector GetVector(uint8_t n) const override;
  void SetVector(uint8_t n, InterruptVector vector) override;

  void AttachDisplay(Display* display) override {
    display_ = display;
    last_frame_ = TextScreen{};
    changed_since_frame_ = true;  // the new display has seen nothing yet
    cells_changed_ = true;
  }
  void AttachKeySource(KeySource* keys) override { keyboard_.AttachKeySource(keys); }
  bool PushKey(uint16_t key) override { return keyboard_.Push(key); }
  void RequestBreak() override { break_requested_.store(true, std::memory_order_relaxed); }
  void DeliverPendingBreak() override { DeliverBreak(); }
  TextScreen Screen() override { return video_.Screen(); }
  void PresentFrame(FrameReason reason) override;
  void AnnounceScrollUp(int lines) override;
  void AnnouncedScrollDone(uint8_t character, uint8_t attribute) override;
  void FlushDisplay() override;

  const Profile& profile() const { return profile_; }
  uint64_t PortReads(uint16_t port) const { return ports_.ReadCount(port); }
  const Timer2State& timer2() const { return timer2_.state(); }
  uint8_t speaker() const { return speaker_.value(); }
  uint8_t CrtcRegister(uint8_t index) const { return crtc_.Register(index); }
  uint16_t CrtcBase() const { return crtc_.base(); }
  uint32_t bells() const { return video_.bells(); }
  uint32_t alternate_print_screen_selections() const {
    return video_.alternate_print_screen_selections();
  }
  VideoBios& video() { return video_; }
  KeyboardBios& keyboard() { return keyboard_; }

 private:
  static uint32_t Linear(uint16_t segment, uint16_t offset);
  // The active page as the next frame: the screen with rows_as_last_frame worked out from what
  // was written since the last frame, which it becomes.
  TextScreen TakeFrame();
  // The CRT controller's cursor address was completed: a frame, unless it would show nothing
  // the last one did not.
  void CursorAddressSet();
  void DeliverBreak();

  const Profile profile_;
  // The memory image, zeroed by the host as it hands the pages out (calloc), so that a machine
  // costs only the pages a run touches rather than a clear of the whole megabyte at start-up.
  struct FreeMemory {
    void operator()(uint8_t* bytes) const;
  };
  std::unique_ptr<uint8_t[], FreeMemory> memory_;
  TickClock ticks_;
  PortBus ports_;
  CrtController crtc_;
  ColourStatusPort colour_status_;
  MonoStatusPort mono_status_;
  SpeakerGate speaker_;
  Timer2 timer2_;
  VideoBios video_;
  KeyboardBios keyboard_;
  // Each vector's handler lives on the heap, so that a raise calls it where it lies rather
  // than a copy. A handler replaced while a raise runs (it may replace its own vector) is kept
  // in replaced_ until the outermost raise returns.
  std::array<std::unique_ptr<InterruptVector>, 256> vectors_;
  std::vector<std::unique_ptr<InterruptVector>> replaced_;
  int raising_ = 0;
  // The handler INT 10h starts with, and whether vector 10h holds it (this machine's BIOS, not
  // a program's hook or another machine's), so that VideoScroll may call the BIOS directly.
  struct VideoService {
    VirtualPc* pc;
    void operator()(Registers& regs) const { pc->video_.Service(regs); }
  };
  bool video_vector_is_bios_ = false;
  Display* display_ = nullptr;
  bool changed_since_frame_ = true;
  // Whether the cells a display shows may have changed anywhere since the last frame (memory
  // handed out by Pointer), and the linear addresses at or above the shadow buffer written
  // since (stores and StorePointer). What the last frame showed.
  bool cells_changed_ = true;
  uint32_t written_begin_ = UINT32_MAX;
  uint32_t written_end_ = 0;
  void NoteWritten(uint32_t linear, uint32_t bytes) {
    written_begin_ = std::min(written_begin_, linear);
    written_end_ = std::max(written_end_, linear + bytes);
  }
  TextScreen last_frame_{};
  // Where the CRT controller had the cursor and the page's start at the last frame.
  uint16_t last_cursor_address_ = 0;
  uint16_t last_start_address_ = 0;
  bool announced_scroll_ = false;  // a scroll announced, its move not yet done
  std::atomic<bool> break_requested_{false};
};

// A machine of Profile with the profile's own text geometry.
std::unique_ptr<VirtualPc> MakeMachine(const Profile& profile);
// A machine of Profile whose 80-column text modes have Columns and Rows instead (held to at most
// 255 of each and to one 32 KiB page). The host's machine is MakeMachine(HostProfile(c, r)).
std::unique_ptr<VirtualPc> MakeMachine(const Profile& profile, int columns, int rows);

}  // namespace pc

#endif  // LISTUPD_PLATFORM_PC_VIRTUAL_PC_H_
