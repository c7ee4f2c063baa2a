/*
 * Drives INT 10h on a virtual PC as a program would, through registers, and checks what is left in
 * video memory, the BIOS data area, the CRT controller and the frames a display receives. Each
 * test builds its own machines from a profile, one per table row where there is a table, so no
 * state passes between cases. Text is usually stored straight into video memory first, then an
 * interrupt changes it and the result is read back from memory or from a RecordingDisplay. A
 * display must be attached before the calls whose frames a test examines. Block scrolls are
 * compared with a slow cell-by-cell model.
 */
#include "platform/pc/video_bios.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/pc/bios_data.h"
#include "platform/pc/pc_test_support.h"
#include "platform/pc/virtual_pc.h"

namespace pc {
namespace {

using testing::Call;
using testing::CellAttribute;
using testing::RecordingDisplay;
using testing::RowText;

constexpr uint8_t kVideo = 0x10;

// Reads through the machine, as a program would, so the tests see the data area the BIOS really
// stored and not a copy.
uint8_t Bda(Machine& m, uint16_t offset) {
  return m.ReadByte(kBiosDataSegment, offset);
}
uint16_t BdaWord(Machine& m, uint16_t offset) {
  return m.ReadWord(kBiosDataSegment, offset);
}

// Stores the text with the machine's byte writes, going round the BIOS: neither the cursor nor the
// data area changes, and the display still learns that cells were written. Nothing is held to the
// row, so text past the right edge runs on into the next one.
void Poke(Machine& m, uint16_t segment, int columns, int column, int row, const std::string& s,
          uint8_t attribute = 0x07) {
  for (size_t i = 0; i < s.size(); ++i) {
    // A cell is two bytes, character then attribute. With 80 columns, row 24, column 0 starts at
    // (24 * 80 + 0) * 2 = 3840 = 0F00h.
    const auto offset = static_cast<uint16_t>((row * columns + column + static_cast<int>(i)) * 2);
    m.WriteByte(segment, offset, static_cast<uint8_t>(s[i]));
    m.WriteByte(segment, static_cast<uint16_t>(offset + 1), attribute);
  }
}

TEST(VideoBiosModeTest, ModeSetFillsTheDataAreaAsTheBiosDoes) {
  struct Row {
    const char* label;
    ProfileKind profile;
    uint8_t mode;
    uint16_t columns, page_size, crtc_port, cursor_shape;
  };
  const Row rows[] = {
      {"VGA mode 3", ProfileKind::kVgaColour, 3, 80, 0x1000, kColourCrtcPort, 0x0607},
      {"VGA mode 1, 40 columns", ProfileKind::kVgaColour, 1, 40, 0x0800, kColourCrtcPort, 0x0607},
      {"VGA mode 7", ProfileKind::kVgaColour, 7, 80, 0x1000, kMonoCrtcPort, 0x0B0C},
      {"MDA mode 7", ProfileKind::kMda, 7, 80, 0x1000, kMonoCrtcPort, 0x0B0C},
      {"CGA mode 6, graphics", ProfileKind::kCga, 6, 80, 0x4000, kColourCrtcPort, 0x0607},
      {"VGA mode 13h, graphics", ProfileKind::kVgaColour, 0x13, 40, 0xFA00, kColourCrtcPort,
       0x0607},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    auto pc = MakeMachine(GetProfile(row.profile));
    // DX holds the row in its high byte and the column in its low byte, so 0305h is row 3, column
    // 5. Without moving the cursor and the page start first, the checks for zero below could pass
    // even if the mode set left both alone.
    Call(*pc, kVideo, 0x0200, 0, 0, 0x0305);  // cursor away from the corner, page 1 start moved
    pc->WriteWord(kBiosDataSegment, kBdaPageStart, 0x1000);
    Call(*pc, kVideo, row.mode);
    EXPECT_EQ(Bda(*pc, kBdaVideoMode), row.mode);
    EXPECT_EQ(BdaWord(*pc, kBdaColumns), row.columns);
    EXPECT_EQ(BdaWord(*pc, kBdaPageSize), row.page_size);
    EXPECT_EQ(BdaWord(*pc, kBdaPageStart), 0);
    EXPECT_EQ(BdaWord(*pc, kBdaCursorPositions), 0);
    EXPECT_EQ(BdaWord(*pc, kBdaCursorShape), row.cursor_shape);
    EXPECT_EQ(BdaWord(*pc, kBdaCrtcPort), row.crtc_port);
    EXPECT_EQ(pc->CrtcBase(), row.crtc_port);
    // Function 0Fh reports the mode in AL, the columns in AH and the active page in BH. Checking
    // it as well as the data area shows that both views of the mode agree.
    const Registers state = Call(*pc, kVideo, 0x0F00);
    EXPECT_EQ(state.al(), row.mode);
    EXPECT_EQ(state.ah(), row.columns);
    EXPECT_EQ(state.bh(), 0);
  }
}

TEST(VideoBiosModeTest, ModeSetClearsVideoMemoryUnlessBit7IsSet) {
  auto pc = MakeMachine(GetProfile(ProfileKind::kVgaColour));
  Poke(*pc, kColourSegment, 80, 0, 0, "kept", 0x1E);
  // AL = 83h is mode 3 with bit 7 set, the request to keep video memory.
  Call(*pc, kVideo, 0x0083);
  EXPECT_EQ(RowText(*pc, kColourSegment, 80, 0, 0, 4), "kept");
  EXPECT_EQ(Call(*pc, kVideo, 0x0F00).al(), 0x83) << "the mode is reported with bit 7";
  // The bit is held apart from the mode: the mode byte is plain 3 and the flag goes into the EGA
  // information byte. Function 0Fh joins the two again into 83h.
  EXPECT_EQ(Bda(*pc, kBdaVideoMode), 3);
  EXPECT_NE(Bda(*pc, kBdaEgaInfo) & kEgaInfoNoClear, 0);

  // The same mode without bit 7 has to clear the flag too, or function 0Fh would go on reporting
  // 83h. The attribute check tells a real clear from blanks written over the old 1Eh.
  Call(*pc, kVideo, 0x0003);
  EXPECT_EQ(RowText(*pc, kColourSegment, 80, 0, 0, 4), "    ");
  EXPECT_EQ(CellAttribute(*pc, kColourSegment, 80, 0, 0), 0x07);
  EXPECT_EQ(Call(*pc, kVideo, 0x0F00).al(), 0x03);
}

// An MDA has no mode 3. Both the mode byte and the text must survive, which shows that the request
// was turned down before any state was touched.
TEST(VideoBiosModeTest, AModeTheAdapterLacksChangesNothing) {
  auto pc = MakeMachine(GetProfile(ProfileKind::kMda));
  Poke(*pc, kMonoSegment, 80, 0, 0, "mono");
  Call(*pc, kVideo, 0x0003);
  EXPECT_EQ(Bda(*pc, kBdaVideoMode), 7);
  EXPECT_EQ(RowText(*pc, kMonoSegment, 80, 0, 0, 4), "mono");
}

TEST(VideoBiosModeTest, The8x8FontShowsMoreRowsOnEgaAndVga) {
  struct Row {
    const char* label;
    ProfileKind profile;
    // What the data area holds afterwards; 0 marks an adapter whose BIOS leaves this byte unset,
    // not a screen of one row.
    uint8_t rows_minus_1;
  };
  const Row rows[] = {
      {"VGA", ProfileKind::kVgaColour, 49},
      {"EGA colour", ProfileKind::kEgaColour, 42},
      {"EGA mono", ProfileKind::kEgaMono, 42},
      {"MCGA lacks the function", ProfileKind::kMcga, 24},
      {"CGA keeps no rows byte", ProfileKind::kCga, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    auto pc = MakeMachine(GetProfile(row.profile));
    Call(*pc, kVideo, 0x1112);
    EXPECT_EQ(Bda(*pc, kBdaRowsMinus1), row.rows_minus_1);
    // The display's row count must follow the byte where there is one: 49 gives 50 rows and 42
    // gives 43. With a byte of 0 the screen still has its 25 rows.
    EXPECT_EQ(pc->Screen().rows, row.rows_minus_1 == 0 ? 25 : row.rows_minus_1 + 1);
  }
}

struct TeletypeRow {
  const char* label;
  uint16_t start;  // cursor: column low byte, row high byte
  std::string text;
  uint16_t end;
};

// Each case runs on a fresh screen of 80 by 25. For instance, from 004Fh (row 0, column 79) "a"
// fills the last column and wraps to row 1, column 0, then "b" moves on to column 1, giving 0101h.
TEST(VideoBiosTeletypeTest, ControlCharactersAndEdges) {
  const TeletypeRow rows[] = {
      {"letters advance", 0x0000, "ab", 0x0002},
      {"past the right column to the next row", 0x004F, "ab", 0x0101},
      {"carriage return stays on the row", 0x0205, "\r", 0x0200},
      {"line feed keeps the column", 0x0205, "\n", 0x0305},
      {"backspace stops at column 0", 0x0300, "\b", 0x0300},
      {"backspace steps left", 0x0303, "\b", 0x0302},
      {"bell leaves the cursor", 0x0404, "\a", 0x0404},
      {"line feed on the bottom row stays there", 0x1803, "\n", 0x1803},
      {"wrapping on the bottom row stays there", 0x184F, "x", 0x1800},
  };
  for (const TeletypeRow& row : rows) {
    SCOPED_TRACE(row.label);
    auto pc = MakeMachine(GetProfile(ProfileKind::kVgaColour));
    Call(*pc, kVideo, 0x0200, 0, 0, row.start);
    // The inner cast keeps a character of 80h or above from being sign-extended over the function
    // number 0Eh in AH.
    for (char c : row.text)
      Call(*pc, kVideo, static_cast<uint16_t>(0x0E00 | static_cast<uint8_t>(c)));
    EXPECT_EQ(Call(*pc, kVideo, 0x0300).dx, row.end);
  }
}

// The cursor is put on row 24, column 3, inside "bottom", so the cell under it has attribute 1Fh.
// The row the line feed empties must take that attribute and not the usual 07h.
TEST(VideoBiosTeletypeTest, ScrollsAtTheBottomInTheAttributeUnderTheCursor) {
  auto pc = MakeMachine(GetProfile(ProfileKind::kVgaColour));
  RecordingDisplay display;
  pc->AttachDisplay(&display);
  Poke(*pc, kColourSegment, 80, 0, 0, "top");
  Poke(*pc, kColourSegment, 80, 0, 24, "bottom", 0x1F);
  Call(*pc, kVideo, 0x0200, 0, 0, 0x1803);
  Call(*pc, kVideo, 0x0E0A);

  EXPECT_EQ(RowText(*pc, kColourSegment, 80, 23, 0, 6), "bottom");
  EXPECT_EQ(RowText(*pc, kColourSegment, 80, 24, 0, 6), "      ");
  EXPECT_EQ(CellAttribute(*pc, kColourSegment, 80, 0, 24), 0x1F);
  // At least two frames are needed because the one before the scroll is looked up as the last but
  // one; the last is the frame of the cursor set after it.
  ASSERT_GE(display.frames.size(), 2u);
  const auto& before = display.frames[display.frames.size() - 2];
  EXPECT_EQ(before.reason, FrameReason::kBeforeScroll);
  EXPECT_EQ(before.rows[0].substr(0, 3), "top") << "the row about to leave is shown first";
  // The cursor goes back to the address it had, which by itself would present nothing. The bottom
  // row was emptied in 1Fh, which a display's own blank row of 07h does not match, so the cells
  // count as changed and a frame follows.
  EXPECT_EQ(display.frames.back().reason, FrameReason::kCursorSet);
  EXPECT_EQ(pc->bells(), 0u);
  Call(*pc, kVideo, 0x0E07);
  EXPECT_EQ(pc->bells(), 1u);
}

TEST(VideoBiosScrollTest, RectanglesMoveAndEmpty) {
  struct Row {
    const char* label;
    uint16_t ax;          // function and lines
    std::string rows[4];  // columns 0-3 of rows 0-3 afterwards
    int emptied_row;      // a row whose columns 1-2 were emptied
  };
  // Before: rows "aaaa", "bbbb", "cccc", "dddd"; the rectangle is columns 1-2 of rows 0-2.
  const Row table[] = {
      {"up one", 0x0601, {"abba", "bccb", "c  c", "dddd"}, 2},
      {"down one", 0x0701, {"a  a", "baab", "cbbc", "dddd"}, 0},
      {"lines 0 clears", 0x0600, {"a  a", "b  b", "c  c", "dddd"}, 1},
      {"more lines than rows clears", 0x0709, {"a  a", "b  b", "c  c", "dddd"}, 1},
  };
  for (const Row& row : table) {
    SCOPED_TRACE(row.label);
    auto pc = MakeMachine(GetProfile(ProfileKind::kVgaColour));
    const char* before[] = {"aaaa", "bbbb", "cccc", "dddd"};
    for (int r = 0; r < 4; ++r) Poke(*pc, kColourSegment, 80, 0, r, before[r]);
    // BH = 4Eh is the attribute for emptied cells, CX = 0001h the top left corner (row 0, column
    // 1) and DX = 0202h the bottom right (row 2, column 2). Scrolling up one brings "bb" of row 1
    // between the outer letters of row 0, giving "abba".
    Call(*pc, kVideo, row.ax, 0x4E00, 0x0001, 0x0202);
    for (int r = 0; r < 4; ++r) {
      EXPECT_EQ(RowText(*pc, kColourSegment, 80, r, 0, 4), row.rows[r]) << "row " << r;
    }
    EXPECT_EQ(CellAttribute(*pc, kColourSegment, 80, 1, row.emptied_row), 0x4E)
        << "emptied cells take BH";
    // Column 0 lies outside the rectangle, so it keeps the attribute it was stored with.
    EXPECT_EQ(CellAttribute(*pc, kColourSegment, 80, 0, row.emptied_row), 0x07);
  }
}

// The scroll as the BIOS defines it, one cell at a time: what the block moves must give.
void ScrollCellByCell(std::vector<uint8_t>& page, int columns, bool up, int lines,
                      uint8_t attribute, int top, int left, int bottom, int right) {
  // The corners must already lie on the page, since nothing here holds them to it.
  const int height = bottom - top + 1;
  const int n = (lines == 0 || lines > height) ? height : lines;
  auto cell = [&](int row, int column) { return &page[(row * columns + column) * 2]; };
  for (int i = 0; i < height; ++i) {
    // Rows are filled starting at the edge the text moves towards, so a source row is read before
    // it is overwritten. Moving rows 2 to 12 down by 4 fills row 12 from row 8 first, ends the
    // copying with row 6 from row 2, then empties rows 5 to 2.
    const int row = up ? top + i : bottom - i;
    const int from = up ? row + n : row - n;
    for (int c = left; c <= right; ++c) {
      if (i < height - n) {
        cell(row, c)[0] = cell(from, c)[0];
        cell(row, c)[1] = cell(from, c)[1];
      } else {
        cell(row, c)[0] = ' ';
        cell(row, c)[1] = attribute;
      }
    }
  }
}

// Compares the whole page, so a block move that spills outside its rectangle fails as surely as
// one that copies the wrong rows.
TEST(VideoBiosScrollTest, BlockMovesGiveTheCellByCellResult) {
  struct Row {
    const char* label;
    bool up;
    uint8_t lines, top, left, bottom, right;
  };
  const Row table[] = {
      {"whole screen up one", true, 1, 0, 0, 24, 79},
      {"whole screen up several", true, 7, 0, 0, 24, 79},
      {"whole screen down one", false, 1, 0, 0, 24, 79},
      {"whole screen down several", false, 5, 0, 0, 24, 79},
      {"whole width, some rows, up", true, 2, 3, 0, 20, 79},
      {"whole width, some rows, down", false, 3, 3, 0, 20, 79},
      {"a window up", true, 1, 2, 10, 12, 40},
      {"a window down", false, 4, 2, 10, 12, 40},
      {"corners beyond the screen are held to it", true, 2, 0, 0, 200, 200},
      {"lines 0 clears", true, 0, 0, 0, 24, 79},
      {"more lines than rows clears downwards", false, 30, 1, 0, 9, 79},
      {"one row", true, 1, 24, 0, 24, 79},
  };
  for (const Row& row : table) {
    SCOPED_TRACE(row.label);
    auto pc = MakeMachine(GetProfile(ProfileKind::kVgaColour));
    constexpr int kBytes = 80 * 25 * 2;
    std::vector<uint8_t> expected(kBytes);
    for (int i = 0; i < kBytes; ++i) {
      // The row number i / 160 is added because 7 * 160 * 8 is a multiple of 256: without it, rows
      // 8 apart would be identical and a move from the wrong row could go unseen. With it, each
      // row starts 97 higher than the one before, modulo 256, so no two of the 25 rows match.
      expected[i] = static_cast<uint8_t>(i * 7 + i / 160);
      pc->WriteByte(kColourSegment, static_cast<uint16_t>(i), expected[i]);
    }
    // The model gets corners already held to the screen, while the BIOS below gets them as they
    // stand in the table. The case with 200, 200 therefore tests the BIOS's own limits.
    ScrollCellByCell(expected, 80, row.up, row.lines, 0x5A, row.top, row.left,
                     std::min<int>(row.bottom, 24), std::min<int>(row.right, 79));
    Call(*pc, kVideo, static_cast<uint16_t>(((row.up ? 0x06 : 0x07) << 8) | row.lines), 0x5A00,
         static_cast<uint16_t>((row.top << 8) | row.left),
         static_cast<uint16_t>((row.bottom << 8) | row.right));
    const uint8_t* page = pc->Pointer(kColourSegment, 0);
    EXPECT_EQ(std::vector<uint8_t>(page, page + kBytes), expected);
  }
}

// A display may move its own picture only if the whole screen goes up and some rows remain. 0619h
// asks for 25 lines on 25 rows, which is a clear, and the last two cases miss the full screen by
// one row at the top or one column at the right.
TEST(VideoBiosScrollTest, OnlyMovesOfTheWholeScreenReachTheDisplayAsScrolls) {
  struct Row {
    const char* label;
    uint16_t ax, cx, dx;
    int told_lines;  // 0: no scroll told, only the frame before it
  };
  const Row table[] = {
      {"up one over the whole screen", 0x0601, 0x0000, 0x184F, 1},
      {"up several over the whole screen", 0x0603, 0x0000, 0x184F, 3},
      {"corners beyond the screen", 0x0602, 0x0000, 0xFFFF, 2},
      {"a clear of the whole screen", 0x0600, 0x0000, 0x184F, 0},
      {"as many lines as rows", 0x0619, 0x0000, 0x184F, 0},
      {"down over the whole screen", 0x0701, 0x0000, 0x184F, 0},
      {"a window", 0x0601, 0x0000, 0x174F, 0},
      {"rows below the top", 0x0601, 0x0100, 0x184F, 0},
      {"part of the width", 0x0601, 0x0000, 0x184E, 0},
  };
  for (const Row& row : table) {
    SCOPED_TRACE(row.label);
    auto pc = MakeMachine(GetProfile(ProfileKind::kVgaColour));
    RecordingDisplay display;
    pc->AttachDisplay(&display);
    Poke(*pc, kColourSegment, 80, 0, 0, "top");
    Call(*pc, kVideo, row.ax, 0x0700, row.cx, row.dx);
    // Either way the display gets the screen once before the rows move, so the count is one
    // whether or not a scroll is told. Finding "top" still on row 0 proves the moment.
    ASSERT_EQ(display.frames.size(), 1u);
    EXPECT_EQ(display.frames[0].reason, FrameReason::kBeforeScroll);
    EXPECT_EQ(display.frames[0].rows[0].substr(0, 3), "top");
    if (row.told_lines == 0) {
      EXPECT_TRUE(display.scrolls.empty());
    } else {
      ASSERT_EQ(display.scrolls.size(), 1u);
      EXPECT_EQ(display.scrolls[0].lines, row.told_lines);
      EXPECT_EQ(display.scrolls[0].after_frames, 1u) << "told after the frame before the move";
    }
  }
  // The teletype's line feed on the bottom row is a scroll of the whole screen by one.
  auto pc = MakeMachine(GetProfile(ProfileKind::kVgaColour));
  RecordingDisplay display;
  pc->AttachDisplay(&display);
  // Row 24 is the last row, so the line feed cannot move the cursor down and has to scroll.
  Call(*pc, kVideo, 0x0200, 0, 0, 0x1800);
  Call(*pc, kVideo, 0x0E0A);
  ASSERT_EQ(display.scrolls.size(), 1u);
  EXPECT_EQ(display.scrolls[0].lines, 1);
}

TEST(VideoBiosCursorTest, CursorAddressFollowsThePage) {
  auto pc = MakeMachine(GetProfile(ProfileKind::kVgaColour));
  RecordingDisplay display;
  pc->AttachDisplay(&display);
  Call(*pc, kVideo, 0x0501);  // page 1
  EXPECT_EQ(BdaWord(*pc, kBdaPageStart), 0x1000);
  Call(*pc, kVideo, 0x0200, 0x0100, 0, 0x0203);
  // The CRT controller counts cells, not bytes: page 1 starts at byte 1000h, which is cell 800h.
  // Row 2, column 3 adds 163, giving 8A3h, so the high register holds 08h and the low one A3h.
  const uint16_t address = static_cast<uint16_t>(0x800 + 2 * 80 + 3);
  EXPECT_EQ(pc->CrtcRegister(kCrtcCursorHigh), address >> 8);
  EXPECT_EQ(pc->CrtcRegister(kCrtcCursorLow), address & 0xFF);
  ASSERT_FALSE(display.frames.empty());
  EXPECT_EQ(display.frames.back().reason, FrameReason::kCursorSet);
  EXPECT_EQ(display.frames.back().cursor_column, 3);
  EXPECT_EQ(display.frames.back().cursor_row, 2);

  // The position is stored for page 0 only. If it reached the CRT controller, the cursor on the
  // visible page 1 would jump and a new frame would show row 1.
  Call(*pc, kVideo, 0x0200, 0x0000, 0, 0x0101);  // page 0 is not shown: no frame
  EXPECT_EQ(display.frames.back().cursor_row, 2);
}

// The cursor may be set anywhere, but a cell is read or written only where the cursor stands on
// the page: a column equal to the width is past the end of its row, not the next row's first
// cell. A cursor below the last row is parked off the screen for the display.
TEST(VideoBiosCursorTest, ACursorPastTheLastColumnOrRowTouchesNoCell) {
  struct Row {
    const char* label;
    uint16_t position;
    bool on_screen;
    // Attribute in the high byte and character in the low one: 1E61h is "a" in 1Eh. It is 0 where
    // the cursor stands on no cell.
    uint16_t cell;  // what function 08h reads there
  };
  const Row rows[] = {
      {"the last column", 0x004F, true, 0x1E61},
      {"a column equal to the width", 0x0050, false, 0},
      {"the last row", 0x1800, true, 0x1E79},
      {"a row equal to the height", 0x1900, false, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    auto pc = MakeMachine(GetProfile(ProfileKind::kVgaColour));
    RecordingDisplay display;
    pc->AttachDisplay(&display);
    // Row 0 is full and row 1 starts with "b", so a column of 80 simply added to the cell address
    // would read 1E62h and the write below would replace the "b".
    Poke(*pc, kColourSegment, 80, 0, 0, std::string(80, 'a'), 0x1E);
    Poke(*pc, kColourSegment, 80, 0, 1, "b", 0x1E);
    Poke(*pc, kColourSegment, 80, 0, 24, "y", 0x1E);
    Call(*pc, kVideo, 0x0200, 0, 0, row.position);
    EXPECT_EQ(Call(*pc, kVideo, 0x0800).ax, row.cell) << "the cell read";
    // Writes one "x" (78h) in attribute 70h on page 0 at the cursor. Off the page it must write
    // nothing.
    Call(*pc, kVideo, 0x0978, 0x0070, 1);
    EXPECT_EQ(RowText(*pc, kColourSegment, 80, 1, 0, 1), "b") << "the next row's first cell";
    const int column = row.position & 0xFF, line = row.position >> 8;
    if (row.on_screen) {
      EXPECT_EQ(RowText(*pc, kColourSegment, 80, line, column, 1), "x");
    }
    ASSERT_FALSE(display.frames.empty());
    const RecordingDisplay::Frame& frame = display.frames.back();
    if (line == 25) {
      EXPECT_EQ(frame.cursor_row, 25) << "parked off the screen";
    } else if (row.on_screen) {
      EXPECT_EQ(frame.cursor_column, column);
      EXPECT_EQ(frame.cursor_row, line);
    }
  }
}

TEST(VideoBiosCursorTest, ABiosKeepingItsOwnCursorLeavesTheDataAreaStale) {
  Profile profile = GetProfile(ProfileKind::kVgaColour);
  // Such a BIOS answers function 03h from positions of its own. The data area keeps what start-up
  // left there, the cursor at column 0 of the bottom row.
  profile.data_area_cursor_agrees = false;
  auto pc = MakeMachine(profile);
  const uint16_t stale = BdaWord(*pc, kBdaCursorPositions);
  Call(*pc, kVideo, 0x0200, 0, 0, 0x0507);
  EXPECT_EQ(Call(*pc, kVideo, 0x0300).dx, 0x0507);
  EXPECT_EQ(BdaWord(*pc, kBdaCursorPositions), stale);
  // Guards the check above: if the stale value happened to equal the new position, an unchanged
  // data area would prove nothing.
  EXPECT_NE(stale, 0x0507);
}

TEST(VideoBiosShadowTest, AMultitaskerHandsOutAnotherSegment) {
  for (bool offered : {false, true}) {
    SCOPED_TRACE(offered ? "offered" : "not offered");
    Profile profile = GetProfile(ProfileKind::kVgaColour);
    profile.offers_shadow_buffer = offered;
    auto pc = MakeMachine(profile);
    Poke(*pc, kColourSegment, 80, 0, 0, "screen");
    Registers regs;
    regs.set_ah(0xFE);
    // ES carries the segment the program believes the screen is at, and comes back changed only if
    // a shadow buffer is offered.
    regs.es = kColourSegment;
    pc->Interrupt(kVideo, regs);
    EXPECT_EQ(regs.es, offered ? kShadowSegment : kColourSegment);
    if (offered) {
      // The buffer must start with the screen's contents, or a program switching to it would lose
      // what is shown.
      EXPECT_EQ(RowText(*pc, kShadowSegment, 80, 0, 0, 6), "screen");
      // From here on the display must be fed from the shadow buffer. Video memory still holds
      // "screen", so a frame taken from the old segment would be noticed.
      Poke(*pc, kShadowSegment, 80, 0, 0, "shadow");
      RecordingDisplay display;
      pc->AttachDisplay(&display);
      pc->PresentFrame(FrameReason::kEnd);
      EXPECT_EQ(display.frames.back().rows[0].substr(0, 6), "shadow");
    }
  }
}

}  // namespace
}  // namespace pc
