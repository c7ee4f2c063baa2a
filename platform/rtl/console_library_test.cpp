/*
 * Checks the console operations and the standard text driver against a recording DOS and, where a
 * BIOS is needed, a scripted PC. Each test prepares its fake, runs InitConsoleLibrary, then works
 * through the table or the text files and compares recorded bytes, cursor words or shared state.
 * Without a scripted machine the operations take their no-PC path.
 */
#include "platform/rtl/console_library.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dos/dos_services.h"
#include "platform/pc/machine.h"
#include "platform/rtl/recording_fakes.h"
#include "platform/rtl/text_file.h"

namespace rtl {
namespace {

class ConsoleLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fake must be current before InitConsoleLibrary opens the files; blank records keep state
    // from leaking between tests.
    dos::SetCurrent(&dos_fake);
    Input() = TextRec{};
    Output() = TextRec{};
  }
  void TearDown() override {
    // Closed while dos_fake is still current, since the files' driver reaches DOS through it.
    Close(Input());
    Close(Output());
    pc::SetCurrentMachine(nullptr);
    dos::SetCurrent(nullptr);
  }

  testing::RecordingDos dos_fake;
};

TEST_F(ConsoleLibraryTest, StandardOutputWritesExactBytesToHandleOne) {
  InitConsoleLibrary();
  ASSERT_EQ(Output().mode, kModeOutput);
  Write(Output(), "abc", 3);
  WriteLine(Output(), "de", 2);
  // The explicit length 6 keeps the leading zero byte, which would otherwise end the string at
  // once.
  const std::string raw("\0\x1B[2J\xFE", 6);
  Write(Output(), raw.data(), raw.size());
  EXPECT_EQ(dos_fake.written, "abcde\r\n" + raw);
  // Three bytes, then "de" with its CR LF, then the six raw bytes.
  EXPECT_EQ(dos_fake.write_sizes, (std::vector<uint16_t>{3, 4, 6})) << "one write per statement";

  dos_fake.written.clear();
  dos_fake.write_sizes.clear();
  std::string long_text(300, 'x');
  Write(Output(), long_text.data(), long_text.size());
  EXPECT_EQ(dos_fake.written, long_text);
  // 300 bytes pass through a 128-byte buffer: 128 + 128 + 44.
  EXPECT_EQ(dos_fake.write_sizes, (std::vector<uint16_t>{128, 128, 44}));
}

TEST_F(ConsoleLibraryTest, ShortWriteToHandleOneEndsTheStatement) {
  InitConsoleLibrary();
  // DOS takes 10 of the first 128 bytes, which the driver reports as an error, so no second write
  // follows.
  dos_fake.write_limit = 10;
  std::string text(300, 'x');
  Write(Output(), text.data(), text.size());
  EXPECT_EQ(dos_fake.written, std::string(10, 'x'));
  EXPECT_EQ(dos_fake.write_sizes, (std::vector<uint16_t>{128}));
}

