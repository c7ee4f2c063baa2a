/*
 * Drives the text file routines with a scripted driver and checks the order of the driver calls,
 * the buffer fields and the bytes that pass through. RecOpen, placed in the record's open_func,
 * installs the other driver functions during the open. They all reach the running test's Recorder
 * through one global pointer, which SetUp sets and TearDown clears, so a record may be used only
 * between the two. Tests that compare the log after an open clear it or start from the logged open
 * deliberately.
 */
#include "platform/rtl/text_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rtl {
namespace {

// A driver that records every call as a word of a log: "O" open (with the mode and the buffer
// fields it found), "I<n>" in-out with n characters waiting, "F<n>" flush, "C" close. Output
// in-out delivers the waiting characters; input in-out hands out the next scripted chunk.
struct Recorder {
  std::string log;
  std::string delivered;
  std::vector<std::string> chunks;
  size_t next_chunk = 0;
  std::vector<uint16_t> input_pos_at_inout;  // buffer position an input in-out found
  uint16_t open_status = 0;
  uint16_t inout_status = 0;
  // When false, RecOutput leaves buf_pos alone, so PutBytes meets a buffer that is still full even
  // though the status is 0.
  bool inout_empties = true;
  uint16_t mode_at_open = 0;
  // Starts at a value no open should leave, so a 0 seen later shows that RecOpen ran and found the
  // field zeroed.
  uint16_t pos_at_open = 0xFFFF, end_at_open = 0xFFFF;
};
// A driver function receives nothing but the record, so the recorder has to be reached through a
// global.
Recorder* rec = nullptr;

void Note(const std::string& word) {
  if (!rec->log.empty()) rec->log += ' ';
  rec->log += word;
}

uint16_t RecOutput(TextRec& f) {
  Note("I" + std::to_string(f.buf_pos));
  if (rec->inout_empties) {
    rec->delivered.append(f.buf_ptr, f.buf_pos);
    f.buf_pos = 0;
  }
  return rec->inout_status;
}

// Logs the position before resetting it, because PeekByte leaves both fields to the driver. With
// no chunk left, position and end are both 0, which PeekByte takes as the end of the input.
uint16_t RecInput(TextRec& f) {
  Note("I");
  rec->input_pos_at_inout.push_back(f.buf_pos);
  f.buf_pos = 0;
  f.buf_end = 0;
  if (rec->next_chunk < rec->chunks.size()) {
    const std::string& chunk = rec->chunks[rec->next_chunk++];
    // A chunk longer than the buffer is cut, and its remainder is lost because next_chunk has
    // already moved on.
    chunk.copy(f.buf_ptr, f.buf_size);
    f.buf_end = static_cast<uint16_t>(std::min<size_t>(chunk.size(), f.buf_size));
  }
  return rec->inout_status;
}

uint16_t RecFlush(TextRec& f) {
  // For an input file this number is the count of characters consumed, not of characters waiting.
  Note("F" + std::to_string(f.buf_pos));
  return 0;
}

uint16_t RecClose(TextRec&) {
  Note("C");
  return 0;
}

uint16_t RecOpen(TextRec& f) {
  Note("O");
  rec->mode_at_open = f.mode;
  rec->pos_at_open = f.buf_pos;
  rec->end_at_open = f.buf_end;
  // Open sets the mode before it calls the driver, so the choice can rest on it; append gets
  // RecOutput too.
  f.inout_func = f.mode == kModeInput ? RecInput : RecOutput;
  f.flush_func = RecFlush;
  f.close_func = RecClose;
  return rec->open_status;
}

class TextFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rec = &recorder;
    file.open_func = RecOpen;
  }
  void TearDown() override { rec = nullptr; }

  void OpenForOutput() {
    // A failed assertion returns from this helper only; the calling test still goes on.
    ASSERT_EQ(Rewrite(file), 0);
    recorder.log.clear();
  }

  Recorder recorder;
  TextRec file;
};

