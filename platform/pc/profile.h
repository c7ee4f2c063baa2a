#ifndef LISTUPD_PLATFORM_PC_PROFILE_H_
#define LISTUPD_PLATFORM_PC_PROFILE_H_

#include <array>
#include <cstdint>

namespace pc {

// The video adapter families the BIOS behaves differently for.
enum class AdapterFamily : uint8_t { kMonochrome, kCga, kEga, kMcga, kVga };

// What the monochrome status port 3BAh shows: bit 7 (vertical sync) toggles only on a Hercules
// card, and bits 4-6 tell the Hercules cards apart.
enum class HerculesCard : uint8_t { kNone, kHercules, kHerculesPlus, kInColor };

// One kind of PC, as far as the console can tell kinds apart. A profile is a plain value: a test
// copies one from the table and changes the fields it is about.
struct Profile {
  const char* name = "";
  AdapterFamily family = AdapterFamily::kVga;
  HerculesCard hercules = HerculesCard::kNone;
  // Video modes the BIOS accepts: bit n for mode n (modes 0-13h). Others are refused.
  uint32_t modes = 0;
  // INT 10h AX = 1A00h: known at all, and the active and alternate display codes it returns.
  bool knows_display_combination = false;
  uint8_t display_code = 0;
  uint8_t alternate_display_code = 0;
  // INT 10h AH = 12h, BL = 10h: known at all, and whether the display is monochrome (BH = 1).
  bool knows_ega_information = false;
  bool ega_monochrome = false;
  // Rows of the text screen after loading the 8x8 font into an 80x25 screen (AX = 1112h);
  // 0 when the BIOS lacks the function.
  int rows_with_8x8_font = 0;
  uint16_t equipment_word = 0;  // INT 11h; bits 4-5 = 11b for a monochrome initial mode
  uint8_t initial_mode = 3;
  int columns = 80;                               // of the 80-column text modes (2, 3 and 7)
  int rows = 25;                                  // of every text mode
  std::array<uint8_t, 6> rom_signature{};         // F000:FFEA
  std::array<uint8_t, 6> rom_second_signature{};  // F000:B000
  uint8_t model_byte = 0xFC;                      // F000:FFFE
  // INT 10h AH = FEh hands out a multitasker's shadow video buffer.
  bool offers_shadow_buffer = false;
  // The cursor positions in the data area are the BIOS's own. When false, the BIOS keeps them
  // elsewhere and leaves the data area's words as it found them at start, so INT 10h AH = 03h
  // and 0040:0050 disagree once the cursor has moved.
  bool data_area_cursor_agrees = true;
};

enum class ProfileKind : uint8_t {
  kMda,
  kHercules,
  kHerculesPlus,
  kInColor,
  kCga,
  kEgaColour,
  kEgaMono,
  kMcga,
  kVgaColour,
  kVgaMono,
};

const Profile& GetProfile(ProfileKind kind);

// The machine listupd runs on: a colour VGA in mode 3 with the given text geometry, held to at
// most 255 columns and 255 rows and to no more rows than one 32 KiB page holds (at least one of
// each). Without a terminal the caller passes 80 by 25.
Profile HostProfile(int columns, int rows);

}  // namespace pc

#endif  // LISTUPD_PLATFORM_PC_PROFILE_H_
