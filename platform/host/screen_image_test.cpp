#include "platform/host/screen_image.h"

#include <gtest/gtest.h>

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
  }
}

}  // namespace
}  // namespace host
