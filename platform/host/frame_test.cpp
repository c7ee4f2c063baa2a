/*
 * Feeds the bytes that ComposeFrame and ComposeScroll produce to a model terminal, then checks the
 * cells, cursor, scrollback and bytes sent. A Presenter joins the parts: a ScreenWriter changes a
 * screen and calls back with it, a frame is composed from the state the last one left, and its
 * bytes go to the model. One table of transitions serves several tests, some of which run it
 * through two Presenters that differ in one setting and compare what the two send or show. State
 * and model must stay in step, so a test that feeds the model bytes of its own and then draws must
 * leave the cursor where the state has it.
 */
#include "platform/host/frame.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/host/cp437.h"
#include "platform/host/screen_writer.h"
#include "platform/host/vterm_model.h"

namespace host {
namespace {

using host_test::ModelCell;
using host_test::ScreenWriter;
using host_test::VtermModel;

// A program's screen shown on a model terminal of the same size: every frame is composed
// from the last state and fed to the model.
class Presenter {
 public:
  // scroll_events: the moves of the whole screen are told (pc::Display::ScrollUp), as the PC
  // does, instead of being found by comparing frames.
  Presenter(int columns, int rows, int origin_row, bool color = true, bool scroll_events = false)
      : model_(columns, rows),
        state_(FrameState::Start(columns, rows, origin_row, 0, ScreenImage::Blank(columns, rows),
                                 color)),
        writer_(
            columns, rows,
            [this](const pc::TextScreen& screen, pc::FrameReason reason) { Show(screen, reason); },
            scroll_events ? ScreenWriter::ScrollFunction([this](int lines) { Scrolled(lines); })
                          : nullptr) {
    // Puts the model's cursor where FrameState::Start was told it is, column 0 of origin_row (the
    // sequence counts rows from 1). Relative moves in the first frame would otherwise start from
    // the wrong cell.
    model_.Feed("\x1b[" + std::to_string(origin_row + 1) + "H");
  }

  // Sends a told move as line feeds at once. ComposeScroll also moves the state's picture up, so
  // the announcement is dropped here: the next frame has no move left to look for. The bytes go
  // into all_bytes_ but not last_bytes_, which holds the last frame's alone.
  void Scrolled(int lines) {
    scroll_announced_ = false;
    Frame frame = ComposeScroll(std::move(state_), lines);
    all_bytes_ += frame.bytes;
    model_.Feed(frame.bytes);
    state_ = std::move(frame.state);
  }

  // Composes with the announcement made by the frame before, and only then records this frame's
  // own: kBeforeScroll speaks of a move that comes after the frame carrying it. Swapping the two
  // lines would make a frame look for a move that has not happened yet. state_ is moved out for
  // the composing and is valid again once the frame's state is put back.
  void Show(const pc::TextScreen& screen, pc::FrameReason reason) {
    Frame frame = ComposeFrame(std::move(state_), screen, scroll_announced_);
    scroll_announced_ = reason == pc::FrameReason::kBeforeScroll;
    last_bytes_ = frame.bytes;
    all_bytes_ += frame.bytes;
    model_.Feed(frame.bytes);
    state_ = std::move(frame.state);
  }

  // Every row of the screen that is on the terminal shows its characters there, in the
  // terminal's default colours where the screen has its default attribute; the terminal's
  // cursor stands on the screen's.
  void ExpectShowsScreen(const std::string& label) const {
    // The writer's image is the expected picture. Rows that have left the terminal's top, or are
    // still below its bottom, are passed over. A failed ASSERT leaves this function only, so the
    // calling test goes on to its next check.
    const ScreenImage& screen = writer_.image();
    for (int r = 0; r < screen.rows; ++r) {
      const int row = state_.top_row + r;
      if (row < 0 || row >= model_.rows()) continue;
      for (int c = 0; c < screen.columns; ++c) {
        const ModelCell cell = model_.Cell(row, c);
        const uint8_t character = screen.Row(r)[c * 2];
        ASSERT_EQ(cell.character, Cp437Glyph(character))
            << label << ": screen row " << r << " column " << c << " character " << +character;
        if (screen.Row(r)[c * 2 + 1] == kDefaultAttribute) {
          ASSERT_TRUE(cell.default_foreground && cell.default_background)
              << label << ": screen row " << r << " column " << c;
        }
      }
    }
    // The screen's cursor is compared unclamped, while AppendCursor clamps it to the terminal. A
    // caller must therefore have left the cursor on a cell that exists and is on the terminal.
    int row = 0, column = 0;
    model_.Cursor(&row, &column);
    EXPECT_EQ(row, state_.top_row + screen.cursor_row) << label;
    EXPECT_EQ(column, screen.cursor_column) << label;
  }

