#ifndef LISTUPD_PLATFORM_HOST_CP437_H_
#define LISTUPD_PLATFORM_HOST_CP437_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace host {

// The glyphs of the PC's character set (code page 437). Every one of the 256 character codes
// has a printable glyph: the control codes 01h-1Fh and 7Fh show as the symbols the video card
// draws for them, 00h as a blank and FFh as a no-break space. A character is therefore never
// sent to the terminal as itself, so nothing a program writes can act as a terminal control.

// The Unicode code point of Character's glyph.
char32_t Cp437Glyph(uint8_t character);

// Character's glyph in UTF-8 (one to three bytes).
std::string_view Cp437Utf8(uint8_t character);

// The bytes the screen shows Character's glyph with: its UTF-8 form (Cp437Utf8), or, once
// UseGlyphCharset chose another character set, the glyph in that set or its nearest ASCII
// character. Never a control byte; always one character.
std::string_view Cp437Shown(uint8_t character);

// Makes the screen's glyphs (Cp437Shown, AppendCellGlyphs) those of Charset, a name iconv
// knows ("ISO-8859-1", "KOI8-R"): each glyph in that set where it has one, otherwise its
// nearest ASCII character (NearestAscii). UTF-8 (any spelling) and the empty name keep UTF-8.
// False when iconv does not know Charset: the glyphs are then all their nearest ASCII. Call at
// start-up, before the first frame; not thread-safe.
bool UseGlyphCharset(std::string_view charset);

// The ASCII character that looks most like Character's glyph (a printable one; box drawing as
// "-", "|", "+" and "=", blocks and shades as "#", letters without their accents).
char NearestAscii(uint8_t character);

// Appends the glyphs of the characters of Count cells of (character, attribute) to Out: what
// appending Cp437Shown of each character gives, at the cost of a copy for the printable ASCII
// characters, whose glyphs are themselves.
void AppendCellGlyphs(const uint8_t* cells, int count, std::string& out);

// Appends the UTF-8 encoding of Code to Out (code points above 10FFFFh are not encoded).
void AppendUtf8(char32_t code, std::string& out);

// The character code whose glyph is Code; false when no character has that glyph. A blank
// maps to 20h and a no-break space to FFh.
bool Cp437FromGlyph(char32_t code, uint8_t* character);

}  // namespace host

#endif  // LISTUPD_PLATFORM_HOST_CP437_H_
