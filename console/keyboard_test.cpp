/*
 * Drives the keyboard functions against a simulated machine: keys are pushed as BIOS words, scan
 * code in the high byte and character in the low, and what GetKey, WaitForKey and PollBreak make
 * of them is checked. A break ends the program, so that case runs in a child process whose exit
 * code and standard error are matched; an exit handler prints the screen, key and cursor state
 * there.
 */
#include "console/keyboard.h"

#include <cstdio>
#include <string>

#include "console/console_test_fixture.h"
#include "platform/rtl/system.h"

namespace console {
namespace {

using testing::ConsoleTest;

constexpr uint8_t kKeyboard = 0x16;
constexpr uint8_t kIdle = 0x28;

class KeyboardTest : public ConsoleTest {};

TEST_F(KeyboardTest, GetKeyGivesExtendedKeysInTwoParts) {
  struct Row {
    const char* label;
    uint8_t enhanced;
    uint16_t key;
    std::vector<uint8_t> results;
  };
  const Row rows[] = {
      {"a letter", 0, 0x1E61, {'a'}},
      {"an arrow key", 0, 0x4800, {0, 0x48}},
      {"a grey arrow on the standard functions", 0, 0x48E0, {0, 0x48}},
      {"a grey arrow on the enhanced functions", 1, 0x48E0, {0, 0x48}},
      {"the character E0h itself", 1, 0x00E0, {0xE0}},
      {"the Ctrl-Break word reads as Ctrl-C", 0, 0x0000, {3}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    Use(pc::GetProfile(pc::ProfileKind::kVgaColour));
    Learn();
    Settings().EnhancedKeyboard = row.enhanced;
    pc_->PushKey(row.key);
    for (size_t i = 0; i < row.results.size(); ++i) {
      // Holds before the second part too: the BIOS is then empty and only the owed scan code makes
      // KeyWaiting true.
      EXPECT_TRUE(KeyWaiting()) << "before part " << i;
      EXPECT_EQ(GetKey(), row.results[i]) << "part " << i;
    }
    EXPECT_FALSE(KeyWaiting());
    EXPECT_EQ(PendingScanCode(), 0);
  }
}

TEST_F(KeyboardTest, WaitForKeyIdlesUntilAKeyArrives) {
  Learn();
  int idles = 0;
  pc_->SetVector(kIdle, [&](pc::Registers&) {
    // The idle handler itself brings the key, so WaitForKey must call it three times before it can
    // return.
    if (++idles == 3) pc_->PushKey(0x3B00);  // F1
  });
  const Key key = WaitForKey();
  EXPECT_EQ(idles, 3);
  EXPECT_EQ(key.character, 0);
  EXPECT_EQ(key.scan_code, 0x3B);
}

TEST_F(KeyboardTest, PollBreakWithoutABreakReturns) {
  Learn();
  pc_->PushKey(0x1E61);
  PollBreak();
  EXPECT_TRUE(KeyWaiting()) << "keys stay";
}

// The exit handler of the test shows what PollBreak left behind, on standard error.
void ReportScreen() {
  pc::Machine& machine = pc::CurrentMachine();
  std::string report = "screen:";
  for (int c = 0; c < 4; ++c) report.push_back(static_cast<char>(machine.ReadByte(0xB800, c * 2)));
  pc::Registers regs;
  regs.set_ah(0x01);
  machine.Interrupt(kKeyboard, regs);
  regs.set_ah(0x03);
  machine.Interrupt(0x10, regs);
  report += " keys:" + std::string(regs.zero_flag() ? "none" : "some");
  // DX holds row and column: row 1, column 0 is 0100h, the 256 expected after the carriage return
  // and line feed.
  report += " cursor:" + std::to_string(regs.dx);
  std::fprintf(stderr, "%s\n", report.c_str());
}

TEST_F(KeyboardTest, APendingBreakShowsCaretCAndEndsWith255) {
  // The machine's timer runs on a thread of its own: the child starts afresh rather than forked.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (bool through_get_key : {false, true}) {
    SCOPED_TRACE(through_get_key ? "GetKey" : "PollBreak");
    EXPECT_EXIT(
        {
          Learn();
          rtl::SetExitProc(ReportScreen);
          pc_->PushKey(0x1E61);
          pc_->PushKey(0x0000);
          BreakPending() = 1;
          if (through_get_key) {
            // GetKey takes the letter first, so its PollBreak finds only the 0000h word to
            // discard; PollBreak called directly discards both.
            GetKey();
          } else {
            PollBreak();
          }
        },
        ::testing::ExitedWithCode(255), "screen:\\^C   keys:none cursor:256");
  }
}

}  // namespace
}  // namespace console
