/*
 * Runs the string toolbox through tables of inputs and expected results, with the row's label in
 * the trace so that a failure names its case. Inputs and expectations are std::string values or
 * literals and become Str255 at the call, where anything beyond 255 characters is cut. Functions
 * that must agree are checked side by side: the pad and align pairs, WordView with ExtractWords,
 * and the words after blank runs with a plain scan written in the test. WrapText also leaves a
 * result in the global WrapRemainder, so its test sets that variable before each call.
 */
#include "textutil/string_util.h"

#include <gtest/gtest.h>

#include <string>

namespace textutil {
namespace {

// Builds plain std::string values, so an expectation does not depend on Str255. Count must not be
// negative: the cast would turn it into a huge size.
std::string Repeat(char ch, int count) {
  return std::string(static_cast<size_t>(count), ch);
}

// Count one-letter words 'a' 'b' ... separated by blanks, the last one 'z'.
std::string WordList(int count) {
  std::string s;
  // The remainder by 25 keeps these letters within 'a' to 'y', so 'z' marks the last word alone. A
  // list is 2 * Count - 1 characters long: 60 words take 119, while 130 words take 259, which
  // Str255 cuts to 255, leaving 128 words.
  for (int i = 1; i < count; ++i) s += std::string(1, static_cast<char>('a' + i % 25)) + " ";
  return s + "z";
}

// In "aabb" the first "ab" stands at 2; removing it leaves "ab", and the search finds that because
// it restarts at 2 - (2 - 1) = 1. In the row "ab" to "aab", the "ab" now at 2 consists of inserted
// characters only, so it is left alone and the loop ends.
TEST(ReplaceAllTest, ReplacesUntilNoOccurrenceIsLeft) {
  const struct {
    const char* label;
    std::string s, search, replacement, expected;
  } rows[] = {
      {"empty search never occurs", "abc", "", "x", "abc"},
      {"slashes removed", "12/25/99", "/", "", "122599"},
      {"backspaces become blanks", "a\bb\b", "\b", " ", "a b "},
      {"text joined by a removal is removed too", "aabb", "ab", "", ""},
      {"nothing found", "abc", "x", "y", "abc"},
      {"longer replacement", "a-b-c", "-", "--=", "a--=b--=c"},
      {"replacement holding the search ends", "ab", "ab", "aab", "aab"},
      {"each original occurrence replaced once", "xaxa", "a", "aa", "xaaxaa"},
      {"whole text", "a", "a", "a", "a"},
      // The joined 'aa' at positions 3-4 holds an original character and is replaced; the
      // replacement text itself is never searched.
      {"joined across a growing replacement", "aaa", "aa", "aaa", "aaaaa"},
      {"high bytes pass through", "\xFE-\xB3", "-", "\xCD", "\xFE\xCD\xB3"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    Str255 s(row.s);
    ReplaceAll(s, Str255(row.search), Str255(row.replacement));
    EXPECT_EQ(s.ToString(), row.expected);
  }
}

TEST(ReplaceAllTest, KeepsTheFirst255Characters) {
  // The text is 254 long with "-" at 251. Ten digits in its place would make 263 characters, so
  // only "01234" fits and "xyz" is pushed out.
  Str255 s(Repeat('a', 250) + "-xyz");
  ReplaceAll(s, "-", "0123456789");
  EXPECT_EQ(s.ToString(), Repeat('a', 250) + "01234");

  // A replacement holding the search on a full text still ends, and stays 255 long.
  Str255 full(Repeat('a', 255));
  // Each round uses up one original 'a' and pushes another off the end. The replacements fall at
  // 1, 3, 5 and so on to 255, and after these 128 rounds no unmarked character is left to match.
  ReplaceAll(full, "a", "aa");
  EXPECT_EQ(full.ToString(), Repeat('a', 255));
}

TEST(PadTest, FitsToAWidth) {
  const struct {
    const char* label;
    std::string s;
    uint8_t width;
    char fill;
    std::string left, right;  // PadLeft, PadRight
  } rows[] = {
      {"too long is cut on the right by both", "12345", 3, ' ', "123", "123"},
      {"zero fill", "7", 2, '0', "07", "70"},
      {"dot fill", "AB", 4, '.', "..AB", "AB.."},
      {"width 0", "AB", 0, '.', "", ""},
      {"exact width", "abc", 3, '.', "abc", "abc"},
      {"empty text", "", 3, '*', "***", "***"},
      {"full width", "x", 255, ' ', Repeat(' ', 254) + "x", "x" + Repeat(' ', 254)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(PadLeft(Str255(row.s), row.width, row.fill).ToString(), row.left);
    EXPECT_EQ(PadRight(Str255(row.s), row.width, row.fill).ToString(), row.right);
    // AlignRight is PadLeft and AlignLeft is PadRight, but with fill before width. Both parameters
    // are 8-bit integers, so exchanged arguments would still compile.
    EXPECT_EQ(AlignRight(Str255(row.s), row.fill, row.width).ToString(), row.left);
    EXPECT_EQ(AlignLeft(Str255(row.s), row.fill, row.width).ToString(), row.right);
  }
  EXPECT_EQ(AlignRight("|", ' ', 32).ToString(), Repeat(' ', 31) + "|");
}

TEST(CaseAndStripTest, ConvertsAndTrims) {
  EXPECT_EQ(UpperCase("file.zip").ToString(), "FILE.ZIP");
  // '`' and '{' are the ASCII neighbours of 'a' and 'z', so a range wrong by one at either end
  // would show. Bytes above 127 stay as they are.
  EXPECT_EQ(UpperCase("a{z`\xE4\x84~").ToString(), "A{Z`\xE4\x84~");

  // Mode 'B' cuts on the left first, so "---" is already empty when the right cut begins, and that
  // loop must stop at length 0. The mode letter is folded to upper case before it is compared.
  const struct {
    const char* label;
    unsigned char mode, ch;
    std::string s, expected;
  } rows[] = {
      {"both, lower-case mode", 'b', ' ', "  x  ", "x"},
      {"all", 'A', '-', "1-2-3", "123"},
      {"left", 'L', ' ', "  x  ", "x  "},
      {"right, lower-case mode", 'r', ' ', "  x  ", "  x"},
      {"unknown mode leaves the text", 'X', ' ', "  x  ", "  x  "},
      {"only Ch, left", 'L', '-', "---", ""},
      {"only Ch, right", 'R', '-', "---", ""},
      {"only Ch, both", 'B', '-', "---", ""},
      {"only Ch, all", 'A', '-', "---", ""},
      {"empty text", 'B', ' ', "", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(StripChar(row.mode, row.ch, Str255(row.s)).ToString(), row.expected);
  }
}

TEST(WordTest, ExtractWordKeepsADirectlyPrecedingSemicolon) {
  // Word number 258 would become 2 if it were cut to 8 bits, and the list does have a second word,
  // so the empty result shows that all 16 bits count. Word 0 is never found because the count is
  // raised before it is compared.
  const struct {
    const char* label;
    std::string s;
    uint16_t n;
    std::string expected;
  } rows[] = {
      {"word after a semicolon", "  one;two three", 2, ";two"},
      {"first word after a semicolon", ";x", 1, ";x"},
      {"blank between semicolon and word", "a; b", 2, "b"},
      {"only the last of several semicolons", "a;;b", 2, ";b"},
      {"tab is a delimiter", "a\tb", 2, "b"},
      {"missing word", "a b c", 4, ""},
      {"word 0", "a b c", 0, ""},
      {"word number is not cut to 8 bits", WordList(60), 258, ""},
      {"word from a long list", WordList(60), 60, "z"},
      {"trailing delimiters", "a  ", 2, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(ExtractWord(Str255(row.s), row.n).ToString(), row.expected);
  }
}

TEST(WordTest, ExtractWordsJoinsWithBlanks) {
  // From 200, a count of 100 ends at 299, which wraps to 43, below 200, and so gives nothing. In
  // the last row the input is cut to 200 + 1 + 54 characters; the joined words fill all 255, the
  // closing blank finds no room, and dropping the final character leaves 53 'w'.
  const struct {
    const char* label;
    uint8_t first, count;
    std::string s, expected;
  } rows[] = {
      {"tab-separated words joined by a blank", 1, 2, "a\tb", "a b"},
      {"missing words leave blanks", 2, 2, "a b", "b "},
      {"count 1 is the word", 2, 1, "one;two three", ";two"},
      {"count 0", 1, 0, "a b", ""},
      {"range wrapping past 255 is empty", 200, 100, "a b", ""},
      {"single word of 255 loses its last character", 1, 1, Repeat('w', 255), Repeat('w', 254)},
      {"single word of 254 keeps it", 1, 1, Repeat('w', 254), Repeat('w', 254)},
      {"a missing single word", 3, 1, "a b", ""},
      {"accumulator keeps 255", 1, 2, Repeat('v', 200) + " " + Repeat('w', 100),
       Repeat('v', 200) + " " + Repeat('w', 53)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(ExtractWords(row.first, row.count, Str255(row.s)).ToString(), row.expected);
  }
}

// WordView is the word ExtractWords gives for a count of 1, without the copy.
TEST(WordTest, WordViewIsTheSingleWordOfExtractWords) {
  const std::string texts[] = {
      "",
      "   ",
      "one",
      "  one;two three",
      ";x",
      ";;x ;",
      "a; b\t;c;;d",
      "\t\tlead and trail \t",
      "FL000000.ZIP   67555   01-15-95  Files (C)",
      Repeat('w', 255),
      ";" + Repeat('w', 254),
      " " + Repeat('w', 254),
      Repeat('w', 254) + ";",
      WordList(130),
  };
  // The longest word list holds 128 words once it is cut to 255 characters, so 127, 128 and 129
  // ask for the last but one, the last and a missing word. 0 and 255 are the ends of the 8-bit
  // range.
  const uint8_t numbers[] = {0, 1, 2, 3, 4, 5, 127, 128, 129, 255};
  for (const std::string& text : texts) {
    for (uint8_t n : numbers) {
      SCOPED_TRACE(text + " / word " + std::to_string(n));
      const Str255 s(text);
      EXPECT_EQ(std::string(WordView(s, n)), ExtractWords(n, 1, s).ToString());
    }
  }
}

// Words after runs of blanks of every length up to 40, alone or mixed with a TAB or a ";" at every
// place of the run, where whole groups of eight blanks are passed at a time: each word is the
// one a plain scan of the text, a character at a time, finds.
TEST(WordTest, WordsAfterBlankRunsOfEveryLengthAreFound) {
  // The reference scan follows the same word rules, including the ";" kept in front, but has no
  // step for groups of eight blanks. It does not shorten a word of 255 characters as WordView
  // does, which makes no difference for the short words used here.
  auto plain_word = [](const std::string& text, unsigned n) {
    auto delimiter = [](char ch) { return ch == ' ' || ch == '\t' || ch == ';'; };
    size_t p = 0;
    for (unsigned count = 0; p < text.size();) {
      while (p < text.size() && delimiter(text[p])) ++p;
      if (p == text.size()) break;
      size_t end = p;
      while (end < text.size() && !delimiter(text[end])) ++end;
      if (++count == n) {
        const size_t from = p > 0 && text[p - 1] == ';' ? p - 1 : p;
        return text.substr(from, end - from);
      }
      p = end;
    }
    return std::string();
  };
  // Up to 40 blanks cover one to five whole groups of eight and every remainder from 0 to 7, and
  // the inserted character can break a group at any of its places.
  for (size_t blanks = 0; blanks <= 40; ++blanks) {
    for (size_t at = 0; at <= blanks; ++at) {
      for (const char* other : {"", "\t", ";", "x"}) {
        std::string run(blanks, ' ');
        run.insert(at, other);
        // At most this is 3 * 41 + 6 = 129 characters, so Str255 cuts nothing.
        const std::string text = run + "one" + run + "two" + run;
        SCOPED_TRACE("blanks " + std::to_string(blanks) + ", at " + std::to_string(at) + ", " +
                     other);
        const Str255 s(text);
        // With "x" standing free in the runs the text has five words (x, one, x, two, x); with the
        // other insertions it has fewer, and the higher numbers must give an empty word.
        for (uint8_t n = 1; n <= 5; ++n) {
          // The plus turns the 8-bit number into an int, so a failure prints it as a number and
          // not as a character.
          EXPECT_EQ(std::string(WordView(s, n)), plain_word(Str255(text).ToString(), n)) << +n;
          EXPECT_EQ(ExtractWord(s, n).ToString(), plain_word(Str255(text).ToString(), n)) << +n;
        }
      }
    }
  }
}

TEST(WrapTextTest, CutsAtTheLastBlankWithinTheWindow) {
  const std::string sixty = Repeat('x', 60);
  // Pos counts from 1, like the positions in Str255.
  auto with_blank_at = [&](int pos) {
    std::string s = sixty;
    s[static_cast<size_t>(pos - 1)] = ' ';
    return s;
  };
  // For width 45 the search runs from 45 down to 45 - 20 = 25, both included. A blank at 40 stays
  // at the end of the piece, which is then 40 long. A blank at 24 is not reached, so the cut falls
  // at 25 anyway. Widths up to 20 have 1 as their lower bound, hence "a" from "abcdef" at width 3.
  const struct {
    const char* label;
    std::string s;
    uint8_t width;
    std::string result, rest;
  } rows[] = {
      {"exactly Width", Repeat('a', 45), 45, Repeat('a', 45), ""},
      {"blank at 40", with_blank_at(40), 45, with_blank_at(40).substr(0, 40),
       with_blank_at(40).substr(40)},
      {"blank at the lower bound", with_blank_at(25), 45, with_blank_at(25).substr(0, 25),
       sixty.substr(25)},
      {"blank just below the window", with_blank_at(24), 45, with_blank_at(24).substr(0, 25),
       sixty.substr(25)},
      {"no blank cuts at the lower bound", sixty, 45, sixty.substr(0, 25), sixty.substr(25)},
      {"blank right after Width is not used", with_blank_at(46), 45,
       with_blank_at(46).substr(0, 25), with_blank_at(46).substr(25)},
      {"further blanks begin the rest", "aaaa   bbbb", 5, "aaaa ", "  bbbb"},
      {"narrow width cuts at 1", "abcdef", 3, "a", "bcdef"},
      {"width 0 leaves all in the rest", "abc", 0, "", "abc"},
      {"empty text", "", 0, "", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    // A call that failed to set the rest would leave "stale" behind, which shows even in rows that
    // expect an empty rest.
    WrapRemainder = "stale";
    EXPECT_EQ(WrapText(Str255(row.s), row.width).ToString(), row.result);
    EXPECT_EQ(WrapRemainder.ToString(), row.rest);
    EXPECT_EQ(WrapPoint(row.s, row.width), row.result.size());
  }
}

TEST(NumberTest, IntToStr) {
  // The smallest value is written as a difference because 2147483648, to which the minus sign
  // would apply, does not fit in a 32-bit int.
  const struct {
    const char* label;
    int32_t n;
    const char* expected;
  } rows[] = {
      {"negative", -5, "-5"},
      {"zero", 0, "0"},
      {"largest", 2147483647, "2147483647"},
      {"smallest", -2147483647 - 1, "-2147483648"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(IntToStr(row.n).ToString(), row.expected);
  }
}

TEST(NumberTest, SizeToStrWritesEveryDigit) {
  // 4294967301 would come out as 5 if only the low 32 bits were used. INT64_MIN has no positive
  // counterpart in int64_t, so its digits come from an unsigned magnitude; with its sign it fills
  // all 20 characters of the buffer.
  const struct {
    int64_t n;
    const char* expected;
  } rows[] = {
      {0, "0"},
      {123456789, "123456789"},
      {2147483648, "2147483648"},
      {4294967296 + 5, "4294967301"},
      {INT64_MAX, "9223372036854775807"},
      {INT64_MIN, "-9223372036854775808"},
      {-7, "-7"},
      {10, "10"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(SizeToStr(row.n).ToString(), row.expected) << row.n;
    char text[kMaxSizeChars];
    // WriteSizeText adds no terminating zero, so the returned count must set the length of the
    // string.
    EXPECT_EQ(std::string(text, WriteSizeText(row.n, text)), row.expected) << row.n;
  }
}

TEST(NumberTest, StrToIntAcceptsOnlyWholeNumbers) {
  // Malformed input gives 0, so 0 alone does not tell a bad text from a real zero. The decimal
  // limit is one higher after a minus sign, which lets -2147483648 through but not 2147483648.
  // Hexadecimal input is limited by value and not by digit count, so "$000000001F" is still 31.
  const struct {
    const char* label;
    const char* s;
    int32_t expected;
  } rows[] = {
      {"empty", "", 0},
      {"sign alone", "+", 0},
      {"blank alone", " ", 0},
      {"trailing blank", "12 ", 0},
      {"trailing letter", "1a", 0},
      {"leading blanks", " 42", 42},
      {"plus sign", "+7", 7},
      {"blank after the sign", "- 5", 0},
      {"two signs", "+-5", 0},
      {"leading zeros", "0012", 12},
      {"tab is not a blank", "\t1", 0},
      {"smallest", "-2147483648", -2147483647 - 1},
      {"largest", "2147483647", 2147483647},
      {"just above the range", "2147483648", 0},
      {"just below the range", "-2147483649", 0},
      {"hex", "$1F", 31},
      {"hex lower case", "$ff", 255},
      {"negative hex", "-$1F", -31},
      {"hex is a 32-bit pattern", "$FFFFFFFF", -1},
      {"hex sign bit", "$80000000", -2147483647 - 1},
      {"hex wider than 32 bits", "$100000000", 0},
      {"hex leading zeros", "$000000001F", 31},
      {"dollar alone", "$", 0},
      {"not hex", "$1G", 0},
      {"dollar after digits", "1$1", 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(StrToInt(row.s), row.expected);
  }
}

TEST(PathTest, BackslashAndDigits) {
  const struct {
    const char* label;
    std::string path, expected;
  } rows[] = {
      {"appended", "C:\\FILES", "C:\\FILES\\"},
      {"already there", "C:\\", "C:\\"},
      {"empty stays empty", "", ""},
      {"no room at 255", Repeat('p', 255), Repeat('p', 255)},
      {"room at 254", Repeat('p', 254), Repeat('p', 254) + "\\"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(WithBackslash(Str255(row.path)).ToString(), row.expected);
    // WithBackslash works on its own copy, while AddBackslash changes the variable it is given, so
    // the second check needs a named string.
    Str255 path(row.path);
    AddBackslash(path);
    EXPECT_EQ(path.ToString(), row.expected);
  }

  // An empty text counts as all digits because no character fails the test; a caller that needs a
  // number must check for emptiness itself.
  EXPECT_TRUE(IsAllDigits(""));
  EXPECT_TRUE(IsAllDigits("0123"));
  EXPECT_FALSE(IsAllDigits("1,024"));
  EXPECT_FALSE(IsAllDigits("12 "));
}

}  // namespace
}  // namespace textutil
