#include "platform/host/screen_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace host {
namespace {

// A screen of four rows of eight columns holding Rows' texts (blank padded).
ScreenImage ScreenOf(const std::vector<std::string>& rows) {
  ScreenImage image = ScreenImage::Blank(8, static_cast<int>(rows.size()));
  for (size_t r = 0; r < rows.size(); ++r) {
    for (size_t c = 0; c < rows[r].size(); ++c) image.Row(static_cast<int>(r))[c * 2] = rows[r][c];
  }
  return image;
}

// The frames in which only the bottom row can have changed, where the search for a move is cut
// short, against frames that still need it.
TEST(DetectScroll, FramesChangingOnlyTheBottomRow) {
  struct Row {
    const char* label;
    std::vector<std::string> last, next;
    bool expected;
    int moved;
  };
  const Row rows[] = {
      {"nothing changed", {"a", "b", "c", "d"}, {"a", "b", "c", "d"}, false, 0},
      {"text written on the bottom row", {"a", "b", "c", ""}, {"a", "b", "c", "d"}, false, 0},
      {"equal rows, text on the bottom row", {"x", "x", "x", ""}, {"x", "x", "x", "x"}, false, 0},
      {"equal rows, the bottom row emptied: they moved up",
       {"x", "x", "x", "x"},
       {"x", "x", "x", ""},
       false,
       1},
      {"the bottom row emptied under other rows",
       {"a", "b", "c", "d"},
       {"a", "b", "c", ""},
       false,
       0},
      {"the rows moved up by one", {"a", "b", "c", "d"}, {"b", "c", "d", ""}, false, 1},
      {"a blank screen unchanged", {"", "", "", ""}, {"", "", "", ""}, false, 0},
      {"a line feed announced on a blank screen, the cursor on the bottom row",
       {"", "", "", ""},
       {"", "", "", ""},
       true,
       1},
  };
  for (const Row& row : rows) {
    ScreenImage last = ScreenOf(row.last);
    last.cursor_row = 3;
    const ScreenImage next = ScreenOf(row.next);
    EXPECT_EQ(DetectScroll(last, next.View(), row.expected), row.moved) << row.label;
    // The rows it says it found unchanged, which a caller skips, are: the same frames with the
    // bottom row changed or not say so of every row above it.
    int unchanged = -1;
    EXPECT_EQ(DetectScroll(last.View(), next.View(), row.expected, &unchanged), row.moved);
    for (int r = 0; r < unchanged; ++r) {
      EXPECT_TRUE(RowsEqual(last.Row(r), next.Row(r), last.columns)) << row.label << " row " << r;
    }
    const bool top_kept = RowsEqual(last.Row(0), next.Row(0), 8 * 3);
    const bool bottom_emptied =
        !RowsEqual(last.Row(3), next.Row(3), 8) && RowIsBlank(next.Row(3), 8);
    if (!row.expected && top_kept && !bottom_emptied) {
      EXPECT_GE(unchanged, 3) << row.label;
    }
  }
}

// A row is blank only when every cell is a blank in the default colours: rows of every width
// up to a few words of four cells, and of widths about the sixteen cells taken at once, with
// one cell changed at every place, in its character or its attribute.
TEST(RowIsBlank, EveryCellOfEveryWidthCounts) {
  std::vector<int> widths;
  for (int columns = 0; columns <= 13; ++columns) widths.push_back(columns);
  for (int columns : {15, 16, 17, 31, 32, 33, 47, 80, 255}) widths.push_back(columns);
  for (const int columns : widths) {
    ScreenImage row = ScreenImage::Blank(std::max(columns, 1), 1);
    EXPECT_TRUE(RowIsBlank(row.Row(0), columns)) << columns << " columns";
    for (int c = 0; c < columns; ++c) {
      for (int byte = 0; byte < 2; ++byte) {
        ScreenImage changed = row;
        changed.Row(0)[c * 2 + byte] = byte == 0 ? 'x' : 0x17;
        EXPECT_FALSE(RowIsBlank(changed.Row(0), columns))
            << columns << " columns, cell " << c << (byte == 0 ? " character" : " attribute");
      }
    }
  }
}

// A scroll moves where the rows lie in the image's room instead of the rows: over scrolls of
// every size, repeated until that room has run out many times, with a row written between
// scrolls, the image holds what a plain list of rows moved one by one holds.
TEST(ScreenImage, ScrollsOfEverySizeKeepTheRowsAPlainMoveKeeps) {
  constexpr int kColumns = 5, kRows = 4;
  for (const std::vector<int>& steps :
       std::vector<std::vector<int>>{{1}, {2}, {3}, {4}, {0, 1}, {3, 1, 2}, {4, 2, 1, 3}}) {
    ScreenImage image = ScreenImage::Blank(kColumns, kRows);
    std::vector<std::string> plain(kRows, std::string(kColumns, ' '));
    for (int i = 0; i < 30; ++i) {
      const char mark = static_cast<char>('a' + i % 26);
      image.Row(kRows - 1)[0] = static_cast<uint8_t>(mark);
      plain[kRows - 1][0] = mark;
      const int count = steps[i % steps.size()];
      image.ScrollUp(count);
      plain.erase(plain.begin(), plain.begin() + count);
      plain.resize(kRows, std::string(kColumns, ' '));
      const ScreenImage copy = image;  // a copy keeps the rows where they lie
      for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c < kColumns; ++c) {
          ASSERT_EQ(image.Row(r)[c * 2], static_cast<uint8_t>(plain[r][c]))
              << "steps from " << steps[0] << ", scroll " << i << ", row " << r;
          ASSERT_EQ(image.Row(r)[c * 2 + 1], kDefaultAttribute);
          ASSERT_EQ(copy.View().cells[(r * kColumns + c) * 2], image.Row(r)[c * 2]);
        }
      }
    }
  }
}

}  // namespace
}  // namespace host
