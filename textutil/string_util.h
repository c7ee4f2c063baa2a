#ifndef LISTUPD_TEXTUTIL_STRING_UTIL_H_
#define LISTUPD_TEXTUTIL_STRING_UTIL_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "textutil/str255.h"

namespace textutil {

// The string toolbox: replacing, fitting to a width, case, trimming, words, wrapping, numbers,
// file existence and directory paths. No operation reports an error: malformed input gives a
// defined ordinary result. Only ReplaceAll and AddBackslash change the text they are given, and
// WrapText leaves its cut-off rest in WrapRemainder.

// The rest that the most recent WrapText cut off.
extern Str255 WrapRemainder;

void ReplaceAll(Str255& s, const Str255& search, const Str255& replacement);
Str255 PadRight(Str255 s, uint8_t width, unsigned char fill);
Str255 PadLeft(Str255 s, uint8_t width, unsigned char fill);
Str255 AlignRight(Str255 s, unsigned char fill, uint8_t width);
Str255 AlignLeft(Str255 s, unsigned char fill, uint8_t width);
Str255 UpperCase(Str255 s);
Str255 StripChar(unsigned char mode, unsigned char ch, Str255 s);
// Word N (from 1) of S, for ExtractWords; a word that directly follows a ";" keeps that ";" in
// front. Empty when S has fewer than N words. Other components use ExtractWords.
Str255 ExtractWord(const Str255& s, uint16_t n);
Str255 ExtractWords(uint8_t first, uint8_t count, const Str255& s);
// What ExtractWords(N, 1, S) gives, as a view into S: nothing is copied.
std::string_view WordView(const Str255& s, uint8_t n);
Str255 WrapText(Str255 s, uint8_t width);
// How many characters of S the piece that WrapText(S, Width) gives keeps; the rest is what it
// leaves in WrapRemainder. Nothing is copied.
size_t WrapPoint(std::string_view s, uint8_t width);
Str255 IntToStr(int32_t n);
// The decimal digits of a file size of up to 64 bits, as IntToStr writes a 32-bit number.
Str255 SizeToStr(int64_t n);
// Where the run of blanks that Text has at From ends, looked at eight bytes at a time; only whole
// groups of eight blanks are passed, so the byte there may still be a blank. From <= size.
size_t PassBlankGroups(std::string_view text, size_t from);
// The longest text SizeToStr gives: a sign and 19 digits.
constexpr size_t kMaxSizeChars = 20;
// Writes the text of SizeToStr(N) to Out; how many characters it has.
size_t WriteSizeText(int64_t n, char (&out)[kMaxSizeChars]);
int32_t StrToInt(Str255 s);
bool FileExists(Str255 name);
void AddBackslash(Str255& path);
Str255 WithBackslash(Str255 path);
bool IsAllDigits(Str255 s);

}  // namespace textutil

#endif  // LISTUPD_TEXTUTIL_STRING_UTIL_H_
