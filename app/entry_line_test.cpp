/*
 * Checks how source lines are split and how written lines are built, without touching a file.
 * Tables of literal lines fix the expected results by hand, while a second implementation in the
 * namespace reference, put together from whole-string toolbox routines, is run beside the real
 * one. EdgeLines supplies the combinations for comparing the splitting; sizes, names, pieces and
 * packed dates are combined inside the line tests themselves. A rule that changes on purpose
 * therefore has to change in the tables and in the reference as well.
 */
#include "app/entry_line.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "textutil/date_valid.h"
#include "textutil/string_util.h"

namespace app {

using textutil::DateTimeRec;
using textutil::Str255;
using textutil::UnpackDateTime;

namespace {

// One case for TakeApart. The name column serves as two expectations, the name in the entry and
// the name left behind for the next line, because the two must agree. The label becomes part of
// the test's name, so it has to be unique and made of letters and digits.
struct TakeApartRow {
  const char* label;
  std::string line;
  std::string name_before;  // the name the last entry line left
  std::string name;
  std::string description;
  bool piece = false;  // a further piece of a line longer than 255 characters
};

class TakeApartTest : public testing::TestWithParam<TakeApartRow> {};

// TakeApart changes current in place. For a line that names no file, the row repeats name_before
// as its name, which shows that the remembered name was left alone.
TEST_P(TakeApartTest, GivesNameAndDescription) {
  const TakeApartRow& row = GetParam();
  Str255 current = Str255(row.name_before);
  SourceEntry entry = TakeApart(Str255(row.line), current, row.piece);
  EXPECT_EQ(entry.name.ToString(), row.name);
  EXPECT_EQ(current.ToString(), row.name);
  EXPECT_EQ(entry.description.ToString(), row.description);
}

// At 77 characters this is longer than the 45-column description, yet the split has to return it
// whole: wrapping happens later, when the line is written.
const std::string kFineGame =
    "A fine game with many levels, two players and a map editor that saves to disk";

// In WrittenLayoutIsCut, word 2 is all digits and word 3 holds six date digits, so the description
// starts after the date. In ShortNumbersStay, "3" passes as a size but "12" has two digits, so
// both numbers stay. Sixteen semicolons hold no word; skipping 12 characters leaves the four
// expected. In IndentedNumbersNotCut the TAB means the name field is not blank, so nothing is cut.
// The 176 and 177 character words sit on either side of the longest entry name.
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
        // Five digits make a valid date once the last one fills the year, but are no date column.
        TakeApartRow{"FiveDigitValidDateStays", "MAZE.ZIP     10 12/25/9 maps", "", "MAZE.ZIP",
                     "10 12/25/9 maps"},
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
        // A first word that is no DOS name is the name as written, whatever its length.
        TakeApartRow{"LongNameKeptWhole", "VERYLONGFILENAME.TXT desc", "", "VERYLONGFILENAME.TXT",
                     "desc"},
        TakeApartRow{"LongNameKeepsItsCase", "Starfield_Vol1.zip Stars", "", "Starfield_Vol1.zip",
                     "Stars"},
        TakeApartRow{"ShortNonDosNameUpperCased", "video-base.s  Sources", "", "VIDEO-BASE.S",
                     "Sources"},
        TakeApartRow{"LongNameWrittenLayout", "Starfield_Vol1.zip   202627  03-14-94  Stars", "",
                     "Starfield_Vol1.zip", "Stars"},
        TakeApartRow{"LongNameBigSizeWrittenLayout",
                     "TOTALCMD.EXE.MANIFEST 4294967301  12-16-18  Enables", "",
                     "TOTALCMD.EXE.MANIFEST", "Enables"},
        TakeApartRow{"LongestName", std::string(176, 'n') + " d", "", std::string(176, 'n'), "d"},
        TakeApartRow{"WordLongerThanAnyNameIsText", std::string(177, 'w') + " d", "A.ZIP", "A.ZIP",
                     std::string(177, 'w') + " d"},
        // Compact columns of other lists: the description is what follows the date.
        TakeApartRow{"CompactDashColumns", "BEEP.ZIP 1208 12-16-10 Makes a beep", "", "BEEP.ZIP",
                     "Makes a beep"},
        TakeApartRow{"CompactSlashColumns", "ACD305.ZIP 73180 12/15/10 Advanced change dir", "",
                     "ACD305.ZIP", "Advanced change dir"},
        TakeApartRow{"CompactPlainDate", "ACD305.ZIP 73,180 121510 Advanced", "", "ACD305.ZIP",
                     "Advanced"},
        TakeApartRow{"CompactTabColumns", "BEEP.ZIP\t1208\t12-16-10\tMakes a beep", "", "BEEP.ZIP",
                     "Makes a beep"},
        TakeApartRow{"WideSizeColumns", "BIG.ISO      1234567890  01-15-95  Disc", "", "BIG.ISO",
                     "Disc"},
        // TABs go from both ends of a description, and stay inside it.
        TakeApartRow{"TabAfterTwelveCharacterName", "OUTOFGAS.WAV\t(Sound effects file)", "",
                     "OUTOFGAS.WAV", "(Sound effects file)"},
        TakeApartRow{"TabAtTheEnd", "A.ZIP  text\t \t", "", "A.ZIP", "text"},
        TakeApartRow{"TabInsideStays", "A.ZIP \ttext\twith\t tabs", "", "A.ZIP",
                     "text\twith\t tabs"},
        TakeApartRow{"TabAfterColumns", "A.ZIP  5  01-15-95\t\tdesc\t", "", "A.ZIP", "desc"},
        // Further pieces of a long line are description of the entry their line began.
        TakeApartRow{"PieceStartingLikeAName", "OLE  open. Used when", "X.ZIP", "X.ZIP",
                     "OLE  open. Used when", true},
        TakeApartRow{"PieceLikeWrittenColumns", "A.ZIP  5  01-15-95  desc", "X.ZIP", "X.ZIP",
                     "A.ZIP  5  01-15-95  desc", true},
        TakeApartRow{"PieceOfBlanks", "   ", "X.ZIP", "X.ZIP", "", true},
        TakeApartRow{"BlanksOnly", "     ", "A.ZIP", "A.ZIP", ""},
        TakeApartRow{"SeparatorsOnlyGiveTheEmptyName", ";;;;;;;;;;;;;;;;", "A.ZIP", "", ";;;;"},
        TakeApartRow{"NameOnly", "README.TXT", "A.ZIP", "README.TXT", ""}),
    [](const testing::TestParamInfo<TakeApartRow>& info) { return info.param.label; });

