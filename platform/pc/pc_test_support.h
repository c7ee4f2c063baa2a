#ifndef LISTUPD_PLATFORM_PC_PC_TEST_SUPPORT_H_
#define LISTUPD_PLATFORM_PC_PC_TEST_SUPPORT_H_

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/pc/devices.h"
#include "platform/pc/machine.h"

// Fakes and helpers for tests on a virtual PC.
namespace pc::testing {

// Remembers every frame (why it was asked for, the cursor, and the text of the screen's rows),
// every scroll it was told of (the lines, and how many frames had come before it) and how often
// it was flushed.
class RecordingDisplay final : public Display {
 public:
  struct Frame {
    FrameReason reason;
    int cursor_column;
    int cursor_row;
    std::vector<std::string> rows;
    int rows_as_last_frame = 0;
  };
  void Present(const TextScreen& screen, FrameReason reason) override {
    Frame frame{reason, screen.cursor_column, screen.cursor_row, {}, screen.rows_as_last_frame};
    for (int r = 0; r < screen.rows; ++r) {
      std::string text;
      for (int c = 0; c < screen.columns; ++c) {
        text.push_back(static_cast<char>(screen.cells[(r * screen.columns + c) * 2]));
      }
      frame.rows.push_back(text);
    }
    frames.push_back(frame);
  }
  void ScrollUp(int lines) override { scrolls.push_back({lines, frames.size()}); }
  void Flush() override { ++flushes; }

  struct Scroll {
    int lines;
    size_t after_frames;
  };
  std::vector<Frame> frames;
  std::vector<Scroll> scrolls;
  int flushes = 0;
};

// Hands out the keys it was given, one per poll.
class QueuedKeys final : public KeySource {
 public:
  bool PollKey(uint16_t* key) override {
    ++polls;
    if (keys.empty()) return false;
    *key = keys.front();
    keys.pop_front();
    return true;
  }
  std::deque<uint16_t> keys;
  int polls = 0;
};

// INT n with the given registers; returns them as the service left them.
inline Registers Call(Machine& machine, uint8_t n, uint16_t ax, uint16_t bx = 0, uint16_t cx = 0,
                      uint16_t dx = 0) {
  Registers regs;
  regs.ax = ax;
  regs.bx = bx;
  regs.cx = cx;
  regs.dx = dx;
  machine.Interrupt(n, regs);
  return regs;
}

// Count characters of a text row in video memory at Segment (Columns per row).
inline std::string RowText(Machine& machine, uint16_t segment, int columns, int row, int from,
                           int count) {
  std::string text;
  for (int c = from; c < from + count; ++c) {
    text.push_back(static_cast<char>(
        machine.ReadByte(segment, static_cast<uint16_t>((row * columns + c) * 2))));
  }
  return text;
}

inline uint8_t CellAttribute(Machine& machine, uint16_t segment, int columns, int column, int row) {
  return machine.ReadByte(segment, static_cast<uint16_t>((row * columns + column) * 2 + 1));
}

}  // namespace pc::testing

#endif  // LISTUPD_PLATFORM_PC_PC_TEST_SUPPORT_H_
