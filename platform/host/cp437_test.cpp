#include "platform/host/cp437.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace host {
namespace {

struct Glyph {
  uint8_t character;
  std::string utf8;
};

TEST(Cp437, CharactersShowAsTheirGlyphs) {
  const std::vector<Glyph> glyphs = {
      {0x00, " "}, {0x01, "☺"}, {0x02, "☻"}, {0x07, "•"}, {0x0A, "◙"}, {0x0D, "♪"},
      {0x1B, "←"}, {0x1F, "▼"}, {0x20, " "}, {0x41, "A"}, {0x7E, "~"}, {0x7F, "⌂"},
      {0x80, "Ç"}, {0x9E, "₧"}, {0xB3, "│"}, {0xC4, "─"}, {0xC9, "╔"}, {0xDB, "█"},
      {0xE1, "ß"}, {0xE6, "µ"}, {0xFB, "√"}, {0xFD, "²"}, {0xFE, "■"}, {0xFF, "\u00a0"},
  };
  for (const Glyph& g : glyphs) {
    EXPECT_EQ(std::string(Cp437Utf8(g.character)), g.utf8) << "character " << +g.character;
  }
}

TEST(Cp437, EveryCharacterHasAPrintableGlyphOfItsOwn) {
  std::set<char32_t> seen;
  for (int c = 0; c < 256; ++c) {
    const char32_t glyph = Cp437Glyph(static_cast<uint8_t>(c));
    EXPECT_FALSE(glyph < 0x20 || (glyph >= 0x7F && glyph < 0xA0)) << "character " << c;
    if (c != 0x00) {
      EXPECT_TRUE(seen.insert(glyph).second) << "character " << c;
    }
    uint8_t back = 0;
    ASSERT_TRUE(Cp437FromGlyph(glyph, &back)) << "character " << c;
    EXPECT_EQ(back, c == 0x00 ? 0x20 : c);
  }
  uint8_t unused = 0;
  EXPECT_FALSE(Cp437FromGlyph(U'€', &unused));
}

// The run of cells that a transcript line is made of: the copy of the printable ASCII characters
// gives what the glyph table gives, for every character.
TEST(Cp437, CellGlyphsAreTheGlyphsOfTheCharacters) {
  std::vector<uint8_t> cells;
  std::string one_by_one;
  for (int c = 0; c < 256; ++c) {
    cells.push_back(static_cast<uint8_t>(c));
    cells.push_back(static_cast<uint8_t>(0x70 + c % 3));  // attributes play no part
    one_by_one += Cp437Utf8(static_cast<uint8_t>(c));
  }
  std::string out = "kept ";
  AppendCellGlyphs(cells.data(), 256, out);
  EXPECT_EQ(out, "kept " + one_by_one);
  // Each character in each place of a run of printable ones, which are taken four at a time.
  for (int c = 0; c < 256; ++c) {
    for (int at = 0; at < 9; ++at) {
      std::vector<uint8_t> run;
      std::string expected;
      for (int i = 0; i < 9; ++i) {
        const uint8_t character = i == at ? static_cast<uint8_t>(c) : static_cast<uint8_t>('a' + i);
        run.push_back(character);
        run.push_back(static_cast<uint8_t>(0xFF - i));
        expected += Cp437Utf8(character);
      }
      std::string line;
      AppendCellGlyphs(run.data(), 9, line);
      EXPECT_EQ(line, expected) << "character " << c << " at " << at;
    }
  }
}

// Long runs are taken sixteen cells at a time (a run of printable ASCII up to 256 cells as one
// piece), then four, then one by one: in runs of lengths around those steps, printable ASCII
// alone or a character that is not at every place, alone or with another just after it, still
// gives the glyphs cell by cell.
TEST(Cp437, CellGlyphsOfLongRunsAreTheGlyphsOfTheCharacters) {
  const uint8_t specials[] = {0x00, 0x01, 0x1F, 0x7F, 0x80, 0xB3, 0xFE, 0xFF};
  for (const int length : {15, 16, 17, 20, 31, 32, 33, 47, 80, 255, 256, 257}) {
    for (const uint8_t special : specials) {
      for (const int repeats : {0, 1, 2}) {
        for (int at = 0; at < length; ++at) {
          std::vector<uint8_t> run;
          std::string expected;
          for (int i = 0; i < length; ++i) {
            const bool is_special = i >= at && i < at + repeats;
            const uint8_t character =
                is_special ? special : static_cast<uint8_t>(i % 3 == 0 ? ' ' : 'a' + i % 26);
            run.push_back(character);
            run.push_back(static_cast<uint8_t>(0x80 + i));  // attributes play no part
            expected += Cp437Shown(character);
          }
          std::string line = "kept";
          AppendCellGlyphs(run.data(), length, line);
          ASSERT_EQ(line, "kept" + expected) << "character " << +special << " at " << at << " of "
                                             << length << ", " << repeats << " in a row";
        }
      }
    }
  }
}

// In a terminal whose character set is not UTF-8 the glyphs are written in that set where it
// has them, and as their nearest ASCII character otherwise; never as a control byte.
TEST(Cp437Charset, GlyphsInTheTerminalsCharacterSet) {
  struct Row {
    const char* charset;
    bool known;
    std::vector<std::pair<uint8_t, std::string>> shown;
  };
  const Row rows[] = {
      {"ISO-8859-1",
       true,
       {{0x82, "\xE9"},
        {0xC4, "-"},
        {0x01, "o"},
        {0xFE, "#"},
        {0xB3, "|"},
        {0xE1, "\xDF"},
        {0xFF, "\xA0"},
        {'A', "A"}}},
      // Its box drawing lies at 80h-9Fh, which a terminal may take as controls: ASCII instead.
      {"KOI8-R",
       true,
       {{0xC4, "-"}, {0xDB, "#"}, {0x82, "e"}, {0xF8, "o"}, {0xCD, "\xA0"}, {0xBA, "\xA1"}}},
      {"ASCII", true, {{0x82, "e"}, {0xC9, "+"}, {0xCD, "="}, {0x10, ">"}, {0x7F, "^"}}},
      {"NO-SUCH-CHARSET", false, {{0x82, "e"}, {0xDB, "#"}, {0x00, " "}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.charset);
    EXPECT_EQ(UseGlyphCharset(row.charset), row.known);
    for (const auto& [character, bytes] : row.shown) {
      EXPECT_EQ(Cp437Shown(character), bytes) << int{character};
    }
    std::vector<uint8_t> cells;
    std::string one_by_one;
    for (int c = 0; c < 256; ++c) {
      const std::string_view shown = Cp437Shown(static_cast<uint8_t>(c));
      ASSERT_GE(shown.size(), 1u);
      ASSERT_LE(shown.size(), 4u);
      for (char b : shown) {
        EXPECT_FALSE(static_cast<unsigned char>(b) < 0x20 || b == 0x7F) << c;
      }
      cells.push_back(static_cast<uint8_t>(c));
      cells.push_back(0x07);
      one_by_one += shown;
    }
    std::string out;
    AppendCellGlyphs(cells.data(), 256, out);
    EXPECT_EQ(out, one_by_one);
  }
  // UTF-8, however spelt, and no name at all give the glyphs in UTF-8 again.
  for (const char* utf8 : {"UTF-8", "utf8", ""}) {
    EXPECT_TRUE(UseGlyphCharset(utf8));
    for (int c = 0; c < 256; ++c) {
      EXPECT_EQ(Cp437Shown(static_cast<uint8_t>(c)), Cp437Utf8(static_cast<uint8_t>(c)));
    }
  }
}

TEST(Cp437Charset, NearestAsciiIsPrintableAsciiForEveryCharacter) {
  for (int c = 0; c < 256; ++c) {
    const char nearest = NearestAscii(static_cast<uint8_t>(c));
    EXPECT_TRUE(nearest >= 0x20 && nearest < 0x7F) << c;
    if (c >= 0x20 && c < 0x7F) {
      EXPECT_EQ(nearest, static_cast<char>(c));
    }
  }
}

}  // namespace
}  // namespace host