  // The writer's callbacks hold this object's address, so a Presenter has to stay where it was
  // built and must not be copied or moved.
  ScreenWriter& writer() { return writer_; }
  VtermModel& model() { return model_; }
  // This switch and the next live in the state, which is handed on from frame to frame, so one
  // call holds for the frames that follow. Call it before the transition runs, or the earlier
  // frames are composed the other way.
  void RedrawGaps(bool on) { state_.redraw_gaps = on; }
  void RowMasks(bool on) { state_.row_masks = on; }
  const FrameState& state() const { return state_; }
  const std::string& last_bytes() const { return last_bytes_; }
  const std::string& all_bytes() const { return all_bytes_; }

 private:
  VtermModel model_;
  FrameState state_;
  ScreenWriter writer_;
  // Whether the next frame is composed with scroll_expected.
  bool scroll_announced_ = false;
  std::string last_bytes_;
  // Everything composed so far, frames and told scrolls alike, but not the constructor's cursor
  // move nor what a test feeds to the model directly.
  std::string all_bytes_;
};

std::string Lines(int first, int count) {
  std::string text;
  for (int i = first; i < first + count; ++i) {
    text += (i > first ? "\r\n" : "") + std::string("line ") + std::to_string(i);
  }
  return text;
}

// One change of a screen and what it must leave behind. The size is that of both the screen and
// the model terminal. An empty scrollback list does not mean that nothing scrolled: lines may have
// gone there, but they must be blank.
struct Transition {
  const char* label;
  int columns;
  int rows;
  int origin_row;
  std::function<void(ScreenWriter&)> run;
  std::vector<std::string> scrollback;  // the lines the terminal's scrollback ends with
};

// The table shared by the comparing tests. Rows below the origin cost extra line feeds: with
// origin row 4 on six rows, a cursor on screen row 3 needs 4 + 3 - 5 = 2 of them, and top_row
// falls to 2. The two rows pushed out there are the blank ones above the origin, hence the empty
// scrollback list.
std::vector<Transition> Transitions() {
  return {
      {"one line written", 20, 6, 0, [](ScreenWriter& w) { w.Type("Hello, world"); }, {}},
      {"lines below the terminal's bottom scroll the terminal to show them",
       20,
       6,
       4,
       [](ScreenWriter& w) { w.Type(Lines(0, 4)); },
       {}},
      {"a scroll by one line", 20, 6, 0, [](ScreenWriter& w) { w.Type(Lines(0, 7)); }, {"line 0"}},
      {"many scrolls by one line",
       20,
       6,
       0,
       [](ScreenWriter& w) { w.Type(Lines(0, 20)); },
       {"line 12", "line 13"}},
      {"a scroll by several lines at once",
       20,
       6,
       0,
       [](ScreenWriter& w) {
         w.Type(Lines(0, 6));
         w.ScrollWindow(0, 5, 3);
         w.Put(3, 0, "new 3");
         w.Put(5, 0, "new 5");
         w.SetCursor(5, 5);
       },
       {"line 0", "line 1", "line 2"}},
      {"a window scroll: only rows 1-3 move",
       20,
       6,
       0,
       [](ScreenWriter& w) {
         w.Type(Lines(0, 6));
         w.ScrollWindow(1, 3, 1);
         w.Put(3, 2, "in window");
         w.SetCursor(3, 11);
       },
       {}},
      {"every character 00h-FFh",
       64,
       6,
       0,
       [](ScreenWriter& w) {
         // Sixty-four characters to a row: C8h, 200, lands on row 3, column 8. The explicit length
         // of 1 keeps 00h a character rather than the end of a string.
         for (int c = 0; c < 256; ++c) {
           const char character = static_cast<char>(c);
           w.Put(c / 64, c % 64, std::string_view(&character, 1));
         }
         w.SetCursor(4, 0);
       },
       {}},
      {"the cursor set in the middle",
       20,
       6,
       1,
       [](ScreenWriter& w) {
         w.Type("abc");
         w.SetCursor(3, 7);
       },
       {}},
      {"the cursor set below all text", 20, 6, 3, [](ScreenWriter& w) { w.SetCursor(5, 0); }, {}},
      {"text cleared with blanks",
       20,
       6,
       0,
       [](ScreenWriter& w) {
         // The screen ends as blank as it began, but the terminal shows the letters by then, so
         // the blanks count as changes and must be sent.
         w.Type("Hello");
         w.Put(0, 0, "     ");
         w.SetCursor(0, 0);
       },
       {}},
      {"a line wrapping at the right edge",
       20,
       6,
       0,
       [](ScreenWriter& w) { w.Type("0123456789abcdefghijKLMNO"); },
       {}},
      {"the last column of the bottom row",
       20,
       6,
       0,
       [](ScreenWriter& w) {
         // Drawing column 19 brings the cursor to the width, 20, where its position counts as
         // unknown. The move that follows has to be absolute, as a relative one needs a known
         // start.
         w.Put(5, 19, "Z");
         w.Put(5, 0, "A");
         w.SetCursor(5, 19);
       },
       {}},
      {"a clear of the whole screen",
       20,
       6,
       0,
       [](ScreenWriter& w) {
         w.Type(Lines(0, 4));
         w.ScrollWindow(0, 5, 6);
         w.SetCursor(0, 0);
       },
       {"line 0", "line 1", "line 2", "line 3"}},
  };
}

TEST(ComposeFrame, TerminalShowsTheScreenAfterEveryTransition) {
  for (const Transition& t : Transitions()) {
    Presenter presenter(t.columns, t.rows, t.origin_row);
    t.run(presenter.writer());
    presenter.ExpectShowsScreen(t.label);
    const std::vector<std::string>& scrollback = presenter.model().scrollback();
    if (t.scrollback.empty()) {
      for (const std::string& line : scrollback) EXPECT_EQ(line, "") << t.label;
    } else {
      // Must hold before the tail is taken: with fewer lines than expected, the subtraction below
      // would step in front of the scrollback's beginning.
      ASSERT_GE(scrollback.size(), t.scrollback.size()) << t.label;
      const std::vector<std::string> tail(scrollback.end() - t.scrollback.size(), scrollback.end());
      EXPECT_EQ(tail, t.scrollback) << t.label;
    }
  }
}

// The scroll events replace the search for the move in the frames: over the same transitions
// the terminal is sent the very bytes that frame comparison sends.
TEST(ComposeFrame, ScrollEventsSendWhatFrameComparisonSends) {
  for (const Transition& t : Transitions()) {
    // The two differ only in how they learn of a move. All bytes sent are compared, not just the
    // last frame's, so a difference that a later frame paints over still shows up.
    Presenter found(t.columns, t.rows, t.origin_row);
    Presenter told(t.columns, t.rows, t.origin_row, true, true);
    t.run(found.writer());
    t.run(told.writer());
    EXPECT_EQ(told.all_bytes(), found.all_bytes()) << t.label;
    told.ExpectShowsScreen(t.label);
  }
}

// Frames that say their cells are the last frame's are not compared: over the same
// transitions the terminal is sent the very bytes a comparison of every frame sends.
TEST(ComposeFrame, FramesOfUnchangedCellsSendWhatComparisonSends) {
  for (const Transition& t : Transitions()) {
    Presenter compared(t.columns, t.rows, t.origin_row, true, true);
    Presenter hinted(t.columns, t.rows, t.origin_row, true, true);
    // Has to come before the run, so that the run's frames carry the hints. AppendFrame takes its
    // shortcut where rows_as_last_frame reaches the row count and no scroll was announced.
    hinted.writer().GiveCellHints();
    t.run(compared.writer());
    t.run(hinted.writer());
    EXPECT_EQ(hinted.all_bytes(), compared.all_bytes()) << t.label;
  }
}

TEST(ComposeScroll, LineFeedsOnTheBottomRowMoveWhatIsShown) {
  ScreenImage shown = ScreenImage::Blank(10, 4);
  shown.Row(2)[0] = 'b';
  // The cursor starts on row 0, column 3, and must reach row 3, column 0. Relatively that is three
  // rows down and a CR, five bytes; the absolute move takes four and wins, which gives the
  // expected bytes below. The 'b' rises from row 2 to row 0.
  FrameState state = FrameState::Start(10, 4, 0, 3, shown, true);
  Frame frame = ComposeScroll(state, 2);
  EXPECT_EQ(frame.bytes, "\x1b[4H\n\n");
  EXPECT_EQ(frame.state.shown.Row(0)[0], 'b');
  EXPECT_TRUE(RowIsBlank(frame.state.shown.Row(2), 10));
  // Zero lines return before the cursor is moved, so not even a move to the bottom row is sent.
  EXPECT_EQ(ComposeScroll(frame.state, 0).bytes, "");
}

TEST(ComposeFrame, ScrolledOffLinesFollowWhatWasAboveTheOriginInTheScrollback) {
  Presenter presenter(20, 6, 0);
  presenter.model().Feed("p0\r\np1\r\np2\r\n");
  presenter.Show(ScreenImage::Blank(20, 6).View(), pc::FrameReason::kCursorSet);
  // The presenter was started on row 0 but the terminal's cursor is on row 3 now: start again
  // from there, as a cursor-position report would.
  Presenter at_row_3(20, 6, 3);
  // Clears the model and writes three lines from the top, which leaves the cursor at the start of
  // row 3, the origin this Presenter was given.
  at_row_3.model().Feed("\x1b[H\x1b[2Jp0\r\np1\r\np2\r\n");
  at_row_3.writer().Type(Lines(0, 8));
  at_row_3.ExpectShowsScreen("output from row 3");
  const std::vector<std::string> expected = {"p0", "p1", "p2", "line 0", "line 1"};
  EXPECT_EQ(at_row_3.model().scrollback(), expected);
}

TEST(ComposeFrame, CellsTheProgramDidNotWriteKeepTheTerminalsContent) {
  Presenter presenter(20, 6, 1);
  // The last sequence returns the cursor to row 1, column 0, where the state has it. The state
  // takes the screen for blank, although the terminal holds text there.
  presenter.model().Feed("\x1b[Hshell 0\r\nold 1 old 1 old 1\r\nold 2\x1b[2;1H");
  // Only columns 2 and 3 differ from the blank picture, so "ol" is passed over with a cursor move
  // and the rest of the row is left alone: the d and the blank after it become XY.
  presenter.writer().Put(0, 2, "XY");
  presenter.writer().SetCursor(0, 4);
  EXPECT_EQ(presenter.model().RowText(0), "shell 0");
  EXPECT_EQ(presenter.model().RowText(1), "olXY1 old 1 old 1");
  EXPECT_EQ(presenter.model().RowText(2), "old 2");
}

TEST(ComposeFrame, ProgramBytesNeverReachTheTerminalRaw) {
  Presenter presenter(40, 6, 0);
  // The literal is split because a hex escape takes in every hex digit that follows: the c would
  // become part of the escape. The same goes for the 31 in the next text.
  presenter.writer().Put(0, 0,
                         "\x1b[2J\x1b]0;title\x07\x1b"
                         "c");
  presenter.writer().Put(1, 0,
                         "\x9b"
                         "31m\x0d\x0a\x08\x7f\xfe");
  presenter.writer().SetCursor(2, 0);
  presenter.ExpectShowsScreen("control bytes");
  EXPECT_EQ(presenter.model().RowText(0), "←[2J←]0;title•←c");
  EXPECT_EQ(presenter.model().RowText(1), "¢31m♪◙◘⌂■");
  // The only control bytes sent are the presenter's own: CSI sequences, CR and LF.
  const std::string& bytes = presenter.all_bytes();
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Unsigned, because the bytes of multi-byte glyphs are 80h and above: as a signed char they
    // would be negative and fail the test for 20h.
    const unsigned char b = static_cast<unsigned char>(bytes[i]);
    if (b == 0x1B) {
      ASSERT_LT(i + 1, bytes.size());
      EXPECT_EQ(bytes[i + 1], '[') << "at byte " << i;
    } else {
      EXPECT_TRUE(b >= 0x20 || b == '\r' || b == '\n') << "byte " << +b << " at " << i;
    }
  }
}

// An attribute and the colours the model must end up with, in ANSI order. For example 4Eh:
// foreground 6 with the bright bit gives 90 + 3, palette index 11, and background 4 gives 40 + 1,
// index 1. Light grey is the default (-1) only on black; on cyan (37h) it is set explicitly, index
// 7.
struct Rendition {
  const char* label;
  uint8_t attribute;
  int foreground;  // palette index, -1 the terminal's default
  int background;
  bool blink;
};

TEST(ComposeFrame, AttributesShowAsAnsiColours) {
  const std::vector<Rendition> renditions = {
      {"light grey on black is the default pair", 0x07, -1, -1, false},
      {"blue", 0x01, 4, -1, false},
      {"green", 0x02, 2, -1, false},
      {"cyan", 0x03, 6, -1, false},
      {"red", 0x04, 1, -1, false},
      {"magenta", 0x05, 5, -1, false},
      {"brown", 0x06, 3, -1, false},
      {"black on light grey", 0x70, 0, 7, false},
      {"bright white on blue", 0x1F, 15, 4, false},
      {"dark grey", 0x08, 8, -1, false},
      {"yellow on red", 0x4E, 11, 1, false},
      {"light grey on cyan", 0x37, 7, 6, false},
      {"blinking red on black", 0x84, 1, -1, true},
      {"blinking default pair", 0x87, -1, -1, true},
  };
  for (const Rendition& r : renditions) {
    Presenter presenter(20, 4, 0);
    presenter.writer().Put(0, 0, "ab", 0x1A);
    presenter.writer().Put(0, 2, "X", r.attribute);
    presenter.writer().SetCursor(1, 0);
    const ModelCell cell = presenter.model().Cell(0, 2);
    EXPECT_EQ(cell.default_foreground, r.foreground < 0) << r.label;
    // The palette index is compared only where a colour is set, as -1 in the table stands for the
    // default and is no index.
    if (r.foreground >= 0) {
      EXPECT_EQ(cell.foreground, r.foreground) << r.label;
    }
    EXPECT_EQ(cell.default_background, r.background < 0) << r.label;
    if (r.background >= 0) {
      EXPECT_EQ(cell.background, r.background) << r.label;
    }
    EXPECT_EQ(cell.blink, r.blink) << r.label;
  }
}

TEST(ComposeFrame, RenditionIsSetOnlyWhereTheAttributeChanges) {
  Presenter presenter(40, 4, 0);
  presenter.writer().Put(0, 0, "aaaaaaaaaa", 0x1E);
  presenter.writer().Put(0, 10, "bbbbbbbbbb", 0x1E);
  presenter.writer().Put(0, 20, "cccc", 0x07);
  presenter.writer().SetCursor(1, 0);
  const std::string& bytes = presenter.last_bytes();
  // The first and last match being the same means there is at most one. The four cells of 07h do
  // not add another: their parameters are empty, so they are introduced by ESC [0m, which has no
  // semicolon. Bytes refers to the Presenter's last frame, so this check must come before more is
  // written.
  EXPECT_EQ(bytes.find("\x1b[0;"), bytes.rfind("\x1b[0;")) << "one colour change for 20 cells";
  // Changing only the attribute of cells redraws them in the new colours.
  presenter.writer().Put(0, 0, "aaaaaaaaaa", 0x4F);
  presenter.writer().SetCursor(1, 0);
  // Background 4 of 4Fh is ANSI 1, and background 1 of the untouched 1Eh cells is ANSI 4.
  EXPECT_EQ(presenter.model().Cell(0, 5).background, 1);
  EXPECT_EQ(presenter.model().Cell(0, 15).background, 4);
}

// Without colour both attributes give empty parameters, the same as the default rendition, so the
// text is drawn with no colour change.
TEST(ComposeFrame, WithoutColourEveryCellIsInTheDefaultColours) {
  Presenter presenter(20, 4, 0, /*color=*/false);
  presenter.writer().Put(0, 0, "abc", 0x1E);
  presenter.writer().Put(1, 0, "def", 0x70);
  presenter.writer().SetCursor(2, 0);
  for (int c = 0; c < 3; ++c) {
    EXPECT_TRUE(presenter.model().Cell(0, c).default_foreground);
    EXPECT_TRUE(presenter.model().Cell(1, c).default_background);
  }
  EXPECT_EQ(presenter.model().RowText(0), "abc");
}

TEST(ComposeFrame, CharacterAfterCharacterCostsOnlyItsGlyph) {
  Presenter presenter(20, 4, 0);
  presenter.writer().Type("a");
  presenter.writer().Type("b");
  // The cursor already stands where the glyph goes, and drawing it leaves the cursor where the
  // screen's is: no move on either side.
  EXPECT_EQ(presenter.last_bytes(), "b");
  presenter.writer().Type("\x01");
  EXPECT_EQ(presenter.last_bytes(), "☺");
  // The smiley is several bytes long but one cell wide, and the state's column advances by cells.
  // The cursor is thus known to be on column 3 already, and nothing is sent.
  presenter.writer().SetCursor(0, 3);
  EXPECT_EQ(presenter.last_bytes(), "");
}

// Short gaps drawn again instead of skipped: over the same transitions, and over rows of words
// with gaps of every width in and between attributes, the terminal ends up showing the very
// cells and scrollback it shows with every gap skipped, for no more bytes.
TEST(ComposeFrame, RedrawnGapsShowWhatSkippedGapsShow) {
  std::vector<Transition> transitions = Transitions();
  transitions.push_back({"words with gaps of every width, scrolling",
                         40,
                         6,
                         0,
                         [](ScreenWriter& w) {
                           for (int i = 0; i < 30; ++i) {
                             std::string line = "w";
                             for (int gap = 1; gap <= 5; ++gap) {
                               line += std::string(static_cast<size_t>((gap + i) % 5 + 1), ' ');
                               line += "ab";
                             }
                             w.Type(line + "\r\n");
                           }
                         },
                         {}});
  transitions.push_back({"gaps across attributes and glyphs, scrolling",
                         30,
                         6,
                         0,
                         [](ScreenWriter& w) {
                           for (int i = 0; i < 20; ++i) {
                             // Runs are broken here in two ways: a blank in another attribute, and
                             // glyphs that are not plain (DBh and 01h). The last piece changes
                             // attribute on every other line, so the same gap sometimes continues
                             // the run before it and sometimes does not.
                             w.Type("a b  c", 0x07);
                             w.Type(" ", 0x1E);
                             w.Type("d\xdb\xdb e \x01 f", 0x1E);
                             w.Type("  g\r\n", i % 2 ? 0x07 : 0x1E);
                           }
                           w.Put(5, 0, "x");
                           w.Put(5, 2, "y");
                           w.Put(5, 3, "z");
                           w.SetCursor(5, 4);
                         },
                         {}});
  transitions.push_back({"a row rewritten in place with gaps",
                         20,
                         6,
                         0,
                         [](ScreenWriter& w) {
                           // Two of the eight lines scroll the screen, so the bottom row came in
                           // through line feeds and its gaps may be drawn again.
                           w.Type(Lines(0, 8));
                           w.Put(5, 0, "L I N E");
                           w.SetCursor(5, 7);
                           // Columns 1 and 5 change with "I N" between them, a gap of exactly
                           // three plain cells, the longest that is drawn again: five bytes for
                           // the stretch instead of six with a cursor move.
                           w.Put(5, 1, "x");
                           w.Put(5, 5, "y");
                           w.SetCursor(5, 7);
                           // A gap cell in another attribute than the run's.
                           w.Put(5, 8, "a");
                           w.Put(5, 9, "-", 0x1E);
                           w.Put(5, 10, "b");
                           w.SetCursor(5, 12);
                           // Columns 8 and 10 change around the "-" in 1Eh. Drawing it again
                           // within the run would give it the run's colours, so the gap has to be
                           // skipped.
                           w.Put(5, 8, "c");
                           w.Put(5, 10, "d");
                           w.SetCursor(5, 12);
                         },
                         {}});
  for (const Transition& t : transitions) {
    Presenter redrawn(t.columns, t.rows, t.origin_row, true, true);
    Presenter skipped(t.columns, t.rows, t.origin_row, true, true);
    skipped.RedrawGaps(false);
    t.run(redrawn.writer());
    t.run(skipped.writer());
    redrawn.ExpectShowsScreen(t.label);
    for (int r = 0; r < t.rows; ++r) {
      for (int c = 0; c < t.columns; ++c) {
        const ModelCell a = redrawn.model().Cell(r, c);
        const ModelCell b = skipped.model().Cell(r, c);
        // Compares every colour field, since ExpectShowsScreen looks at colours only in cells of
        // the default attribute.
        ASSERT_TRUE(a.character == b.character && a.default_foreground == b.default_foreground &&
                    a.default_background == b.default_background && a.foreground == b.foreground &&
                    a.background == b.background && a.blink == b.blink)
            << t.label << ": row " << r << " column " << c;
      }
    }
    EXPECT_EQ(redrawn.model().scrollback(), skipped.model().scrollback()) << t.label;
    // Not strictly less: a transition without a short gap in a known row sends the same bytes both
    // ways.
    EXPECT_LE(redrawn.all_bytes().size(), skipped.all_bytes().size()) << t.label;
  }
}

// Rows of one attribute find their runs and gaps from masks of their cells; rows of several
// attributes go cell by cell. Over the same transitions, and over rows of words as a list shows
// them, scrolls of every size, two in a row, the cursor parked off the screen and frames of
// another size, both ways send the very same bytes.
TEST(ComposeFrame, RowMasksSendWhatCellByCellSends) {
  std::vector<Transition> transitions = Transitions();
  // Text of exactly Width characters made of words whose lengths cycle through 1 to 5 and gaps
  // that cycle through 0 to 5, so the pairing repeats only after 30 words. words(1, 6) is "bb
  // ccc". The transitions hold this function by reference and can run only inside this test.
  auto words = [](int i, int width) {
    std::string line;
    while (static_cast<int>(line.size()) < width) {
      line += std::string(static_cast<size_t>(i % 5 + 1), 'a' + i % 26);
      line += std::string(static_cast<size_t>((i * 7) % 6), ' ');
      ++i;
    }
    return line.substr(0, static_cast<size_t>(width));
  };
  transitions.push_back({"list lines of words, wide, scrolling",
                         80,
                         25,
                         0,
                         [&](ScreenWriter& w) {
                           // Widths run from 40 to 80, so the masks spill into a second 64-bit
                           // word, and the line with i = 40 fills its row to the last column.
                           for (int i = 0; i < 60; ++i) w.Type(words(i, 40 + i % 41) + "\r\n");
                         },
                         {}});
  transitions.push_back({"list lines of words on the widest screens, scrolling",
                         255,
                         6,
                         0,
                         [&](ScreenWriter& w) {
                           // Up to 236 characters, which reaches the fourth mask word. A row of
                           // 255 cells is fifteen groups of sixteen and 15 cells over, so the loop
                           // for single cells takes part as well.
                           for (int i = 0; i < 30; ++i) w.Type(words(i, 120 + i * 4) + "\r\n");
                         },
                         {}});
  transitions.push_back({"words with glyphs and an attribute of their own",
                         40,
                         8,
                         0,
                         [&](ScreenWriter& w) {
                           for (int i = 0; i < 20; ++i) {
                             w.Type(words(i, 20) + "\xfe \x01", 0x07);
                             w.Type(words(i + 3, 10), i % 3 ? 0x07 : 0x1E);
                             w.Type("\r\n");
                           }
                         },
                         {}});
  transitions.push_back({"scrolls of every size, two in a row, the cursor off the screen",
                         30,
                         8,
                         0,
                         [&](ScreenWriter& w) {
                           for (int lines = 1; lines < 8; ++lines) {
                             for (int r = 0; r < 8; ++r) w.Put(r, r % 4, words(r + lines, 20));
                             // Row 8 is one below the last. AppendFrame clamps it when it looks
                             // for the lowest row to show, and AppendCursor when it places the
                             // cursor.
                             w.SetCursor(8, 0);
                             w.ScrollWindow(0, 7, lines);
                             w.ScrollWindow(0, 7, 1);
                             w.Put(7, 0, words(lines, 29));
                             // Column 29 is the last one, just past the 29 characters written.
                             w.SetCursor(7, 29);
                           }
                         },
                         {}});
  for (const Transition& t : transitions) {
    for (const bool scroll_events : {false, true}) {
      Presenter masks(t.columns, t.rows, t.origin_row, true, scroll_events);
      Presenter cells(t.columns, t.rows, t.origin_row, true, scroll_events);
      cells.RowMasks(false);
      t.run(masks.writer());
      t.run(cells.writer());
      EXPECT_EQ(masks.all_bytes(), cells.all_bytes()) << t.label;
      // A frame of another size, then one of the size before.
      for (const int columns : {t.columns / 2, t.columns}) {
        // A size other than the one shown makes AppendFrame start from a blank picture with no row
        // known, both on the way to half the width and on the way back. The frames go straight to
        // Show, past the writer, whose image no longer matches the terminal from here on.
        ScreenImage other = ScreenImage::Blank(columns, t.rows);
        for (int r = 0; r < t.rows; ++r) {
          const std::string line = words(r, columns);
          for (int c = 0; c < columns; ++c) other.Row(r)[c * 2] = static_cast<uint8_t>(line[c]);
        }
        masks.Show(other.View(), pc::FrameReason::kCursorSet);
        cells.Show(other.View(), pc::FrameReason::kCursorSet);
        EXPECT_EQ(masks.last_bytes(), cells.last_bytes()) << t.label << ", " << columns;
      }
    }
  }
}

TEST(ComposeFrame, GapsBetweenWordsOfARowThatCameInBlankAreDrawnNotSkipped) {
  Presenter presenter(20, 4, 0, true, true);
  presenter.writer().Type(Lines(0, 4) + "\r\n");  // the bottom row came in blank
  presenter.writer().Type("a b  c   d    e");
  // Gaps of one, two and three blanks are drawn as they are; the fourth, four wide, is over the
  // limit and becomes a move.
  EXPECT_EQ(presenter.last_bytes(), "a b  c   d\x1b[4Ce");
  // The rows of the start were never drawn blank: what the terminal had there stays.
  Presenter fresh(20, 4, 0, true, true);
  fresh.writer().Type("a b");
  // Even a single blank is skipped here, though drawing it would be shorter than the three-byte
  // move: this row did not come in through a line feed, so it is not known to be blank on the
  // terminal.
  EXPECT_EQ(fresh.last_bytes(), "a\x1b[Cb");
}

}  // namespace
}  // namespace host
