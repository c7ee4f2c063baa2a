#include "app/entry_line.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "textutil/date_valid.h"
#include "textutil/string_util.h"

namespace app {

using textutil::DateTimeRec;
using textutil::FormatDateTime;
using textutil::IsValidDate;
using textutil::PackedDateTime;
using textutil::Str255;
using textutil::UnpackDateTime;
using textutil::WordView;
using textutil::WriteSizeText;

namespace {

constexpr unsigned char kBlank = ' ';
constexpr unsigned char kTab = '\t';
constexpr unsigned char kSemicolon = ';';
constexpr unsigned char kHighestControl = 32;
// Where the description of an entry line without a word (separators only) starts.
constexpr size_t kDescriptionColumn = 13;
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

// Where the size and date columns of an earlier run end in Line (just after the date word),
// when Size, a word of Line as WordView gives it, is the size word of such columns; else npos.
size_t EndOfEarlierColumns(const Str255& line, uint8_t size_word, std::string_view size) {
  std::string_view date;
  if (!FindEarlierColumns(line, size_word, size, date)) return std::string_view::npos;
  return OffsetIn(line, date) + date.size();
}

// Text without blanks and TABs at either end.
std::string_view StripBlanksAndTabs(std::string_view text) {
  auto blank_or_tab = [](char ch) { return ch == kBlank || ch == kTab; };
  size_t first = textutil::PassBlankGroups(text, 0);
  size_t end = text.size();
  while (first < end && blank_or_tab(text[first])) ++first;
  while (end > first && blank_or_tab(text[end - 1])) --end;
  return text.substr(first, end - first);
}

// Whether Text holds a character other than Ch.
bool HoldsOtherThan(std::string_view text, char ch) {
  for (char c : text) {
    if (c != ch) return true;
  }
  return false;
}

// Text in upper case, for a name of at most 12 characters, as the toolbox's UpperCase gives it.
void AssignUpperCase(Str255& out, std::string_view text) {
  char upper[kMaxShortNameChars];
  const size_t n = std::min(text.size(), sizeof upper);
  for (size_t i = 0; i < n; ++i) {
    const char ch = text[i];
    upper[i] = ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch;
  }
  out.Assign(std::string_view(upper, n));
}

// Blanks to pad a field with: they are stored 16 at a time, and the field's end set after.
constexpr char kSixteenBlanks[16] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                     ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
static_assert(kNameColumns <= sizeof kSixteenBlanks && kSizeColumns <= sizeof kSixteenBlanks);
// Every part of a line fits the scratch field: the name, its blank and the size's padding, the
// size, the date, the piece, the gaps and the line end.
static_assert(ListLineText::kChars >=
              Str255::kMaxLength + 16 + textutil::kMaxSizeChars + 2 * Str255::kMaxLength + 6);

// Puts Text at Out + Pos, at most 255 characters of it; Pos moves past them.
void Put(char* out, size_t& pos, std::string_view text) {
  const size_t n = std::min(text.size(), size_t{Str255::kMaxLength});
  if (n > 0) std::memcpy(out + pos, text.data(), n);
  pos += n;
}

void PutGap(char* out, size_t& pos) {
  out[pos] = kBlank;
  out[pos + 1] = kBlank;
  pos += kColumnGap.size();
}

void PutLineEnd(char* out, size_t& pos) {
  out[pos] = '\r';
  out[pos + 1] = '\n';
  pos += kLineEnd.size();
}

}  // namespace

bool IsEntryLine(const Str255& line) {
  return line.First() > kHighestControl;
}

bool HoldsEarlierColumns(const Str255& line, uint8_t first) {
  std::string_view date;
  return FindEarlierColumns(line, first, WordView(line, first), date);
}

SourceEntry TakeApart(const Str255& line, Str255& current_name, bool piece) {
  const std::string_view text = line.View();
  // Where the description starts: after the name word, or after the columns of an earlier run.
  size_t from = 0;
  std::string_view name;
  bool names_file = !piece && IsEntryLine(line);
  if (names_file) {
    name = WordView(line, 1);
    names_file = name.size() <= static_cast<size_t>(kMaxEntryNameChars);
  }
  if (names_file) {
    if (name.size() <= static_cast<size_t>(kMaxShortNameChars)) {
      AssignUpperCase(current_name, name);
    } else {
      current_name.Assign(name);
    }
    if (name.data() == nullptr) {
      // A line of separators only has no word: it gives the empty name, and its description
      // starts in column 13.
      from = kDescriptionColumn - 1;
    } else {
      from = OffsetIn(line, name) + name.size();
      const size_t columns_end = EndOfEarlierColumns(line, 2, WordAfter(line, name));
      if (columns_end != std::string_view::npos) from = columns_end;
    }
  } else if (!piece && StartsWithBlankNameField(line)) {
    // A line that a run wrote for the lines before the first entry: the blank name, then the
    // columns. A size word that is empty without its "," is none.
    const std::string_view size = WordView(line, 1);
    if (HoldsOtherThan(size, ',')) {
      const size_t columns_end = EndOfEarlierColumns(line, 1, size);
      if (columns_end != std::string_view::npos) from = columns_end;
    }
  }
  SourceEntry entry;
  entry.name = current_name;
  entry.description.Assign(StripBlanksAndTabs(text.substr(std::min(from, text.size()))));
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

Str255 FirstListLine(const Str255& name, int64_t size, const DateTimeRec& date,
                     const Str255& piece) {
  return FirstListLine(name, size, ListDate(date), piece);
}

Str255 FirstListLine(const Str255& name, int64_t size, const Str255& date_text,
                     const Str255& piece) {
  return FirstListLine(name, size, date_text, piece.View());
}

Str255 FirstListLine(const Str255& name, int64_t size, const Str255& date_text,
                     std::string_view piece) {
  ListLineText line;
  PutFirstListLine(line, name, size, date_text, piece);
  return Str255(line.Text());
}

Str255 ContinuationListLine(std::string_view piece) {
  ListLineText line;
  PutContinuationListLine(line, piece);
  return Str255(line.Text());
}

void PutFirstListLine(ListLineText& line, const Str255& name, int64_t size, const Str255& date_text,
                      std::string_view piece) {
  char* text = line.chars;
  size_t pos = 0;
  // A name of the 13-column field left-aligned in it; a longer one and one blank.
  std::memcpy(text, kSixteenBlanks, sizeof kSixteenBlanks);
  Put(text, pos, name.View());
  if (pos < static_cast<size_t>(kNameColumns)) {
    pos = kNameColumns;
  } else {
    text[pos++] = kBlank;
  }
  // The size right-aligned in its columns; a longer one in full.
  char size_text[textutil::kMaxSizeChars] = {};
  const size_t size_chars = WriteSizeText(size, size_text);
  if (size_chars < kSizeColumns) {
    std::memcpy(text + pos, kSixteenBlanks, sizeof kSixteenBlanks);
    pos += kSizeColumns - size_chars;
  }
  // The size field is copied whole (a copy of known length costs no call); what follows its
  // digits is written over next.
  std::memcpy(text + pos, size_text, sizeof size_text);
  pos += size_chars;
  PutGap(text, pos);
  // A date as ListDate writes it has eight characters.
  if (date_text.Length() == kDateMask.size()) {
    std::memcpy(text + pos, date_text.Data(), kDateMask.size());
    pos += kDateMask.size();
  } else {
    Put(text, pos, date_text.View());
  }
  PutGap(text, pos);
  Put(text, pos, piece);
  PutLineEnd(text, pos);
  line.length = pos;
}

void PutContinuationListLine(ListLineText& line, std::string_view piece) {
  // "|" in its column after blanks, and the blank after it.
  static constexpr std::string_view kBar = "                               | ";
  static_assert(kBar.size() == kBarColumn + 1);
  char* text = line.chars;
  std::memcpy(text, kBar.data(), kBar.size());
  size_t pos = kBar.size();
  Put(text, pos, piece);
  PutLineEnd(text, pos);
  line.length = pos;
}

}  // namespace app