// The layout rules of entry_line.h written with the general routines of the string toolbox:
// what the word views of entry_line.cpp must give.
namespace reference {

using textutil::ExtractWords;
using textutil::ReplaceAll;

// Takes its string by value, so the caller's copy survives the replacement made in place. The
// unwanted text is one string to search for, not a set of characters, which is why dropping both
// "/" and "-" takes two nested calls.
Str255 Without(Str255 s, const char* unwanted) {
  ReplaceAll(s, unwanted, "");
  return s;
}

// Mirrors FindEarlierColumns on copies instead of views. A size word of "," is empty once its
// comma is gone, and the code under test accepts that, so IsAllDigits has to accept the empty
// string for the two to agree.
bool HoldsEarlierColumns(const Str255& line, uint8_t first) {
  if (!textutil::IsAllDigits(Without(ExtractWords(first, 1, line), ","))) return false;
  // For first = 255 the cast wraps to word 0, just as in entry_line.cpp, so both sides ask for the
  // same word.
  const Str255 date = ExtractWords(static_cast<uint8_t>(first + 1), 1, line);
  // Compared before the separators are removed, so "00/00/80" does not pass here and has to go
  // through the date check below.
  if (date == Str255("00-00-80")) return true;
  const Str255 digits_only = Without(Without(date, "/"), "-");
  int digits = 0;
  // Positions in a Str255 count from 1. Digits are counted instead of taking the length:
  // "01-15-9x" leaves the six characters "01159x" but five digits, and is refused.
  for (int i = 1; i <= digits_only.Length(); ++i) {
    if (digits_only.At(i) >= '0' && digits_only.At(i) <= '9') ++digits;
  }
  return digits >= 6 && textutil::IsValidDate(digits_only, 1);
}

// Where word N starts as ExtractWord gives it, by searching for it behind word N - 1.
int WordStart(const Str255& line, uint8_t n) {
  // Searching on from the end of the word before matters when words repeat. In "01-15-95
  // 100  01-15-95  desc" word 1 ends at 8, "100" is found at 19, the search goes on from 22 and
  // word 3 is found at 24; a search from the start would return 1.
  int from = 1;
  for (uint8_t i = 1; i <= n; ++i) {
    const Str255 word = textutil::ExtractWord(line, i);
    const int at = line.Pos(word.View(), from);
    if (i == n) return at;
    from = at + word.Length();
  }
  // Reached only for n = 0, since the loop returns as soon as it gets to word n.
  return 0;
}

// Text without blanks and TABs at either end.
Str255 Stripped(Str255 text) {
  // One pass is not enough when blanks and TABs alternate. From "text", TAB, blank, TAB the first
  // pass takes the last TAB, the second takes the blank and then the other TAB, and a third finds
  // nothing to change and ends the loop. An empty text equals the empty before and skips the loop.
  for (Str255 before; before != text;) {
    before = text;
    text = textutil::StripChar('B', '\t', textutil::StripChar('B', ' ', text));
  }
  return text;
}

// Works in columns counted from 1, where entry_line.cpp uses offsets from 0. If neither branch
// applies, start stays 1 and the whole line is description. HoldsEarlierColumns resolves to the
// version in this namespace, but IsEntryLine is shared with the code under test, so the comparison
// cannot check it; the table rows do.
SourceEntry TakeApart(const Str255& line, Str255& current_name, bool piece = false) {
  const Str255 first_word = ExtractWords(1, 1, line);
  int start = 1;  // where the description starts
  // The limits stand here as plain numbers, so the expectation does not follow when a constant in
  // entry_line.h changes. A longer first word fails this test, and the next one too, because an
  // entry line does not begin with a blank.
  if (!piece && IsEntryLine(line) && first_word.Length() <= 176) {
    current_name = first_word.Length() <= 12 ? textutil::UpperCase(first_word) : first_word;
    // The end of the name is the fallback; when words 2 and 3 are earlier columns, the next
    // statement moves start behind the date.
    start = first_word.Empty() ? 13 : WordStart(line, 1) + first_word.Length();
    if (HoldsEarlierColumns(line, 2))
      start = WordStart(line, 3) + ExtractWords(3, 1, line).Length();
  } else if (!piece && line.Copy(1, 13) == Str255::Repeat(' ', 13) &&
             !Without(first_word, ",").Empty() && HoldsEarlierColumns(line, 1)) {
    // With a blank name field the size is word 1 and the date word 2. The condition wants more
    // than commas in word 1, because a lone "," would otherwise pass as an empty size and the text
    // would be cut.
    start = WordStart(line, 2) + ExtractWords(2, 1, line).Length();
  }
  SourceEntry entry;
  entry.name = current_name;
  // start may lie one past the end: for "README.TXT" it is 11 in a line of 10 characters, and the
  // description comes out empty.
  entry.description = Stripped(line.Copy(start, Str255::kMaxLength));
  return entry;
}

// Joins the fields one after another in a counted string, which keeps the first 255 characters.
// The cut that ListLineText makes at the end happens here along the way, and the line end, added
// last, is the first thing lost.
Str255 FirstListLine(const Str255& name, int64_t size, const DateTimeRec& date,
                     const Str255& piece) {
  Str255 line = name.Length() <= 12 ? textutil::AlignLeft(name, ' ', 13) : name + " ";
  const std::string digits = std::to_string(size);
  // The width grows with the number, so a long size is never shortened: 7 gets seven blanks before
  // it, 123456789 gets none and takes nine columns.
  line.Append(textutil::AlignRight(Str255(digits), ' ', std::max<uint8_t>(8, digits.size())));
  line.Append(std::string_view("  "));
  line.Append(textutil::FormatDateTime(date, "MM-DD-YY"));
  line.Append(std::string_view("  "));
  line.Append(piece);
  line.Append(std::string_view("\r\n"));
  return line;
}

}  // namespace reference

