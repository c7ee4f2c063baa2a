/*
 * Checks Str255 at its edges: the cut at 255 bytes, positions outside the text, and bytes that a
 * zero-terminated string could not carry.
 */
#include "textutil/str255.h"

#include <gtest/gtest.h>

#include <string>

namespace textutil {
namespace {

TEST(Str255Test, KeepsOnlyTheFirst255Bytes) {
  Str255 s(std::string(300, 'x'));
  EXPECT_EQ(s.Length(), 255);
  s.Assign("abc");
  // "abc" leaves room for 255 - 3 = 252 bytes, so the last 8 of the 260 'y' are dropped.
  s.Append(std::string(260, 'y'));
  EXPECT_EQ(s.Length(), 255);
  EXPECT_EQ(s.At(3), 'c');
  EXPECT_EQ(s.At(4), 'y');

  Str255 full(std::string(255, 'a'));
  full.Insert("bc", 1);  // the insert keeps the first 255 of the joined text
  EXPECT_EQ(full.Length(), 255);
  EXPECT_EQ(full.At(1), 'b');
  EXPECT_EQ(full.At(255), 'a');
}

TEST(Str255Test, TakingAndDeletingBeyondTheEndTouchOnlyWhatExists) {
  Str255 s("hello");
  EXPECT_EQ(s.Copy(4, 10).View(), "lo");
  EXPECT_EQ(s.Copy(6, 1).View(), "");
  EXPECT_EQ(s.Copy(0, 3).View(), "");
  s.Delete(3, 100);
  EXPECT_EQ(s.View(), "he");
  s.Delete(5, 1);
  EXPECT_EQ(s.View(), "he");
  EXPECT_EQ(s.At(0), 0);
  EXPECT_EQ(s.At(3), 0);
}

TEST(Str255Test, BytesPassThroughUntouched) {
  const char raw[] = {'a', '\0', static_cast<char>(0xFE), static_cast<char>(0xB3)};
  // The explicit size carries the zero byte along; built from a bare char pointer, the text would
  // end after 'a'.
  Str255 s(std::string_view(raw, sizeof raw));
  EXPECT_EQ(s.Length(), 4);
  EXPECT_EQ(s.At(2), 0);
  EXPECT_EQ(s.At(3), 0xFE);
  EXPECT_EQ(s.Pos(std::string_view("\xB3", 1)), 4);
  EXPECT_EQ(s.Pos(""), 0);
}

}  // namespace
}  // namespace textutil
