/*
 * Drives the console's text-file driver on a simulated PC and compares the record's fields, the
 * screen text and the cursor with what is expected. Output goes through the run-time's Rewrite and
 * Write, which reach ConsoleWrite; for input, keys are queued first and ConsoleReadLine then
 * consumes them until the line ends. InputLimit is a global shared by the tests, and binding a
 * record with AttachConsole puts it back to 126. The table tests that compare paths or edit lines
 * build a new machine for each case, so no screen contents or keys carry over.
 */
#include "console/console_driver.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "console/console_state.h"
#include "console/console_test_support.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "platform/pc/profile.h"
#include "platform/rtl/console_library.h"
#include "platform/rtl/text_file.h"

namespace console {
namespace {

using testing::ConsolePc;

// Extended keys have a zero low byte and their scan code in the high byte. ConsoleReadLine has to
// drop that second half: 0x48, 0x4B and 0x3B are also the codes of H, K and the semicolon, which
// would otherwise be typed into the line.
constexpr uint16_t kUpArrow = 0x4800;
constexpr uint16_t kLeftArrow = 0x4B00;
constexpr uint16_t kF1 = 0x3B00;

// A colour VGA with the video state learnt and a text file bound to the console and opened.
class ConsoleDriverTest : public ::testing::Test {
 protected:
  // The machine is built in the initializer list, so it exists before the body reads the video
  // state.
  ConsoleDriverTest() : pc_(pc::GetProfile(pc::ProfileKind::kVgaColour)) {
    ReadVideoState();
    DetectAdapter();
    SetFullWindow();
  }

  // AttachConsole comes first because Rewrite opens the file through the function it installs. A
  // failed ASSERT leaves only this helper; the calling test goes on.
  void OpenForOutput() {
    AttachConsole(file_);
    ASSERT_EQ(rtl::Rewrite(file_), 0);
  }
  void OpenForInput() {
    AttachConsole(file_);
    ASSERT_EQ(rtl::Reset(file_), 0);
  }
  // The characters ConsoleReadLine left in the buffer.
  std::string LineRead() const { return std::string(file_.buf_ptr, file_.buf_end); }