TEST_F(TextFileTest, OpenSetsModeAndEmptiesBufferBeforeCallingOpen) {
  struct Row {
    const char* label;
    uint16_t (*open)(TextRec&);
    uint16_t mode;
  };
  const Row rows[] = {
      {"reset", Reset, kModeInput},
      {"rewrite", Rewrite, kModeOutput},
      {"append", Append, kModeAppend},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // Stale values that Open must clear before RecOpen sees them.
    file.buf_pos = 5;
    file.buf_end = 9;
    EXPECT_EQ(row.open(file), 0);
    EXPECT_EQ(recorder.mode_at_open, row.mode);
    EXPECT_EQ(recorder.pos_at_open, 0);
    EXPECT_EQ(recorder.end_at_open, 0);
    EXPECT_EQ(file.mode, row.mode);
    EXPECT_EQ(file.buf_ptr, file.buffer);
  }
}

TEST_F(TextFileTest, FailedOpenLeavesFileClosed) {
  recorder.open_status = 5;
  EXPECT_EQ(Rewrite(file), 5);
  EXPECT_EQ(file.mode, kModeClosed);

  // With no open function the driver is never called, and Open itself supplies the status.
  TextRec unbound;
  EXPECT_EQ(Reset(unbound), kNoDriver);
  EXPECT_EQ(unbound.mode, kModeClosed);
}

TEST_F(TextFileTest, WriteStatementsFillBufferAndFlushAtTheirEnd) {
  struct Row {
    const char* label;
    std::string text;
    bool line;
    uint16_t buf_size;
    const char* log;
    size_t delivered;  // characters handed to in-out
  };
  // 300 characters leave as 128 and 128, with 44 still waiting at the flush. In the crossing row,
  // 127 characters and the carriage return fill the buffer, so only the line feed remains: F1.
  const Row rows[] = {
      {"short write stays buffered", "abc", false, 128, "F3", 0},
      {"write-line adds CR LF", "ab", true, 128, "F4", 0},
      {"empty write still flushes", "", false, 128, "F0", 0},
      {"exactly one buffer", std::string(128, 'x'), false, 128, "I128 F0", 128},
      {"longer than two buffers", std::string(300, 'x'), false, 128, "I128 I128 F44", 256},
      {"line end crosses the buffer's end", std::string(127, 'x'), true, 128, "I128 F1", 128},
      {"buffer size from the record", std::string(40, 'x'), false, 16, "I16 I16 F8", 32},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // Assigned in place, so the global pointer set by SetUp stays valid.
    recorder = Recorder{};
    file = TextRec{};
    file.open_func = RecOpen;
    file.buf_size = row.buf_size;
    OpenForOutput();
    if (row.line) {
      WriteLine(file, row.text.data(), row.text.size());
    } else {
      Write(file, row.text.data(), row.text.size());
    }
    EXPECT_EQ(recorder.log, row.log);
    std::string all = row.text + (row.line ? "\r\n" : "");
    EXPECT_EQ(recorder.delivered, all.substr(0, row.delivered));
    EXPECT_EQ(std::string(file.buf_ptr, file.buf_pos), all.substr(row.delivered));
  }
}

TEST_F(TextFileTest, BytesAreWrittenUnchanged) {
  OpenForOutput();
  // The explicit length is needed because the text begins with a zero byte, where a plain C string
  // would end.
  const std::string text("\0\x1A\xFE\r\x1B[2J", 8);
  Write(file, text.data(), text.size());
  EXPECT_EQ(std::string(file.buf_ptr, file.buf_pos), text);
}

