#ifndef LISTUPD_PLATFORM_PC_VIDEO_BIOS_H_
#define LISTUPD_PLATFORM_PC_VIDEO_BIOS_H_

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/pc/bios_data.h"
#include "platform/pc/crt_controller.h"
#include "platform/pc/devices.h"
#include "platform/pc/machine.h"
#include "platform/pc/profile.h"

namespace pc {

// Where a multitasker keeps the shadow video buffer it hands out through INT 10h AH = FEh.
inline constexpr uint16_t kShadowSegment = 0x9000;

// The video BIOS (INT 10h). Service() decodes the registers and calls the typed function; the
// BIOS keeps its state in the data area (mode, columns, page size and start, cursor positions and
// shape, active page, CRT controller port, rows - 1, EGA information), reads it back from there
// as a real BIOS does, and programs the CRT controller through its ports.
//
// Text modes 0-3 and 7 keep their cells in video memory (mode 7 at B000h, the others at B800h,
// page n at n x page size). In the graphics modes (4-6 at B800h, 13h at A000h) the BIOS draws
// characters into a grid of cells of its own instead of pixels, so a display can still show the
// text; video memory is only cleared there.
class VideoBios {
 public:
  // Data_area: where the machine keeps the BIOS data area (0040:0000) in its memory, which the
  // BIOS then reads there directly (it holds no tick count or other byte the machine makes up
  // as it is read); nullptr: read through the machine.
  VideoBios(Machine& machine, const Profile& profile, CrtController& crtc,
            const uint8_t* data_area = nullptr);

  void Service(Registers& regs);

  // 00h. Mode is AL: bit 7 set keeps video memory as it is. A mode the adapter lacks is
  // refused and changes nothing. Returns whether the mode was set.
  bool SetMode(uint8_t mode);
  // 01h.
  void SetCursorShape(uint16_t shape);
  // 02h; a page of 8 or above is ignored.
  void SetCursorPosition(uint8_t page, uint16_t position);
  // 03h.
  uint16_t CursorPosition(uint8_t page) const;
  uint16_t CursorShape() const;
  // 05h; a page that does not fit the 32 KiB window is ignored.
  void SelectPage(uint8_t page);
  // 06h (Up) and 07h: Lines 0, or more than the rectangle's height, clears it. The rectangle is
  // held to the screen; an empty one does nothing. Before the rows move, a move of the whole
  // screen up (by fewer lines than it has rows) is announced (Machine::AnnounceScrollUp); any
  // other scroll presents a frame (FrameReason::kBeforeScroll). Rows of the whole width move as
  // one block.
  void Scroll(bool up, uint8_t lines, uint8_t attribute, uint8_t top, uint8_t left, uint8_t bottom,
              uint8_t right);
  // 08h: attribute high byte, character low byte.
  uint16_t ReadCell(uint8_t page) const;
  // 09h: Count copies from the cursor on, held to the page; the cursor stays.
  void WriteCells(uint8_t page, uint8_t character, uint8_t attribute, uint16_t count);
  // 0Eh on the active page: carriage return, line feed, backspace (not beyond column 0) and
  // bell (counted, nothing else) act; any other character is written keeping the cell's
  // attribute (in a graphics mode with Colour) and the cursor advances, wrapping at the right
  // edge. Below the last row the screen scrolls up one line, emptied in the attribute of the
  // cell under the cursor.
  void Teletype(uint8_t character, uint8_t colour);
  // 1112h: loads the 8x8 font into a text mode on an EGA or VGA: the screen shows 43 or 50 rows
  // instead of 25 (more rows in proportion on a taller screen), and 0084 follows.
  void LoadFont8x8();

  int rows() const { return rows_; }
  int columns() const { return std::clamp<int>(DataWord(kBdaColumns), 1, 255); }
  bool text_mode() const;
  uint32_t bells() const { return bells_; }
  uint32_t alternate_print_screen_selections() const { return alternate_print_screen_; }
  bool shadow_handed_out() const { return shadow_handed_out_; }

  // The active page's cells and cursor, for a display.
  TextScreen Screen();

 private:
  // The data area's byte and word at Offset.
  uint8_t DataByte(uint16_t offset) const {
    return data_area_ != nullptr ? data_area_[offset] : machine_.ReadByte(kBiosDataSegment, offset);
  }
  uint16_t DataWord(uint16_t offset) const {
    if (data_area_ == nullptr) return machine_.ReadWord(kBiosDataSegment, offset);
    return static_cast<uint16_t>(data_area_[offset] | (data_area_[offset + 1] << 8));
  }
  uint8_t Mode() const { return DataByte(kBdaVideoMode); }
  uint8_t ActivePage() const { return DataByte(kBdaActivePage) & 7; }
  uint16_t PageSize() const { return DataWord(kBdaPageSize); }
  uint32_t Pages() const;
  uint8_t* PageCells(uint8_t page);
  const uint8_t* PageCells(uint8_t page) const;
  uint8_t* Cell(uint8_t page, int column, int row);
  void ProgramCursor();
  void EgaInformation(Registers& regs);
  void DisplayCombination(Registers& regs);
  void ShadowBuffer(Registers& regs);

  Machine& machine_;
  const Profile profile_;
  CrtController& crtc_;
  const uint8_t* data_area_;
  int rows_ = 25;
  int text_rows_ = 25;  // rows of the mode with its own font
  bool no_clear_ = false;
  bool shadow_handed_out_ = false;
  uint16_t own_cursor_[8] = {};  // the positions of a BIOS that keeps them outside the data area
  std::vector<uint8_t> grid_;    // the character cells of a graphics mode
  uint32_t bells_ = 0;
  uint32_t alternate_print_screen_ = 0;
};

}  // namespace pc

#endif  // LISTUPD_PLATFORM_PC_VIDEO_BIOS_H_