// Lines put together from pieces that sit on the edges of the rules: sizes with and without
// ",", dates of every separator, of too few digits, invalid or as a missing file is written,
// words joined by ";" or TAB, blank name fields, and lines that reach the 255-character limit.
std::vector<std::string> EdgeLines() {
  // Thirteen blanks followed by "123456" leave the name field blank, so columns can be cut. Twelve
  // blanks put the "1" into column 13, and the line is kept whole.
  const std::string starts[] = {
      "",   "GAME.ZIP", ";X", "game.zip;", std::string(13, ' '), std::string(12, ' '),
      "\t", "01-15-95"};
  // "," and ",,7" still count as sizes once the commas are ignored. "12a" does not, nor does ";5",
  // because a word directly after a ";" includes it.
  const std::string sizes[] = {"", "123456", "1,234", ",", ",,7", "12a", "0", ";5"};
  // "1/15/95" has five digits and fails on the count alone. "1-1-1995" gives "111995", which has
  // six, so IsValidDate decides.
  const std::string dates[] = {"",         "01-15-95", "01/15/95", "011595",
                               "00-00-80", "13-45-99", "1-1-1995", ";01-15-95",
                               "1/15/95",  "02-29-00", "--011595", "01-15-9x"};
  const std::string gaps[] = {" ", "  ", "\t", ";", " ; "};
  const std::string ends[] = {"", "x", " desc ", "  | more", std::string(240, 'd')};
  std::vector<std::string> lines;
  for (const auto& start : starts) {
    for (const auto& size : sizes) {
      for (const auto& date : dates) {
        for (size_t g = 0; g < std::size(gaps); ++g) {
          const std::string& gap = gaps[g];
          // The ending is picked by a sum instead of a further loop, which keeps the grid at 7680
          // lines rather than 38400. With the first gap, size "123456" and date "01-15-95" the
          // index is (0 + 8 + 6) % 5 = 4, the 240-character ending, which makes the line longer
          // than a Str255 holds.
          const std::string& end = ends[(g + date.size() + size.size()) % std::size(ends)];
          lines.push_back(start + gap + size + gap + date + gap + end);
          // Without a gap after the start, name and size run together: "GAME.ZIP123456" is one
          // name of 14 characters, and the date moves up to word 2, where it is no size.
          lines.push_back(start + size + gap + date + end);
        }
      }
    }
  }
  // These five lines are exactly 255 characters long, so a word or its search runs right up to the
  // end of the string. In the last one the date word runs on into 232 x characters.
  lines.push_back(std::string(255, 'W'));
  lines.push_back(";" + std::string(254, 'W'));
  lines.push_back(std::string(255, '1'));
  lines.push_back(std::string(13, ' ') + std::string(242, '1'));
  lines.push_back(std::string(13, ' ') + "1 01-15-95" + std::string(232, 'x'));
  // Runs of blanks of every length before a continuation's bar and after the description, some
  // with a TAB or a ";" in them; and a line of blanks only.
  for (size_t blanks = 0; blanks <= 40; ++blanks) {
    const std::string run(blanks, ' ');
    lines.push_back(run + "| and a map " + run);
    lines.push_back(run + "\t" + run + "| x");
    // Up to 12 blanks, the ";" falls within the first 13 columns and nothing is cut as a blank
    // name field. From 13 on the field is blank, "123" is the size word and "d" is left as the
    // description.
    lines.push_back(run + ";" + run + "123 01-15-95 d" + run + "\t");
  }
  lines.push_back(std::string(255, ' '));
  return lines;
}