TEST_F(ConsoleLibraryTest, StandardInputReadsLinesFromHandleZero) {
  // Covers CR LF, a lone LF, a line longer than one buffer and a last line without an ending; the
  // fifth read finds the end of input.
  dos_fake.input = "one\r\ntwo\n" + std::string(200, 'z') + "\r\nlast";
  InitConsoleLibrary();
  ASSERT_EQ(Input().mode, kModeInput);
  std::vector<std::string> lines;
  for (int i = 0; i < 5; i++) {
    char line[255];
    // The string is built after ReadLine has filled the buffer, as arguments are evaluated before
    // the call.
    lines.emplace_back(line, ReadLine(Input(), line, sizeof line));
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", std::string(200, 'z'), "last", ""}));
}

TEST_F(ConsoleLibraryTest, KeysWithoutAPcComeFromHandleZero) {
  dos_fake.input = "k";
  InitConsoleLibrary();
  ConsoleOps& ops = ConsoleTable();
  // False although "k" is ready: without a PC, handle 0 is not polled.
  EXPECT_FALSE(ops.KeyWaiting());
  EXPECT_EQ(ops.GetKey(), 'k');
  EXPECT_EQ(ops.GetKey(), 0x1A) << "the end of the input reads as Ctrl-Z";
}

TEST_F(ConsoleLibraryTest, ExtendedKeyGivesZeroThenItsScanCode) {
  testing::ScriptedMachine machine;
  // High byte scan code, low byte character; the zero low byte of 0x4800 marks an extended key.
  std::vector<uint16_t> keys = {0x4800, 0x1E61};  // up arrow, then 'a'
  machine.bios = [&keys](uint8_t n, pc::Registers& regs) {
    if (n != 0x16) return;
    if (regs.ah() == 0x01) {
      regs.set_zero_flag(keys.empty());
    } else if (regs.ah() == 0x00 && !keys.empty()) {
      regs.ax = keys.front();
      keys.erase(keys.begin());
    }
  };
  pc::SetCurrentMachine(&machine);
  InitConsoleLibrary();
  ConsoleOps& ops = ConsoleTable();
  EXPECT_EQ(ops.GetKey(), 0);
  // With the queue empty, the next key can only come from the owed scan code.
  keys.clear();
  EXPECT_TRUE(ops.KeyWaiting()) << "the scan code is still owed";
  EXPECT_EQ(ops.GetKey(), 0x48);
  EXPECT_FALSE(ops.KeyWaiting());
}

TEST_F(ConsoleLibraryTest, CursorOperationsAreWindowRelativeThroughTheVideoBios) {
  testing::ScriptedMachine machine;
  machine.WriteByte(0x40, 0x4A, 80);
  machine.WriteByte(0x40, 0x84, 24);
  uint16_t cursor = 0;
  // Models the cursor as a single word and ignores the page number.
  machine.bios = [&cursor](uint8_t n, pc::Registers& regs) {
    if (n != 0x10) return;
    if (regs.ah() == 0x02) cursor = regs.dx;
    if (regs.ah() == 0x03) regs.dx = cursor;
  };
  pc::SetCurrentMachine(&machine);
  InitConsoleLibrary();
  ConsoleOps& ops = ConsoleTable();

  // One-based 11, 6 becomes column 0x0A, row 5; 30, 10 becomes column 0x1D, row 9.
  ops.SetWindow(11, 6, 30, 10);
  EXPECT_EQ(Console().WindowTopLeft, 0x050A);
  EXPECT_EQ(Console().WindowBottomRight, 0x091D);
  EXPECT_EQ(cursor, 0x050A) << "the cursor goes to the window's corner";

  ops.MoveCursor(3, 2);
  EXPECT_EQ(cursor, 0x060C);
  EXPECT_EQ(ops.CursorColumn(), 3);
  EXPECT_EQ(ops.CursorRow(), 2);

  struct Row {
    const char* label;
    uint8_t x1, y1, x2, y2;
  };
  // Each row breaks one check: 0 wraps to 255, 81 gives column 80 of 0 to 79, 26 gives row 25 past
  // 24, and 20 lies right of 10.
  const Row ignored_windows[] = {
      {"zero corner", 0, 1, 80, 25},
      {"beyond the last column", 1, 1, 81, 25},
      {"beyond the last row", 1, 1, 80, 26},
      {"left of right", 20, 1, 10, 25},
  };
  for (const Row& row : ignored_windows) {
    SCOPED_TRACE(row.label);
    ops.SetWindow(row.x1, row.y1, row.x2, row.y2);
    EXPECT_EQ(Console().WindowTopLeft, 0x050A);
    EXPECT_EQ(cursor, 0x060C);
  }
  // The window is 20 columns by 5 rows, so column 21 and row 6 are the first ones outside.
  ops.MoveCursor(21, 1);
  ops.MoveCursor(1, 6);
  ops.MoveCursor(0, 1);
  EXPECT_EQ(cursor, 0x060C) << "targets outside the window are ignored";
}

TEST_F(ConsoleLibraryTest, AttributeOperationsChangeTheSharedTextAttribute) {
  InitConsoleLibrary();
  ConsoleOps& ops = ConsoleTable();
  struct Row {
    const char* label;
    uint8_t before;
    void (*apply)(ConsoleOps&);
    uint8_t after;
  };
  const Row rows[] = {
      {"bright sets bit 3", 0x17, [](ConsoleOps& o) { o.BrightText(); }, 0x1F},
      {"dim clears bit 3", 0x9F, [](ConsoleOps& o) { o.DimText(); }, 0x97},
      {"normal returns to the start attribute", 0x4E, [](ConsoleOps& o) { o.NormalText(); }, 0x07},
      {"foreground keeps the background", 0x9F, [](ConsoleOps& o) { o.SetForeground(14); }, 0x1E},
      {"foreground above 15 blinks", 0x17, [](ConsoleOps& o) { o.SetForeground(30); }, 0x9E},
      {"background takes three bits", 0x87, [](ConsoleOps& o) { o.SetBackground(9); }, 0x97},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // Set afresh for each row, so the cases do not depend on their order.
    Console().TextAttribute = row.before;
    row.apply(ops);
    EXPECT_EQ(Console().TextAttribute, row.after);
  }
}

}  // namespace
}  // namespace rtl
