#include "platform/pc/virtual_pc.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/pc/bios_data.h"
#include "platform/pc/bios_services.h"
#include "platform/pc/pc_test_support.h"
#include "platform/testing/thread_count.h"

namespace pc {
namespace {

using testing::Call;
using testing::QueuedKeys;
using testing::RecordingDisplay;

constexpr uint8_t kKeyboard = 0x16;
constexpr uint8_t kVideo = kVideoInterrupt;

TEST(VirtualPcMemoryTest, AddressesWrapAt1MiBAndTheRomIsReadOnly) {
  auto pc = MakeMachine(GetProfile(ProfileKind::kVgaColour));
  pc->WriteByte(0x0000, 0x0000, 0x5A);
  EXPECT_EQ(pc->ReadByte(0xFFFF, 0x0010), 0x5A);

  Profile profile = GetProfile(ProfileKind::kCga);
  profile.rom_signature = {'C', 'O', 'M', 'P', 'A', 'Q'};
  pc = MakeMachine(profile);
  pc->WriteByte(kRomSegment, kRomSignatureOffset, 'X');
  EXPECT_EQ(pc->ReadByte(kRomSegment, kRomSignatureOffset), 'C');
  EXPECT_EQ(pc->ReadByte(kRomSegment, kRomSignatureOffset + 5), 'Q');
}

TEST(VirtualPcMemoryTest, AWordIsItsTwoBytes) {
  auto pc = MakeMachine(GetProfile(ProfileKind::kVgaColour));
  pc->WriteWord(kBiosDataSegment, kBdaTickCount, 0x1234);
  pc->WriteWord(kBiosDataSegment, kBdaTickCount + 2, 0x0001);
  for (uint32_t linear = 0; linear < 0x100000; linear += 0x1001) {
    pc->WriteByte(static_cast<uint16_t>(linear >> 4), static_cast<uint16_t>(linear & 0xF),
                  static_cast<uint8_t>(linear * 7));
  }
  struct Place {
    uint16_t segment;
    uint16_t offset;
  };
  const Place places[] = {
      {0x0000, 0x0000},
      {kBiosDataSegment, kBdaTickCount - 1},  // the byte before the tick count and its first
      {kBiosDataSegment, kBdaTickCount},
      {kBiosDataSegment, kBdaTickCount + 3},  // its last byte and the byte after it
      {kBiosDataSegment, kBdaTickCount + 4},
      {0x1000, 0xFFFF},  // the offset wraps within the segment
      {0xFFFF, 0x000F},  // the last byte of memory and the first
      {0xF000, 0xFFFE},
      {kColourSegment, 0x0F9E},
  };
  for (const Place& place : places) {
    auto by_bytes = [&] {
      return static_cast<uint16_t>(
          pc->ReadByte(place.segment, place.offset) |
          (pc->ReadByte(place.segment, static_cast<uint16_t>(place.offset + 1)) << 8));
    };
    // The tick count may move on between two reads: the word is the bytes before or after it.
    const uint16_t before = by_bytes();
    const uint16_t word = pc->ReadWord(place.segment, place.offset);
    const uint16_t after = by_bytes();
    EXPECT_TRUE(word == before || word == after)
        << std::hex << place.segment << ":" << place.offset << " " << word << " " << before;
  }
}

TEST(VirtualPcMemoryTest, AWordStoredIsItsTwoBytesStored) {
  struct Place {
    uint16_t segment;
    uint16_t offset;
  };
  const Place places[] = {
      {0x0000, 0x0000},
      {kBiosDataSegment, kBdaCursorPositions},
      {kBiosDataSegment, kBdaTickCount - 1},  // the byte before the tick count and its first
      {kBiosDataSegment, kBdaTickCount},
      {kBiosDataSegment, kBdaTickCount + 4},  // the two bytes after it
      {0x1000, 0xFFFF},                       // the offset wraps within the segment
      {kShadowSegment - 1, 0x000F},           // the last byte below the shadow buffer and its first
      {kShadowSegment, 0x0000},
      {kColourSegment, 0x0F9E},
      {0xEFFF, 0x000F},  // the last byte below the ROM and its first
      {0xFFFF, 0x000F},  // the last byte of memory and the first
  };
  for (const Place& place : places) {
    SCOPED_TRACE(::testing::Message() << std::hex << place.segment << ":" << place.offset);
    auto by_word = MakeMachine(GetProfile(ProfileKind::kVgaColour));
    auto by_bytes = MakeMachine(GetProfile(ProfileKind::kVgaColour));
    RecordingDisplay word_display, bytes_display;
    by_word->AttachDisplay(&word_display);
    by_bytes->AttachDisplay(&bytes_display);
    // A first frame each, so that the next cursor set shows whether a cell was written.
    Call(*by_word, 0x10, 0x0200, 0x0000, 0x0000, 0x0101);
    Call(*by_bytes, 0x10, 0x0200, 0x0000, 0x0000, 0x0101);
    by_word->WriteWord(place.segment, place.offset, 0xA55A);
    by_bytes->WriteByte(place.segment, place.offset, 0x5A);
    by_bytes->WriteByte(place.segment, static_cast<uint16_t>(place.offset + 1), 0xA5);
    for (uint16_t i = 0; i < 2; ++i) {
      const uint16_t offset = static_cast<uint16_t>(place.offset + i);
      // The tick count may move on between the two machines' reads, by a tick at most.
      EXPECT_LE(std::abs(by_word->ReadByte(place.segment, offset) -
                         by_bytes->ReadByte(place.segment, offset)),
                1);
    }
    Call(*by_word, 0x10, 0x0200, 0x0000, 0x0000, 0x0101);
    Call(*by_bytes, 0x10, 0x0200, 0x0000, 0x0000, 0x0101);
    EXPECT_EQ(word_display.frames.size(), bytes_display.frames.size()) << "a cell written";
  }
}

TEST(VirtualPcMemoryTest, TheTickCountAdvancesAndCanBeSet) {
  auto pc = MakeMachine(GetProfile(ProfileKind::kVgaColour));
  pc->WriteWord(kBiosDataSegment, kBdaTickCount, 0x1234);
  EXPECT_EQ(pc->ReadWord(kBiosDataSegment, kBdaTickCount) & 0xFFF0, 0x1230);
  // Waits for the count to move; the deadline only keeps a broken clock from hanging the test.
  const uint8_t first = pc->ReadByte(kBiosDataSegment, kBdaTickCount);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (pc->ReadByte(kBiosDataSegment, kBdaTickCount) == first &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  EXPECT_NE(pc->ReadByte(kBiosDataSegment, kBdaTickCount), first);
}

// A machine whose program never touches the tick count starts no thread for it; the first
// access starts the count's thread, and the count keeps what the program stores.
TEST(VirtualPcMemoryTest, TheTickCountsThreadStartsAtItsFirstAccess) {
  const int before = testkit::ThreadCount();
  auto pc = MakeMachine(GetProfile(ProfileKind::kVgaColour));
  pc->WriteWord(kBiosDataSegment, kBdaVideoMode, 0x0003);
  EXPECT_EQ(pc->ReadWord(kBiosDataSegment, kBdaVideoMode), 0x0003);
  EXPECT_EQ(testkit::ThreadCount(), before);
  pc->WriteWord(kBiosDataSegment, kBdaTickCount, 0x5670);
  EXPECT_EQ(testkit::ThreadCount(), before + 1);
  EXPECT_EQ(pc->ReadWord(kBiosDataSegment, kBdaTickCount) & 0xFFF0, 0x5670);
}

TEST(VirtualPcMemoryTest, TheTickCountGoesOnWhenNoThreadCanBeStarted) {
  // The machine is made in a child process that may not start threads: no more processes
  // for its user, as an unprivileged user when the test runs with privileges.
  enum Outcome { kCounts = 0, kStopped = 1, kThreadsAllowed = 2, kNoSetup = 3 };
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    constexpr uid_t kNobody = 65534;
    if (getuid() == 0 && (setgid(kNobody) != 0 || setuid(kNobody) != 0)) _exit(kNoSetup);
    const rlimit none{0, 0};
    if (setrlimit(RLIMIT_NPROC, &none) != 0) _exit(kNoSetup);
    {
      std::jthread probe;
      try {
        probe = std::jthread([] {});
        _exit(kThreadsAllowed);
      } catch (const std::system_error&) {
      }
    }
    auto pc = MakeMachine(GetProfile(ProfileKind::kVgaColour));
    pc->WriteWord(kBiosDataSegment, kBdaTickCount, 0x1234);
    if ((pc->ReadWord(kBiosDataSegment, kBdaTickCount) & 0xFFF0) != 0x1230) _exit(kStopped);
    // The deadline only keeps a broken clock from hanging the test.
    const uint8_t first = pc->ReadByte(kBiosDataSegment, kBdaTickCount);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (pc->ReadByte(kBiosDataSegment, kBdaTickCount) == first &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::yield();
    }
    _exit(pc->ReadByte(kBiosDataSegment, kBdaTickCount) != first ? kCounts : kStopped);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
  if (WEXITSTATUS(status) == kNoSetup || WEXITSTATUS(status) == kThreadsAllowed) {
    GTEST_SKIP() << "threads cannot be forbidden here";
  }
  EXPECT_EQ(WEXITSTATUS(status), kCounts);
}

TEST(VirtualPcKeyboardTest, TheRingHoldsFifteenKeysAndWraps) {
  auto pc = MakeMachine(GetProfile(ProfileKind::kVgaColour));
  for (uint16_t k = 1; k <= 15; ++k) EXPECT_TRUE(pc->PushKey(k)) << k;
  EXPECT_FALSE(pc->PushKey(16)) << "a full ring loses the key";
  for (uint16_t k = 1; k <= 15; ++k) EXPECT_EQ(Call(*pc, kKeyboard, 0x0000).ax, k);
  // Many more keys than the ring holds, two at a time, so head and tail pass the end often.
  for (uint16_t k = 100; k < 140; k += 2) {
    ASSERT_TRUE(pc->PushKey(k));
    ASSERT_TRUE(pc->PushKey(static_cast<uint16_t>(k + 1)));
    EXPECT_EQ(Call(*pc, kKeyboard, 0x0000).ax, k);
    EXPECT_EQ(Call(*pc, kKeyboard, 0x0000).ax, k + 1);
    const uint16_t head = pc->ReadWord(kBiosDataSegment, kBdaKeyHead);
    EXPECT_TRUE(head >= kBdaKeyBuffer && head < kBdaKeyBufferEnd) << head;
  }
  EXPECT_TRUE(Call(*pc, kKeyboard, 0x0100).zero_flag());
}

TEST(VirtualPcKeyboardTest, EnhancedKeysReadAsExtendedOnTheStandardFunctions) {
  struct Row {
    const char* label;
    uint16_t key;
    uint16_t standard, enhanced;
  };
  const Row rows[] = {
      {"grey up arrow", 0x48E0, 0x4800, 0x48E0},
      {"keypad up arrow", 0x4800, 0x4800, 0x4800},
      {"the character E0h itself", 0x00E0, 0x00E0, 0x00E0},
      {"a letter", 0x1E61, 0x1E61, 0x1E61},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    auto pc = MakeMachine(GetProfile(ProfileKind::kVgaColour));
    pc->PushKey(row.key);
    const Registers peek = Call(*pc, kKeyboard, 0x0100);
    EXPECT_FALSE(peek.zero_flag());
    EXPECT_EQ(peek.ax, row.standard);
    EXPECT_EQ(Call(*pc, kKeyboard, 0x1100).ax, row.enhanced);
    EXPECT_EQ(Call(*pc, kKeyboard, 0x0000).ax, row.standard);
    pc->PushKey(row.key);
    EXPECT_EQ(Call(*pc, kKeyboard, 0x1000).ax, row.enhanced);
  }
}

TEST(VirtualPcKeyboardTest, TheKeySourceFeedsTheRingAndAKeyWaitShowsTheScreen) {
  auto pc = MakeMachine(GetProfile(ProfileKind::kVgaColour));
  QueuedKeys keys;
  RecordingDisplay display;
  pc->AttachKeySource(&keys);
  pc->AttachDisplay(&display);

  EXPECT_TRUE(Call(*pc, kKeyboard, 0x0100).zero_flag());
  ASSERT_EQ(display.frames.size(), 1u);
  EXPECT_EQ(display.frames[0].reason, FrameReason::kKeyWait);
  Call(*pc, kKeyboard, 0x0100);
  EXPECT_EQ(display.frames.size(), 1u) << "nothing changed, so no new frame";
  pc->WriteByte(kColourSegment, 0, 'x');
  Call(*pc, kKeyboard, 0x0100);
  EXPECT_EQ(display.frames.size(), 2u);

  keys.keys = {0x1C0D, 0x011B};
  EXPECT_EQ(Call(*pc, kKeyboard, 0x0000).ax, 0x1C0D);
  EXPECT_EQ(Call(*pc, kKeyboard, 0x0000).ax, 0x011B);
}

TEST(VirtualPcDisplayTest, WhatTheDisplayHoldsBackIsSentAtKeyWaitsAndPauses) {
  auto pc = MakeMachine(GetProfile(ProfileKind::kVgaColour));
  RecordingDisplay display;
  pc->AttachDisplay(&display);
  Call(*pc, kKeyboard, 0x0100);
  EXPECT_EQ(display.flushes, 1);
  // Also when nothing changed and no frame is shown: earlier frames may still be held back.
  Call(*pc, kKeyboard, 0x0100);
  EXPECT_EQ(display.frames.size(), 1u);
  EXPECT_EQ(display.flushes, 2);
  pc->FlushDisplay();
  EXPECT_EQ(display.flushes, 3);
  // A move of the whole screen that a program makes itself: the frame before it, then the move.
  pc->WriteByte(kColourSegment, 0, 'x');
  pc->AnnounceScrollUp(2);
  ASSERT_EQ(display.frames.size(), 2u);
  EXPECT_EQ(display.frames[1].reason, FrameReason::kBeforeScroll);
  ASSERT_EQ(display.scrolls.size(), 1u);
  EXPECT_EQ(display.scrolls[0].lines, 2);
  EXPECT_EQ(display.scrolls[0].after_frames, 2u);
}

// A frame says how many rows from the top are the last frame's: nothing written to them since,
// or only the rows that an announced scroll moved in as blanks in the default attribute.
TEST(VirtualPcDisplayTest, AFrameTellsWhichRowsAreTheLastFramesRows) {
  auto pc = MakeMachine(GetProfile(ProfileKind::kVgaColour));
  RecordingDisplay display;
  pc->AttachDisplay(&display);
  auto next_frame_as_last = [&] {
    pc->PresentFrame(FrameReason::kCursorSet);
    return display.frames.back().rows_as_last_frame == 25;
  };
  auto next_frame_rows = [&] {
    pc->PresentFrame(FrameReason::kCursorSet);
    return display.frames.back().rows_as_last_frame;
  };
  EXPECT_FALSE(next_frame_as_last()) << "the first frame";
  EXPECT_TRUE(next_frame_as_last());
  pc->WriteByte(kBiosDataSegment, kBdaCursorPositions, 3);
  EXPECT_TRUE(next_frame_as_last()) << "the data area is not the screen";
  pc->WriteByte(kColourSegment, 0, 'x');
  EXPECT_FALSE(next_frame_as_last()) << "a cell written";
  pc->Pointer(kColourSegment, 0);
  EXPECT_FALSE(next_frame_as_last()) << "memory handed out";
  pc->StorePointer(kColourSegment, 3 * 160 + 10, 20);
  EXPECT_EQ(next_frame_rows(), 3) << "a store to row 3";
  pc->WriteByte(kColourSegment, 24 * 160, 'y');
  pc->StorePointer(kColourSegment, 20 * 160, 2);
  EXPECT_EQ(next_frame_rows(), 20) << "the first row written counts";
  pc->StorePointer(kColourSegment, 25 * 160, 160);
  EXPECT_TRUE(next_frame_as_last()) << "below the screen";
  const struct {
    uint8_t character;
    uint8_t attribute;
    bool as_last;
  } scrolls[] = {{0x20, 0x07, true}, {0x20, 0x1F, false}, {'.', 0x07, false}};
  for (const auto& scroll : scrolls) {
    next_frame_as_last();
    pc->AnnounceScrollUp(1);
    pc->Pointer(kColourSegment, 0);
    pc->AnnouncedScrollDone(scroll.character, scroll.attribute);
    EXPECT_EQ(next_frame_as_last(), scroll.as_last)
        << "rows moved in as " << int{scroll.character} << "/" << int{scroll.attribute};
  }
  // Through the BIOS: a scroll of the whole screen in the default attribute, then one in another.
  next_frame_as_last();
  Call(*pc, 0x10, 0x0601, 0x0700, 0x0000, 0x184F);
  EXPECT_TRUE(next_frame_as_last());
  Call(*pc, 0x10, 0x0601, 0x1F00, 0x0000, 0x184F);
  EXPECT_FALSE(next_frame_as_last());
}

// Setting the cursor is a frame point unless the frame would show nothing new: in a text mode,
// the cursor set where the last frame had it with no cell written since (also after a scroll
// of the whole screen the display was told of) presents nothing; a cell written, the cursor
// moved or a graphics mode does.
TEST(VirtualPcDisplayTest, TheCursorSetWhereItWasWithNoCellWrittenIsNoFrame) {
  auto pc = MakeMachine(GetProfile(ProfileKind::kVgaColour));
  RecordingDisplay display;
  pc->AttachDisplay(&display);
  auto set_cursor = [&](uint16_t position) {
    const size_t before = display.frames.size();
    Call(*pc, 0x10, 0x0200, 0x0000, 0x0000, position);
    return display.frames.size() > before;
  };
  EXPECT_TRUE(set_cursor(0x0500)) << "the first frame";
  EXPECT_FALSE(set_cursor(0x0500));
  pc->WriteByte(kBiosDataSegment, kBdaCursorPositions + 2, 9);  // the data area is no cell
  EXPECT_FALSE(set_cursor(0x0500));
  EXPECT_TRUE(set_cursor(0x0501)) << "the cursor moved";
  pc->WriteByte(kColourSegment, 0, 'x');
  EXPECT_TRUE(set_cursor(0x0501)) << "a cell written";
  pc->StorePointer(kColourSegment, 160, 2);
  EXPECT_TRUE(set_cursor(0x0501)) << "a cell stored";
  Call(*pc, 0x10, 0x0601, 0x0700, 0x0000, 0x184F);  // the whole screen up, told as an event
  EXPECT_FALSE(set_cursor(0x0501)) << "after a scroll the display was told of";
  Call(*pc, 0x10, 0x0601, 0x0700, 0x0000, 0x0A4F);  // a window's rows: found by comparing
  EXPECT_TRUE(set_cursor(0x0501)) << "after a scroll of part of the screen";
  Call(*pc, 0x10, 0x0013);  // a graphics mode
  set_cursor(0x0501);
  EXPECT_TRUE(set_cursor(0x0501)) << "in a graphics mode";
}

TEST(VirtualPcBreakTest, ABreakRequestRunsInt1BAndQueuesTheBreakKey) {
  auto pc = MakeMachine(GetProfile(ProfileKind::kVgaColour));
  int breaks = 0;
  pc->SetVector(0x1B, [&](Registers&) { ++breaks; });
  pc->RequestBreak();
  EXPECT_EQ(breaks, 0) << "delivered on the machine's own time";
  Call(*pc, 0x11, 0);
  EXPECT_EQ(breaks, 1);
  const Registers key = Call(*pc, kKeyboard, 0x0100);
  EXPECT_FALSE(key.zero_flag());
  EXPECT_EQ(key.ax, 0x0000);
  Call(*pc, 0x11, 0);
  EXPECT_EQ(breaks, 1) << "one press, one interrupt";
}

TEST(VirtualPcPortsTest, CrtControllerAnswersAtTheSelectedPair) {
  auto mono = MakeMachine(GetProfile(ProfileKind::kInColor));
  mono->OutWord(kMonoCrtcPort, 0x0717);
  EXPECT_EQ(mono->CrtcRegister(kCrtcInColorException), 0x07);

  auto colour = MakeMachine(GetProfile(ProfileKind::kVgaColour));
  colour->OutWord(kMonoCrtcPort, 0x0717);
  EXPECT_EQ(colour->CrtcRegister(kCrtcInColorException), 0x00);
  EXPECT_EQ(colour->In(kMonoCrtcPort + 1), 0xFF);
  colour->Out(kColourCrtcPort, 0x0A);
  EXPECT_EQ(colour->In(kColourCrtcPort + 1), 0x06) << "cursor start line of mode 3";
  EXPECT_EQ(colour->In(0x0300), 0xFF) << "nothing answers there";
}

TEST(VirtualPcPortsTest, AWordOutputIsItsTwoByteOutputs) {
  struct Output {
    ProfileKind kind;
    uint16_t port;
    uint16_t value;
  };
  const Output outputs[] = {
      {ProfileKind::kVgaColour, kColourCrtcPort, 0x120E},      // the cursor's high byte
      {ProfileKind::kVgaColour, kColourCrtcPort, 0x340F},      // its low byte: a move
      {ProfileKind::kVgaColour, kColourCrtcPort, 0x070A},      // another register
      {ProfileKind::kVgaColour, kMonoCrtcPort, 0x340F},        // the pair not selected
      {ProfileKind::kVgaColour, kColourCrtcPort + 1, 0x0F0E},  // the data port and the next
      {ProfileKind::kInColor, kMonoCrtcPort, 0x340F},
      {ProfileKind::kInColor, kColourCrtcPort, 0x340F},
  };
  for (const Output& output : outputs) {
    SCOPED_TRACE(::testing::Message() << std::hex << output.port << " " << output.value);
    auto by_word = MakeMachine(GetProfile(output.kind));
    auto by_bytes = MakeMachine(GetProfile(output.kind));
    RecordingDisplay word_display, bytes_display;
    by_word->AttachDisplay(&word_display);
    by_bytes->AttachDisplay(&bytes_display);
    by_word->OutWord(output.port, output.value);
    by_bytes->Out(output.port, static_cast<uint8_t>(output.value));
    by_bytes->Out(static_cast<uint16_t>(output.port + 1), static_cast<uint8_t>(output.value >> 8));
    for (int index = 0; index < 256; ++index) {
      EXPECT_EQ(by_word->CrtcRegister(static_cast<uint8_t>(index)),
                by_bytes->CrtcRegister(static_cast<uint8_t>(index)))
          << index;
    }
    EXPECT_EQ(by_word->In(by_word->CrtcBase()), by_bytes->In(by_bytes->CrtcBase())) << "index";
    EXPECT_EQ(word_display.frames.size(), bytes_display.frames.size()) << "a cursor move shown";
  }
}

TEST(VirtualPcInterruptTest, AHandlerMayReplaceItsOwnVectorWhileItRuns) {
  auto pc = MakeMachine(GetProfile(ProfileKind::kVgaColour));
  std::vector<std::string> ran;
  // State held by the handler itself, used after it has replaced its vector.
  const std::string first_name(64, 'a');
  pc->SetVector(0x60, [&, first_name](Registers& regs) {
    pc->SetVector(0x60, [&](Registers&) { ran.push_back("second"); });
    if (regs.ax == 1) Call(*pc, 0x60, 0);  // raised again from within: the new handler runs
    ran.push_back(first_name);
  });
  Call(*pc, 0x60, 1);
  Call(*pc, 0x60, 0);
  EXPECT_EQ(ran, (std::vector<std::string>{"second", first_name, "second"}));
  EXPECT_TRUE(static_cast<bool>(pc->GetVector(0x60)));
  EXPECT_FALSE(static_cast<bool>(pc->GetVector(0x61))) << "never set";
  Call(*pc, 0x61, 0);  // an empty vector does nothing
}

// What a scroll leaves behind: the page's cells, the data area (the tick count apart), and what
// the display was shown.
struct ScrollOutcome {
  std::vector<uint8_t> cells;
  std::vector<uint8_t> data_area;
  std::vector<RecordingDisplay::Frame> frames;
  std::vector<std::pair<int, size_t>> scrolls;
  int hooked_calls = 0;
};

bool SameFrames(const std::vector<RecordingDisplay::Frame>& a,
                const std::vector<RecordingDisplay::Frame>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
    return x.reason == y.reason && x.cursor_column == y.cursor_column &&
           x.cursor_row == y.cursor_row && x.rows == y.rows &&
           x.rows_as_last_frame == y.rows_as_last_frame;
  });
}

TEST(VirtualPcInterruptTest, AScrollHandedStraightToTheBiosIsTheInterruptsScroll) {
  // The three ways a scroll reaches the BIOS: INT 10h raised with the registers, VideoScroll
  // while the vector is the BIOS's own (handed over without the registers), and VideoScroll
  // while a program's hook holds the vector (raised, so the hook sees it).
  enum class Way { kInterrupt, kDirect, kHooked };
  struct Row {
    const char* label;
    int columns, rows;
    bool up;
    uint8_t lines, top, left, bottom, right;
    int cursor_row, cursor_column;  // a row past the screen parks the cursor off it
    int times;
  };
  const Row table[] = {
      {"a line feed on the bottom row", 80, 25, true, 1, 0, 0, 24, 79, 24, 0, 1},
      {"two in a row", 80, 25, true, 1, 0, 0, 24, 79, 24, 7, 2},
      {"corners beyond the screen", 80, 25, true, 1, 0, 0, 0xFF, 0xFF, 24, 79, 1},
      {"the cursor off the screen", 80, 25, true, 1, 0, 0, 24, 79, 30, 0, 2},
      {"the cursor above the bottom row", 80, 25, true, 1, 0, 0, 24, 79, 3, 12, 1},
      {"a wide, tall screen", 132, 60, true, 1, 0, 0, 59, 131, 59, 0, 2},
      {"a narrow screen", 17, 9, true, 1, 0, 0, 8, 16, 8, 16, 1},
      {"a screen of two rows", 80, 2, true, 1, 0, 0, 1, 79, 1, 0, 3},
      {"a screen of one row clears", 80, 1, true, 1, 0, 0, 0, 79, 0, 0, 1},
      {"several lines", 80, 25, true, 5, 0, 0, 24, 79, 24, 0, 2},
      {"lines 0 clears", 80, 25, true, 0, 0, 0, 24, 79, 24, 0, 1},
      {"as many lines as rows", 80, 25, true, 25, 0, 0, 24, 79, 24, 0, 1},
      {"down one", 80, 25, false, 1, 0, 0, 24, 79, 24, 0, 2},
      {"a window on the bottom rows", 80, 25, true, 1, 20, 0, 24, 79, 24, 0, 2},
      {"a window short of the bottom", 80, 25, true, 1, 0, 0, 23, 79, 23, 0, 1},
      {"a window short of the right edge", 80, 25, true, 1, 0, 0, 24, 78, 24, 0, 1},
      {"a window off the left edge", 80, 25, true, 1, 0, 1, 24, 79, 24, 0, 1},
      {"corners out of order", 80, 25, true, 1, 10, 0, 5, 79, 24, 0, 1},
  };
  constexpr uint8_t kAttribute = 0x1E;
  for (const Row& row : table) {
    SCOPED_TRACE(row.label);
    auto run = [&](Way way) {
      auto pc = MakeMachine(GetProfile(ProfileKind::kVgaColour), row.columns, row.rows);
      RecordingDisplay display;
      pc->AttachDisplay(&display);
      const size_t bytes = static_cast<size_t>(row.columns) * row.rows * 2;
      uint8_t* cells = pc->Pointer(kColourSegment, 0);
      for (size_t i = 0; i < bytes; ++i) cells[i] = static_cast<uint8_t>(i * 7 + i / 160);
      Call(*pc, kVideo, 0x0200, 0, 0,
           static_cast<uint16_t>((row.cursor_row << 8) | row.cursor_column));
      ScrollOutcome outcome;
      if (way == Way::kHooked) {
        InterruptVector bios = pc->GetVector(kVideo);
        pc->SetVector(kVideo, [&outcome, bios](Registers& regs) {
          if (regs.ah() == 0x06 || regs.ah() == 0x07) ++outcome.hooked_calls;
          bios(regs);
        });
      }
      const uint16_t top_left = static_cast<uint16_t>((row.top << 8) | row.left);
      const uint16_t bottom_right = static_cast<uint16_t>((row.bottom << 8) | row.right);
      for (int i = 0; i < row.times; ++i) {
        // Between the scrolls a cell of the bottom row is written, as the next line is.
        if (i > 0) Call(*pc, kVideo, 0x0941, 0x0007, 1);
        if (way == Way::kInterrupt) {
          Call(*pc, kVideo, static_cast<uint16_t>(((row.up ? 0x06 : 0x07) << 8) | row.lines),
               static_cast<uint16_t>(kAttribute << 8), top_left, bottom_right);
        } else {
          pc->VideoScroll(row.up, row.lines, kAttribute, top_left, bottom_right);
        }
      }
      outcome.cells.assign(cells, cells + bytes);
      const uint8_t* area = pc->DataArea();
      outcome.data_area.assign(area, area + 0x100);
      std::fill(outcome.data_area.begin() + kBdaTickCount,
                outcome.data_area.begin() + kBdaTickCount + 4, 0);
      outcome.frames = display.frames;
      for (const auto& scroll : display.scrolls) {
        outcome.scrolls.emplace_back(scroll.lines, scroll.after_frames);
      }
      return outcome;
    };
    // The scrolls as the BIOS defines them, one cell at a time, with the cell written between.
    std::vector<uint8_t> expected(static_cast<size_t>(row.columns) * row.rows * 2);
    for (size_t i = 0; i < expected.size(); ++i)
      expected[i] = static_cast<uint8_t>(i * 7 + i / 160);
    auto cell = [&](int r, int c) {
      return &expected[(static_cast<size_t>(r) * row.columns + c) * 2];
    };
    const int bottom = std::min<int>(row.bottom, row.rows - 1);
    const int right = std::min<int>(row.right, row.columns - 1);
    for (int i = 0; i < row.times; ++i) {
      if (i > 0 && row.cursor_row < row.rows) {
        cell(row.cursor_row, row.cursor_column)[0] = 'A';
        cell(row.cursor_row, row.cursor_column)[1] = 0x07;
      }
      if (row.top > bottom || row.left > right) continue;
      const int height = bottom - row.top + 1;
      const int n = (row.lines == 0 || row.lines > height) ? height : row.lines;
      for (int k = 0; k < height; ++k) {
        const int r = row.up ? row.top + k : bottom - k;
        const int from = row.up ? r + n : r - n;
        for (int c = row.left; c <= right; ++c) {
          const bool kept = k < height - n;
          cell(r, c)[0] = kept ? cell(from, c)[0] : ' ';
          cell(r, c)[1] = kept ? cell(from, c)[1] : kAttribute;
        }
      }
    }
    const ScrollOutcome raised = run(Way::kInterrupt);
    EXPECT_EQ(raised.cells, expected);
    const ScrollOutcome direct = run(Way::kDirect);
    const ScrollOutcome hooked = run(Way::kHooked);
    for (const ScrollOutcome* other : {&direct, &hooked}) {
      EXPECT_EQ(other->cells, raised.cells);
      EXPECT_EQ(other->data_area, raised.data_area);
      EXPECT_TRUE(SameFrames(other->frames, raised.frames)) << "the frames shown";
      EXPECT_EQ(other->scrolls, raised.scrolls);
    }
    EXPECT_EQ(hooked.hooked_calls, row.times) << "a hook on the vector sees every scroll";
    EXPECT_EQ(direct.hooked_calls, 0);
  }
}

TEST(VirtualPcInterruptTest, AScrollHandedStraightToTheBiosDeliversABreakFirst) {
  // A Ctrl-Break pending when the scroll is asked for runs INT 1Bh first, as a raise does; a
  // hook that its handler puts on INT 10h sees the scroll.
  auto pc = MakeMachine(GetProfile(ProfileKind::kVgaColour));
  const InterruptVector bios_of_pc = pc->GetVector(kVideo);
  int hooked = 0;
  pc->SetVector(kBreakInterrupt, [&](Registers&) {
    InterruptVector bios = pc->GetVector(kVideo);
    pc->SetVector(kVideo, [&hooked, bios](Registers& regs) {
      ++hooked;
      bios(regs);
    });
  });
  pc->RequestBreak();
  pc->VideoScroll(true, 1, 0x07, 0x0000, 0x184F);
  EXPECT_EQ(hooked, 1);
  // Another machine's BIOS on the vector is a handler like any other: the scroll goes to it.
  auto other = MakeMachine(GetProfile(ProfileKind::kVgaColour));
  pc->SetVector(kVideo, other->GetVector(kVideo));
  other->Pointer(kColourSegment, 0)[160] = 'X';
  pc->Pointer(kColourSegment, 0)[160] = 'Y';
  pc->VideoScroll(true, 1, 0x07, 0x0000, 0x184F);
  EXPECT_EQ(other->Pointer(kColourSegment, 0)[0], 'X');
  EXPECT_EQ(pc->Pointer(kColourSegment, 0)[0], ' ');
  EXPECT_EQ(pc->Pointer(kColourSegment, 0)[160], 'Y');
  // And its own BIOS put back (a copy, as the vectors saved at start are at exit) scrolls it.
  pc->SetVector(kVideo, InterruptVector(bios_of_pc));
  pc->VideoScroll(true, 1, 0x07, 0x0000, 0x184F);
  EXPECT_EQ(pc->Pointer(kColourSegment, 0)[0], 'Y');
}

TEST(VirtualPcPortsTest, StatusPortsShowRetracesAndHerculesCards) {
  auto pc = MakeMachine(GetProfile(ProfileKind::kCga));
  uint8_t seen_set = 0, seen_clear = 0;
  for (int i = 0; i < 64; ++i) {
    const uint8_t status = pc->In(kColourStatusPort);
    seen_set |= status;
    seen_clear |= static_cast<uint8_t>(~status);
  }
  EXPECT_EQ(seen_set & 0x09, 0x09) << "retrace and vertical retrace both begin";
  EXPECT_EQ(seen_clear & 0x09, 0x09) << "and both end";

  struct Row {
    ProfileKind profile;
    bool toggles;
    uint8_t id_bits;
  };
  const Row rows[] = {{ProfileKind::kMda, false, 0x70},
                      {ProfileKind::kHercules, true, 0x00},
                      {ProfileKind::kHerculesPlus, true, 0x10},
                      {ProfileKind::kInColor, true, 0x50}};
  for (const Row& row : rows) {
    SCOPED_TRACE(GetProfile(row.profile).name);
    auto mono = MakeMachine(GetProfile(row.profile));
    const uint8_t first = mono->In(kMonoStatusPort);
    bool toggled = false;
    for (int i = 0; i < 32768; ++i) toggled |= ((mono->In(kMonoStatusPort) ^ first) & 0x80) != 0;
    EXPECT_EQ(toggled, row.toggles);
    EXPECT_EQ(first & 0x70, row.id_bits);
    EXPECT_EQ(mono->PortReads(kMonoStatusPort), 32769u);
  }
}

TEST(VirtualPcPortsTest, TimerChannel2KeepsWhatWasProgrammed) {
  auto pc = MakeMachine(GetProfile(ProfileKind::kVgaColour));
  pc->Out(kTimerControlPort, 0xB6);
  pc->Out(kTimer2DataPort, 0x4E);
  pc->Out(kTimer2DataPort, 0xF5);
  EXPECT_EQ(pc->timer2().control, 0xB6);
  EXPECT_EQ(pc->timer2().divisor, 0xF54E);
  pc->Out(kTimerControlPort, 0x36);  // channel 0: not kept
  EXPECT_EQ(pc->timer2().control_writes, 1u);
  pc->Out(kSpeakerPort, 0x03);
  EXPECT_EQ(pc->In(kSpeakerPort), 0x03);
}

TEST(VirtualPcProfileTest, TheHostProfileHoldsTheScreenToOnePage) {
  struct Row {
    const char* label;
    int columns, rows, want_columns, want_rows;
  };
  const Row rows[] = {
      {"a plain terminal", 80, 25, 80, 25},
      {"a wide terminal", 300, 100, 255, 64},
      {"a tall terminal", 80, 300, 80, 204},
      {"nothing", 0, 0, 1, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    auto pc = MakeMachine(HostProfile(row.columns, row.rows));
    const TextScreen screen = pc->Screen();
    EXPECT_EQ(screen.columns, row.want_columns);
    EXPECT_EQ(screen.rows, row.want_rows);
    EXPECT_EQ(pc->ReadByte(kBiosDataSegment, kBdaRowsMinus1), row.want_rows - 1);
    EXPECT_EQ(pc->ReadByte(kBiosDataSegment, kBdaVideoMode), 3);
  }
}

}  // namespace
}  // namespace pc
