#ifndef LISTUPD_APP_ENTRY_LINE_H_
#define LISTUPD_APP_ENTRY_LINE_H_

#include <cstdint>

#include "textutil/date_format.h"
#include "textutil/str255.h"

namespace app {

// How one line of a description list is taken apart and how the lines of the written layout are
// built. Nothing here reads or writes a file.

// The name field of the written layout: columns 1 to 13.
constexpr int kNameColumns = 13;
// The longest entry name kept.
constexpr int kMaxEntryNameChars = 12;
// The column where a description starts unless its text starts earlier.
constexpr int kDescriptionColumn = 13;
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

// Line without the size and date columns of an earlier run: its first 13 characters followed by
// what comes after the date word and the one character after it. Entry lines carry the columns
// as their words 2 and 3; non-entry lines that a run wrote with the blank name (the first 13
// characters blank) carry them as their words 1 and 2, with a size word that is not empty. Any
// other line comes back unchanged.
textutil::Str255 WithoutEarlierColumns(const textutil::Str255& line);

// Where the description of Line starts: column 13, or the first character that is neither a
// blank nor a TAB (after the name word on an entry line) when that lies before column 13.
int DescriptionStart(const textutil::Str255& line);

// Takes a non-empty source line apart. An entry line gives its own name (upper case, at most 12
// characters) and sets Current_name to it; any other line speaks of Current_name. The description
// has no blanks at either end and keeps its letter case.
SourceEntry TakeApart(const textutil::Str255& line, textutil::Str255& current_name);

// True when Name may be looked up in the files directory: it is not empty, holds no "\", "/" or
// ":", and is neither "." nor "..", so that it cannot name anything outside that directory.
bool IsLookupName(const textutil::Str255& name);

// The first line of an entry: name in 13 columns, size right-aligned in 8 (its first 8 digits),
// two blanks, the date as MM-DD-YY, two blanks and the piece; ended by CR LF.
textutil::Str255 FirstListLine(const textutil::Str255& name, int32_t size,
                               const textutil::DateTimeRec& date, const textutil::Str255& piece);
// The same with the date as ListDate wrote it already.
textutil::Str255 FirstListLine(const textutil::Str255& name, int32_t size,
                               const textutil::Str255& date_text, const textutil::Str255& piece);
// The date of a first line: MM-DD-YY.
textutil::Str255 ListDate(const textutil::DateTimeRec& date);
// The same for a packed DOS date and time, without the mask: ListDate(UnpackDateTime(Time)).
textutil::Str255 ListDate(textutil::PackedDateTime time);
// A continuation line: "|" in column 32, a blank and the piece; ended by CR LF.
textutil::Str255 ContinuationListLine(const textutil::Str255& piece);

}  // namespace app

#endif  // LISTUPD_APP_ENTRY_LINE_H_
