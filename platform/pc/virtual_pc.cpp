#include "platform/pc/virtual_pc.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <new>
#include <thread>

#include "platform/pc/bios_data.h"
#include "platform/pc/bios_services.h"

namespace pc {

namespace {

constexpr uint32_t kMemoryBytes = 0x100000;
constexpr uint32_t kTickLinear = kBiosDataSegment * 16 + kBdaTickCount;
constexpr uint32_t kRomLinear = kRomSegment * 16;
// Where the memory that displays show begins: the BIOS's shadow buffer, then video memory.
constexpr uint32_t kCellMemoryLinear = kShadowSegment * 16;

}  // namespace

void VirtualPc::FreeMemory::operator()(uint8_t* bytes) const {
  std::free(bytes);
}

VirtualPc::VirtualPc(const Profile& profile)
    : profile_(profile),
      memory_(static_cast<uint8_t*>(std::calloc(kMemoryBytes, 1))),
      crtc_(ports_, [this] { CursorAddressSet(); }),
      colour_status_(ports_),
      mono_status_(ports_, profile.hercules),
      speaker_(ports_),
      timer2_(ports_),
      video_(*this, profile_, crtc_,
             memory_ != nullptr ? memory_.get() + kBiosDataSegment * 16 : nullptr),
      keyboard_(*this) {
  if (memory_ == nullptr) throw std::bad_alloc();
  std::copy(profile_.rom_signature.begin(), profile_.rom_signature.end(),
            memory_.get() + kRomLinear + kRomSignatureOffset);
  std::copy(profile_.rom_second_signature.begin(), profile_.rom_second_signature.end(),
            memory_.get() + kRomLinear + kRomSecondSignatureOffset);
  memory_[kRomLinear + kRomModelOffset] = profile_.model_byte;

  WriteWord(kBiosDataSegment, kBdaEquipment, profile_.equipment_word);
  keyboard_.Reset();
  video_.SetMode(profile_.initial_mode);
  if (!profile_.data_area_cursor_agrees) {
    // What start-up left there: the cursor on the bottom row, where the BIOS's messages ended.
    const uint16_t stale = static_cast<uint16_t>((video_.rows() - 1) << 8);
    for (uint16_t p = 0; p < 8; ++p) {
      WriteWord(kBiosDataSegment, static_cast<uint16_t>(kBdaCursorPositions + 2 * p), stale);
    }
  }

  SetVector(kVideoInterrupt, VideoService{this});
  SetVector(kEquipmentInterrupt,
            [this](Registers& r) { r.ax = ReadWord(kBiosDataSegment, kBdaEquipment); });
  SetVector(kKeyboardInterrupt, [this](Registers& r) { keyboard_.Service(r); });
  SetVector(kBreakInterrupt, [](Registers&) {});
  SetVector(kDosIdleInterrupt,
            [](Registers&) { std::this_thread::sleep_for(std::chrono::milliseconds(1)); });
}

VirtualPc::~VirtualPc() = default;

uint32_t VirtualPc::Linear(uint16_t segment, uint16_t offset) {
  return ((static_cast<uint32_t>(segment) << 4) + offset) & (kMemoryBytes - 1);
}

uint8_t VirtualPc::ReadByte(uint16_t segment, uint16_t offset) const {
  const uint32_t linear = Linear(segment, offset);
  if (linear - kTickLinear < 4) {
    return static_cast<uint8_t>(ticks_.Ticks() >> (8 * (linear - kTickLinear)));
  }
  return memory_[linear];
}

uint16_t VirtualPc::ReadWord(uint16_t segment, uint16_t offset) const {
  const uint32_t linear = Linear(segment, offset);
  // A word that lies in memory as one piece, away from the tick count, is read at once; the
  // others (the offset or the address wrapping, the tick count) byte by byte.
  if (offset != 0xFFFF && linear + 1 < kMemoryBytes &&
      (linear + 1 < kTickLinear || linear >= kTickLinear + 4)) {
    return static_cast<uint16_t>(memory_[linear] | (memory_[linear + 1] << 8));
  }
  return Machine::ReadWord(segment, offset);
}

void VirtualPc::WriteWord(uint16_t segment, uint16_t offset, uint16_t value) {
  const uint32_t linear = Linear(segment, offset);
  // A word in plain memory below video memory, in one piece and away from the tick count and
  // the ROM, is stored at once; the others byte by byte, as two byte stores would.
  if (offset == 0xFFFF || linear + 2 > kCellMemoryLinear ||
      (linear + 1 >= kTickLinear && linear < kTickLinear + 4)) {
    Machine::WriteWord(segment, offset, value);
    return;
  }
  changed_since_frame_ = true;
  memory_[linear] = static_cast<uint8_t>(value);
  memory_[linear + 1] = static_cast<uint8_t>(value >> 8);
}

void VirtualPc::WriteByte(uint16_t segment, uint16_t offset, uint8_t value) {
  const uint32_t linear = Linear(segment, offset);
  if (linear >= kRomLinear) return;
  changed_since_frame_ = true;
  if (linear >= kCellMemoryLinear) NoteWritten(linear, 1);
  if (linear - kTickLinear < 4) {
    const int shift = 8 * static_cast<int>(linear - kTickLinear);
    const uint32_t ticks = ticks_.Ticks();
    ticks_.Set((ticks & ~(0xFFu << shift)) | (static_cast<uint32_t>(value) << shift));
    return;
  }
  memory_[linear] = value;
}

uint8_t* VirtualPc::Pointer(uint16_t segment, uint16_t offset) {
  changed_since_frame_ = true;
  cells_changed_ = true;
  return memory_.get() + Linear(segment, offset);
}

uint8_t* VirtualPc::StorePointer(uint16_t segment, uint16_t offset, uint32_t bytes) {
  changed_since_frame_ = true;
  const uint32_t linear = Linear(segment, offset);
  if (linear >= kCellMemoryLinear) NoteWritten(linear, bytes);
  return memory_.get() + linear;
}

uint8_t VirtualPc::In(uint16_t port) {
  DeliverBreak();
  return ports_.In(port);
}

void VirtualPc::Out(uint16_t port, uint8_t value) {
  DeliverBreak();
  ports_.Out(port, value);
}

void VirtualPc::OutWord(uint16_t port, uint16_t value) {
  // One instruction: a press is delivered before it, not between its two bytes.
  DeliverBreak();
  if (port == crtc_.base()) {
    // The CRT controller's index and data ports: the register chosen and set in one step.
    crtc_.WriteIndexed(static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8));
    return;
  }
  ports_.Out(port, static_cast<uint8_t>(value));
  ports_.Out(static_cast<uint16_t>(port + 1), static_cast<uint8_t>(value >> 8));
}

