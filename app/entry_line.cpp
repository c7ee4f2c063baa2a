#include "app/entry_line.h"

#include <string_view>

#include "textutil/date_valid.h"
#include "textutil/string_util.h"

namespace app {

using textutil::AlignLeft;
using textutil::AlignRight;
using textutil::DateTimeRec;
using textutil::ExtractWords;
using textutil::FormatDateTime;
using textutil::IntToStr;
using textutil::IsAllDigits;
using textutil::IsValidDate;
using textutil::ReplaceAll;
using textutil::Str255;
using textutil::StripChar;
using textutil::UpperCase;

namespace {

constexpr unsigned char kBlank = ' ';
constexpr unsigned char kTab = '\t';
constexpr unsigned char kSemicolon = ';';
constexpr unsigned char kHighestControl = 32;
constexpr uint8_t kMonthDayYear = 1;  // the date layout of the written list
// A full month, day and two-digit year: fewer digits are a number of the description.
constexpr int kMinDateDigits = 6;
// What a run writes as the date of a file it did not find.
constexpr std::string_view kNoFileDate = "00-00-80";
constexpr std::string_view kDateMask = "MM-DD-YY";
constexpr uint8_t kSizeColumns = 8;
constexpr uint8_t kBarColumn = 32;
constexpr std::string_view kColumnGap = "  ";
constexpr std::string_view kLineEnd = "\r\n";

// The characters that separate words, as the word extraction of the string toolbox sees them.
bool IsWordSeparator(unsigned char ch) {
  return ch == kBlank || ch == kTab || ch == kSemicolon;
}

bool IsBlankOrTab(unsigned char ch) {
  return ch == kBlank || ch == kTab;
}

int DigitCount(const Str255& s) {
  int n = 0;
  for (int i = 1; i <= s.Length(); ++i) {
    if (s.At(i) >= '0' && s.At(i) <= '9') ++n;
  }
  return n;
}

Str255 Without(Str255 s, const char* unwanted) {
  ReplaceAll(s, unwanted, "");
  return s;
}

Str255 SizeWord(const Str255& line, uint8_t n) {
  return Without(ExtractWords(n, 1, line), ",");
}

// Where word N of Line, as the word extraction gives it, starts: a word that directly follows
// a ";" starts with that ";". 0 when the line has fewer words.
int WordStart(const Str255& line, uint8_t n) {
  const int len = line.Length();
  int p = 1;
  unsigned count = 0;
  while (p <= len) {
    while (p <= len && IsWordSeparator(line.At(p))) ++p;
    if (p > len) break;
    if (++count == n) return p > 1 && line.At(p - 1) == kSemicolon ? p - 1 : p;
    while (p <= len && !IsWordSeparator(line.At(p))) ++p;
  }
  return 0;
}

bool StartsWithBlankNameField(const Str255& line) {
  for (int i = 1; i <= kNameColumns; ++i) {
    if (line.At(i) != kBlank) return false;
  }
  return true;
}

}  // namespace

bool IsEntryLine(const Str255& line) {
  return line.First() > kHighestControl;
}

bool HoldsEarlierColumns(const Str255& line, uint8_t first) {
  if (!IsAllDigits(SizeWord(line, first))) return false;
  const Str255 date_as_written = ExtractWords(static_cast<uint8_t>(first + 1), 1, line);
  if (date_as_written == Str255(kNoFileDate)) return true;
  const Str255 date_word = Without(Without(date_as_written, "/"), "-");
  return DigitCount(date_word) >= kMinDateDigits && IsValidDate(date_word, kMonthDayYear);
}

Str255 WithoutEarlierColumns(const Str255& line) {
  uint8_t size_word;
  if (IsEntryLine(line)) {
    size_word = 2;
  } else if (StartsWithBlankNameField(line) && !SizeWord(line, 1).Empty()) {
    size_word = 1;
  } else {
    return line;
  }
  if (!HoldsEarlierColumns(line, size_word)) return line;
  // The cut starts where the date word itself stands, so the same text earlier in the line (a
  // file named after its date, say) is left alone. It takes the date and the one character
  // after it.
  const uint8_t date_word = static_cast<uint8_t>(size_word + 1);
  const Str255 date_as_written = ExtractWords(date_word, 1, line);
  const int rest = WordStart(line, date_word) + date_as_written.Length() + 1;
  return line.Copy(1, kNameColumns) + line.Copy(rest, Str255::kMaxLength);
}

int DescriptionStart(const Str255& line) {
  int p = 1;
  if (IsEntryLine(line)) {
    while (p <= line.Length() && IsWordSeparator(line.At(p))) ++p;
    while (p <= line.Length() && !IsWordSeparator(line.At(p))) ++p;
  }
  while (p <= line.Length() && IsBlankOrTab(line.At(p))) ++p;
  return p < kDescriptionColumn ? p : kDescriptionColumn;
}

SourceEntry TakeApart(const Str255& line, Str255& current_name) {
  if (IsEntryLine(line)) {
    current_name = UpperCase(ExtractWords(1, 1, line)).Copy(1, kMaxEntryNameChars);
  }
  const Str255 text = WithoutEarlierColumns(line);
  SourceEntry entry;
  entry.name = current_name;
  entry.description = StripChar('B', kBlank, text.Copy(DescriptionStart(text), Str255::kMaxLength));
  return entry;
}

bool IsLookupName(const Str255& name) {
  if (name.Empty() || name == Str255(".") || name == Str255("..")) return false;
  return name.Pos("\\") == 0 && name.Pos("/") == 0 && name.Pos(":") == 0;
}

Str255 FirstListLine(const Str255& name, int32_t size, const DateTimeRec& date,
                     const Str255& piece) {
  Str255 line = AlignLeft(name, kBlank, kNameColumns);
  line.Append(AlignRight(IntToStr(size), kBlank, kSizeColumns));
  line.Append(kColumnGap);
  line.Append(FormatDateTime(date, kDateMask));
  line.Append(kColumnGap);
  line.Append(piece);
  line.Append(kLineEnd);
  return line;
}

Str255 ContinuationListLine(const Str255& piece) {
  Str255 line = AlignRight("|", kBlank, kBarColumn);
  line.Append(kBlank);
  line.Append(piece);
  line.Append(kLineEnd);
  return line;
}

}  // namespace app