// Holds the view-based code against the reference for every edge line, as a whole line and as a
// piece. The traced text tells which generated line failed.
TEST(EntryLineTest, WordViewsGiveWhatTheToolboxGives) {
  for (const std::string& text : EdgeLines()) {
    SCOPED_TRACE(text);
    const Str255 line(text);
    // Words 0 and 255 lie outside normal use: they reach the path for a missing size word and the
    // wrap of first + 1.
    for (uint8_t first : {uint8_t{0}, uint8_t{1}, uint8_t{2}, uint8_t{3}, uint8_t{255}}) {
      EXPECT_EQ(HoldsEarlierColumns(line, first), reference::HoldsEarlierColumns(line, first));
    }
    // Both sides start from the same name, so a line that names no file must leave "BEFORE.ZIP" in
    // both.
    Str255 name("BEFORE.ZIP");
    Str255 reference_name = name;
    const SourceEntry entry = TakeApart(line, name);
    const SourceEntry expected = reference::TakeApart(line, reference_name);
    EXPECT_EQ(name.ToString(), reference_name.ToString());
    EXPECT_EQ(entry.name.ToString(), expected.name.ToString());
    EXPECT_EQ(entry.description.ToString(), expected.description.ToString());
    Str255 piece_name("BEFORE.ZIP");
    // reference_name may have changed by now, which does no harm: a piece's description does not
    // depend on the name, and the names are not compared here.
    EXPECT_EQ(TakeApart(line, piece_name, true).description.ToString(),
              reference::TakeApart(line, reference_name, true).description.ToString());
  }
}