void VirtualPc::Interrupt(uint8_t n, Registers& regs) {
  DeliverBreak();
  InterruptVector* const vector = vectors_[n].get();
  if (vector == nullptr || !*vector) return;
  struct Raise {
    VirtualPc& pc;
    explicit Raise(VirtualPc& machine) : pc(machine) { ++pc.raising_; }
    ~Raise() {
      if (--pc.raising_ == 0) pc.replaced_.clear();
    }
  } raise(*this);
  (*vector)(regs);
}

void VirtualPc::VideoScroll(bool up, uint8_t lines, uint8_t attribute, uint16_t top_left,
                            uint16_t bottom_right) {
  // A press is delivered first, as a raise delivers it, and its handler may hook the vector.
  DeliverBreak();
  if (!video_vector_is_bios_) {
    Machine::VideoScroll(up, lines, attribute, top_left, bottom_right);
    return;
  }
  // What the BIOS's handler does with these registers, without writing and decoding them.
  video_.Scroll(up, lines, attribute, static_cast<uint8_t>(top_left >> 8),
                static_cast<uint8_t>(top_left), static_cast<uint8_t>(bottom_right >> 8),
                static_cast<uint8_t>(bottom_right));
}

InterruptVector VirtualPc::GetVector(uint8_t n) const {
  return vectors_[n] != nullptr ? *vectors_[n] : InterruptVector();
}

void VirtualPc::SetVector(uint8_t n, InterruptVector vector) {
  // The handler being replaced may be the one running: it stays alive until the raise is over.
  if (raising_ > 0 && vectors_[n] != nullptr) replaced_.push_back(std::move(vectors_[n]));
  if (n == kVideoInterrupt) {
    // Also a copy of the BIOS's handler put back (as the vectors saved at start are at exit).
    const VideoService* service = vector.target<VideoService>();
    video_vector_is_bios_ = service != nullptr && service->pc == this;
  }
  vectors_[n] = std::make_unique<InterruptVector>(std::move(vector));
}