TEST_F(TextFileTest, FailingInOutDropsTheRestOfTheStatement) {
  struct Row {
    const char* label;
    uint16_t status;
    bool empties;
  };
  const Row rows[] = {
      {"in-out reports an error", 101, true},
      {"in-out leaves the buffer full", 0, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    recorder = Recorder{};
    file = TextRec{};
    file.open_func = RecOpen;
    OpenForOutput();
    recorder.inout_status = row.status;
    recorder.inout_empties = row.empties;
    std::string text(1000, 'x');
    Write(file, text.data(), text.size());
    // The first 128 of 1000 bytes fill the buffer, the single in-out call fails, and the other 872
    // are dropped. The flush still runs, finding 0 or 128 characters depending on whether in-out
    // emptied the buffer.
    EXPECT_EQ(recorder.log, row.empties ? "I128 F0" : "I128 F128");
    EXPECT_LE(file.buf_pos, file.buf_size);
  }
}

TEST_F(TextFileTest, CloseRunsInOutForOutputThenCloseAndLeavesClosedFileAlone) {
  OpenForOutput();
  Write(file, "tail", 4);
  EXPECT_EQ(Close(file), 0);
  EXPECT_EQ(recorder.log, "F4 I4 C");
  EXPECT_EQ(recorder.delivered, "tail");
  EXPECT_EQ(file.mode, kModeClosed);

  recorder.log.clear();
  EXPECT_EQ(Close(file), 0);
  Write(file, "more", 4);
  WriteLine(file, "more", 4);
  char line[8];
  EXPECT_EQ(ReadLine(file, line, sizeof line), 0u);
  EXPECT_EQ(recorder.log, "");

  ASSERT_EQ(Reset(file), 0);
  recorder.log.clear();
  EXPECT_EQ(Close(file), 0);
  EXPECT_EQ(recorder.log, "C") << "an input file gets no in-out on closing";
}

TEST_F(TextFileTest, WriteToInputFileIsIgnored) {
  ASSERT_EQ(Reset(file), 0);
  recorder.log.clear();
  Write(file, "abc", 3);
  EXPECT_EQ(recorder.log, "");
  EXPECT_EQ(file.buf_pos, 0);
}

TEST_F(TextFileTest, ReadLineSplitsInputAtLineEnds) {
  struct Row {
    const char* label;
    std::vector<std::string> chunks;
    size_t capacity;
    std::vector<std::string> lines;  // then the end of the input gives empty lines
  };
  // In the row with several in-out calls, the carriage return ends a chunk, so ReadLine must
  // refill to find and swallow the line feed that opens the next one.
  const Row rows[] = {
      {"carriage return and line feed", {"abc\r\ndef\r\n"}, 80, {"abc", "def"}},
      {"line feed alone; last line unended", {"a\nb"}, 80, {"a", "b"}},
      {"carriage return alone", {"a\rb\r"}, 80, {"a", "b"}},
      {"a line over several in-out calls", {"ab", "c\r", "\nd"}, 80, {"abc", "d"}},
      {"the rest of a long line is skipped", {"abcd\r\nxy\r\n"}, 2, {"ab", "xy"}},
      {"empty lines", {"\r\n\r\nz"}, 80, {"", "", "z"}},
      {"Ctrl-Z ends the input",
       {"ab\x1A"
        "cd\r\n"},
       80,
       {"ab", "", ""}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    recorder = Recorder{};
    recorder.chunks = row.chunks;
    file = TextRec{};
    file.open_func = RecOpen;
    ASSERT_EQ(Reset(file), 0);
    for (const std::string& expected : row.lines) {
      char line[80];
      size_t n = ReadLine(file, line, row.capacity);
      EXPECT_EQ(std::string(line, n), expected);
    }
    char line[80];
    EXPECT_EQ(ReadLine(file, line, row.capacity), 0u) << "end of input";
  }
}

TEST_F(TextFileTest, ReadLineKeepsConsumedLineUntilInOutAndFlushesEachStatement) {
  recorder.chunks = {"hello\r\n", "x\r\n"};
  ASSERT_EQ(Reset(file), 0);
  recorder.log.clear();
  char line[80];
  ReadLine(file, line, sizeof line);
  ReadLine(file, line, sizeof line);
  // The first line uses all 7 bytes of its chunk, yet the refill waits for the second read.
  EXPECT_EQ(recorder.log, "I F7 I F3");
  // In-out finds the previous line still in the buffer, for a line editor to recall.
  EXPECT_EQ(recorder.input_pos_at_inout, (std::vector<uint16_t>{0, 7}));
}

}  // namespace
}  // namespace rtl
