#ifndef LISTUPD_CONSOLE_CONSOLE_TEST_FIXTURE_H_
#define LISTUPD_CONSOLE_CONSOLE_TEST_FIXTURE_H_

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "console/console_state.h"
#include "console/console_test_support.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "platform/pc/bios_data.h"
#include "platform/pc/pc_test_support.h"
#include "platform/pc/virtual_pc.h"
#include "platform/rtl/console_library.h"

namespace console::testing {

// A fresh virtual PC of a profile, made current, with the console's state as it is before
// start-up. Learn() then does what start-up does to the video state.
class ConsoleTest : public ::testing::Test {
 public:
  void SetUp() override { Use(pc::GetProfile(pc::ProfileKind::kVgaColour)); }
  void TearDown() override { pc::SetCurrentMachine(nullptr); }

  void Use(const pc::Profile& profile) {
    pc::SetCurrentMachine(nullptr);
    pc_ = pc::MakeMachine(profile);
    pc::SetCurrentMachine(pc_.get());
    ResetConsoleState();
  }

  void Learn() {
    Video().ScreenColumns = 80;
    ReadVideoState();
    DetectAdapter();
    SetFullWindow();
  }

  pc::Registers Bios(uint8_t n, uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
    return pc::testing::Call(*pc_, n, ax, bx, cx, dx);
  }
  uint8_t Bda(uint16_t offset) { return pc_->ReadByte(pc::kBiosDataSegment, offset); }
  void SetBda(uint16_t offset, uint8_t value) {
    pc_->WriteByte(pc::kBiosDataSegment, offset, value);
  }

  // Characters of a row of the active page, from column From on.
  std::string Text(int row, int from = 0, int count = 80) {
    return pc::testing::RowText(*pc_, Video().VideoSegment, Video().ScreenColumns, row, from,
                                count);
  }
  uint8_t Attr(int column, int row) {
    return pc::testing::CellAttribute(*pc_, Video().VideoSegment, Video().ScreenColumns, column,
                                      row);
  }
  // Fills row R of the active page with the text, padded with its last character.
  void Fill(int r, const std::string& text, uint8_t attribute = 0x07) {
    for (int c = 0; c < Video().ScreenColumns; ++c) {
      const char ch = c < static_cast<int>(text.size()) ? text[c] : text.back();
      const auto offset = static_cast<uint16_t>((r * Video().ScreenColumns + c) * 2);
      pc_->WriteByte(Video().VideoSegment, offset, static_cast<uint8_t>(ch));
      pc_->WriteByte(Video().VideoSegment, static_cast<uint16_t>(offset + 1), attribute);
    }
  }

  std::unique_ptr<pc::VirtualPc> pc_;
};

}  // namespace console::testing

#endif  // LISTUPD_CONSOLE_CONSOLE_TEST_FIXTURE_H_
