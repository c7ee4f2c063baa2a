#include "app/entry_conversion.h"

#include <limits>
#include <string_view>

#include "app/entry_line.h"
#include "app/list_job.h"
#include "app/program_state.h"
#include "console/keyboard.h"
#include "platform/rtl/text_file.h"
#include "textutil/date_format.h"
#include "textutil/string_util.h"

namespace app {

using fileio::BufferedFile;
using fileio::FileLookup;
using fileio::LineReader;
using textutil::PackedDateTime;
using textutil::Str255;
using textutil::WrapPoint;

namespace {

// The date text of the packed time written last: the entries of one file, and files of one
// moment, follow each other, so most entries write the date of the entry before.
struct LastDate {
  PackedDateTime time = 0;
  Str255 text;
  bool valid = false;
};

const Str255& DateText(LastDate& last, PackedDateTime time) {
  if (!last.valid || last.time != time) {
    last.time = time;
    last.text = ListDate(time);
    last.valid = true;
  }
  return last.text;
}

// What the lookup of the entry line before found. A line that names no file of its own (an
// indented line, the further pieces of a long line) shows the file of the entry it continues:
// the lookup that entry line made answers for it too, instead of a search per line.
struct LastLookup {
  Str255 name;
  bool valid = false;
  bool found = false;
  int64_t size = 0;
  PackedDateTime time = 0;
};

// Writes the entry of one source line: its first line and as many continuation lines as the
// description needs. Continues tells that the line names no file of its own. Each line is put
// together in Line.
void WriteEntry(const SourceEntry& entry, bool continues, const Str255& files_dir,
                LastDate& last_date, LastLookup& last, ListLineText& line) {
  ProgramState& s = Program();
  int64_t size = 0;
  PackedDateTime time = 0;
  // Names that could reach outside the files directory, and the empty name of the lines
  // before the first entry line, name no file.
  bool found = false;
  if (continues && last.valid && last.name == entry.name) {
    found = last.found;
    size = last.size;
    time = last.time;
  } else if (IsLookupName(entry.name)) {
    FileLookup& lookup = s.Lookup;
    if (FileLookup::IsDosName(entry.name.View())) {
      lookup.FindIn(files_dir, entry.name);
      // The search record holds sizes up to 2^31 - 1; the long-name find of the entry found
      // gives a larger one in full.
      if (lookup.Found() && lookup.FileSize() == std::numeric_limits<int32_t>::max()) {
        const Str255 found_name = lookup.FoundName();
        lookup.FindLong(files_dir, found_name.View());
      }
    } else {
      // Any other name is looked up by its full spelling, never as the DOS name it would be
      // cut to: one file's size is never shown under another file's name.
      lookup.FindLong(files_dir, entry.name.View());
    }
    // A lookup that failed (the files directory could not be read on) is no missing file: the
    // list ends here.
    if (lookup.Failed()) {
      NoteLookupFailed();
      return;
    }
    found = lookup.Found();
    if (found) {
      size = lookup.FullSize();
      time = lookup.FileTime();
    }
    last.name = entry.name;
    last.valid = true;
    last.found = found;
    last.size = size;
    last.time = time;
  } else {
    last.valid = false;
  }
  if (s.Observer != nullptr) s.Observer->EntryWritten(entry.name, found ? &s.Lookup : nullptr);
  // The description is cut into pieces as WrapText cuts it, in place.
  std::string_view rest = entry.description.View();
  size_t cut = WrapPoint(rest, kDescriptionWidth);
  PutFirstListLine(line, entry.name, size, DateText(last_date, time), rest.substr(0, cut));
  WriteListLine(line.Text());
  rest.remove_prefix(cut);
  while (!rest.empty()) {
    cut = WrapPoint(rest, kDescriptionWidth);
    PutContinuationListLine(line, rest.substr(0, cut));
    WriteListLine(line.Text());
    rest.remove_prefix(cut);
  }
}

}  // namespace

void ConvertList() {
  ProgramState& s = Program();
  LineReader& source = s.SourceReader;
  // The files directory as a full name, worked out once for the list, so that looking up an
  // entry does not ask DOS for the current directory again; one that cannot be written in full
  // leaves every name to be expanded as it comes.
  Str255 files_dir = fileio::FileLookup::ExpandedDirectory(s.FilesDir + "X");
  if (files_dir.Empty()) files_dir = s.FilesDir;
  Str255 entry_name;
  LastDate last_date;
  LastLookup last_lookup;
  ListLineText list_line;
  while (source.Pos() < source.Size()) {
    // A Ctrl-Break or a request to stop is acted on at every line read too, so that a list of
    // lines that write nothing (empty lines) still ends at once.
    console::CheckBreak();
    const int32_t before = source.Pos();
    const Str255 line = source.ReadLine();
    // A read that fails, or that brings the reader no further, ends the list here; what was
    // converted up to there is not the whole list.
    if (source.LastStatus != 0 || source.Pos() == before) {
      NoteNewListIncomplete();
      return;
    }
    if (line.Empty()) continue;
    // The further pieces of a line longer than 255 characters continue the entry it began.
    const bool piece = source.GotPiece != 0;
    // A line that starts an entry is looked up afresh, even when it repeats the name before.
    const bool continues = piece || !IsEntryLine(line);
    WriteEntry(TakeApart(line, entry_name, piece), continues, files_dir, last_date, last_lookup,
               list_line);
    if (LookupFailed()) return;
  }
}

void WriteListLine(const Str255& line) {
  WriteListLine(line.View());
}

void WriteListLine(std::string_view line) {
  rtl::Write(rtl::Output(), line.data(), line.size());
  // Once a line failed to reach the new list (a full disk), the list will not take the old
  // one's place: the rest is only shown, instead of costing a failed write-back and its pause
  // for every line that follows.
  if (NewListIncomplete()) return;
  BufferedFile& target = Program().TargetFile;
  uint16_t moved = 0;
  target.WriteBlock(line.data(), static_cast<uint16_t>(line.size()), moved);
  // A short write does not stop the conversion, but the list it gives is not complete.
  if (target.Status != 0 || moved != line.size()) NoteNewListIncomplete();
}

}  // namespace app