// Three overloads are held against one expected line, so taking the date as fields or as text, and
// the piece as a string or a view, must make no difference.
TEST(ListLineTest, FirstLineIsTheAlignedFields) {
  // The last record has fields far outside a calendar date; whatever text the mask makes of them,
  // both sides must write the same.
  const DateTimeRec dates[] = {UnpackDateTime(0), {1995, 1, 15, 10, 30, 0}, {65535, 99, 123}};
  // 12345678 just fills the eight columns and 123456789 is the first to overflow them. 4294967301
  // is 2^32 + 5, so a size cut to 32 bits would show as 5. INT64_MIN is the widest, 20 characters
  // with its sign.
  const int64_t sizes[] = {0,          7,         12345678, 123456789, 2147483648,
                           4294967301, INT64_MAX, -5,       INT64_MIN};
  // Twelve characters still leave one blank of the 13-column field; thirteen fill it, and a
  // separate blank has to follow. A name of 255 characters leaves no room for anything else.
  const std::string names[] = {"",
                               "A.ZIP",
                               "VERYLONGFILE",
                               "THIRTEENCHARS",
                               "TOTALCMD.EXE.MANIFEST",
                               std::string(176, 'n'),
                               std::string(240, 'n'),
                               std::string(255, 'n')};
  // With a short name and a size of at most eight digits, 33 columns stand before the piece. 220
  // characters and CR LF then make exactly 255, and a nine-digit size already pushes out the LF.
  const std::string pieces[] = {"", "two players ", std::string(220, 'p'), std::string(255, 'p')};
  for (const auto& date : dates) {
    for (int64_t size : sizes) {
      for (const auto& name : names) {
        for (const auto& piece : pieces) {
          SCOPED_TRACE(name + " " + std::to_string(size) + " " + std::to_string(piece.size()));
          const Str255 n(name), p(piece);
          const std::string expected = reference::FirstListLine(n, size, date, p).ToString();
          EXPECT_EQ(FirstListLine(n, size, date, p).ToString(), expected);
          EXPECT_EQ(FirstListLine(n, size, ListDate(date), p).ToString(), expected);
          EXPECT_EQ(FirstListLine(n, size, ListDate(date), p.View()).ToString(), expected);
        }
      }
    }
  }
}

TEST(ListLineTest, ContinuationLineIsTheBarAndThePiece) {
  // The bar and its blanks take 33 columns, so 220 is the longest piece that keeps its CR LF; 221
  // loses the LF, 222 both, and from 223 on the piece itself is cut. 256 is one more than a Str255
  // holds.
  for (size_t length = 0; length <= 256; ++length) {
    const std::string piece(length, static_cast<char>('a' + length % 26));
    Str255 expected = textutil::AlignRight("|", ' ', 32);
    expected.Append(' ');
    expected.Append(Str255(piece));
    expected.Append(std::string_view("\r\n"));
    EXPECT_EQ(ContinuationListLine(piece).ToString(), expected.ToString()) << length;
  }
}

// Runs through all 65536 values of the date half, including months and days no calendar has,
// because the quick ListDate must match the masked one for them too. Time bits all clear and all
// set show that the time does not leak into the date.
TEST(ListLineTest, DateOfAPackedTimeIsTheMaskedDate) {
  for (uint32_t date = 0; date <= 0xFFFF; ++date) {
    for (uint32_t time : {0u, 0xFFFFu}) {
      const textutil::PackedDateTime packed = date << 16 | time;
      // ASSERT stops at the first difference; a general fault would otherwise report up to 131072
      // times.
      ASSERT_EQ(ListDate(packed).ToString(), ListDate(UnpackDateTime(packed)).ToString()) << packed;
    }
  }
}

// The expected lines are literals, independent of the reference, so an error made in both
// implementations would still show here. In the first row GAME.ZIP is padded to 13 columns and
// 123456 to 8, which puts seven blanks between them.
TEST(ListLineTest, WrittenLayout) {
  const DateTimeRec jan15_1995{1995, 1, 15, 10, 30, 0};
  // A packed time of 0 has month 0, day 0 and year 1980, which is written as 00-00-80, the date of
  // a file that was not found.
  const DateTimeRec none = UnpackDateTime(0);
  struct {
    const char* label;
    Str255 line;
    std::string expected;
  } rows[] = {
      {"Worked", FirstListLine("GAME.ZIP", 123456, jan15_1995, "two players "),
       "GAME.ZIP       123456  01-15-95  two players \r\n"},
      {"NineDigitsInFull", FirstListLine("BIG.ISO", 123456789, jan15_1995, "x"),
       "BIG.ISO      123456789  01-15-95  x\r\n"},
      {"OverFourGiB", FirstListLine("BIG.ISO", 4294967301, jan15_1995, "x"),
       "BIG.ISO      4294967301  01-15-95  x\r\n"},
      {"LongName", FirstListLine("Starfield_Vol1.zip", 202627, jan15_1995, "Stars"),
       "Starfield_Vol1.zip   202627  01-15-95  Stars\r\n"},
      {"LongNameWideSize", FirstListLine("TOTALCMD.EXE.MANIFEST", 1234567890, jan15_1995, "E"),
       "TOTALCMD.EXE.MANIFEST 1234567890  01-15-95  E\r\n"},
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

// The rule is about staying inside the directory, not about being a proper file name: wildcards
// pass, and so does "...", since just "." and ".." are refused as whole names. "C:CONFIG" fails on
// its colon.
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
