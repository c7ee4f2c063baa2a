/*
 * Checks the screen primitives on a simulated machine, mostly by table: each row sets up a fresh
 * machine, runs one operation and compares cells, attributes, cursor or window. Most tests first
 * fill each screen row with its own letter, so a row that moved, or a cell written outside its
 * target, shows up in the text. Where an operation has several routes (direct or BIOS cursor,
 * PutBuffer or PutChar, BIOS, direct or guarded scrolling), the routes run on equal starting
 * screens and their results must agree.
 */
#include "console/screen.h"

#include <string>
#include <vector>

#include "console/console_test_fixture.h"

namespace console {
namespace {

using pc::GetProfile;
using pc::Profile;
using pc::ProfileKind;
using testing::ConsoleTest;

constexpr uint8_t kVideo = 0x10;

// The window used by most tests: screen columns 11-30, rows 6-15 (zero-based 10-29, 5-14).
constexpr uint8_t kLeft = 10, kTop = 5, kRight = 29, kBottom = 14;

class ScreenTest : public ConsoleTest {
 protected:
  // Row 0 becomes all A, row 1 all B, and so on to Y in row 24. Learn comes after Use because it
  // reads the state of the machine just chosen, and the pattern comes last so that the screen
  // holds nothing else when a test starts.
  void UseWithPattern(const Profile& profile) {
    Use(profile);
    Learn();
    for (int r = 0; r < 25; ++r) Fill(r, std::string(1, static_cast<char>('A' + r)));
  }
  // Asks the video BIOS (INT 10h AH = 03h, the page in BH) instead of GetCursor, so a cursor set
  // by the direct route is checked by an independent reader. DX comes back in the layout of
  // MakePosition.
  uint16_t BiosCursor() { return Bios(kVideo, 0x0300, Video().ActivePage << 8).dx; }
  // A copy of the first 4000 bytes of the video segment, 80 x 25 cells of character and attribute.
  // Being a copy, it stays valid for comparison after the next Use, and comparing two of them
  // checks attributes as well as characters.
  std::vector<uint8_t> Page() {
    const uint8_t* cells = pc_->Pointer(Video().VideoSegment, 0);
    return {cells, cells + 80 * 25 * 2};
  }
};

TEST_F(ScreenTest, SetWindowAcceptsOnlyCornersOnTheScreen) {
  struct Row {
    const char* label;
    uint8_t x1, y1, x2, y2;
    bool accepted;
  };
  const Row rows[] = {
      {"the whole screen", 1, 1, 80, 25, true},  {"one cell", 80, 25, 80, 25, true},
      {"a 0 column", 0, 1, 80, 25, false},       {"a 0 row", 1, 0, 80, 25, false},
      {"column 81", 1, 1, 81, 25, false},        {"row 26", 1, 1, 80, 26, false},
      {"left beyond right", 5, 1, 4, 25, false}, {"top below bottom", 1, 9, 80, 8, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    UseWithPattern(GetProfile(ProfileKind::kVgaColour));
    // A place that is neither home nor an edge: an accepted window must move the cursor away from
    // it and a refused one must leave it there.
    SetCursor(MakePosition(7, 7));
    SetWindow(row.x1, row.y1, row.x2, row.y2);
    // One-based 80, 25 becomes column 79, row 24. A 0 wraps to 255 in the cast, which does no harm
    // because this value is compared for accepted rows only.
    const uint16_t top_left =
        MakePosition(static_cast<uint8_t>(row.x1 - 1), static_cast<uint8_t>(row.y1 - 1));
    if (row.accepted) {
      EXPECT_EQ(rtl::Console().WindowTopLeft, top_left);
      EXPECT_EQ(rtl::Console().WindowBottomRight,
                MakePosition(static_cast<uint8_t>(row.x2 - 1), static_cast<uint8_t>(row.y2 - 1)));
      EXPECT_EQ(GetCursor().position, top_left) << "the cursor goes home";
    } else {
      // A refused call leaves the whole-screen window that was in force before it, not a clipped
      // or partly changed one.
      EXPECT_EQ(rtl::Console().WindowTopLeft, 0);
      EXPECT_EQ(rtl::Console().WindowBottomRight, MakePosition(79, 24));
      EXPECT_EQ(GetCursor().position, MakePosition(7, 7));
    }
  }
}

TEST_F(ScreenTest, MoveCursorStaysWithinTheWindow) {
  struct Row {
    const char* label;
    uint8_t x, y;
    uint16_t cursor;
  };
  // Inside the window, so the relative position is defined for refused moves as well: column 12 -
  // 10 + 1 = 3 and row 7 - 5 + 1 = 3.
  const uint16_t unmoved = MakePosition(12, 7);
  // The window is 20 columns by 10 rows, so 20, 10 is its last cell, column 29 and row 14 of the
  // screen. Column 21 would land on 30 and row 11 on 15, both just outside, and a 0 would land
  // left of or above the window.
  const Row rows[] = {
      {"top left", 1, 1, MakePosition(kLeft, kTop)},
      {"bottom right", 20, 10, MakePosition(kRight, kBottom)},
      {"a column past the right", 21, 1, unmoved},
      {"a row past the bottom", 1, 11, unmoved},
      {"column 0 carries", 0, 1, unmoved},
      {"row 0 carries", 1, 0, unmoved},
  };
  for (uint8_t direct : {1, 0}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.label) + (direct ? ", direct" : ", through the BIOS"));
      UseWithPattern(GetProfile(ProfileKind::kVgaColour));
      rtl::Console().DirectWrites = direct;
      SetWindow(kLeft + 1, kTop + 1, kRight + 1, kBottom + 1);
      // Must follow SetWindow, which homes the cursor.
      SetCursor(unmoved);
      MoveCursor(row.x, row.y);
      // Read through the BIOS in both rounds, so with DirectWrites on this also shows that the
      // direct route left the BIOS data area up to date.
      EXPECT_EQ(BiosCursor(), row.cursor);
      EXPECT_EQ(CursorColumn(), ColumnOf(row.cursor) - kLeft + 1);
      EXPECT_EQ(CursorRow(), RowOf(row.cursor) - kTop + 1);
    }
  }
}

