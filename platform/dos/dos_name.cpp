/*
 * Converts names between three forms: the dotted 8.3 text, the 11 blank-padded fields, and short
 * aliases of longer host names. For a search, SearchTemplate turns the pattern into fields and
 * TemplateMatches holds them against what FieldsOf gives for a name. For an alias, AliasStemOf or
 * HashedAliasStem picks the characters and AliasName fits them beside a number. No function keeps
 * state, so each result depends on the arguments alone.
 */
#include "platform/dos/dos_name.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace dos {

namespace {

constexpr size_t kBaseChars = 8;
constexpr size_t kExtensionChars = 3;

char UpperChar(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// The characters DOS allows in a file name: letters, digits, the bytes from 80h on and a few
// marks.
constexpr std::array<bool, 256> kNameChars = [] {
  std::array<bool, 256> chars{};
  for (int c = 0x80; c < 0x100; ++c) chars[c] = true;
  for (int c = 'A'; c <= 'Z'; ++c) chars[c] = chars[c - 'A' + 'a'] = true;
  for (int c = '0'; c <= '9'; ++c) chars[c] = true;
  // The cast matters where char is signed: a byte from 80h on would otherwise be a negative index.
  for (char c : std::string_view("!#$%&'()-@^_`{}~")) chars[static_cast<unsigned char>(c)] = true;
  return chars;
}();

// Fills Field (Width characters) from Text, as a search template does.
void FillField(std::string_view text, char* field, size_t width) {
  size_t pos = 0;
  for (char c : text) {
    if (c == '*') {
      std::fill(field + pos, field + width, '?');
      return;
    }
    if (pos < width) field[pos++] = UpperChar(c);
  }
}

}  // namespace

bool IsNameChar(char c) {
  return kNameChars[static_cast<unsigned char>(c)];
}

std::string UpperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = UpperChar(c);
  return out;
}

bool IsUpperAscii(std::string_view text) {
  return std::none_of(text.begin(), text.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

std::string LowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool IsValidShortName(std::string_view name) {
  // Splits at the first dot, so a second one falls into the extension and fails the character
  // check there: "A.B.C" is refused.
  size_t dot = name.find('.');
  std::string_view base = name.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  if (base.empty() || base.size() > kBaseChars) return false;
  if (dot != std::string_view::npos && (ext.empty() || ext.size() > kExtensionChars)) return false;
  return std::all_of(base.begin(), base.end(), IsNameChar) &&
         std::all_of(ext.begin(), ext.end(), IsNameChar);
}

bool HasWildcards(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return c == '*' || c == '?'; });
}

NameFields FieldsOf(std::string_view dos_name) {
  // Letters are copied as they are, while SearchTemplate upper-cases its own, so a lower-case name
  // would not match a pattern with letters.
  NameFields fields;
  fields.fill(' ');
  size_t dot = dos_name.find('.');
  std::string_view base = dos_name.substr(0, dot);
  std::copy_n(base.begin(), std::min(base.size(), kBaseChars), fields.begin());
  if (dot != std::string_view::npos) {
    std::string_view ext = dos_name.substr(dot + 1);
    std::copy_n(ext.begin(), std::min(ext.size(), kExtensionChars), fields.begin() + kBaseChars);
  }
  return fields;
}

NameFields SearchTemplate(std::string_view pattern) {
  NameFields fields;
  fields.fill(' ');
  size_t dot = pattern.find('.');
  FillField(pattern.substr(0, dot), fields.data(), kBaseChars);
  if (dot != std::string_view::npos) {
    FillField(pattern.substr(dot + 1), fields.data() + kBaseChars, kExtensionChars);
  }
  return fields;
}

bool FieldsBefore(const NameFields& a, const NameFields& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return static_cast<signed char>(x) < static_cast<signed char>(y);
  });
}

bool TemplateMatches(const NameFields& search_template, const NameFields& name) {
  for (size_t i = 0; i < search_template.size(); ++i) {
    if (search_template[i] != '?' && search_template[i] != name[i]) return false;
  }
  return true;
}

std::string NameOfFields(const NameFields& fields) {
  std::string base(fields.begin(), fields.begin() + kBaseChars);
  std::string ext(fields.begin() + kBaseChars, fields.end());
  // For an all-blank field find_last_not_of gives npos, and npos + 1 wraps to 0, which erases the
  // whole string.
  base.erase(base.find_last_not_of(' ') + 1);
  ext.erase(ext.find_last_not_of(' ') + 1);
  return ext.empty() ? base : base + "." + ext;
}

AliasStem AliasStemOf(std::string_view host_name) {
  // The last dot counts here, unlike in FieldsOf: "archive.tar.gz" gives the base "ARCHIVETAR" and
  // the extension "GZ".
  size_t dot = host_name.rfind('.');
  if (dot == 0) dot = std::string_view::npos;  // ".profile" has no extension
  std::string_view base = host_name.substr(0, dot);
  std::string_view ext =
      dot == std::string_view::npos ? std::string_view() : host_name.substr(dot + 1);
  AliasStem stem;
  for (char c : base) {
    if (IsNameChar(c)) stem.base += UpperChar(c);
  }
  for (char c : ext) {
    if (IsNameChar(c) && stem.extension.size() < kExtensionChars) stem.extension += UpperChar(c);
  }
  return stem;
}

std::string AliasName(const AliasStem& stem, unsigned number) {
  std::string tail = std::to_string(number);
  tail.insert(tail.begin(), '~');
  // Also keeps the subtraction below from wrapping. 9999999 still fits, with no base left;
  // 10000000 does not. "LONGNAME" with 12 gives "LONGN~12".
  if (tail.size() > kBaseChars) return std::string();
  std::string name = stem.base.substr(0, kBaseChars - tail.size());
  name.append(tail);
  if (!stem.extension.empty()) name.append(1, '.').append(stem.extension);
  return name;
}

uint16_t AliasHash(std::string_view host_name) {
  uint32_t hash = 2166136261u;
  // Hashing unsigned bytes gives the same aliases whether char is signed or not; the product wraps
  // at 32 bits by design.
  for (char c : host_name) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  return static_cast<uint16_t>(hash ^ (hash >> 16));
}

AliasStem HashedAliasStem(std::string_view host_name) {
  constexpr size_t kKeptBaseChars = 2;
  static constexpr char kHexDigits[] = "0123456789ABCDEF";
  AliasStem stem = AliasStemOf(host_name);
  // The min keeps resize from padding a shorter base with NUL characters.
  stem.base.resize(std::min(stem.base.size(), kKeptBaseChars));
  const uint16_t hash = AliasHash(host_name);
  // Highest digit first: 0x1A2B appends "1A2B". Two characters and four digits leave room for "~1"
  // to "~9"; from "~10" on AliasName cuts into the digits.
  for (int shift = 12; shift >= 0; shift -= 4) stem.base += kHexDigits[(hash >> shift) & 0xF];
  return stem;
}

}  // namespace dos
