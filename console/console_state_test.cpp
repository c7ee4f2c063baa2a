/*
 * Table-driven tests of what the console driver learns about the video hardware: mode and cell
 * segment, adapter and row count, and Hercules card. A row pairs a virtual PC profile with the
 * expected results. The loops install the profile with Use, which builds a new machine and resets
 * the console state, so no row sees what an earlier one left; a row's own BIOS calls, data-area
 * bytes and settings therefore come after Use. Detection runs in its required order,
 * ReadVideoState, DetectAdapter, DetectHercules, and the outcome is compared with the row.
 */
#include "console/console_state.h"

#include <functional>

#include "console/console_test_fixture.h"

namespace console {
namespace {

using pc::GetProfile;
using pc::Profile;
using pc::ProfileKind;
using testing::ConsoleTest;

// The video BIOS interrupt. The setups pass AX with the function in AH: 0x0501 selects page 1, and
// 0x0083 sets mode 3 with bit 7 asking that the screen not be cleared.
constexpr uint8_t kVideo = 0x10;

class ReadVideoStateTest : public ConsoleTest {};

TEST_F(ReadVideoStateTest, ModesPagesAndShadowBuffers) {
  struct Row {
    const char* label;
    Profile profile;
    std::function<void(ReadVideoStateTest&)> setup;
    uint8_t use_shadow;
    uint16_t screen_mode, segment;
    uint8_t page, columns;
    bool text, shadow;
  };
  // Differs from the plain colour VGA only in offering a buffer, so the three shadow rows show
  // that it takes both the offer and the setting to move VideoSegment.
  Profile shadowed = GetProfile(ProfileKind::kVgaColour);
  shadowed.offers_shadow_buffer = true;
  // The page 1 segment follows from the page's start offset: 1000h bytes are 100h paragraphs, and
  // B800h + 100h = B900h. In the font bit row ScreenMode starts as 0107h and the machine is in
  // mode 3, so only the low byte is replaced and 0103h results.
  const Row rows[] = {
      {"mode 7", GetProfile(ProfileKind::kMda), nullptr, 0, 7, 0xB000, 0, 80, true, false},
      {"page 1 of mode 3", GetProfile(ProfileKind::kVgaColour),
       [](ReadVideoStateTest& t) { t.Bios(kVideo, 0x0501); }, 0, 3, 0xB900, 1, 80, true, false},
      {"mode 1", GetProfile(ProfileKind::kCga),
       [](ReadVideoStateTest& t) { t.Bios(kVideo, 0x0001); }, 0, 1, 0xB800, 0, 40, true, false},
      {"graphics mode 13h", GetProfile(ProfileKind::kVgaColour),
       [](ReadVideoStateTest& t) { t.Bios(kVideo, 0x0013); }, 0, 0x13, 0xB800, 0, 40, false, false},
      {"graphics mode 4", GetProfile(ProfileKind::kCga),
       [](ReadVideoStateTest& t) { t.Bios(kVideo, 0x0004); }, 0, 4, 0xB800, 0, 40, false, false},
      {"a mode set without clearing drops bit 7", GetProfile(ProfileKind::kVgaColour),
       [](ReadVideoStateTest& t) { t.Bios(kVideo, 0x0083); }, 0, 3, 0xB800, 0, 80, true, false},
      {"the font bit stays", GetProfile(ProfileKind::kVgaColour),
       [](ReadVideoStateTest&) { rtl::Console().ScreenMode = 0x0107; }, 0, 0x0103, 0xB800, 0, 80,
       true, false},
      {"a shadow buffer asked for and offered", shadowed, nullptr, 1, 3, pc::kShadowSegment, 0, 80,
       true, true},
      {"a shadow buffer offered but not asked for", shadowed, nullptr, 0, 3, 0xB800, 0, 80, true,
       false},
      {"a shadow buffer asked for but not offered", GetProfile(ProfileKind::kVgaColour), nullptr, 1,
       3, 0xB800, 0, 80, true, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    Use(row.profile);
    // Must follow Use, which puts every setting back to its initial value.
    Settings().UseShadowBuffer = row.use_shadow;
    if (row.setup) row.setup(*this);
    ReadVideoState();
    EXPECT_EQ(rtl::Console().ScreenMode, row.screen_mode);
    EXPECT_EQ(Video().VideoSegment, row.segment);
    EXPECT_EQ(Video().ActivePage, row.page);
    EXPECT_EQ(Video().ScreenColumns, row.columns);
    EXPECT_EQ(Video().InTextMode, row.text);
    EXPECT_EQ(Video().ShadowActive, row.shadow);
  }
}

class DetectAdapterTest : public ConsoleTest {};

TEST_F(DetectAdapterTest, KindsAndRowsOverTheProfiles) {
  struct Row {
    const char* label;
    Profile profile;
    std::function<void(DetectAdapterTest&)> setup;
    uint8_t forced;
    uint8_t kind;
    uint16_t rows;
    bool font_bit;
  };
  // GetProfile's result is changed in a local copy, so a variant made for one row does not reach
  // the others.
  auto with = [](ProfileKind kind, auto change) {
    Profile p = GetProfile(kind);
    change(p);
    return p;
  };
  auto display_code = [&](uint8_t code) {
    return with(ProfileKind::kVgaColour, [code](Profile& p) {
      p.display_code = code;
      p.alternate_display_code = 0x08;  // a good adapter that detection must not look at
    });
  };
  // Loads the 8x8 ROM font through the BIOS, which also updates the row count in the data area:
  // 400 scan lines give 50 rows on the VGA, 350 give 43 on the EGA.
  auto font = [](DetectAdapterTest& t) { t.Bios(kVideo, 0x1112); };
  // Overwrites only the data-area byte that holds the rows minus one, so 42 stands for 43 rows
  // while the font stays as it was. last_row is captured by value because the returned setup runs
  // after this call has ended.
  auto rows_byte = [](uint8_t last_row) {
    return [last_row](DetectAdapterTest& t) { t.SetBda(pc::kBdaRowsMinus1, last_row); };
  };
  // With more than 80 columns the font bit must stay clear, even though this VGA reaches 50 rows.
  Profile wide = pc::HostProfile(132, 25);
  // A forced value of 0xFF leaves the choice to detection. The rows-byte setups show where the row
  // count comes from: with 42 stored, a CGA found by mode still has 25 rows, while an adapter
  // named by its display code has 43. The font bit needs the matching pair, 43 on an EGA or 50 on
  // a VGA; the swapped pairs expect it clear.
  const Row rows[] = {
      {"MDA", GetProfile(ProfileKind::kMda), nullptr, 0xFF, kAdapterMda, 25, false},
      {"Hercules", GetProfile(ProfileKind::kHercules), nullptr, 0xFF, kAdapterMda, 25, false},
      {"CGA", GetProfile(ProfileKind::kCga), nullptr, 0xFF, kAdapterCga, 25, false},
      {"CGA ignores a stray rows byte", GetProfile(ProfileKind::kCga), rows_byte(42), 0xFF,
       kAdapterCga, 25, false},
      {"EGA colour", GetProfile(ProfileKind::kEgaColour), nullptr, 0xFF, kAdapterEga, 25, false},
      {"EGA mono in mode 7", GetProfile(ProfileKind::kEgaMono), nullptr, 0xFF, kAdapterEga, 25,
       false},
      {"MCGA", GetProfile(ProfileKind::kMcga), nullptr, 0xFF, kAdapterMcga, 25, false},
      {"VGA colour", GetProfile(ProfileKind::kVgaColour), nullptr, 0xFF, kAdapterVga, 25, false},
      {"VGA mono", GetProfile(ProfileKind::kVgaMono), nullptr, 0xFF, kAdapterVga, 25, false},
      {"VGA in 80x50", GetProfile(ProfileKind::kVgaColour), font, 0xFF, kAdapterVga, 50, true},
      {"VGA in 80x43", GetProfile(ProfileKind::kVgaColour), rows_byte(42), 0xFF, kAdapterVga, 43,
       false},
      {"EGA in 80x43", GetProfile(ProfileKind::kEgaColour), font, 0xFF, kAdapterEga, 43, true},
      {"EGA in 80x50", GetProfile(ProfileKind::kEgaColour), rows_byte(49), 0xFF, kAdapterEga, 50,
       false},
      {"VGA in 132x50", wide, font, 0xFF, kAdapterVga, 50, false},
      {"display code 00h goes to the EGA probe", display_code(0x00), font, 0xFF, kAdapterEga, 50,
       false},
      {"display code 03h goes to the EGA probe", display_code(0x03), nullptr, 0xFF, kAdapterEga, 25,
       false},
      {"display code 09h goes to the EGA probe", display_code(0x09), nullptr, 0xFF, kAdapterEga, 25,
       false},
      {"display code 0Dh goes to the EGA probe", display_code(0x0D), nullptr, 0xFF, kAdapterEga, 25,
       false},
      {"display code 06h is a PGA", display_code(0x06), rows_byte(42), 0xFF, kAdapterPga, 43,
       false},
      {"display code 01h is an MDA, rows from the data area", display_code(0x01), rows_byte(42),
       0xFF, kAdapterMda, 43, false},
      {"no display code and no EGA is a CGA in mode 3",
       with(ProfileKind::kVgaColour,
            [](Profile& p) {
              // Both the display code and the EGA probe come up empty here, which leaves the video
              // mode to decide: mode 3 gives a CGA.
              p.display_code = 0;
              p.knows_ega_information = false;
            }),
       rows_byte(42), 0xFF, kAdapterCga, 25, false},
      {"an EGA reporting mono in mode 3 is a CGA",
       with(ProfileKind::kEgaColour, [](Profile& p) { p.ega_monochrome = true; }), rows_byte(42),
       0xFF, kAdapterCga, 25, false},
      {"an EGA reporting colour in mode 7 is an MDA",
       with(ProfileKind::kEgaMono, [](Profile& p) { p.ega_monochrome = false; }), rows_byte(42),
       0xFF, kAdapterMda, 25, false},
      {"forced 1 in mode 7 is an MDA with 25 rows", GetProfile(ProfileKind::kVgaMono),
       rows_byte(42), 1, kAdapterMda, 25, false},
      {"forced 0 in mode 3 is a CGA", GetProfile(ProfileKind::kVgaColour), rows_byte(42), 0,
       kAdapterCga, 25, false},
      {"forced 3 takes rows from the data area", GetProfile(ProfileKind::kVgaColour), rows_byte(42),
       3, kAdapterEga, 43, true},
      {"forced 5 is ignored", GetProfile(ProfileKind::kVgaColour), font, 5, kAdapterVga, 50, true},
      {"forced FEh is ignored", GetProfile(ProfileKind::kCga), nullptr, 0xFE, kAdapterCga, 25,
       false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    Use(row.profile);
    if (row.setup) row.setup(*this);
    Settings().ForcedAdapter = row.forced;
    Video().ScreenColumns = 80;
    // Comes first because DetectAdapter uses the mode and the column count learned here.
    ReadVideoState();
    // Set beforehand so that a row expecting false passes only if DetectAdapter clears the bit,
    // not because it was never set.
    rtl::Console().ScreenMode |= 0x0100;  // detection decides the font bit afresh
    DetectAdapter();
    EXPECT_EQ(Video().AdapterKind, row.kind);
    EXPECT_EQ(Video().ScreenRows, row.rows);
    EXPECT_EQ(Video().LastRow, row.rows - 1);
    EXPECT_EQ((rtl::Console().ScreenMode & 0x0100) != 0, row.font_bit);
    // Detection may change the high byte only; the low byte must still be the BIOS mode.
    EXPECT_EQ(rtl::Console().ScreenMode & 0x00FF, Bda(pc::kBdaVideoMode));
  }
}

class DetectHerculesTest : public ConsoleTest {};

TEST_F(DetectHerculesTest, CardsBehindAMonochromeAdapter) {
  struct Row {
    const char* label;
    Profile profile;
    uint8_t kind;
    // Compared only in rows that expect kHerculesNone; the 0 of the card rows is not checked. A
    // plain MDA goes through the whole sync wait, while the last two rows must be turned away
    // before the port is touched.
    uint64_t status_reads;
  };
  Profile colour_equipment = GetProfile(ProfileKind::kHercules);
  // Bits 4-5 of the equipment word give the initial video mode: 30h is monochrome, 20h is
  // 80-column colour. Both bits are cleared before 20h is set, because OR alone would leave 30h.
  colour_equipment.equipment_word =
      static_cast<uint16_t>((colour_equipment.equipment_word & ~0x30) | 0x20);
  const Row rows[] = {
      {"plain MDA reads the port 32,769 times", GetProfile(ProfileKind::kMda), kHerculesNone,
       32769},
      {"Hercules", GetProfile(ProfileKind::kHercules), kHercules, 0},
      {"Hercules Plus", GetProfile(ProfileKind::kHerculesPlus), kHerculesPlus, 0},
      {"InColor", GetProfile(ProfileKind::kInColor), kHerculesInColor, 0},
      {"not an MDA", GetProfile(ProfileKind::kVgaMono), kHerculesNone, 0},
      {"equipment word not monochrome", colour_equipment, kHerculesNone, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    Use(row.profile);
    // Supplies the adapter kind that DetectHercules tests first.
    Learn();
    EXPECT_EQ(DetectHercules(), row.kind);
    if (row.kind == kHerculesNone) {
      // The machine is new for this row, so reads made for earlier rows are not in the count.
      EXPECT_EQ(pc_->PortReads(pc::kMonoStatusPort), row.status_reads);
    }
  }
}

}  // namespace
}  // namespace console
