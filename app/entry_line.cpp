#include "app/entry_line.h"

#include <algorithm>
#include <string_view>

#include "textutil/date_valid.h"
#include "textutil/string_util.h"

namespace app {

using textutil::AlignRight;
using textutil::DateTimeRec;
using textutil::FormatDateTime;
using textutil::IntToStr;
using textutil::IsValidDate;
using textutil::PackedDateTime;
using textutil::Str255;
using textutil::UnpackDateTime;
using textutil::UpperCase;
using textutil::WordView;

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

bool IsDigit(char ch) {
  return ch >= '0' && ch <= '9';
}

// Where View starts in Line, from 0; View lies in Line.
size_t OffsetIn(const Str255& line, std::string_view view) {
  return static_cast<size_t>(view.data() - line.Data());
}

bool StartsWithBlankNameField(const Str255& line) {
  for (int i = 1; i <= kNameColumns; ++i) {
    if (line.At(i) != kBlank) return false;
  }
  return true;
}

// The word of Line after Word, as the word extraction gives it; Word is a word of Line as
// WordView gives it (one of 255 characters lacks its last one there, and is all of Line).
std::string_view WordAfter(const Str255& line, std::string_view word) {
  const std::string_view text = line.View();
  size_t p = OffsetIn(line, word) + word.size();
  while (p < text.size() && !IsWordSeparator(text[p])) ++p;
  while (p < text.size() && IsWordSeparator(text[p])) ++p;
  if (p == text.size()) return {};
  size_t end = p;
  while (end < text.size() && !IsWordSeparator(text[end])) ++end;
  // A word that directly follows a ";" starts with it; Word stands before it.
  const size_t from = text[p - 1] == kSemicolon ? p - 1 : p;
  return text.substr(from, end - from);
}

// Whether the words First and First + 1 of Line are the size and the date columns of an
// earlier run (HoldsEarlierColumns); Size is word First as WordView gives it. Date is then the
// date word as written, a view into Line.
bool FindEarlierColumns(const Str255& line, uint8_t first, std::string_view size,
                        std::string_view& date) {
  // The size word without ",": all digits (so is an empty one).
  for (char ch : size) {
    if (ch != ',' && !IsDigit(ch)) return false;
  }
  // A line without word First has no word after it, unless First is 0.
  date = size.data() != nullptr ? WordAfter(line, size)
                                : WordView(line, static_cast<uint8_t>(first + 1));
  if (date == kNoFileDate) return true;
  // The date word without "/" and "-".
  Str255 date_word;
  int digits = 0;
  for (char ch : date) {
    if (ch == '/' || ch == '-') continue;
    date_word.Append(static_cast<unsigned char>(ch));
    if (IsDigit(ch)) ++digits;
  }
  return digits >= kMinDateDigits && IsValidDate(date_word, kMonthDayYear);
}

// Line without the size and date columns of an earlier run (WithoutEarlierColumns): a view
// into Line when it keeps them, else into Scratch, which then holds the text. Name is word 1
// of Line as WordView gives it, when the caller has it already.
std::string_view TextWithoutColumns(const Str255& line, Str255& scratch,
                                    std::string_view name = {}) {
  uint8_t size_word;
  std::string_view size;
  if (IsEntryLine(line)) {
    size_word = 2;
    size = name.data() != nullptr ? WordAfter(line, name) : WordView(line, size_word);
  } else if (StartsWithBlankNameField(line)) {
    size_word = 1;
    size = WordView(line, size_word);
    // A size word that is empty without its "," is none.
    if (size.find_first_not_of(',') == std::string_view::npos) return line.View();
  } else {
    return line.View();
  }
  std::string_view date;
  if (!FindEarlierColumns(line, size_word, size, date)) return line.View();
  // The cut starts where the date word itself stands, so the same text earlier in the line (a
  // file named after its date, say) is left alone. It takes the date and the one character
  // after it.
  const size_t rest =
      std::min<size_t>(OffsetIn(line, date) + date.size() + 1, static_cast<size_t>(line.Length()));
  scratch.Assign(line.View().substr(0, kNameColumns));
  scratch.Append(line.View().substr(rest));
  return scratch.View();
}

// DescriptionStart of Text, from 1.
int DescriptionStartOf(std::string_view text) {
  const int len = static_cast<int>(text.size());
  auto at = [&](int p) { return static_cast<unsigned char>(text[static_cast<size_t>(p - 1)]); };
  int p = 1;
  if (len > 0 && at(1) > kHighestControl) {
    while (p <= len && IsWordSeparator(at(p))) ++p;
    while (p <= len && !IsWordSeparator(at(p))) ++p;
  }
  while (p <= len && IsBlankOrTab(at(p))) ++p;
  return p < kDescriptionColumn ? p : kDescriptionColumn;
}

}  // namespace

