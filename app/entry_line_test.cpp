#include "app/entry_line.h"

#include <gtest/gtest.h>

#include <string>

namespace app {

using textutil::DateTimeRec;
using textutil::Str255;
using textutil::UnpackDateTime;

namespace {

struct TakeApartRow {
  const char* label;
  std::string line;
  std::string name_before;  // the name the last entry line left
  std::string name;
  std::string description;
};

class TakeApartTest : public testing::TestWithParam<TakeApartRow> {};

TEST_P(TakeApartTest, GivesNameAndDescription) {
  const TakeApartRow& row = GetParam();
  Str255 current = Str255(row.name_before);
  SourceEntry entry = TakeApart(Str255(row.line), current);
  EXPECT_EQ(entry.name.ToString(), row.name);
  EXPECT_EQ(current.ToString(), row.name);
  EXPECT_EQ(entry.description.ToString(), row.description);
}

const std::string kFineGame =
    "A fine game with many levels, two players and a map editor that saves to disk";

INSTANTIATE_TEST_SUITE_P(
    Lines, TakeApartTest,
    testing::Values(
        TakeApartRow{"FreshEntry", "GAME.ZIP     " + kFineGame, "", "GAME.ZIP", kFineGame},
        TakeApartRow{"LowerCaseNameIsUpperCased", "game.zip     Text", "", "GAME.ZIP", "Text"},
        TakeApartRow{"WrittenLayoutIsCut",
                     "GAME.ZIP       123456  01-15-95  A fine game with many levels, two players ",
                     "", "GAME.ZIP", "A fine game with many levels, two players"},
        TakeApartRow{"ContinuationSpeaksOfLastEntry",
                     "                               | and a map editor that saves to disk",
                     "GAME.ZIP", "GAME.ZIP", "| and a map editor that saves to disk"},
        TakeApartRow{"SecondRunContinuationSettles",
                     "GAME.ZIP       123456  01-15-95  | and a map editor that saves to disk", "",
                     "GAME.ZIP", "| and a map editor that saves to disk"},
        TakeApartRow{"SlashDateAndCommaSize", "GAME.ZIP     123,456  01/15/95  Text", "",
                     "GAME.ZIP", "Text"},
        // Two short numbers are part of a fresh description, not an earlier size and date.
        TakeApartRow{"ShortNumbersStay", "MAZE.ZIP     3 12 levels of fast action", "", "MAZE.ZIP",
                     "3 12 levels of fast action"},
        TakeApartRow{"FiveDigitDateStays", "MAZE.ZIP     10 1/15/95 maps", "", "MAZE.ZIP",
                     "10 1/15/95 maps"},
        TakeApartRow{"InvalidDateStays", "MAZE.ZIP     12 13-45-99 maps", "", "MAZE.ZIP",
                     "12 13-45-99 maps"},
        // What a run writes for a file it did not find is cut like any other earlier column.
        TakeApartRow{"MissingFileColumnsCut", "OLD.ZIP             0  00-00-80  Gone", "",
                     "OLD.ZIP", "Gone"},
        TakeApartRow{"BlankNameLineCut", "                    0  00-00-80  Header text", "", "",
                     "Header text"},
        TakeApartRow{"BlankNameLineWithFoundFileCut",
                     "                  512  01-15-95  Header text", "X.ZIP", "X.ZIP",
                     "Header text"},
        TakeApartRow{"BarLineNotCut", "                               | 0  00-00-80", "X.ZIP",
                     "X.ZIP", "| 0  00-00-80"},
        TakeApartRow{"IndentedNumbersNotCut", "\t0  00-00-80  text", "X.ZIP", "X.ZIP",
                     "0  00-00-80  text"},
        // The cut removes the date as written and one character after it, whatever its length.
        TakeApartRow{"SixCharacterDateKeepsText", "GAME.ZIP     123456 011595 A fine", "",
                     "GAME.ZIP", "A fine"},
        TakeApartRow{"SixCharacterDateInLayout", "GAME.ZIP       123456  011595  A fine", "",
                     "GAME.ZIP", "A fine"},
        // The cut starts at the date word itself, also when the name holds the same text.
        TakeApartRow{"DateTextInName", "01-15-95          100  01-15-95  desc", "", "01-15-95",
                     "desc"},
        TakeApartRow{"DateTextInDottedName", "03-14-94.ZIP        2  03-14-94  daily news", "",
                     "03-14-94.ZIP", "daily news"},

        // A description that starts before column 13 is kept whole.
        TakeApartRow{"ShortNameEarlyText", "A.ZIP Text here", "", "A.ZIP", "Text here"},
        TakeApartRow{"CommentLikeName", ";comment line", "", ";COMMENT", "line"},
        TakeApartRow{"IndentedText", " more text", "A.ZIP", "A.ZIP", "more text"},
        TakeApartRow{"TabIndentedText", "\t\t  musical sound track", "A.ZIP", "A.ZIP",
                     "musical sound track"},
        TakeApartRow{"LongNameKeepsTwelve", "VERYLONGFILENAME.TXT desc", "", "VERYLONGFILE",
                     "NAME.TXT desc"},
        TakeApartRow{"BlanksOnly", "     ", "A.ZIP", "A.ZIP", ""},
        TakeApartRow{"NameOnly", "README.TXT", "A.ZIP", "README.TXT", ""}),
    [](const testing::TestParamInfo<TakeApartRow>& info) { return info.param.label; });

TEST(ListLineTest, WrittenLayout) {
  const DateTimeRec jan15_1995{1995, 1, 15, 10, 30, 0};
  const DateTimeRec none = UnpackDateTime(0);
  struct {
    const char* label;
    Str255 line;
    std::string expected;
  } rows[] = {
      {"Worked", FirstListLine("GAME.ZIP", 123456, jan15_1995, "two players "),
       "GAME.ZIP       123456  01-15-95  two players \r\n"},
      {"NineDigitsKeepFirstEight", FirstListLine("BIG.ISO", 123456789, jan15_1995, "x"),
       "BIG.ISO      12345678  01-15-95  x\r\n"},
      {"MissingFile", FirstListLine("OLD.ZIP", 0, none, "Gone"),
       "OLD.ZIP             0  00-00-80  Gone\r\n"},
      {"EmptyDescription", FirstListLine("A.ZIP", 5, jan15_1995, ""),
       "A.ZIP               5  01-15-95  \r\n"},
      {"TwelveCharacterName", FirstListLine("VERYLONGFILE", 1, jan15_1995, "d"),
       "VERYLONGFILE        1  01-15-95  d\r\n"},
      {"Continuation", ContinuationListLine("and a map"),
       "                               | and a map\r\n"},
  };
  for (const auto& row : rows) EXPECT_EQ(row.line.ToString(), row.expected) << row.label;
}

TEST(LookupNameTest, OnlyNamesInsideTheFilesDirectory) {
  struct {
    const char* name;
    bool looked_up;
  } rows[] = {
      {"GAME.ZIP", true}, {"*.ZIP", true},     {"G?ME.*", true}, {"", false},
      {".", false},       {"..", false},       {"..\\X", false}, {"SUB\\A.ZIP", false},
      {"/ETC", false},    {"C:CONFIG", false}, {"...", true},
  };
  for (const auto& row : rows) EXPECT_EQ(IsLookupName(row.name), row.looked_up) << row.name;
}

}  // namespace
}  // namespace app