TEST_F(ScreenTest, DirectCursorProgramsTheCrtControllerAsTheBiosDoes) {
  struct Row {
    const char* label;
    ProfileKind profile;
    uint8_t page;
  };
  const Row rows[] = {{"colour page 0", ProfileKind::kVgaColour, 0},
                      {"colour page 2", ProfileKind::kVgaColour, 2},
                      {"monochrome", ProfileKind::kMda, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    uint8_t registers[2][2];
    uint16_t data_area[2];
    // The BIOS route runs first and fills index 0, the direct route fills index 1, and the two are
    // compared after the loop. Each round starts with Use, so the second cannot pass on values the
    // first left in the registers.
    for (uint8_t direct : {0, 1}) {
      Use(GetProfile(row.profile));
      // Selects the display page (0502h for page 2) before Learn, so that the learned ActivePage
      // is the one SetCursor has to work with.
      Bios(kVideo, static_cast<uint16_t>(0x0500 | row.page));
      Learn();
      rtl::Console().DirectWrites = direct;
      SetCursor(MakePosition(33, 17));
      // The controller counts in cells, not bytes: on page 0, row 17 and column 33 give 17 x 80 +
      // 33 = 1393 = 0571h, so the two registers hold 05h and 71h. A later page adds its own start,
      // which is why page 2 is tried as well.
      registers[direct][0] = pc_->CrtcRegister(pc::kCrtcCursorHigh);
      registers[direct][1] = pc_->CrtcRegister(pc::kCrtcCursorLow);
      // The data area keeps one cursor word for each page, so page 2 has its word 4 bytes after
      // that of page 0.
      data_area[direct] = pc_->ReadWord(
          pc::kBiosDataSegment, static_cast<uint16_t>(pc::kBdaCursorPositions + 2 * row.page));
      EXPECT_EQ(GetCursor().position, MakePosition(33, 17));
    }
    EXPECT_EQ(registers[1][0], registers[0][0]);
    EXPECT_EQ(registers[1][1], registers[0][1]);
    EXPECT_EQ(data_area[1], data_area[0]);
  }
}

// One piece of text to write and the screen it must leave. The expected fragments often reach one
// cell beyond the written ones, so that the pattern letters beside them prove that nothing spilled
// over.
struct WriteRow {
  const char* label;
  bool window;  // the small window, else the whole screen
  uint16_t start;
  std::string text;
  // The sweeps over control characters leave this 0 and do not check it; they compare the cursors
  // of the two routes with each other.
  uint16_t cursor;
  std::vector<std::pair<uint16_t, std::string>> expect;  // text at a position
};

class ScreenWriteTest : public ScreenTest {
 protected:
  // Writes Text as the console driver does: PutBuffer with direct writes, PutChar without.
  void Write(const WriteRow& row, bool direct) {
    // Starts from a fresh patterned screen on each call, so two calls with the same row are
    // comparable. Whatever is wanted from the first call must be read before the second.
    UseWithPattern(GetProfile(ProfileKind::kVgaColour));
    rtl::Console().DirectWrites = direct ? 1 : 0;
    rtl::Console().TextAttribute = 0x1E;
    if (row.window) SetWindow(kLeft + 1, kTop + 1, kRight + 1, kBottom + 1);
    // Set after the window, since SetWindow moves the cursor home. The start may lie outside the
    // window, as one row of the table does on purpose.
    SetCursor(row.start);
    if (direct) {
      PutBuffer(row.text.data(), static_cast<uint16_t>(row.text.size()));
    } else {
      // The cast keeps a character such as FEh at 254 where char is signed.
      for (char c : row.text) PutChar(static_cast<uint8_t>(c));
    }
  }
};

// A long stretch of plain characters is passed several characters at a time: a character the
// driver acts on, or one near them that it does not, at every place of such a stretch, on the
// whole screen and in the window, still gives what PutChar gives.
TEST_F(ScreenWriteTest, PutBufferFindsEveryControlInAStretchOfPlainCharacters) {
  // Carriage return, line feed, backspace and bell are acted on; 09h, 0Bh, 0Ch, 0Eh and 01h lie
  // close to them in value but are stored as glyphs. A range test that is one too wide or too
  // narrow would therefore show.
  for (const char special : {'\r', '\n', '\b', '\a', '\t', '\x0b', '\x0c', '\x0e', '\x01'}) {
    for (size_t at = 0; at < 24; ++at) {
      for (const bool window : {false, true}) {
        std::string text(30, 'p');
        text[at] = special;
        // In the window the text starts at column 11, so 19 plain characters reach the right
        // column 29 and the other 11 continue on the next row: the special character is met
        // before, at and after a wrap. On the whole screen the 30 characters stay within one row.
        const WriteRow row{"", window, MakePosition(window ? 11 : 3, 4), text, 0, {}};
        Write(row, false);
        const std::vector<uint8_t> by_char = Page();
        const uint16_t cursor = BiosCursor();
        Write(row, true);
        // The unary plus promotes the character to int, so the message shows its number and not a
        // control character.
        EXPECT_EQ(Page(), by_char) << "character " << +special << " at " << at;
        EXPECT_EQ(BiosCursor(), cursor) << "character " << +special << " at " << at;
      }
    }
  }
}

// Stretches of sixteen and more: a control, or a character near the controls, at every place
// of a line as long as a list's, alone or two in a row, still gives what PutChar gives.
TEST_F(ScreenWriteTest, PutBufferFindsEveryControlInALongLine) {
  for (const char special : {'\r', '\n', '\b', '\a', '\x0e', '\x7f', '\xfe'}) {
    for (const size_t repeats : {1u, 2u}) {
      for (size_t at = 0; at < 76; ++at) {
        std::string text(78, 'p');
        // Blanks at every fifth place give the line the look of words, and spaces are plain
        // characters that must not end a run.
        for (size_t i = 0; i < text.size(); i += 5) text[i] = ' ';
        // Replaces as many characters as it inserts, so the length stays 78. The last place, 75,
        // with two repeats covers 75 and 76 and still lies within the text.
        text.replace(at, repeats, repeats, special);
        // Begins on row 23 so that the closing line feed just reaches the bottom row without
        // scrolling. A line feed inside the text uses up that row, and the closing one then
        // scrolls the screen, so scrolling is covered too.
        const WriteRow row{"", false, MakePosition(0, 23), text + "\r\n", 0, {}};
        Write(row, false);
        const std::vector<uint8_t> by_char = Page();
        const uint16_t cursor = BiosCursor();
        Write(row, true);
        // ASSERT ends the test at the first difference; with over a thousand combinations, one
        // fault could otherwise fill the log with repeated messages.
        ASSERT_EQ(Page(), by_char) << "character " << +special << " at " << at;
        ASSERT_EQ(BiosCursor(), cursor) << "character " << +special << " at " << at;
      }
    }
  }
}

TEST_F(ScreenWriteTest, PutBufferAndPutCharGiveTheSameScreen) {
  // The window covers columns 10 to 29 and rows 5 to 14. For "abcd" from column 28, a and b fill
  // columns 28 and 29, c and d go to columns 10 and 11 of row 6, and the cursor ends at 12. For
  // "xyz" on the bottom row, passing column 29 scrolls the window: x and y move up to row 13, z
  // lands in column 10 of the emptied row, and the O in columns 9 and 30, outside the window,
  // stays.
  const WriteRow rows[] = {
      {"three letters, CR and LF",
       false,
       MakePosition(0, 0),
       "abc\r\n",
       MakePosition(0, 1),
       {{MakePosition(0, 0), "abcA"}}},
      {"past the window's right column",
       true,
       MakePosition(28, 5),
       "abcd",
       MakePosition(12, 6),
       {{MakePosition(27, 5), "FabF"}, {MakePosition(9, 6), "GcdG"}}},
      {"rows of plain text, a carriage return and a line feed after the right column",
       true,
       MakePosition(12, 3),
       "0123456789abcdefghABCDEFGHIJKLMNOPQRST\rxy\nz",
       MakePosition(13, 6),
       {{MakePosition(12, 3), "0123456789abcdefgh"},
        {MakePosition(9, 4), "EABCDEFGHIJKLMNOPQRSTE"},
        {MakePosition(9, 5), "FxyF"},
        {MakePosition(11, 6), "GzG"}}},
      {"starting right of the window's right column",
       true,
       MakePosition(32, 5),
       "ab",
       MakePosition(11, 6),
       {{MakePosition(31, 5), "FaF"}, {MakePosition(9, 6), "GbG"}}},
      {"more than two rows of the whole screen",
       false,
       MakePosition(0, 0),
       std::string(200, 'w'),
       MakePosition(40, 2),
       {{MakePosition(0, 1), std::string(80, 'w')}, {MakePosition(39, 2), "wC"}}},
      {"past the right column on the bottom row",
       true,
       MakePosition(28, 14),
       "xyz",
       MakePosition(11, 14),
       {{MakePosition(9, 13), "NOOO"},
        {MakePosition(28, 13), "xyN"},
        {MakePosition(9, 14), "Oz  "},
        {MakePosition(9, 12), "MNN"},
        {MakePosition(30, 14), "O"}}},
      {"line feed on the bottom row of the screen",
       false,
       MakePosition(3, 24),
       "\nq",
       MakePosition(4, 24),
       {{MakePosition(0, 23), "YYYY"}, {MakePosition(0, 24), "   q "}}},
      // Lines down a full screen and one past it: the scroll comes with the line feed on the
      // bottom row, not with the one that reaches it.
      {"one line more than the screen holds",
       false,
       MakePosition(0, 0),
       [] {
         std::string lines;
         // 26 letters but 25 line ends, as z has none. The first 24 line ends lead from row 0 to
         // row 24, and the one after y scrolls once: a is lost, b is at the top and z stands on
         // row 24.
         for (char c = 'a'; c <= 'z'; ++c) lines += std::string(1, c) + (c < 'z' ? "\r\n" : "");
         return lines;
       }(),
       MakePosition(1, 24),
       {{MakePosition(0, 0), "bB"}, {MakePosition(0, 23), "yY"}, {MakePosition(0, 24), "z "}}},
      // Runs of every length up to one and a half blocks of sixteen cells.
      {"lines of every length from 1 to 24",
       false,
       MakePosition(0, 0),
       [] {
         std::string lines;
         for (int n = 1; n <= 24; ++n) {
           for (int i = 0; i < n; ++i) lines += static_cast<char>('a' + (n + i) % 26);
           lines += "\r\n";
         }
         return lines;
       }(),
       MakePosition(0, 24),
       {{MakePosition(0, 0), "bA"},
        {MakePosition(0, 8), "jklmnopqrI"},
        {MakePosition(0, 23), "yzabcdefghijklmnopqrstuvX"}}},
      {"carriage return alone stays on the row",
       false,
       MakePosition(5, 3),
       "ab\rc",
       MakePosition(1, 3),
       {{MakePosition(0, 3), "cDDDDabD"}}},
      {"line feed alone keeps the column",
       false,
       MakePosition(5, 3),
       "ab\nc",
       MakePosition(8, 4),
       {{MakePosition(5, 3), "abD"}, {MakePosition(6, 4), "EcE"}}},
      {"carriage return goes to the window's left column",
       true,
       MakePosition(15, 7),
       "a\rb",
       MakePosition(11, 7),
       {{MakePosition(9, 7), "HbHHHHa"}}},
      {"backspace at the window's left column stays",
       true,
       MakePosition(10, 7),
       "\bq",
       MakePosition(11, 7),
       {{MakePosition(9, 6), "GGG"}, {MakePosition(9, 7), "HqH"}}},
      {"backspace steps left",
       false,
       MakePosition(2, 2),
       "ab\bc",
       MakePosition(4, 2),
       {{MakePosition(1, 2), "CacC"}}},
      {"tab and other control characters are glyphs",
       false,
       MakePosition(0, 0),
       "\t\x01\x1B\x7F",
       MakePosition(4, 0),
       {{MakePosition(0, 0),
         "\t\x01\x1B\x7F"
         "A"}}},
      {"bell leaves the cursor",
       false,
       MakePosition(0, 0),
       "a\ab",
       MakePosition(2, 0),
       {{MakePosition(0, 0), "abA"}}},
  };
  for (const WriteRow& row : rows) {
    SCOPED_TRACE(row.label);
    Write(row, false);
    // Both results of the PutChar run are saved here, because the next Write starts over with a
    // new screen and a bell count from the beginning.
    const std::vector<uint8_t> by_char = Page();
    const uint32_t bells = pc_->bells();
    Write(row, true);
    EXPECT_EQ(Page(), by_char) << "PutBuffer and PutChar differ";
    EXPECT_EQ(pc_->bells(), bells);
    EXPECT_EQ(BiosCursor(), row.cursor);
    // These fragments are read after the PutBuffer run; the equal pages above extend them to the
    // PutChar run.
    for (const auto& [position, text] : row.expect) {
      EXPECT_EQ(Text(RowOf(position), ColumnOf(position), static_cast<int>(text.size())), text)
          << "at column " << int{ColumnOf(position)} << ", row " << int{RowOf(position)};
    }
    // Equal counts alone would also hold if neither route rang the bell, so the count itself is
    // checked for texts that contain one.
    if (row.text.find('\a') != std::string::npos) {
      EXPECT_EQ(bells, 1u);
    }
  }
}

TEST_F(ScreenWriteTest, WrittenAndEmptiedCellsTakeTheTextAttribute) {
  // x goes to the window's last cell, column 29 of row 14. The wrap then scrolls the window, which
  // carries x to row 13, empties row 14 and puts y in its column 10.
  const WriteRow row{"scrolling the window", true, MakePosition(29, 14), "xy",
                     MakePosition(11, 14),   {}};
  for (bool direct : {false, true}) {
    SCOPED_TRACE(direct ? "PutBuffer" : "PutChar");
    Write(row, direct);
    // Attr takes the column first and then the row, whereas Text takes the row first.
    EXPECT_EQ(Attr(29, 13), 0x1E) << "x, moved up";
    EXPECT_EQ(Attr(10, 14), 0x1E) << "y";
    EXPECT_EQ(Attr(20, 14), 0x1E) << "emptied";
    EXPECT_EQ(Attr(30, 14), 0x07) << "outside the window";
  }
}

TEST_F(ScreenWriteTest, TheSnowGuardWaitsForARetraceBeforeEveryCell) {
  for (uint8_t guard : {0, 1}) {
    SCOPED_TRACE(guard ? "guarded" : "unguarded");
    UseWithPattern(GetProfile(ProfileKind::kCga));
    rtl::Console().SnowGuard = guard;
    SetCursor(0);
    PutBuffer("abc", 3);
    // PutBuffer has left the cursor at column 3, so d lands right after c. PutCell itself does not
    // advance it.
    PutCell('d');
    EXPECT_EQ(Text(0, 0, 5), "abcdA");
    // Four cells are stored, and each guarded store reads the status port at least once, so at
    // least 4 reads are due with the guard on. With it off the comparison must come out false.
    EXPECT_EQ(pc_->PortReads(pc::kColourStatusPort) >= 4, guard == 1);
  }
}

TEST_F(ScreenWriteTest, AShadowBufferReceivesTheCells) {
  Profile profile = GetProfile(ProfileKind::kVgaColour);
  profile.offers_shadow_buffer = true;
  Use(profile);
  // Must be set before Learn, which is where the offered buffer is taken into use; the assertion
  // below stops the test if it was not, as the later checks would mean nothing.
  Settings().UseShadowBuffer = 1;
  Learn();
  ASSERT_TRUE(Video().ShadowActive);
  SetCursor(MakePosition(2, 1));
  PutBuffer("hi", 2);
  EXPECT_EQ(pc::testing::RowText(*pc_, pc::kShadowSegment, 80, 1, 2, 2), "hi");
  // The cells go to the shadow segment alone: the ordinary colour segment still shows blanks at
  // the same place.
  EXPECT_EQ(pc::testing::RowText(*pc_, pc::kColourSegment, 80, 1, 2, 2), "  ");
  EXPECT_EQ(BiosCursor(), MakePosition(4, 1));
}

// Clearing and scrolling, through the BIOS and in video memory (with and without the snow
// guard), must leave the same screen.
TEST_F(ScreenTest, ClearingAndScrollingDirectlyMatchesTheBios) {
  struct Row {
    const char* label;
    void (*op)();
    uint16_t cursor;
    uint16_t cursor_after;
    std::vector<std::pair<uint16_t, std::string>> expect;
  };
  // With the cursor on row 8, deleting moves rows 9 to 14 up, so row 8 reads J inside the window
  // while column 9 keeps its I, and row 14 is emptied. Inserting moves rows 8 to 13 down, so row 9
  // reads I, row 14 reads N and the O of the old row 14 is gone.
  const Row rows[] = {
      {"clear window",
       ClearWindow,
       MakePosition(15, 8),
       MakePosition(kLeft, kTop),
       {{MakePosition(9, 5), "F  "}, {MakePosition(28, 14), "  O"}}},
      {"clear to the line end",
       ClearLineEnd,
       MakePosition(15, 8),
       MakePosition(15, 8),
       {{MakePosition(14, 8), "I  "}, {MakePosition(29, 8), " I"}, {MakePosition(14, 9), "JJ"}}},
      {"delete a row",
       DeleteRow,
       MakePosition(15, 8),
       MakePosition(15, 8),
       {{MakePosition(9, 7), "HHH"},
        {MakePosition(9, 8), "IJJ"},
        {MakePosition(9, 14), "O  "},
        {MakePosition(30, 8), "I"}}},
      {"insert a row",
       InsertRow,
       MakePosition(15, 8),
       MakePosition(15, 8),
       {{MakePosition(9, 8), "I  "}, {MakePosition(9, 9), "JII"}, {MakePosition(9, 14), "ONN"}}},
      {"delete on the bottom row clears it",
       DeleteRow,
       MakePosition(15, kBottom),
       MakePosition(15, kBottom),
       {{MakePosition(9, 13), "NNN"}, {MakePosition(9, 14), "O  "}}},
      {"insert on the bottom row clears it",
       InsertRow,
       MakePosition(15, kBottom),
       MakePosition(15, kBottom),
       {{MakePosition(9, 13), "NNN"}, {MakePosition(9, 14), "O  "}}},
  };
  struct Way {
    const char* label;
    uint8_t bios_scroll, snow_guard;
  };
  // The BIOS must come first: its page is the reference that the two direct ways are compared
  // with.
  const Way ways[] = {{"BIOS", 1, 0}, {"direct", 0, 0}, {"direct, snow guard", 0, 1}};
  for (const Row& row : rows) {
    std::vector<uint8_t> through_bios;
    for (const Way& way : ways) {
      SCOPED_TRACE(std::string(row.label) + ", " + way.label);
      // A colour adapter is needed here, because the guard takes effect only when the video
      // segment is B800h.
      UseWithPattern(GetProfile(ProfileKind::kCga));
      Settings().BiosScroll = way.bios_scroll;
      rtl::Console().SnowGuard = way.snow_guard;
      // Differs from the 07h of the pattern, so the page comparison also notices an emptied cell
      // that was given the wrong attribute.
      rtl::Console().TextAttribute = 0x2F;
      SetWindow(kLeft + 1, kTop + 1, kRight + 1, kBottom + 1);
      SetCursor(row.cursor);
      row.op();
      EXPECT_EQ(GetCursor().position, row.cursor_after);
      for (const auto& [position, text] : row.expect) {
        EXPECT_EQ(Text(RowOf(position), ColumnOf(position), static_cast<int>(text.size())), text)
            << "at column " << int{ColumnOf(position)} << ", row " << int{RowOf(position)};
      }
      if (way.bios_scroll == 1) {
        through_bios = Page();
      } else {
        EXPECT_EQ(Page(), through_bios);
      }
      // Equal screens would not reveal a guard that was ignored. The status port must be read when
      // it is on, and must stay untouched when it is off.
      EXPECT_EQ(pc_->PortReads(pc::kColourStatusPort) > 0, way.snow_guard == 1);
    }
  }
}

// Rows of the whole width move as one block in video memory; the snow guard still moves them
// cell by cell; the BIOS moves them its own way: all three give the same screen. Only a move of
// the whole screen up is told to the display as a scroll, after the frame before it.
TEST_F(ScreenTest, WholeRowsScrollDirectlyAsTheBiosScrollsThem) {
  struct Row {
    const char* label;
    bool up;
    uint8_t lines;
    uint16_t top_left, bottom_right;
    int told_lines;  // 0: no scroll told
  };
  const Row rows[] = {
      {"whole screen up one", true, 1, MakePosition(0, 0), MakePosition(79, 24), 1},
      {"whole screen up several", true, 6, MakePosition(0, 0), MakePosition(79, 24), 6},
      {"whole screen down", false, 2, MakePosition(0, 0), MakePosition(79, 24), 0},
      {"whole screen cleared", true, 0, MakePosition(0, 0), MakePosition(79, 24), 0},
      {"whole width, some rows, up", true, 3, MakePosition(0, 4), MakePosition(79, 20), 0},
      {"whole width, some rows, down", false, 3, MakePosition(0, 4), MakePosition(79, 20), 0},
  };
  struct Way {
    const char* label;
    uint8_t bios_scroll, snow_guard;
  };
  const Way ways[] = {{"BIOS", 1, 0}, {"direct", 0, 0}, {"direct, snow guard", 0, 1}};
  for (const Row& row : rows) {
    std::vector<uint8_t> through_bios;
    for (const Way& way : ways) {
      SCOPED_TRACE(std::string(row.label) + ", " + way.label);
      UseWithPattern(GetProfile(ProfileKind::kCga));
      pc::testing::RecordingDisplay display;
      // The display lives for one round of the loop, and the machine is given its address; the
      // detaching call at the end of the round takes the address back before the object goes out
      // of scope.
      pc_->AttachDisplay(&display);
      Settings().BiosScroll = way.bios_scroll;
      rtl::Console().SnowGuard = way.snow_guard;
      if (row.up) {
        ScrollUp(row.lines, 0x2F, row.top_left, row.bottom_right);
      } else {
        ScrollDown(row.lines, 0x2F, row.top_left, row.bottom_right);
      }
      if (way.bios_scroll == 1) {
        through_bios = Page();
      } else {
        EXPECT_EQ(Page(), through_bios);
      }
      // Expected alike of all three ways, so the choice of route must not change what the display
      // learns.
      if (row.told_lines == 0) {
        EXPECT_TRUE(display.scrolls.empty());
      } else {
        // ASSERT, because the next line reads element 0, which must exist.
        ASSERT_EQ(display.scrolls.size(), 1u);
        EXPECT_EQ(display.scrolls[0].lines, row.told_lines);
        ASSERT_EQ(display.frames.size(), 1u);
        EXPECT_EQ(display.frames[0].reason, pc::FrameReason::kBeforeScroll);
        // After the scroll the top left cell would be B or a later letter, so A proves that the
        // frame was taken first.
        EXPECT_EQ(display.frames[0].rows[0][0], 'A') << "the frame shows the screen before";
      }
      pc_->AttachDisplay(nullptr);
    }
  }
}

TEST_F(ScreenTest, DirectScrollingFillsWithFillCharOnce) {
  UseWithPattern(GetProfile(ProfileKind::kVgaColour));
  Settings().FillChar = '*';  // not a blank: the scroll cannot go through the BIOS
  // The rectangle is columns 0 to 3 of rows 0 and 1: the four B move up, four stars fill row 1,
  // and column 4 keeps A and B because it lies outside.
  ScrollUp(1, 0x70, MakePosition(0, 0), MakePosition(3, 1));
  EXPECT_EQ(Text(0, 0, 5), "BBBBA");
  EXPECT_EQ(Text(1, 0, 5), "****B");
  EXPECT_EQ(Attr(0, 1), 0x70);
  // The fill character serves one scroll only and then returns to a blank.
  EXPECT_EQ(Settings().FillChar, ' ');
  // Moves the four B back down to row 1, and this time the emptied row 0 gets blanks, not stars.
  ScrollDown(1, 0x70, MakePosition(0, 0), MakePosition(3, 1));
  EXPECT_EQ(Text(0, 0, 5), "    A");
  EXPECT_EQ(Text(1, 0, 5), "BBBBB");
}

TEST_F(ScreenTest, ScrollingARectangleWithCornersOutOfOrderChangesNothing) {
  for (uint8_t bios_scroll : {1, 0}) {
    SCOPED_TRACE(bios_scroll ? "BIOS" : "direct");
    UseWithPattern(GetProfile(ProfileKind::kVgaColour));
    Settings().BiosScroll = bios_scroll;
    const std::vector<uint8_t> before = Page();
    // The cursor right of the window's right column: the rectangle to clear is empty.
    SetCursor(MakePosition(79, 3));
    // Written to the console record directly, since SetWindow would home the cursor and so bring
    // it back inside the window. ClearLineEnd then faces a rectangle from column 79 to column 40.
    rtl::Console().WindowBottomRight = MakePosition(40, 24);
    ClearLineEnd();
    // Only the columns are out of order, 5 against 4; the rows 9 to 12 are in order, so the column
    // check is tested by itself.
    ScrollUp(1, 0x07, MakePosition(5, 9), MakePosition(4, 12));
    EXPECT_EQ(Page(), before);
  }
}

TEST_F(ScreenTest, AttributeOperations) {
  struct Row {
    const char* label;
    uint8_t before;
    void (*op)();
    uint8_t after;
  };
  // Bits 0-3 hold the foreground, 4-6 the background and 7 the blink. Foreground 30 is 1Eh, above
  // 0Fh, so 17h becomes colour 0Eh, background 1 and blink: 9Eh. Foreground 14 on 97h clears the
  // blink, giving 1Eh. Background 9 AND 07h is 1, so 8Eh becomes 9Eh. Dimming keeps the bits of
  // 77h: 7Ah gives 72h.
  const Row rows[] = {
      {"foreground 14", 0x97, [] { SetForeground(14); }, 0x1E},
      {"foreground 30 blinks", 0x17, [] { SetForeground(30); }, 0x9E},
      {"foreground 15 is bright white, not blinking", 0x17, [] { SetForeground(15); }, 0x1F},
      {"foreground 16 is blinking black", 0x17, [] { SetForeground(16); }, 0x90},
      {"background 9 is 1", 0x8E, [] { SetBackground(9); }, 0x9E},
      {"dim clears intensity and blink", 0x8F, DimText, 0x07},
      {"dim keeps the colours", 0x7A, DimText, 0x72},
      {"normal", 0x4F, NormalText, 0x1B},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // Set for every row, though only NormalText should bring it back; in the other rows 1Bh would
    // betray an operation that wrongly used it.
    NormalAttribute() = 0x1B;
    rtl::Console().TextAttribute = row.before;
    row.op();
    EXPECT_EQ(rtl::Console().TextAttribute, row.after);
  }
}

TEST_F(ScreenTest, SetScreenModeRelearnsTheScreen) {
  struct Row {
    const char* label;
    ProfileKind profile;
    uint16_t mode;
    uint16_t screen_mode;
    uint16_t rows;
    uint16_t cursor_shape;
    bool font_loaded;
  };
  // Bit 8 of the mode asks for the 8x8 font, and the learned mode keeps the bit only where the
  // font was loaded: 0103h gives 50 rows on VGA (400 lines / 8) and 43 on EGA (350 / 8, rounded
  // down), but reads back as 0003h with 25 rows on CGA and MCGA. The monochrome rows keep cursor
  // shape 0B0Ch, since LoadFont8x8 leaves the cursor alone in mode 7.
  const Row rows[] = {
      {"VGA mode 3", ProfileKind::kVgaColour, 0x0003, 0x0003, 25, 0x0607, false},
      {"VGA 8x8 font", ProfileKind::kVgaColour, 0x0103, 0x0103, 50, 0x0507, true},
      {"EGA 8x8 font", ProfileKind::kEgaColour, 0x0103, 0x0103, 43, 0x0507, true},
      {"EGA mono 8x8 font keeps its cursor", ProfileKind::kEgaMono, 0x0107, 0x0107, 43, 0x0B0C,
       true},
      {"VGA from mode 3 to mode 7 with the font", ProfileKind::kVgaColour, 0x0107, 0x0107, 50,
       0x0B0C, true},
      {"CGA has no 8x8 font", ProfileKind::kCga, 0x0103, 0x0003, 25, 0x0607, false},
      {"MCGA has no 8x8 font", ProfileKind::kMcga, 0x0103, 0x0003, 25, 0x0607, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    Use(GetProfile(row.profile));
    Learn();
    // A small window beforehand, so that the whole-screen window found afterwards must come from
    // SetScreenMode.
    SetWindow(2, 2, 10, 10);
    // Sets the cursor emulation bit by hand. Rows without the font then show that SetScreenMode
    // clears it, and rows with the font end with it set.
    SetBda(pc::kBdaEgaInfo, static_cast<uint8_t>(Bda(pc::kBdaEgaInfo) | 0x01));
    rtl::Console().TextAttribute = 0x5A;
    SetScreenMode(row.mode);
    EXPECT_EQ(rtl::Console().ScreenMode, row.screen_mode);
    EXPECT_EQ(Video().ScreenRows, row.rows);
    EXPECT_EQ(rtl::Console().WindowTopLeft, 0);
    EXPECT_EQ(rtl::Console().WindowBottomRight,
              MakePosition(79, static_cast<uint8_t>(row.rows - 1)));
    EXPECT_EQ(GetCursor().shape, row.cursor_shape);
    EXPECT_EQ((Bda(pc::kBdaEgaInfo) & 0x01) != 0, row.font_loaded);
    EXPECT_EQ(pc_->alternate_print_screen_selections(), row.font_loaded ? 1u : 0u);
    EXPECT_EQ(rtl::Console().TextAttribute, 0x5A) << "a text mode keeps the attribute";
  }
}

TEST_F(ScreenTest, AGraphicsModeTakesTheAttributeUnderTheCursor) {
  Use(GetProfile(ProfileKind::kVgaColour));
  Learn();
  // 5Ah in both places is a marker: each must be replaced by the 07h read from the screen.
  rtl::Console().TextAttribute = 0x5A;
  NormalAttribute() = 0x5A;
  SetScreenMode(0x13);
  EXPECT_FALSE(Video().InTextMode);
  EXPECT_EQ(rtl::Console().TextAttribute, 0x07);
  EXPECT_EQ(NormalAttribute(), 0x07);
  // Characters then go through the BIOS, which draws them.
  SetCursor(MakePosition(1, 1));
  PutChar('g');
  // Mode 13h has 40 columns, so row 1, column 1 is cell 41, at byte 82.
  EXPECT_EQ(pc_->Screen().cells[(1 * 40 + 1) * 2], 'g');
  EXPECT_EQ(BiosCursor(), MakePosition(2, 1));
}

}  // namespace
}  // namespace console
