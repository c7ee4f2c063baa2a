/*
 * Runs the console start-up against simulated PCs and checks what it leaves behind in the
 * run-time's tables, the driver's state and the hardware ports. Most tests go through a table of
 * rows, build a machine from a profile, prepare memory or ports, call ConsoleStartup and then look
 * at the result. The delay tests leave start-up out and install small machines of their own that
 * count or script reads of the BIOS data area. Driver state is global and outlives a test, so
 * several tests put it back at their end.
 */
#include "console/console_startup.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>

#include "console/console_driver.h"
#include "console/console_state.h"
#include "console/console_test_support.h"
#include "console/console_timing.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "platform/pc/bios_data.h"
#include "platform/pc/pc_test_support.h"
#include "platform/pc/profile.h"
#include "platform/rtl/console_library.h"
#include "platform/rtl/system.h"
#include "platform/rtl/text_file.h"

namespace console {
namespace {

using testing::ConsolePc;

using Signature = std::array<uint8_t, 6>;
// Matches neither signature start-up looks for, so it stands for a machine that needs the snow
// guard on a CGA.
constexpr Signature kNone = {'I', 'B', 'M', ' ', 'P', 'C'};
constexpr Signature kCompaq = {'C', 'O', 'M', 'P', 'A', 'Q'};
constexpr Signature kCompaqLower = {'c', 'o', 'm', 'p', 'a', 'q'};
constexpr Signature kZenith = {'Z', 'e', 'n', 'i', 't', 'h'};

constexpr uint8_t kBreakInterrupt = 0x1B;

// Returns a copy, so a test can change signatures or flags for its own row without touching
// another's.
pc::Profile ProfileOf(pc::ProfileKind kind) {
  return pc::GetProfile(kind);
}

// The CGA rows vary the signatures, including each right name in the wrong place and a name in the
// wrong case. The other adapters carry no signature, which shows that the guard is off there
// because of the adapter kind and not because of the ROM.
TEST(ConsoleStartupTest, SnowGuardOnlyForACgaWithoutANoSnowSignature) {
  struct Row {
    const char* label;
    pc::ProfileKind kind;
    Signature first;   // F000:FFEA
    Signature second;  // F000:B000
    bool no_snow_machine;
    bool snow_guard;
  };
  const Row rows[] = {
      {"CGA, no signature", pc::ProfileKind::kCga, kNone, kNone, false, true},
      {"CGA, COMPAQ", pc::ProfileKind::kCga, kCompaq, kNone, true, false},
      {"CGA, compaq in lower case", pc::ProfileKind::kCga, kCompaqLower, kNone, false, true},
      {"CGA, Zenith in the second place", pc::ProfileKind::kCga, kNone, kZenith, true, false},
      {"CGA, Zenith in the first place", pc::ProfileKind::kCga, kZenith, kNone, false, true},
      {"CGA, COMPAQ in the second place", pc::ProfileKind::kCga, kNone, kCompaq, false, true},
      {"EGA", pc::ProfileKind::kEgaColour, kNone, kNone, false, false},
      {"VGA", pc::ProfileKind::kVgaColour, kNone, kNone, false, false},
      {"MCGA", pc::ProfileKind::kMcga, kNone, kNone, false, false},
      {"MDA", pc::ProfileKind::kMda, kNone, kNone, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    pc::Profile profile = ProfileOf(row.kind);
    // The signatures go in before the machine is built from the profile, because start-up reads
    // them from the machine's ROM.
    profile.rom_signature = row.first;
    profile.rom_second_signature = row.second;
    ConsolePc pc(profile);
    ConsoleStartup();
    EXPECT_EQ(Startup().NoSnowMachine, row.no_snow_machine);
    EXPECT_EQ(rtl::Console().SnowGuard, row.snow_guard ? 1 : 0);
  }
}

// The rows cross both bad shapes with mode 7 and colour modes. 0607h is repaired in mode 7 only,
// while 0067h becomes 0607h in either, and is not then carried on to 0B0Ch, as one start-up makes
// at most one repair.
TEST(ConsoleStartupTest, RepairsTwoBadCursorShapesInTheDataArea) {
  struct Row {
    const char* label;
    pc::ProfileKind kind;
    uint16_t shape;
    uint16_t repaired;
  };
  const Row rows[] = {
      {"0607h in mode 7", pc::ProfileKind::kMda, 0x0607, 0x0B0C},
      {"0607h in a colour mode stays", pc::ProfileKind::kVgaColour, 0x0607, 0x0607},
      {"0067h in mode 7", pc::ProfileKind::kMda, 0x0067, 0x0607},
      {"0067h in a colour mode", pc::ProfileKind::kCga, 0x0067, 0x0607},
      {"any other shape stays", pc::ProfileKind::kMda, 0x0B0C, 0x0B0C},
      {"another shape in colour", pc::ProfileKind::kVgaColour, 0x0D0E, 0x0D0E},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    ConsolePc pc(ProfileOf(row.kind));
    // Planted before start-up, in place of whatever shape the machine came up with.
    pc.machine().WriteWord(pc::kBiosDataSegment, pc::kBdaCursorShape, row.shape);
    ConsoleStartup();
    EXPECT_EQ(pc.machine().ReadWord(pc::kBiosDataSegment, pc::kBdaCursorShape), row.repaired);
  }
}

// Every operation reached through the standard table after start-up is the driver's: each row
// calls the table entry and looks for what only the driver's operation does (the standard
// library's works from the BIOS and its own state, the driver's from the console's state).
TEST(ConsoleStartupTest, EveryTakenOverOperationReachedThroughTheTableIsTheDrivers) {
  using Check = std::function<void(ConsolePc&, const rtl::ConsoleOps&)>;
  struct Row {
    const char* label;
    Check check;
  };
  // Reads the character byte of a cell in 80-column colour text memory, where a cell takes two
  // bytes, character then attribute. Column 79 of row 0 is at offset 158, and column 0 of row 24
  // at 3840.
  auto cell = [](ConsolePc& pc, int column, int row) {
    return pc.machine().ReadByte(pc::kColourSegment,
                                 static_cast<uint16_t>((row * 80 + column) * 2));
  };
  const Row rows[] = {
      {"AttachConsole binds to the console driver: writes reach the screen, not DOS",
       [](ConsolePc& pc, const rtl::ConsoleOps& ops) {
         rtl::TextRec file;
         ops.AttachConsole(file);
         rtl::Rewrite(file);
         rtl::Write(file, "attached", 8);
         EXPECT_EQ(pc.ScreenText(), "attached");
         EXPECT_EQ(pc.dos().written, "");
       }},
      {"GetKey hands out the driver's pending scan code",
       [](ConsolePc&, const rtl::ConsoleOps& ops) {
         // A pending code is handed out without a key press, and GetKey must use it up, hence the
         // check for 0 afterwards.
         PendingScanCode() = 0x3B;
         EXPECT_EQ(ops.GetKey(), 0x3B);
         EXPECT_EQ(PendingScanCode(), 0);
       }},
      {"KeyWaiting sees the driver's pending scan code",
       [](ConsolePc&, const rtl::ConsoleOps& ops) {
         PendingScanCode() = 0x3B;
         EXPECT_TRUE(ops.KeyWaiting());
       }},
      {"SetScreenMode relearns the video state",
       [](ConsolePc&, const rtl::ConsoleOps& ops) {
         // Mode 13h is above the last text mode, 3, so ReadVideoState clears InTextMode.
         ops.SetScreenMode(0x13);
         EXPECT_FALSE(Video().InTextMode);
       }},
      {"SetWindow checks the corners against the driver's rows",
       [](ConsolePc&, const rtl::ConsoleOps& ops) {
         // With ten rows, a window reaching row 20 is refused, so the full window set at start-up
         // stays, ending at column 79, row 24 counted from 0.
         Video().ScreenRows = 10;
         ops.SetWindow(1, 1, 80, 20);
         EXPECT_EQ(rtl::Console().WindowBottomRight, MakePosition(79, 24));
       }},
      {"MoveCursor programs the CRT controller from the driver's columns",
       [](ConsolePc& pc, const rtl::ConsoleOps& ops) {
         // Row 2, column 1 is cell 1 * 40 + 0 = 40 with the driver's 40 columns; on the real
         // 80-column screen it would be 80, so the register shows which width was used.
         Video().ScreenColumns = 40;
         ops.MoveCursor(1, 2);
         EXPECT_EQ(pc.machine().CrtcRegister(pc::kCrtcCursorLow), 40);
       }},
      {"CursorColumn reads the driver's page in the data area",
       [](ConsolePc& pc, const rtl::ConsoleOps& ops) {
         // Cursor positions are words, one a page, so + 2 is page 1. The low byte holds the column
         // from 0, and 9 is reported as column 10.
         pc.machine().WriteWord(pc::kBiosDataSegment, pc::kBdaCursorPositions + 2, 0x0009);
         Video().ActivePage = 1;
         EXPECT_EQ(ops.CursorColumn(), 10);
       }},
      {"CursorRow reads the driver's page in the data area",
       [](ConsolePc& pc, const rtl::ConsoleOps& ops) {
         // The row is in the high byte, also from 0: 4 is reported as row 5.
         pc.machine().WriteWord(pc::kBiosDataSegment, pc::kBdaCursorPositions + 2, 0x0400);
         Video().ActivePage = 1;
         EXPECT_EQ(ops.CursorRow(), 5);
       }},
      {"ClearWindow empties with FillChar",
       [cell](ConsolePc& pc, const rtl::ConsoleOps& ops) {
         // A fill other than a blank tells the driver's clearing from one that writes spaces.
         Settings().FillChar = '*';
         ops.ClearWindow();
         EXPECT_EQ(cell(pc, 0, 0), '*');
       }},
      {"ClearLineEnd empties with FillChar",
       [cell](ConsolePc& pc, const rtl::ConsoleOps& ops) {
         Settings().FillChar = '*';
         ops.ClearLineEnd();
         // Looks at the last column, which shows that the clearing runs to the edge of the row.
         EXPECT_EQ(cell(pc, 79, 0), '*');
       }},
      {"InsertRow empties with FillChar",
       [cell](ConsolePc& pc, const rtl::ConsoleOps& ops) {
         Settings().FillChar = '*';
         ops.InsertRow();
         EXPECT_EQ(cell(pc, 0, 0), '*');
       }},
      {"DeleteRow empties with FillChar",
       [cell](ConsolePc& pc, const rtl::ConsoleOps& ops) {
         Settings().FillChar = '*';
         ops.DeleteRow();
         // Deleting a row moves the ones below it up, so the emptied row is the last one, 24.
         EXPECT_EQ(cell(pc, 0, 24), '*');
       }},
      // The standard library computes these two as the driver does, so only the entry shows
      // whose they are.
      {"SetForeground",
       [](ConsolePc&, const rtl::ConsoleOps& ops) {
         EXPECT_EQ(ops.SetForeground, &SetForeground);
       }},
      {"SetBackground",
       [](ConsolePc&, const rtl::ConsoleOps& ops) {
         EXPECT_EQ(ops.SetBackground, &SetBackground);
       }},
      {"DimText clears blink as well as intensity",
       [](ConsolePc&, const rtl::ConsoleOps& ops) {
         // 8Fh has blink (80h) and intensity (08h) set on 07h, so both bits must go to leave 07h.
         rtl::Console().TextAttribute = 0x8F;
         ops.DimText();
         EXPECT_EQ(rtl::Console().TextAttribute, 0x07);
       }},
      {"NormalText returns to the driver's normal attribute",
       [](ConsolePc&, const rtl::ConsoleOps& ops) {
         NormalAttribute() = 0x1E;
         ops.NormalText();
         EXPECT_EQ(rtl::Console().TextAttribute, 0x1E);
       }},
      {"WaitMs brings the screen up to date before it waits",
       [](ConsolePc& pc, const rtl::ConsoleOps& ops) {
         pc::testing::RecordingDisplay display;
         pc.machine().AttachDisplay(&display);
         ops.WaitMs(1);
         EXPECT_EQ(display.flushes, 1);
         // The display is a local of this check, so it is detached before it is destroyed and the
         // machine is left without a dangling pointer.
         pc.machine().AttachDisplay(nullptr);
       }},
      {"ToneOn only retunes a sounding tone",
       [](ConsolePc& pc, const rtl::ConsoleOps& ops) {
         ops.ToneOn(1000);
         // The second call finds the tone sounding and changes its pitch only, so the timer's
         // control byte has been written once, not twice.
         ops.ToneOn(2000);
         EXPECT_EQ(pc.machine().timer2().control_writes, 1u);
       }},
      {"ToneOff brings the screen up to date",
       [](ConsolePc& pc, const rtl::ConsoleOps& ops) {
         pc::testing::RecordingDisplay display;
         pc.machine().AttachDisplay(&display);
         ops.ToneOff();
         EXPECT_EQ(display.flushes, 1);
         pc.machine().AttachDisplay(nullptr);
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // A new machine and a new start-up for each row, since the checks change the page, the columns
    // and the fill character.
    ConsolePc pc(ProfileOf(pc::ProfileKind::kVgaColour));
    ConsoleStartup();
    row.check(pc, rtl::ConsoleTable());
  }
}

TEST(ConsoleStartupTest, LeavesBrightTextToTheStandardLibrary) {
  ConsolePc pc(ProfileOf(pc::ProfileKind::kVgaColour));
  // Taken before start-up, so that the comparison below is with the entry as the run-time left it.
  auto standard_bright = rtl::ConsoleTable().BrightText;
  ConsoleStartup();
  const rtl::ConsoleOps& ops = rtl::ConsoleTable();
  EXPECT_EQ(ops.BrightText, standard_bright);
  // The standard BrightText sets intensity in the state the driver writes with.
  rtl::Console().TextAttribute = 0x17;
  // Intensity is bit 3: 17h with 08h added is 1Fh, background unchanged.
  ops.BrightText();
  EXPECT_EQ(rtl::Console().TextAttribute, 0x1F);
}

// Checks the open mode as well as the bound functions, as start-up both attaches the files and
// opens them. Text must then land on the screen and none of it in what DOS received.
TEST(ConsoleStartupTest, BindsStandardInputAndOutputToTheDriver) {
  ConsolePc pc(ProfileOf(pc::ProfileKind::kVgaColour));
  ConsoleStartup();
  EXPECT_EQ(rtl::Input().mode, rtl::kModeInput);
  EXPECT_EQ(rtl::Input().inout_func, &ConsoleReadLine);
  EXPECT_EQ(rtl::Output().mode, rtl::kModeOutput);
  EXPECT_EQ(rtl::Output().flush_func, &ConsoleWrite);
  rtl::WriteLine(rtl::Output(), "on the screen", 13);
  EXPECT_EQ(pc.ScreenText(), "on the screen");
  EXPECT_EQ(pc.dos().written, "");
}

// Places the cursor and a coloured cell through the BIOS before start-up, which must then take the
// cell's attribute as its normal one. The row where the data area disagrees expects DirectWrites
// off, because the two cursor readings differ.
TEST(ConsoleStartupTest, LearnsTheScreenAndTheDirectCursor) {
  struct Row {
    const char* label;
    bool data_area_agrees;
    uint8_t attribute;  // under the cursor before start-up
    uint8_t direct_writes;
    uint8_t normal_attribute;
  };
  const Row rows[] = {
      {"data area agrees", true, 0x1E, 1, 0x1E},
      {"data area disagrees", false, 0x07, 0, 0x07},
      {"blink is not taken over", true, 0x9E, 1, 0x1E},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    pc::Profile profile = ProfileOf(pc::ProfileKind::kVgaColour);
    profile.data_area_cursor_agrees = row.data_area_agrees;
    ConsolePc pc(profile);
    pc::Registers regs;
    regs.ax = 0x0200;  // set the cursor
    // Column 10, row 5, on page 0, as BH is still 0.
    regs.dx = MakePosition(10, 5);
    pc.machine().Interrupt(0x10, regs);
    regs = {};
    // Function 09h writes at the cursor without moving it, so the cell written is the one start-up
    // later reads back.
    regs.ax = 0x0900 | 'A';  // write a cell
    regs.bx = row.attribute;
    regs.cx = 1;
    pc.machine().Interrupt(0x10, regs);
    ConsoleStartup();
    EXPECT_EQ(rtl::Console().DirectWrites, row.direct_writes);
    EXPECT_EQ(NormalAttribute(), row.normal_attribute);
    EXPECT_EQ(rtl::Console().TextAttribute, row.normal_attribute);
  }
}

// The speaker port starts at 4Bh with both tone bits set; start-up must clear these two and keep
// the rest, giving 48h. For the InColor card the setting 27h is cut to its low five bits, 07h, and
// sent to the card, while the plain Hercules row expects 27h untouched.
TEST(ConsoleStartupTest, SilencesTheSpeakerAndSetsUpAnInColorCard) {
  struct Row {
    const char* label;
    pc::ProfileKind kind;
    uint8_t exception_register;
  };
  const Row rows[] = {
      {"InColor", pc::ProfileKind::kInColor, 0x07},
      {"plain Hercules is left alone", pc::ProfileKind::kHercules, 0x27},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    ConsolePc pc(ProfileOf(row.kind));
    pc.machine().Out(pc::kSpeakerPort, 0x4B);
    ConsoleStartup();
    EXPECT_EQ(pc.machine().speaker(), 0x48);
    EXPECT_EQ(Settings().InColorExceptionReg, row.exception_register);
    if (row.kind == pc::ProfileKind::kInColor) {
      EXPECT_EQ(pc.machine().CrtcRegister(pc::kCrtcInColorException), 0x07);
    }
  }
}

TEST(ConsoleStartupTest, SwitchesDosBreakCheckingOffAndShutdownRestoresIt) {
  // Both states are tried, since a shutdown that simply switched checking on would pass with 1
  // alone.
  for (uint8_t found : {0, 1}) {
    SCOPED_TRACE(found);
    ConsolePc pc(ProfileOf(pc::ProfileKind::kVgaColour));
    pc.dos().break_state = found;
    // Static so that the lambda can set it without a capture; a lambda with a capture would not
    // convert to a plain function pointer. It is cleared on each pass because it keeps its value.
    static bool earlier_ran;
    earlier_ran = false;
    rtl::SetExitProc([] { earlier_ran = true; });
    ConsoleStartup();
    EXPECT_EQ(pc.dos().break_state, 0);
    EXPECT_EQ(rtl::Console().BreakActive, 1);
    EXPECT_EQ(rtl::Console().CtrlZIsEof, 0);
    ASSERT_EQ(rtl::GetExitProc(), &ConsoleShutdown);
    ConsoleShutdown();
    EXPECT_EQ(pc.dos().break_state, found);
    // The handler found at start-up is the next to run.
    ASSERT_NE(rtl::GetExitProc(), nullptr);
    // Called by hand in the place of the run-time's exit sequence, to show that the restored
    // handler is the one set above.
    rtl::GetExitProc()();
    EXPECT_TRUE(earlier_ran);
  }
}

// A pending break makes the next write end the program with code 255. That exit must still pass
// through ConsoleShutdown, which is seen from the report of the break state going back to 1.
TEST(ConsoleStartupTest, CtrlBreakExitStillRestoresTheDosBreakState) {
  ConsolePc pc(ProfileOf(pc::ProfileKind::kVgaColour));
  pc.dos().break_state = 1;
  // EXPECT_EXIT matches its pattern against the child's error output, so the simulated DOS has to
  // report the change there.
  pc.dos().report_changes = true;
  ConsoleStartup();
  pc::Registers regs;
  pc.machine().Interrupt(kBreakInterrupt, regs);
  // The child starts afresh, away from the machine's timer thread.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(rtl::WriteLine(rtl::Output(), "more", 4), ::testing::ExitedWithCode(255),
              "break state 1");
  // The write and the exit happened in the child process, so the flag is still set in this one and
  // would end a later test's output.
  BreakPending() = 0;
}

TEST(ConsoleStartupTest, BreakInterruptFollowsBreakActive) {
  struct Row {
    const char* label;
    uint8_t active;
    uint8_t pending_before;
    uint8_t pending_after;
  };
  const Row rows[] = {
      {"active sets a pending break", 1, 0, 1},
      {"inactive clears a pending break", 0, 1, 0},
      {"inactive leaves none pending", 0, 0, 0},
  };
  ConsolePc pc(ProfileOf(pc::ProfileKind::kVgaColour));
  ConsoleStartup();
  // One machine serves all the rows, because each row sets both the flag and BreakActive before it
  // raises the interrupt.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    rtl::Console().BreakActive = row.active;
    BreakPending() = row.pending_before;
    pc::Registers regs;
    pc.machine().Interrupt(kBreakInterrupt, regs);
    EXPECT_EQ(BreakPending(), row.pending_after);
  }
  BreakPending() = 0;
}

// A machine that counts the reads of the byte at 0040:0000, which a wait compares against.
class CountingMachine : public rtl::testing::ScriptedMachine {
 public:
  // Mutable because ReadByte is const in the base class and still has to count.
  mutable uint64_t fixed_byte_reads = 0;
  uint8_t ReadByte(uint16_t segment, uint16_t offset) const override {
    if (segment == pc::kBiosDataSegment && offset == 0) fixed_byte_reads++;
    return ScriptedMachine::ReadByte(segment, offset);
  }
};

// The last row traces the whole formula: 2 ms of 3 lengthened counts of 10 steps, each count
// showing 9 reads, give 54, and the read before the wait makes 55. With DelaySteps 0 the count
// wraps through 16 bits, so it stands for 65,536 and not for no wait.
TEST(ConsoleStartupTest, WaitMsRunsTheCalibratedStepsPerMillisecond) {
  // Every step but the last of a count compares the byte once, and the wait reads it once
  // before it starts; so a count of N steps shows as N - 1 reads.
  struct Row {
    const char* label;
    uint16_t delay_steps;
    uint32_t scale;
    uint16_t ms;
    uint64_t reads;
  };
  const Row rows[] = {
      {"0 ms returns at once", 100, 1, 0, 0},
      {"one millisecond of 100 steps", 100, 1, 1, 1 + 99},
      {"DelaySteps 0 runs 65,536 steps a millisecond", 0, 1, 1, 1 + 65535},
      {"lengthened steps", 10, 3, 2, 1 + 2 * 3 * 9},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    CountingMachine machine;
    pc::SetCurrentMachine(&machine);
    Delay().DelaySteps = row.delay_steps;
    Delay().DelayStepScale = row.scale;
    WaitMs(row.ms);
    EXPECT_EQ(machine.fixed_byte_reads, row.reads);
    // The machine lives for one pass of the loop, so it is taken out before it is destroyed.
    pc::SetCurrentMachine(nullptr);
  }
  // Leaves a fresh delay state, so the made-up step counts do not reach later tests.
  Delay() = DelayState{};
}

// A machine whose timer tick moves on after every reads_per_tick reads of the tick byte (never
// with 0).
class TickingMachine : public rtl::testing::ScriptedMachine {
 public:
  explicit TickingMachine(uint64_t reads_per_tick) : reads_per_tick_(reads_per_tick) {}
  uint8_t ReadByte(uint16_t segment, uint16_t offset) const override {
    // Only the tick byte is scripted and counted; other addresses behave as in the base machine.
    if (segment != pc::kBiosDataSegment || offset != pc::kBdaTickCount) {
      return ScriptedMachine::ReadByte(segment, offset);
    }
    reads_++;
    // With 55,000 reads a tick, read 54,999 still gives 0 and read 55,000 gives 1. The test for 0
    // also keeps the division from dividing by zero.
    return static_cast<uint8_t>(reads_per_tick_ == 0 ? 0 : reads_ / reads_per_tick_);
  }
  uint64_t tick_reads() const { return reads_; }

 private:
  uint64_t reads_per_tick_;
  mutable uint64_t reads_ = 0;
};

TEST(ConsoleStartupTest, CalibrationCountsOneTickOrMeasuresAFastProcessorOtherwise) {
  {
    SCOPED_TRACE("a tick of 55,000 steps gives 1,000 steps a millisecond");
    TickingMachine machine(55000);
    pc::SetCurrentMachine(&machine);
    CalibrateDelay();
    // A tick lasts about 55 ms, so 55,000 / 55 = 1,000; the tolerance of 1 allows for reads spent
    // finding the start of the tick.
    EXPECT_NEAR(Delay().DelaySteps, 1000, 1);
    EXPECT_EQ(Delay().DelayStepScale, 1u);
  }
  {
    // 55 passes of 65,536 steps without a tick: the quotient cannot fit 16 bits, so the
    // calibration stops counting there rather than waiting for the tick.
    SCOPED_TRACE("a tick that holds too many steps");
    TickingMachine machine(0);
    pc::SetCurrentMachine(&machine);
    CalibrateDelay();
    // 0 would be taken as 65,536 steps by a wait, so it must not come out as a result.
    EXPECT_NE(Delay().DelaySteps, 0);
    EXPECT_LE(Delay().DelaySteps, 32768);
  }
  pc::SetCurrentMachine(nullptr);
  Delay() = DelayState{};
}

// Start-up leaves the calibration for when the count is first needed: the first wait, or the
// first look at the count, runs it; until then nothing is measured.
TEST(ConsoleStartupTest, TheDelayIsCalibratedWhenFirstNeeded) {
  struct Row {
    const char* label;
    void (*first_need)();
  };
  const Row rows[] = {
      {"the first wait", [] { WaitMs(1); }},
      {"the first look at the count", [] { (void)Delay(); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    TickingMachine machine(55000);
    pc::SetCurrentMachine(&machine);
    // Forgets an earlier calibration first, as otherwise there would be nothing left to measure.
    ResetDelay();
    CalibrateDelayWhenNeeded();
    EXPECT_EQ(machine.tick_reads(), 0u) << "nothing measured before it is needed";
    row.first_need();
    EXPECT_GT(machine.tick_reads(), 0u);
    EXPECT_NEAR(Delay().DelaySteps, 1000, 1);
    // Kept to compare with the count after another wait. A wait watches the byte at offset 0 and
    // not the tick byte, so more tick reads would mean a second calibration.
    const uint64_t reads = machine.tick_reads();
    WaitMs(1);
    EXPECT_EQ(machine.tick_reads(), reads) << "calibrated once";
    pc::SetCurrentMachine(nullptr);
  }
  ResetDelay();
}

// The timer divides about 1,193,180 Hz by a 16-bit divisor. 18 Hz would need 66,287, which does
// not fit, so nothing is programmed; 19 Hz gives 62,798 and is the lowest tone that sounds.
TEST(ConsoleStartupTest, ToneOnProgramsTimerChannelTwo) {
  ConsolePc pc(ProfileOf(pc::ProfileKind::kVgaColour));
  ToneOn(18);
  EXPECT_EQ(pc.machine().speaker(), 0);
  EXPECT_EQ(pc.machine().timer2().control_writes, 0u);
  EXPECT_EQ(pc.machine().timer2().divisor_writes, 0u);

  ToneOn(19);
  EXPECT_EQ(pc.machine().speaker() & 0x03, 0x03);
  // B6h selects channel 2, low byte then high byte of the divisor, and a square wave.
  EXPECT_EQ(pc.machine().timer2().control, 0xB6);
  EXPECT_EQ(pc.machine().timer2().divisor, 62798);

  // A sounding tone is only retuned: the timer's mode is not written again.
  ToneOn(1000);
  EXPECT_EQ(pc.machine().timer2().control_writes, 1u);
  EXPECT_EQ(pc.machine().timer2().divisor, 1193);

  ToneOff();
  EXPECT_EQ(pc.machine().speaker() & 0x03, 0);
}

}  // namespace
}  // namespace console
