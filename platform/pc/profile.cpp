/*
 * Builds the table of PC descriptions that the video code consults for accepted modes, known
 * services and text geometry. One builder per adapter family starts from the default Profile and
 * sets only what differs. GetProfile hands out a shared constant entry, and HostProfile copies one
 * and fits it to a terminal's size.
 */
#include "platform/pc/profile.h"

#include <algorithm>

#include "platform/pc/bios_data.h"

namespace pc {

namespace {

// Turns mode numbers into a bit mask: Modes({0, 1, 7}) gives 1 + 2 + 80h = 83h. Each number must
// be below 32, the width of the mask.
constexpr uint32_t Modes(std::initializer_list<int> modes) {
  uint32_t mask = 0;
  for (int m : modes) mask |= 1u << m;
  return mask;
}

constexpr uint32_t kMonoModes = Modes({7});
constexpr uint32_t kCgaModes = Modes({0, 1, 2, 3, 4, 5, 6});
constexpr uint32_t kMcgaModes = Modes({0, 1, 2, 3, 4, 5, 6, 0x13});
constexpr uint32_t kVgaModes = Modes({0, 1, 2, 3, 4, 5, 6, 7, 0x13});

// Equipment list: one diskette drive, one serial port, one printer, and the initial video mode
// in bits 4-5 (00b an adapter with its own BIOS, 10b 80x25 colour, 11b 80x25 monochrome).
constexpr uint16_t kEquipmentBase = 0x4201;
constexpr uint16_t kEquipmentOwnBios = kEquipmentBase | 0x00;
constexpr uint16_t kEquipmentColour80 = kEquipmentBase | 0x20;
constexpr uint16_t kEquipmentMono = kEquipmentBase | 0x30;

Profile Mono(const char* name, HerculesCard card) {
  Profile p;
  p.name = name;
  p.family = AdapterFamily::kMonochrome;
  p.hercules = card;
  p.modes = kMonoModes;
  p.equipment_word = kEquipmentMono;
  p.initial_mode = 7;
  p.model_byte = 0xFF;
  return p;
}

Profile Cga() {
  Profile p;
  p.name = "CGA";
  p.family = AdapterFamily::kCga;
  p.modes = kCgaModes;
  p.equipment_word = kEquipmentColour80;
  p.model_byte = 0xFF;
  return p;
}

Profile Ega(const char* name, bool mono) {
  Profile p;
  p.name = name;
  p.family = AdapterFamily::kEga;
  p.modes = mono ? kMonoModes : kCgaModes;
  p.knows_ega_information = true;
  p.ega_monochrome = mono;
  p.rows_with_8x8_font = 43;
  p.equipment_word = mono ? kEquipmentMono : kEquipmentOwnBios;
  p.initial_mode = mono ? 7 : 3;
  return p;
}

// The row count for the 8x8 font stays at its default of 0 here, so VideoBios ignores a request to
// load that font.
Profile Mcga() {
  Profile p;
  p.name = "MCGA";
  p.family = AdapterFamily::kMcga;
  p.modes = kMcgaModes;
  p.knows_display_combination = true;
  p.display_code = 0x0C;
  p.equipment_word = kEquipmentColour80;
  p.model_byte = 0xFA;
  return p;
}

Profile Vga(const char* name, bool mono) {
  Profile p;
  p.name = name;
  p.family = AdapterFamily::kVga;
  p.modes = kVgaModes;
  p.knows_display_combination = true;
  p.display_code = mono ? 0x07 : 0x08;
  p.knows_ega_information = true;
  p.ega_monochrome = mono;
  p.rows_with_8x8_font = 50;
  p.equipment_word = mono ? kEquipmentMono : kEquipmentColour80;
  p.initial_mode = mono ? 7 : 3;
  return p;
}

// The entries must stand in the order of ProfileKind, because GetProfile uses the enumerator's
// value as the index. The table is built at the first call and shared afterwards.
const std::array<Profile, 10>& Table() {
  static const std::array<Profile, 10> table = {
      Mono("MDA", HerculesCard::kNone),
      Mono("Hercules", HerculesCard::kHercules),
      Mono("Hercules Plus", HerculesCard::kHerculesPlus),
      Mono("InColor", HerculesCard::kInColor),
      Cga(),
      Ega("EGA colour", false),
      Ega("EGA mono", true),
      Mcga(),
      Vga("VGA colour", false),
      Vga("VGA mono", true),
  };
  return table;
}

}  // namespace

const Profile& GetProfile(ProfileKind kind) {
  return Table()[static_cast<size_t>(kind)];
}

Profile HostProfile(int columns, int rows) {
  Profile p = GetProfile(ProfileKind::kVgaColour);
  p.name = "host";
  // Columns are clamped first, which also keeps the division below from dividing by zero. A page
  // holds 16384 cells of two bytes, so 80 columns allow 204 rows and 255 columns allow 64.
  p.columns = std::clamp(columns, 1, 255);
  const int page_rows = static_cast<int>(kTextWindowBytes / 2) / p.columns;
  p.rows = std::clamp(rows, 1, std::min(255, page_rows));
  return p;
}

}  // namespace pc
