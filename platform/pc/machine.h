#ifndef LISTUPD_PLATFORM_PC_MACHINE_H_
#define LISTUPD_PLATFORM_PC_MACHINE_H_

#include <cstdint>
#include <functional>

#include "platform/pc/devices.h"

namespace pc {

// The registers an interrupt service reads and returns, as a real-mode caller sets them.
struct Registers {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, es = 0, ds = 0;
  uint16_t flags = 0;  // bit 0 carry, bit 6 zero

  uint8_t al() const { return static_cast<uint8_t>(ax); }
  uint8_t ah() const { return static_cast<uint8_t>(ax >> 8); }
  uint8_t bl() const { return static_cast<uint8_t>(bx); }
  uint8_t bh() const { return static_cast<uint8_t>(bx >> 8); }
  uint8_t cl() const { return static_cast<uint8_t>(cx); }
  uint8_t ch() const { return static_cast<uint8_t>(cx >> 8); }
  uint8_t dl() const { return static_cast<uint8_t>(dx); }
  uint8_t dh() const { return static_cast<uint8_t>(dx >> 8); }
  void set_al(uint8_t v) { ax = static_cast<uint16_t>((ax & 0xFF00) | v); }
  void set_ah(uint8_t v) { ax = static_cast<uint16_t>((ax & 0x00FF) | (v << 8)); }
  void set_bl(uint8_t v) { bx = static_cast<uint16_t>((bx & 0xFF00) | v); }
  void set_bh(uint8_t v) { bx = static_cast<uint16_t>((bx & 0x00FF) | (v << 8)); }
  void set_cl(uint8_t v) { cx = static_cast<uint16_t>((cx & 0xFF00) | v); }
  void set_ch(uint8_t v) { cx = static_cast<uint16_t>((cx & 0x00FF) | (v << 8)); }
  void set_dl(uint8_t v) { dx = static_cast<uint16_t>((dx & 0xFF00) | v); }
  void set_dh(uint8_t v) { dx = static_cast<uint16_t>((dx & 0x00FF) | (v << 8)); }
  bool zero_flag() const { return (flags & 0x40) != 0; }
  void set_zero_flag(bool on) {
    flags = static_cast<uint16_t>(on ? (flags | 0x40) : (flags & ~0x40));
  }
};

// An entry of the interrupt vector table: the service that INT n runs. An empty vector does
// nothing when raised.
using InterruptVector = std::function<void(Registers&)>;

// The virtual PC: a 1 MiB real-mode memory image, I/O ports and the interrupt vector table.
// The BIOS services are handlers in that table; the BIOS keeps its state in the data area at
// segment 0040h, where programs read it. One machine is current per process.
class Machine {
 public:
  virtual ~Machine() = default;

  // Memory, addressed by segment and offset (the linear address wraps at 1 MiB).
  virtual uint8_t ReadByte(uint16_t segment, uint16_t offset) const = 0;
  virtual void WriteByte(uint16_t segment, uint16_t offset, uint8_t value) = 0;
  // Two bytes, low one first, the offset wrapping within the segment.
  virtual uint16_t ReadWord(uint16_t segment, uint16_t offset) const {
    return static_cast<uint16_t>(ReadByte(segment, offset) |
                                 (ReadByte(segment, static_cast<uint16_t>(offset + 1)) << 8));
  }
  virtual void WriteWord(uint16_t segment, uint16_t offset, uint16_t value) {
    WriteByte(segment, offset, static_cast<uint8_t>(value));
    WriteByte(segment, static_cast<uint16_t>(offset + 1), static_cast<uint8_t>(value >> 8));
  }
  // The BIOS data area (0040:0000 to 0040:00FF) where the machine keeps it as plain bytes, for
  // reads straight from memory (nullptr: read it with ReadByte and ReadWord). The tick count
  // at 0040:006C, which the machine makes up as it is read, is not kept there.
  virtual const uint8_t* DataArea() const { return nullptr; }
  // Direct access to the bytes at segment:offset, for block moves within video memory.
  virtual uint8_t* Pointer(uint16_t segment, uint16_t offset) = 0;
  // Pointer for a store of Bytes bytes from segment:offset on and nothing else, so that the
  // machine knows which part of the screen it touches.
  virtual uint8_t* StorePointer(uint16_t segment, uint16_t offset, uint32_t bytes) {
    (void)bytes;
    return Pointer(segment, offset);
  }