bool IsEntryLine(const Str255& line) {
  return line.First() > kHighestControl;
}

bool HoldsEarlierColumns(const Str255& line, uint8_t first) {
  std::string_view date;
  return FindEarlierColumns(line, first, WordView(line, first), date);
}

Str255 WithoutEarlierColumns(const Str255& line) {
  Str255 scratch;
  const std::string_view text = TextWithoutColumns(line, scratch);
  return text.data() == scratch.Data() ? scratch : line;
}

int DescriptionStart(const Str255& line) {
  return DescriptionStartOf(line.View());
}

SourceEntry TakeApart(const Str255& line, Str255& current_name) {
  std::string_view name;
  if (IsEntryLine(line)) {
    name = WordView(line, 1);
    current_name = UpperCase(name.substr(0, kMaxEntryNameChars));
  }
  Str255 scratch;
  std::string_view text = TextWithoutColumns(line, scratch, name);
  text.remove_prefix(
      std::min<size_t>(static_cast<size_t>(DescriptionStartOf(text) - 1), text.size()));
  // Without blanks at either end.
  const size_t first = text.find_first_not_of(static_cast<char>(kBlank));
  text = first == std::string_view::npos ? std::string_view() : text.substr(first);
  text = text.substr(0, text.find_last_not_of(static_cast<char>(kBlank)) + 1);
  SourceEntry entry;
  entry.name = current_name;
  entry.description.Assign(text);
  return entry;
}

bool IsLookupName(const Str255& name) {
  const std::string_view text = name.View();
  if (text.empty() || text == "." || text == "..") return false;
  for (char ch : text) {
    if (ch == '\\' || ch == '/' || ch == ':') return false;
  }
  return true;
}

Str255 ListDate(const DateTimeRec& date) {
  return FormatDateTime(date, kDateMask);
}

Str255 ListDate(PackedDateTime time) {
  // The fields of a packed date are never wider than the mask's: month and day have two digits
  // at most, and of the year (1980 to 2107) the last two are written.
  const DateTimeRec date = UnpackDateTime(time);
  auto digit = [](unsigned value) { return static_cast<char>('0' + value % 10); };
  const char text[] = {digit(date.Month / 10u), digit(date.Month), '-',
                       digit(date.Day / 10u),   digit(date.Day),   '-',
                       digit(date.Year / 10u),  digit(date.Year)};
  return Str255(std::string_view(text, sizeof text));
}

Str255 FirstListLine(const Str255& name, int32_t size, const DateTimeRec& date,
                     const Str255& piece) {
  return FirstListLine(name, size, ListDate(date), piece);
}

Str255 FirstListLine(const Str255& name, int32_t size, const Str255& date_text,
                     const Str255& piece) {
  // The name left-aligned in its columns, cut to them.
  Str255 line(name.View().substr(0, kNameColumns));
  while (line.Length() < kNameColumns) line.Append(kBlank);
  // The size right-aligned in its columns; a longer one keeps its first digits.
  const Str255 size_text = IntToStr(size);
  for (int i = size_text.Length(); i < kSizeColumns; ++i) line.Append(kBlank);
  line.Append(size_text.View().substr(0, kSizeColumns));
  line.Append(kColumnGap);
  line.Append(date_text);
  line.Append(kColumnGap);
  line.Append(piece);
  line.Append(kLineEnd);
  return line;
}

Str255 ContinuationListLine(const Str255& piece) {
  static const Str255 kBar = AlignRight("|", kBlank, kBarColumn);
  Str255 line = kBar;
  line.Append(kBlank);
  line.Append(piece);
  line.Append(kLineEnd);
  return line;
}

}  // namespace app
