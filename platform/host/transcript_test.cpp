#include "platform/host/transcript.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/host/cp437.h"
#include "platform/host/screen_writer.h"

namespace host {
namespace {

using host_test::ScreenWriter;

// How the transcript learns of the moves of the whole screen: by comparing frames only, or from
// the PC's scroll events as well (the way it runs in the program).
// kHinted: reported, and frames say whether their cells are the last frame's, as the PC's do.
// kOneEvent: hinted, and each move told as one event with the screen before it, as the PC tells
// the program's display (pc::Display::ScrollScreenUp).
enum class Scrolls { kFoundInFrames, kReported, kHinted, kOneEvent };

// Runs a program's output on an 80 by 25 screen and returns its transcript.
std::string TranscriptOf(const std::function<void(ScreenWriter&)>& run,
                         Scrolls scrolls = Scrolls::kFoundInFrames) {
  Transcript transcript(ScreenImage::Blank(80, 25));
  std::string out;
  bool announced = false;
  ScreenWriter::ScrollFunction scrolled;
  if (scrolls != Scrolls::kFoundInFrames) {
    scrolled = [&](int lines) {
      announced = false;  // told: the next frame need not look for the move
      out += transcript.ScrollUp(lines);
    };
  }
  ScreenWriter writer(
      80, 25,
      [&](const pc::TextScreen& screen, pc::FrameReason reason) {
        out += transcript.Present(screen, announced);
        announced = reason == pc::FrameReason::kBeforeScroll;
      },
      scrolled);
  if (scrolls == Scrolls::kHinted || scrolls == Scrolls::kOneEvent) writer.GiveCellHints();
  if (scrolls == Scrolls::kOneEvent) {
    // As the program's transcript display takes the event.
    writer.TellScrollsAsOneEvent([&](const pc::TextScreen& before, int lines) {
      if (announced) {
        out += transcript.Present(before, announced);
        out += transcript.ScrollUp(lines);
        announced = false;
        return;
      }
      transcript.AppendScrollFrom(before, lines, out);
    });
  }
  run(writer);
  return out + transcript.Finish();
}

// Lines "line 0" to "line <count - 1>", each ended by End.
std::string NumberedLines(int count, const std::string& end, const std::string& prefix = "line ") {
  std::string text;
  for (int i = 0; i < count; ++i) text += prefix + std::to_string(i) + end;
  return text;
}

struct TranscriptCase {
  const char* label;
  std::function<void(ScreenWriter&)> run;
  std::string expected;
};

std::vector<TranscriptCase> TranscriptCases() {
  return {
      {"nothing written", [](ScreenWriter&) {}, ""},
      {"two lines", [](ScreenWriter& w) { w.Type("first\r\nsecond\r\n"); }, "first\nsecond\n"},
      {"trailing blanks dropped, inner ones kept", [](ScreenWriter& w) { w.Type("a  b    \r\n"); },
       "a  b\n"},
      {"a line without an end", [](ScreenWriter& w) { w.Type("no end"); }, "no end\n"},
      {"empty rows between lines kept, blank rows at the end dropped",
       [](ScreenWriter& w) { w.Type("a\r\n\r\n\r\nb\r\n\r\n\r\n"); }, "a\n\n\nb\n"},
      {"lines scrolling off one at a time, in order",
       [](ScreenWriter& w) { w.Type(NumberedLines(100, "\r\n")); }, NumberedLines(100, "\n")},
      {"each line written by itself",
       [](ScreenWriter& w) {
         for (int i = 0; i < 40; ++i) w.Type("row " + std::to_string(i) + "\r\n");
       },
       NumberedLines(40, "\n", "row ")},
      {"a frame after every character",
       [](ScreenWriter& w) {
         for (char c : NumberedLines(40, "\r\n")) w.Type(std::string(1, c));
       },
       NumberedLines(40, "\n")},
      {"equal lines scrolling off",
       [](ScreenWriter& w) {
         for (int i = 0; i < 30; ++i) w.Type("same\r\n");
       },
       [] {
         std::string s;
         for (int i = 0; i < 30; ++i) s += "same\n";
         return s;
       }()},
      {"empty lines scrolling off",
       [](ScreenWriter& w) { w.Type("top\r\n" + std::string(30, '\n') + "bottom"); },
       "top\n" + std::string(30, '\n') + "bottom\n"},
      {"a scroll by several rows at once",
       [](ScreenWriter& w) {
         w.Type(NumberedLines(25, "\r\n"));  // the last line feed scrolls line 0 off
         w.ScrollWindow(0, 24, 3);
         w.SetCursor(21, 0);
         w.Type("after");
       },
       NumberedLines(4, "\n") +
           [] {
             std::string s;
             for (int i = 4; i < 25; ++i) s += "line " + std::to_string(i) + "\n";
             return s;
           }() +
           "after\n"},
      {"a window scroll sends nothing off the top",
       [](ScreenWriter& w) {
         w.Type("title\r\nkeep 1\r\nkeep 2\r\n");
         w.ScrollWindow(1, 10, 1);
         w.SetCursor(5, 0);
       },
       "title\nkeep 2\n"},
      {"a clear of an empty screen at the start adds no line",
       [](ScreenWriter& w) {
         w.ScrollWindow(0, 24, 0);
         w.SetCursor(0, 0);
         w.Type("text");
       },
       "text\n"},
      {"text erased by overwriting does not count as scrolled",
       [](ScreenWriter& w) {
         w.Type("erased");
         w.Put(0, 0, "      ");
         w.SetCursor(0, 0);
         w.Type("kept");
       },
       "kept\n"},
      {"a long line wrapping", [](ScreenWriter& w) { w.Type(std::string(85, 'x')); },
       std::string(80, 'x') + "\n" + "xxxxx\n"},
      {"control characters as glyphs, 00h and FFh as blanks",
       [](ScreenWriter& w) {
         w.Put(0, 0, std::string("\x01\x1b\x7f\xfe\x00\xff|\xff\x00", 9));
         w.SetCursor(1, 0);
       },
       "☺←⌂■ \u00a0|\n"},
  };
}

TEST(Transcript, ListsScrolledOffRowsAndThenTheScreen) {
  for (const TranscriptCase& c : TranscriptCases()) {
    EXPECT_EQ(TranscriptOf(c.run), c.expected) << c.label;
  }
}

// The scroll events replace the search for the move in the frames: over the same screen
// changes, the transcript they give is the one frame comparison gives.
TEST(Transcript, ScrollEventsGiveWhatFrameComparisonGives) {
  for (const TranscriptCase& c : TranscriptCases()) {
    const std::string reported = TranscriptOf(c.run, Scrolls::kReported);
    EXPECT_EQ(reported, TranscriptOf(c.run, Scrolls::kFoundInFrames)) << c.label;
    EXPECT_EQ(reported, c.expected) << c.label;
    EXPECT_EQ(TranscriptOf(c.run, Scrolls::kHinted), reported)
        << c.label << ": frames that say their cells are the last frame's";
  }
}

TEST(Transcript, ScrollEventWritesTheRowsThatLeaveAndMovesTheRest) {
  const std::vector<std::string> rows = {"zero", "", "two", "three"};
  ScreenImage screen = ScreenImage::Blank(10, 4);
  for (int r = 0; r < 4; ++r) {
    for (size_t c = 0; c < rows[r].size(); ++c) screen.Row(r)[c * 2] = rows[r][c];
  }
  Transcript transcript(ScreenImage::Blank(10, 4));
  EXPECT_EQ(transcript.Present(screen.View(), false), "");
  EXPECT_EQ(transcript.ScrollUp(2), "zero\n\n");
  // The copy moved: the same screen moved by the program shows no further move, and the rows
  // that came in are blank.
  screen.ScrollUp(2);
  EXPECT_EQ(transcript.Present(screen.View(), false), "");
  EXPECT_EQ(transcript.Finish(), "two\nthree\n");
}

// The transcript keeps its rows in a window that a scroll moves over instead of moving the
// rows. Over scrolls of every size, repeated until the window has run out many times, it gives
// what a plain copy of the screen gives, moved row by row at every scroll.
TEST(Transcript, ScrollsOfEverySizeGiveWhatACopyMovedRowByRowGives) {
  constexpr int kColumns = 6, kRows = 5;
  for (const std::vector<int>& steps :
       std::vector<std::vector<int>>{{1}, {2}, {4}, {5}, {1, 3}, {4, 1, 2}, {3, 5, 1}}) {
    Transcript transcript(ScreenImage::Blank(kColumns, kRows));
    ScreenImage copy = ScreenImage::Blank(kColumns, kRows);  // the copy a plain transcript keeps
    std::string plain;
    std::string windowed;
    ScreenImage screen = ScreenImage::Blank(kColumns, kRows);
    for (int i = 0; i < 40; ++i) {
      // A line at the bottom, a frame, then the scroll the PC tells of.
      const std::string text = std::to_string(i);
      for (size_t c = 0; c < text.size(); ++c) screen.Row(kRows - 1)[c * 2] = text[c];
      windowed += transcript.Present(screen.View(), false);
      for (int r = 0; r < DetectScroll(copy, screen.View(), false); ++r) {
        AppendTranscriptLine(copy.Row(r), kColumns, plain);
      }
      copy.AssignFrom(screen.View());
      // Every third time a second scroll follows with no frame between.
      for (int scroll = 0; scroll < (i % 3 == 0 ? 2 : 1); ++scroll) {
        const int lines = steps[(i + scroll) % steps.size()];
        windowed += transcript.ScrollUp(lines);
        for (int r = 0; r < std::min(lines, kRows); ++r) {
          AppendTranscriptLine(copy.Row(r), kColumns, plain);
        }
        copy.ScrollUp(lines);
        screen.ScrollUp(lines);
      }
    }
    EXPECT_EQ(windowed + transcript.Finish(), plain + Transcript(copy).Finish())
        << "steps from " << steps[0];
  }
}

// The scroll told as one event takes the rows that leave from the screen it is given and keeps
// the rest; over the same screen changes it gives what a frame and then the move give, also
// where the screen before the move holds more than a new bottom row.
TEST(Transcript, ScrollAsOneEventGivesWhatAFrameAndTheMoveGive) {
  std::vector<TranscriptCase> cases = TranscriptCases();
  for (int lines = 1; lines < 25; ++lines) {
    cases.push_back({"a scroll by that many rows",
                     [lines](ScreenWriter& w) {
                       w.Type(NumberedLines(30, "\r\n"));
                       w.Type("last");
                       w.ScrollWindow(0, 24, lines);
                       w.SetCursor(24 - lines, 0);
                       w.Type("after");
                     },
                     ""});
  }
  cases.push_back({"two scrolls in a row, no frame between",
                   [](ScreenWriter& w) {
                     w.Type(NumberedLines(26, "\r\n") + "bottom");
                     w.ScrollWindow(0, 24, 2);
                     w.ScrollWindow(0, 24, 3);
                     w.Type("x\r\n");
                   },
                   ""});
  cases.push_back({"a scroll while the cursor is off the screen",
                   [](ScreenWriter& w) {
                     w.Type(NumberedLines(27, "\r\n") + "bottom");
                     w.SetCursor(25, 80);
                     w.ScrollWindow(0, 24, 1);
                     w.Put(24, 0, "new");
                     w.ScrollWindow(0, 24, 1);
                     w.SetCursor(24, 0);
                   },
                   ""});
  cases.push_back({"the bottom row shown by a frame before the scroll",
                   [](ScreenWriter& w) {
                     w.Type(NumberedLines(26, "\r\n") + "shown");
                     w.SetCursor(24, 2);
                     w.ScrollWindow(0, 24, 1);
                     w.Type("next");
                   },
                   ""});
  cases.push_back({"the bottom row emptied before the scroll",
                   [](ScreenWriter& w) {
                     w.Type(NumberedLines(26, "\r\n") + "gone");
                     w.Put(24, 0, "    ");
                     w.ScrollWindow(0, 24, 1);
                     w.Type("next");
                   },
                   ""});
  cases.push_back({"rows above the bottom written before the scroll",
                   [](ScreenWriter& w) {
                     w.Type(NumberedLines(26, "\r\n"));
                     w.Put(3, 0, "changed");
                     w.Put(24, 0, "bottom");
                     w.ScrollWindow(0, 24, 4);
                     w.Type("next");
                   },
                   ""});
  cases.push_back({"a window scroll between whole-screen ones",
                   [](ScreenWriter& w) {
                     w.Type(NumberedLines(26, "\r\n") + "a");
                     w.ScrollWindow(2, 10, 1);
                     w.ScrollWindow(0, 24, 1);
                     w.Type("b\r\nc\r\n");
                   },
                   ""});
  for (const TranscriptCase& c : cases) {
    EXPECT_EQ(TranscriptOf(c.run, Scrolls::kOneEvent), TranscriptOf(c.run, Scrolls::kHinted))
        << c.label;
  }
}

// A screen of another size before the move is the two steps as well: the new size's frame,
// then the move.
TEST(Transcript, ScrollAsOneEventAfterAResizeIsTheFrameAndTheMove) {
  ScreenImage first = ScreenImage::Blank(10, 4);
  first.Row(0)[0] = 'a';
  ScreenImage resized = ScreenImage::Blank(6, 3);
  resized.Row(0)[0] = 'b';
  resized.Row(2)[0] = 'c';
  Transcript one_event(ScreenImage::Blank(10, 4));
  Transcript two_steps(ScreenImage::Blank(10, 4));
  std::string from_event = one_event.Present(first.View(), false);
  std::string from_steps = two_steps.Present(first.View(), false);
  pc::TextScreen before = resized.View();
  before.rows_as_last_frame = 3;  // the machine's word is about its own last frame
  one_event.AppendScrollFrom(before, 1, from_event);
  from_steps += two_steps.Present(before, false);
  from_steps += two_steps.ScrollUp(1);
  EXPECT_EQ(from_event + one_event.Finish(), from_steps + two_steps.Finish());
  EXPECT_EQ(from_event, "b\n");
}

// A line ends after its last cell that is not blank (00h, 20h and FFh are blanks), looked for
// sixteen cells at a time from the end: rows of widths about those steps, the last text at
// every place and after it blanks of each kind, give what trimming cell by cell gives.
TEST(AppendTranscriptLine, TheLineEndsAfterItsLastCellThatIsNotBlank) {
  const uint8_t blanks[] = {0x00, 0x20, 0xFF};
  for (const int columns : {1, 2, 15, 16, 17, 31, 32, 33, 80, 255}) {
    for (const uint8_t text : {uint8_t{'x'}, uint8_t{0x01}, uint8_t{0xFE}}) {
      for (int last = -1; last < columns; ++last) {
        std::vector<uint8_t> row;
        for (int c = 0; c < columns; ++c) {
          // Text up to Last with a blank in every third cell; blanks of each kind after it.
          const bool is_text = c <= last && (c == last || c % 3 != 1);
          row.push_back(is_text ? text : blanks[c % 3]);
          row.push_back(0x07);
        }
        std::string expected;
        for (int c = 0; c <= last; ++c) expected += Cp437Shown(row[c * 2]);
        std::string line = "kept";
        AppendTranscriptLine(row.data(), columns, line);
        ASSERT_EQ(line, "kept" + expected + "\n") << columns << " columns, text to " << last;
      }
    }
  }
}

}  // namespace
}  // namespace host
