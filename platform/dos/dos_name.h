#ifndef LISTUPD_PLATFORM_DOS_DOS_NAME_H_
#define LISTUPD_PLATFORM_DOS_DOS_NAME_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace dos {

// The 11 characters of a directory entry's name as DOS compares them: 8 of the name and 3 of
// the extension, each padded with blanks, without the dot.
using NameFields = std::array<char, 11>;

// Upper-cases the ASCII letters; other bytes stay as they are.
std::string UpperAscii(std::string_view text);
std::string LowerAscii(std::string_view text);
// Whether Text holds no ASCII lower-case letter (it is its own UpperAscii).
bool IsUpperAscii(std::string_view text);

// True for the characters DOS allows in a file name: letters, digits, the bytes from 80h on and
// the marks !#$%&'()-@^_`{}~.
bool IsNameChar(char c);

// True when Name (case aside) is a name DOS can hold as itself: 1 to 8 characters, optionally a
// dot and 1 to 3 more, all of them characters DOS allows in a file name.
bool IsValidShortName(std::string_view name);

// True when Text holds "*" or "?".
bool HasWildcards(std::string_view text);

// The fields of a DOS name such as "README.TXT" or "MAKEFILE".
NameFields FieldsOf(std::string_view dos_name);

// True when A comes before B in DOS's order of names: character by character, each a signed
// byte, so that the bytes from 80h on come before the ASCII characters. (operator< of
// NameFields follows the host's char, which is unsigned on ARM.)
bool FieldsBefore(const NameFields& a, const NameFields& b);

// The search template of a pattern: "*" fills the rest of its field with "?", characters after
// it in that field are ignored, characters beyond 8 and 3 are dropped, letters are upper-cased.
// "*" alone is "*." (names without extension); a trailing dot is no extension.
NameFields SearchTemplate(std::string_view pattern);

// True when every template character is "?" or equals the name's character there ("?" matches
// the blank padding as well).
bool TemplateMatches(const NameFields& search_template, const NameFields& name);

// The DOS name a template stands for when it holds no "?": "README  TXT" gives "README.TXT".
std::string NameOfFields(const NameFields& fields);

// The parts of a short alias: the valid characters of the host name's base (letters
// upper-cased, dots and other characters DOS does not allow dropped) and the first three valid
// characters of its last extension. A leading dot does not start an extension.
struct AliasStem {
  std::string base;
  std::string extension;
};
AliasStem AliasStemOf(std::string_view host_name);

// The alias numbered N: as much of the base as fits beside "~N" in 8 characters, then the
// extension. Empty when the number itself does not fit.
std::string AliasName(const AliasStem& stem, unsigned number);

// A short hash of a host name, of its bytes as they are (FNV-1a, folded to 16 bits).
uint16_t AliasHash(std::string_view host_name);
// The stem of the aliases of Host_name, which depends on that name alone: the first two
// characters of the base of AliasStemOf, then AliasHash as four upper-case hexadecimal digits,
// and the same extension. "Starfield_Vol1.zip" gives the base "ST" and four digits, and with
// number 1 an alias such as "ST1A2B~1.ZIP", whatever else the directory holds. A directory
// whose names meet in such an alias (or whose valid 8.3 name is one) numbers them on, ~2, ~3,
// in ascending order of their host names.
AliasStem HashedAliasStem(std::string_view host_name);

}  // namespace dos

#endif  // LISTUPD_PLATFORM_DOS_DOS_NAME_H_