  // I/O ports. A port without a handler reads FFh and ignores writes.
  virtual uint8_t In(uint16_t port) = 0;
  virtual void Out(uint16_t port, uint8_t value) = 0;
  // A 16-bit output: the low byte to Port, the high byte to Port + 1.
  virtual void OutWord(uint16_t port, uint16_t value) = 0;

  // Raises INT n: runs the vector's handler with the registers.
  virtual void Interrupt(uint8_t n, Registers& regs) = 0;
  // Raises INT 10h with AH = 06h (Up) or 07h, AL = Lines, BH = Attribute, CX = Top_left and
  // DX = Bottom_right (row in the high byte, column in the low): the scroll a program asks of
  // the video BIOS at every line feed on a window's bottom row. What this does by default; a
  // machine whose vector is still its own BIOS may hand the call to it without the registers.
  virtual void VideoScroll(bool up, uint8_t lines, uint8_t attribute, uint16_t top_left,
                           uint16_t bottom_right);
  virtual InterruptVector GetVector(uint8_t n) const = 0;
  virtual void SetVector(uint8_t n, InterruptVector vector) = 0;

  // Devices. A display and a key source stay owned by the caller and must stay alive while
  // attached; attaching nullptr detaches. Without them the machine runs headless.
  virtual void AttachDisplay(Display* display) = 0;
  virtual void AttachKeySource(KeySource* keys) = 0;
  // Puts a BIOS key word (scan code high byte, character low byte) at the tail of the
  // type-ahead ring at 0040:001E, as the keyboard interrupt does. Returns false, and the key is
  // lost, when the ring is full.
  virtual bool PushKey(uint16_t key) = 0;
  // Ctrl-Break pressed at the keyboard. Safe from a signal handler or another thread: it only
  // marks the press. The machine delivers it at its next interrupt or port access, on the
  // calling thread, by raising INT 1Bh and then putting 0000h into the type-ahead ring.
  virtual void RequestBreak() = 0;
  // Delivers a press that RequestBreak marked now, as the next interrupt or port access would:
  // for a program that works a while without either and wants a press to reach it.
  virtual void DeliverPendingBreak() {}
  // The active text page as a display shows it now. The cells stay valid until the next mode
  // set; the cursor is where the CRT controller shows it (in a graphics mode, the BIOS's cursor),
  // and lies outside the screen when the hardware cursor is parked off it.
  virtual TextScreen Screen() = 0;
  // Gives the attached display a frame of Screen() (nothing without a display). The machine
  // itself presents at its frame points: when the CRT controller's cursor address is completed
  // (register 0Fh written, also by INT 10h AH = 02h; in a text mode only if a cell was written or
  // the cursor or the page start moved since the last frame), before a BIOS scroll, and when
  // INT 16h finds no key
  // (only if memory changed since the last frame). The end frame is the caller's:
  // PresentFrame(FrameReason::kEnd) when the program ends.
  virtual void PresentFrame(FrameReason reason) = 0;
  // The whole screen a display shows (Screen()) is about to move up by Lines rows, 0 < Lines <
  // its rows, through a block move in video memory: gives the display the screen before the
  // move and the move as one event (Display::ScrollScreenUp), so that it need not find the move
  // by comparing frames and can take the rows that leave from video memory itself. The BIOS
  // announces its own whole-screen scrolls; a program that moves the rows itself calls this first.
  // Nothing without a display.
  virtual void AnnounceScrollUp(int lines) { (void)lines; }
  // The move announced last is done, the rows that came in filled with Character in Attribute,
  // and nothing else was written meanwhile: where that is what a display takes the rows that
  // come in to be (blanks in the default attribute, 07h), the screen is as the display was told.
  virtual void AnnouncedScrollDone(uint8_t character, uint8_t attribute) {
    (void)character;
    (void)attribute;
  }
  // The program is about to pause (a timed wait, a tone): the attached display sends on what it
  // holds back, so that the screen the user sees is the screen as it stands.
  virtual void FlushDisplay() {}
};

// The machine the process runs on. REQUIRES: one has been installed with SetCurrentMachine.
Machine& CurrentMachine();
// Installs Machine as current (nullptr removes it); the caller keeps ownership.
void SetCurrentMachine(Machine* machine);
bool HasCurrentMachine();

}  // namespace pc

#endif  // LISTUPD_PLATFORM_PC_MACHINE_H_