void VirtualPc::DeliverBreak() {
  if (!break_requested_.load(std::memory_order_relaxed)) return;
  if (!break_requested_.exchange(false)) return;
  Registers regs;
  Interrupt(kBreakInterrupt, regs);
  keyboard_.Push(0x0000);
}

TextScreen VirtualPc::TakeFrame() {
  const bool cells_changed = cells_changed_;
  TextScreen screen = video_.Screen();
  if (!cells_changed && screen.cells != nullptr && screen.cells == last_frame_.cells &&
      screen.columns == last_frame_.columns && screen.rows == last_frame_.rows) {
    // The rows above the first one written, or all of them.
    const uint32_t first = static_cast<uint32_t>(screen.cells - memory_.get());
    const uint32_t row_bytes = static_cast<uint32_t>(screen.columns) * 2;
    const uint32_t end = first + row_bytes * static_cast<uint32_t>(screen.rows);
    if (written_begin_ >= end || written_end_ <= first) {
      screen.rows_as_last_frame = screen.rows;
    } else if (written_begin_ >= end - row_bytes && written_begin_ > first) {
      // Written on the bottom row only, as a line is before its line feed: no division.
      screen.rows_as_last_frame = screen.rows - 1;
    } else if (written_begin_ > first && row_bytes > 0) {
      screen.rows_as_last_frame = static_cast<int>((written_begin_ - first) / row_bytes);
    }
  }
  changed_since_frame_ = false;
  cells_changed_ = false;
  written_begin_ = UINT32_MAX;
  written_end_ = 0;
  announced_scroll_ = false;
  last_frame_ = screen;
  last_cursor_address_ = crtc_.CursorAddress();
  last_start_address_ = crtc_.StartAddress();
  return screen;
}

void VirtualPc::PresentFrame(FrameReason reason) {
  if (display_ == nullptr) return;
  // Waiting for a key polls many times a second; a frame only when something could have changed.
  if (reason != FrameReason::kKeyWait || changed_since_frame_) {
    display_->Present(TakeFrame(), reason);
  }
  // What the user sees must be the screen as it stands while the program waits for a key.
  if (reason == FrameReason::kKeyWait) display_->Flush();
}

void VirtualPc::CursorAddressSet() {
  if (display_ == nullptr) return;
  // The cursor set where the last frame had it, with no cell written since (the program sets
  // it at the start of the line a line feed scrolled to, after the scroll the display was told
  // of), shows nothing new. In a text mode the cells are memory, whose writes are known, and
  // the cursor and the page are the CRT controller's.
  if (!cells_changed_ && written_begin_ == UINT32_MAX && video_.text_mode() &&
      crtc_.CursorAddress() == last_cursor_address_ &&
      crtc_.StartAddress() == last_start_address_) {
    return;
  }
  display_->Present(TakeFrame(), FrameReason::kCursorSet);
}

void VirtualPc::AnnounceScrollUp(int lines) {
  if (display_ == nullptr) return;
  // One event for the display: the screen before the move, and the move.
  display_->ScrollScreenUp(TakeFrame(), lines);
  announced_scroll_ = true;
}

void VirtualPc::AnnouncedScrollDone(uint8_t character, uint8_t attribute) {
  constexpr uint8_t kDisplayBlank = 0x20;
  constexpr uint8_t kDisplayAttribute = 0x07;
  if (announced_scroll_ && character == kDisplayBlank && attribute == kDisplayAttribute) {
    cells_changed_ = false;
    written_begin_ = UINT32_MAX;
    written_end_ = 0;
  }
  announced_scroll_ = false;
}

void VirtualPc::FlushDisplay() {
  if (display_ != nullptr) display_->Flush();
}

std::unique_ptr<VirtualPc> MakeMachine(const Profile& profile) {
  return std::make_unique<VirtualPc>(profile);
}

std::unique_ptr<VirtualPc> MakeMachine(const Profile& profile, int columns, int rows) {
  Profile p = profile;
  p.columns = std::clamp(columns, 1, 255);
  const int page_rows = static_cast<int>(kTextWindowBytes / 2) / p.columns;
  p.rows = std::clamp(rows, 1, std::min(255, page_rows));
  return std::make_unique<VirtualPc>(p);
}

}  // namespace pc