  ConsolePc pc_;
  rtl::TextRec file_;
};

// The buffer size, name and limit are spoiled beforehand, so the checks on them pass only if
// AttachConsole really writes those fields.
TEST_F(ConsoleDriverTest, AttachBindsAClosedFileToTheConsole) {
  file_.buf_size = 16;
  std::strcpy(file_.name, "LIST.BBS");
  InputLimit = 7;
  AttachConsole(file_);
  EXPECT_EQ(file_.mode, rtl::kModeClosed);
  EXPECT_EQ(file_.open_func, &ConsoleOpen);
  EXPECT_EQ(file_.buf_ptr, file_.buffer);
  EXPECT_EQ(file_.buf_size, 128);
  EXPECT_EQ(file_.name[0], '\0');
  EXPECT_EQ(InputLimit, 126);
}

TEST_F(ConsoleDriverTest, OpenPicksTheFunctionsByMode) {
  struct Row {
    const char* label;
    uint16_t (*open)(rtl::TextRec&);
    uint16_t mode;
    rtl::TextFunc inout;
    rtl::TextFunc flush;
  };
  const Row rows[] = {
      {"input", rtl::Reset, rtl::kModeInput, ConsoleReadLine, ConsoleIgnore},
      {"output", rtl::Rewrite, rtl::kModeOutput, ConsoleWrite, ConsoleWrite},
      {"append is plain output", rtl::Append, rtl::kModeOutput, ConsoleWrite, ConsoleWrite},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    rtl::TextRec f;
    AttachConsole(f);
    EXPECT_EQ(row.open(f), 0);
    EXPECT_EQ(f.mode, row.mode);
    EXPECT_EQ(f.inout_func, row.inout);
    EXPECT_EQ(f.flush_func, row.flush);
    EXPECT_EQ(f.close_func, &ConsoleIgnore);
  }
}

TEST_F(ConsoleDriverTest, ThreeLettersAndALineEndLeaveTheCursorAtTheLeftOneRowLower) {
  struct Row {
    const char* label;
    uint8_t start_row;
    uint16_t cursor;
    std::string screen;
  };
  // The leading carriage return takes the cursor from column 5 to 0. From row 3 the text stays
  // there and the line feed moves to row 4; from row 24 the line feed scrolls, so abc ends up on
  // row 23 with the cursor still on row 24.
  const Row rows[] = {
      {"middle of the screen", 3, MakePosition(0, 4), "\n\n\nabc"},
      {"bottom row scrolls", 24, MakePosition(0, 24), std::string(23, '\n') + "abc"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    ClearWindow();
    SetCursor(MakePosition(5, row.start_row));
    OpenForOutput();
    rtl::Write(file_, "\rabc\r\n", 6);
    EXPECT_EQ(pc_.DataAreaCursor(), row.cursor);
    EXPECT_EQ(pc_.ScreenText(), row.screen);
    EXPECT_EQ(file_.buf_pos, 0);
  }
}

// The first ConsoleWrite finds buf_pos at 0 and skips the branch that resets FillChar, so the
// asterisk survives. A single waiting character is enough to take that branch.
TEST_F(ConsoleDriverTest, WriteSetsTheFillCharacterBackToABlankOnlyWithTextToWrite) {
  OpenForOutput();
  Settings().FillChar = '*';
  EXPECT_EQ(ConsoleWrite(file_), 0);
  EXPECT_EQ(Settings().FillChar, '*');
  rtl::Write(file_, "x", 1);
  EXPECT_EQ(Settings().FillChar, ' ');
}

TEST_F(ConsoleDriverTest, EmptyFlushStillPollsForCtrlBreak) {
  OpenForOutput();
  BreakPending() = 1;
  // The child starts afresh, away from the machine's timer thread.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(ConsoleWrite(file_), ::testing::ExitedWithCode(255), "");
  // The exit happens in the death test's child process, so the flag is still set here. Left at 1,
  // it would end the test program at the next poll for Ctrl-Break.
  BreakPending() = 0;
}

// Output through PutChar (direct writes off, or a graphics mode) and through the buffer path
// must leave the same screen and cursor.
TEST_F(ConsoleDriverTest, CharacterAndBufferPathsShowTheSameScreen) {
  struct Row {
    const char* label;
    std::string text;
  };
  const std::vector<Row> rows = {
      {"plain line", "hello world\r\n"},
      {"controls", "ab\bc\td\x07\re\n\nf\b\b\bg\x01\x1F\x7F"},
      {"wraps past the right column", std::string(200, 'w') + "\r\n"},
      {"scrolls at the bottom", std::string(30, '\n') + "last\r\nx"},
      {"all bytes",
       [] {
         std::string s;
         for (int c = 0; c < 256; c++) s += static_cast<char>(c);
         return s;
       }()},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    std::string screens[2];
    uint16_t cursors[2];
    for (int direct = 0; direct < 2; direct++) {
      ConsolePc pc(pc::GetProfile(pc::ProfileKind::kVgaColour));
      ReadVideoState();
      DetectAdapter();
      SetFullWindow();
      // Starting near the right edge and the bottom makes even short texts meet an edge. From
      // column 70 ten characters fit, so the d of "hello world" wraps to row 21; of the 30 line
      // feeds, four reach row 24 and the other 26 scroll.
      SetCursor(MakePosition(70, 20));
      rtl::Console().DirectWrites = static_cast<uint8_t>(direct);
      rtl::TextRec f;
      AttachConsole(f);
      rtl::Rewrite(f);
      rtl::Write(f, row.text.data(), row.text.size());
      screens[direct] = pc.ScreenText();
      cursors[direct] = pc.DataAreaCursor();
    }
    EXPECT_EQ(screens[0], screens[1]);
    EXPECT_EQ(cursors[0], cursors[1]);
  }
}

struct ReadRow {
  const char* label;
  std::vector<uint16_t> previous;  // keys of a line read (and consumed) before; empty: none
  std::vector<uint16_t> keys;
  bool ctrl_z_is_eof;
  std::string stored;  // what the line leaves in the buffer
  std::string screen;  // the echo of both lines
};

// Each character becomes a key word with a zero high byte. Only 7-bit text is suitable: where char
// is signed, a larger byte would be sign-extended and fill the high byte too.
std::vector<uint16_t> Keys(const std::string& text) {
  return std::vector<uint16_t>(text.begin(), text.end());
}

TEST_F(ConsoleDriverTest, ReadLineEditsAndEchoes) {
  // The buffer holds 128 bytes and two are kept for CR LF, which leaves 126. Of 130 typed
  // characters the last four are neither stored nor echoed, so the screen shows 80 and then 46.
  const std::string x126(126, 'x');
  // Some literals are split after a hex escape because a following b, c or d would be read as
  // another hex digit. In the row that types HE before Ctrl-F, the two letters overwrite the start
  // of hello in the buffer, and recall continues at position 2 with llo until it meets the stored
  // carriage return.
  const std::vector<ReadRow> rows = {
      {"three letters", {}, Keys("abc\r"), false, "abc\r\n", "abc"},
      {"typing beyond the limit of 126 is refused",
       {},
       Keys(std::string(130, 'x') + "\r"),
       false,
       x126 + "\r\n",
       std::string(80, 'x') + "\n" + std::string(46, 'x')},
      {"backspace at the start does nothing", {}, Keys("\bab\r"), false, "ab\r\n", "ab"},
      {"backspace and Ctrl-S erase one", {}, Keys("abc\b\x13z\r"), false, "az\r\n", "az"},
      {"Esc erases everything typed",
       {},
       Keys("abc\x1B"
            "d\r"),
       false,
       "d\r\n",
       "d"},
      {"DEL and Ctrl-A erase the line",
       {},
       Keys("ab\x7F"
            "c\x01"
            "d\r"),
       false,
       "d\r\n",
       "d"},
      {"Ctrl-F recalls the previous line", Keys("hello\r"), Keys("\x06\r"), false, "hello\r\n",
       "hello\nhello"},
      {"Ctrl-D recalls one character at a time", Keys("hello\r"), Keys("\x04\x04\r"), false,
       "he\r\n", "hello\nhe"},
      {"Ctrl-F after typing recalls the rest", Keys("hello\r"), Keys("HE\x06\r"), false,
       "HEllo\r\n", "hello\nHEllo"},
      {"what was typed and erased can be recalled", {}, Keys("ab\b\b\x04\r"), false, "a\r\n", "a"},
      {"recall stops at the end of the previous line", Keys("hi\r"), Keys("\x06\x04\x04z\r"), false,
       "hiz\r\n", "hi\nhiz"},
      {"arrow and function keys are ignored",
       {},
       {kUpArrow, 'a', kLeftArrow, kF1, 'b', '\r'},
       false,
       "ab\r\n",
       "ab"},
      {"other control characters are ignored",
       {},
       Keys("a\t\x02"
            "b\r"),
       false,
       "ab\r\n",
       "ab"},
      {"Ctrl-Z ends the line when it means end of file", {}, Keys("ab\x1A"), true, "ab\x1A", "ab"},
      {"Ctrl-Z is ignored otherwise",
       {},
       Keys("ab\x1A"
            "c\r"),
       false,
       "abc\r\n",
       "abc"},
  };
  for (const ReadRow& row : rows) {
    SCOPED_TRACE(row.label);
    ConsolePc pc(pc::GetProfile(pc::ProfileKind::kVgaColour));
    ReadVideoState();
    DetectAdapter();
    SetFullWindow();
    rtl::Console().CtrlZIsEof = row.ctrl_z_is_eof;
    rtl::TextRec f;
    AttachConsole(f);
    rtl::Reset(f);
    // The earlier line is read through rtl::ReadLine because ConsoleReadLine takes buf_pos on
    // entry as the extent of the old line. Calling ConsoleReadLine directly would leave buf_pos at
    // 0, and Ctrl-D and Ctrl-F would have nothing to recall.
    if (!row.previous.empty()) {
      for (uint16_t key : row.previous) pc.keys().Press(key);
      char line[256];
      rtl::ReadLine(f, line, sizeof line);
    }
    // Every row must end with a key that finishes the line, a carriage return or an accepted
    // Ctrl-Z, since ConsoleReadLine returns on nothing else.
    for (uint16_t key : row.keys) pc.keys().Press(key);
    EXPECT_EQ(ConsoleReadLine(f), 0);
    EXPECT_EQ(std::string(f.buf_ptr, f.buf_end), row.stored);
    EXPECT_EQ(f.buf_pos, 0);
    EXPECT_EQ(InputLimit, 126);
    EXPECT_EQ(pc.ScreenText(), row.screen);
  }
}

TEST_F(ConsoleDriverTest, InputLimitIsHeldToTheBufferAndRestoredAfterTheLine) {
  struct Row {
    const char* label;
    uint16_t limit;
    size_t kept;
  };
  const Row rows[] = {
      {"smaller limit", 3, 3},
      {"zero means the whole buffer", 0, 126},
      {"above the buffer means the whole buffer", 500, 126},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    OpenForInput();
    // The limit is set after OpenForInput, whose AttachConsole call would overwrite it with 126.
    // It lasts for one line: with 3, only kkk is kept from the 140 typed characters, and the
    // finished line puts 126 back.
    InputLimit = row.limit;
    pc_.keys().Type(std::string(140, 'k') + "\r");
    ConsoleReadLine(file_);
    EXPECT_EQ(LineRead(), std::string(row.kept, 'k') + "\r\n");
    EXPECT_EQ(InputLimit, 126);
  }
}

}  // namespace
}  // namespace console
