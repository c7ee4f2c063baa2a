#ifndef LISTUPD_APP_ENTRY_LINE_H_
#define LISTUPD_APP_ENTRY_LINE_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "textutil/date_format.h"
#include "textutil/str255.h"

namespace app {

// How one line of a description list is taken apart and how the lines of the written layout are
// built. Nothing here reads or writes a file.

// The name field of the written layout: columns 1 to 13, for a name of at most 12 characters.
constexpr int kNameColumns = 13;
// The longest name DOS holds (8.3), and with it the longest name of the 13-column layout.
constexpr int kMaxShortNameChars = 12;
// The longest entry name: one that leaves room on its first line, CR LF included, for a blank,
// the widest size (19 digits), the date and its blanks, and a whole description column. A
// longer first word is text, not a file name.
constexpr int kMaxEntryNameChars = 176;
// The width of the description column of the written layout.
constexpr uint8_t kDescriptionWidth = 45;

// The name of a listed file and its description, as one source line gives them.
struct SourceEntry {
  textutil::Str255 name;
  textutil::Str255 description;
};

// True for an entry line: its first character is neither a blank nor a control character.
bool IsEntryLine(const textutil::Str255& line);

// True when the words First and First + 1 of Line are the size and the date columns that an
// earlier run wrote: the size word (without ",") is all digits, and the date word (without "/"
// and "-") is a valid month-day-year date of at least six digits, or reads exactly "00-00-80" as
// written, which is what a run writes for a file it did not find.
bool HoldsEarlierColumns(const textutil::Str255& line, uint8_t first);

// Takes a non-empty source line apart. An entry line gives its own name and sets Current_name to
// it: its first word, in upper case when it has at most 12 characters, as written when longer;
// a first word of more than kMaxEntryNameChars characters names no file, and the line is taken
// as one that does not start with a name. Any other line speaks of Current_name.
//
// The description is what follows the name word, or, when the line carries the size and date
// columns of an earlier run (HoldsEarlierColumns: words 2 and 3 of an entry line, words 1 and 2
// of a line whose first 13 characters are blank), what follows the date word. It has no blanks
// or TABs at either end, keeps those inside it, and keeps its letter case. A Piece (a further
// piece of a source line longer than 255 characters) speaks of Current_name and is description
// as a whole, whatever its first character.
SourceEntry TakeApart(const textutil::Str255& line, textutil::Str255& current_name,
                      bool piece = false);

// True when Name may be looked up in the files directory: it is not empty, holds no "\", "/" or
// ":", and is neither "." nor "..", so that it cannot name anything outside that directory.
bool IsLookupName(const textutil::Str255& name);

// The first line of an entry: a name of at most 12 characters in 13 columns, a longer one
// followed by one blank; the size right-aligned in 8 columns (a longer size in full, the rest
// of the line shifted right), two blanks, the date as MM-DD-YY, two blanks and the piece; ended
// by CR LF.
textutil::Str255 FirstListLine(const textutil::Str255& name, int64_t size,
                               const textutil::DateTimeRec& date, const textutil::Str255& piece);
// The same with the date as ListDate wrote it already.
textutil::Str255 FirstListLine(const textutil::Str255& name, int64_t size,
                               const textutil::Str255& date_text, const textutil::Str255& piece);
// The same with the piece as a view (of the description it is cut from).
textutil::Str255 FirstListLine(const textutil::Str255& name, int64_t size,
                               const textutil::Str255& date_text, std::string_view piece);
// A list line as it is put together in place: a scratch field long enough for any of its
// parts, of which the first 255 characters are the line, as joining counted strings keeps them.
struct ListLineText {
  static constexpr size_t kChars = 4 * textutil::Str255::kMaxLength;
  char chars[kChars];
  size_t length = 0;
  std::string_view Text() const {
    return std::string_view(chars, length < textutil::Str255::kMaxLength
                                       ? length
                                       : size_t{textutil::Str255::kMaxLength});
  }
};
// FirstListLine and ContinuationListLine, put together in Line.
void PutFirstListLine(ListLineText& line, const textutil::Str255& name, int64_t size,
                      const textutil::Str255& date_text, std::string_view piece);
void PutContinuationListLine(ListLineText& line, std::string_view piece);
// The date of a first line: MM-DD-YY.
textutil::Str255 ListDate(const textutil::DateTimeRec& date);
// The same for a packed DOS date and time, without the mask: ListDate(UnpackDateTime(Time)).
textutil::Str255 ListDate(textutil::PackedDateTime time);
// A continuation line: "|" in column 32, a blank and the piece; ended by CR LF.
textutil::Str255 ContinuationListLine(std::string_view piece);

}  // namespace app

#endif  // LISTUPD_APP_ENTRY_LINE_H_
