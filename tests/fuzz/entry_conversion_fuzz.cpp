// Entry conversion: the fuzzer's bytes are a source list (one line or a short list), converted
// by a whole job (OpenLists, ConvertList, CloseLists) on a drive held in memory (no disk and no
// commit to wait for, so thousands of inputs a second), with the files directory C:\FILES\
// answered by a fake file lookup that gives every name a size (up to 35 bits) and a date of its
// own (or none), through find first and the long-name find alike. The new
// list must hold one entry per non-empty source line, each line in the written layout (CR LF at
// its end, at most 78 characters before it where the name has at most 12 characters and the size
// at most 8 digits, the 13-column name field or a longer name and a blank, the size in 8
// columns or in full, the date, and "|" continuation lines of 31 blanks and a bar), its
// description wrapped into 45 columns exactly as the wrapping rule says, and the console must
// have shown the same bytes. Fed its own output again and again, the list settles within a few
// runs, long names and sizes of more than 8 digits included.

#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/entry_conversion.h"
#include "app/list_job.h"
#include "app/program_state.h"
#include "fuzz_support.h"
#include "memory_drive.h"
#include "platform/dos/dos_services.h"
#include "platform/dos/forwarding_services.h"
#include "platform/rtl/text_file.h"

// The program's libraries, as this target uses them.
using namespace textutil;
using namespace fileio;
using namespace app;

namespace {

constexpr std::string_view kFilesDir = "C:\\FILES\\";
constexpr const char* kSourceList = "C:\\SRC.BBS";
constexpr const char* kTargetList = "C:\\NEW.BBS";
// The lists' buffers, as a job has them.
constexpr uint16_t kListBufferBytes = 8192;
constexpr uint8_t kReadWriteDenyNone = 0x42;
constexpr size_t kNameColumns = 13;
constexpr size_t kBarColumn = 32;
constexpr size_t kDescriptionWidth = 45;
constexpr size_t kMaxLineChars = 78;  // 80 bytes with the line end
// A first line with a long name or a wide size, CR LF included, fits in 255 characters.
constexpr size_t kMaxLongLineChars = 253;
constexpr size_t kMaxShortName = 12;
constexpr size_t kMaxName = 176;
// A list fed to the conversion again and again gives the same list from this run on at the
// latest: continuation lines of an earlier run become entries of their own in the next run,
// whose descriptions may wrap once more, and those settle in the run after. The fuzzer has
// not found a list that needs more than four runs.
constexpr int kSettleRuns = 5;

// What the files directory says of one name.
struct Answer {
  bool found = false;
  int64_t size = 0;
  uint32_t date_time = 0;
};

uint32_t Hash(std::string_view text) {
  uint32_t h = 2166136261u;
  for (unsigned char c : text) h = (h ^ c) * 16777619u;
  return h;
}

// The fake files area: every name under C:\FILES\ has an answer fixed by the name alone, so
// that a list converted again meets the same files. Sizes run from 0 to more than 8 digits and
// beyond 32 bits; dates are valid DOS dates from 1980 to 2107.
Answer AnswerFor(std::string_view name) {
  const uint32_t h = Hash(name);
  Answer a;
  if (h % 5 == 0) return a;
  a.found = true;
  switch ((h >> 4) % 5) {
    case 0:
      a.size = 0;
      break;
    case 1:
      a.size = static_cast<int32_t>(h % 1000);
      break;
    case 2:
      a.size = static_cast<int32_t>(h % 100000000);
      break;
    case 3:
      a.size = static_cast<int32_t>(h & 0x7FFFFFFF);
      break;
    default:
      a.size = static_cast<int64_t>(h) << 3;  // up to 35 bits
      break;
  }
  const uint32_t year = (h >> 8) % 128, month = 1 + (h >> 15) % 12, day = 1 + (h >> 19) % 28;
  a.date_time = (year << 25) | (month << 21) | (day << 16) | (h & 0xFFFF);
  return a;
}

// A question about the files area: the name searched for, and whether the long-name find asked.
struct Question {
  std::string name;
  bool long_find = false;
};

// DOS services that answer find first and the long-name find under C:\FILES\ from AnswerFor
// and pass everything else (the lists themselves) on to the drive below. Find first holds the size
// to 2^31 - 1 and gives the name searched for as the entry's name. Every question about the files
// area is logged, in slots kept from one input to the next (so that logging allocates nothing
// once the slots have grown).
class FakeFilesArea : public dos::ForwardingServices {
 public:
  explicit FakeFilesArea(dos::Services& host) : ForwardingServices(host) {}

  void SetTransferArea(dos::SearchRecord* area) override {
    area_ = area;
    ForwardingServices::SetTransferArea(area);
  }
  uint16_t FindFirst(const char* name, uint16_t attributes) override {
    const std::string_view full(name);
    if (full.substr(0, kFilesDir.size()) != kFilesDir) {
      return ForwardingServices::FindFirst(name, attributes);
    }
    const std::string_view last = full.substr(kFilesDir.size());
    Ask(full, false);
    const Answer a = AnswerFor(last);
    if (!a.found) return dos::kFileNotFound;
    *area_ = dos::SearchRecord{};
    area_->attribute = dos::kArchive;
    area_->date_time = a.date_time;
    area_->size = static_cast<int32_t>(std::min<int64_t>(a.size, INT32_MAX));
    last.substr(0, sizeof area_->name - 1).copy(area_->name, sizeof area_->name - 1);
    return dos::kOk;
  }
  uint16_t FindFirstLong(const char* name, uint16_t attributes,
                         dos::LongSearchRecord* record) override {
    const std::string_view full(name);
    if (full.substr(0, kFilesDir.size()) != kFilesDir) {
      return ForwardingServices::FindFirstLong(name, attributes, record);
    }
    const std::string_view last = full.substr(kFilesDir.size());
    Ask(full, true);
    const Answer a = AnswerFor(last);
    if (!a.found) return dos::kFileNotFound;
    *record = dos::LongSearchRecord{};
    record->attribute = dos::kArchive;
    record->date_time = a.date_time;
    record->size = static_cast<uint64_t>(a.size);
    last.substr(0, sizeof record->long_name - 1)
        .copy(record->long_name, sizeof record->long_name - 1);
    last.substr(0, 12).copy(record->short_name, 12);
    return dos::kOk;
  }

  // The questions asked since the last ClearAsked.
  std::span<const Question> Asked() const { return {slots_.data(), asked_}; }
  void ClearAsked() { asked_ = 0; }

 private:
  void Ask(std::string_view name, bool long_find) {
    if (asked_ == slots_.size()) slots_.emplace_back();
    slots_[asked_].name.assign(name);
    slots_[asked_++].long_find = long_find;
  }

  dos::SearchRecord* area_ = nullptr;
  std::vector<Question> slots_;
  size_t asked_ = 0;
};

// The console: standard output bound to a driver that keeps what is written.
std::string console;
char console_buffer[rtl::kTextBufferSize];

uint16_t KeepConsoleBytes(rtl::TextRec& f) {
  console.append(f.buf_ptr, f.buf_pos);
  f.buf_pos = 0;
  return 0;
}

void BindConsole() {
  rtl::TextRec& out = rtl::Output();
  out.buf_ptr = console_buffer;
  out.buf_size = sizeof console_buffer;
  out.open_func = [](rtl::TextRec&) -> uint16_t { return 0; };
  out.inout_func = KeepConsoleBytes;
  out.flush_func = KeepConsoleBytes;
  out.close_func = nullptr;
  rtl::Rewrite(out);
}

// One conversion; the list, what the console showed and the questions asked stay valid until
// the next.
struct Run {
  std::string_view list;     // the new target list
  std::string_view console;  // what the console showed
  std::span<const Question> asked;
};

// Converts Source into List. The first run of an input is a whole job (OpenLists, ConvertList,
// CloseLists: the target set up beside the old one and put in its place); the runs that feed a
// list back in, which would only go through the same set-up and replace again, convert it alone,
// from the source list into the target written directly, with the lists' buffers of the run
// before.
Run Convert(FakeFilesArea& area, dos::Services& drive, std::string_view source, bool whole_job,
            std::string& list) {
  fuzz::PutFile(drive, kSourceList, source);
  ProgramState& s = Program();
  console.clear();
  if (whole_job) {
    s.SourceListName = Str255(kSourceList);
    s.TargetListName = Str255(kTargetList);
    s.FilesDir = Str255(kFilesDir);
    FUZZ_CHECK(OpenLists(), "the job did not open its lists");
    // Opening the lists asks once whether the files directory is there; what counts here are
    // the questions that the entries ask.
    area.ClearAsked();
    ConvertList();
    CloseLists();
    FUZZ_CHECK(!s.Outcome.failed, "the job failed: " + s.Outcome.reason);
  } else {
    s.Replacement = fileio::TargetReplacement{};
    s.SourceReader.Open(s.SourceListName);
    s.TargetFile.Create(s.TargetListName, kReadWriteDenyNone);
    FUZZ_CHECK(s.SourceReader.LastStatus == 0 && s.TargetFile.Status == 0,
               "the lists did not open");
    area.ClearAsked();
    ConvertList();
    s.SourceReader.Close();
    s.TargetFile.Close();
    FUZZ_CHECK(s.TargetFile.Status == 0 && !NewListIncomplete(), "the list is not complete");
  }
  fuzz::GetFile(drive, kTargetList, list);
  return Run{list, console, area.Asked()};
}

bool IsSeparator(unsigned char c) {
  return c == ' ' || c == '\t' || c == ';';
}

// The name an entry line gives, into Name: its first word (a ";" before it kept), with its ASCII
// letters in upper case when it has at most 12 characters. False, and Name left as it was, when
// the word is longer than any name (the line then speaks of the entry before, as a line that
// starts with a blank does).
bool EntryName(std::string_view line, std::string& name) {
  size_t p = 0;
  while (p < line.size() && IsSeparator(line[p])) ++p;
  if (p == line.size()) {  // a line of separators has no word
    name.clear();
    return true;
  }
  const bool semicolon = p > 0 && line[p - 1] == ';';
  size_t end = p;
  while (end < line.size() && !IsSeparator(line[end])) ++end;
  size_t length = (semicolon ? 1 : 0) + end - p;
  if (length == 255) {  // a word of 255 characters loses its last one
    --length;
    --end;
  }
  if (length > kMaxName) return false;
  name.assign(semicolon ? ";" : "");
  name.append(line.substr(p, end - p));
  if (length <= kMaxShortName) {
    for (char& c : name) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
  }
  return true;
}

// Whether Text holds one of Bytes. (A plain loop: the string's own find_first_of asks the
// sanitizer's memchr once for every character, which costs more than the check itself.)
bool HoldsAny(std::string_view text, std::string_view bytes) {
  return std::any_of(text.begin(), text.end(), [bytes](char c) {
    return std::any_of(bytes.begin(), bytes.end(), [c](char b) { return b == c; });
  });
}

bool IsBlankOrTab(char c) {
  return c == ' ' || c == '\t';
}

bool IsLookupName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         std::none_of(name.begin(), name.end(),
                      [](char c) { return c == '\\' || c == '/' || c == ':'; });
}

// The columns of a first line up to its description, for an entry of Name with this answer,
// into Columns: the name field (a name of at most 12 characters in 13 columns, a longer one
// followed by one blank), the size in 8 columns or in full, the date, two blanks on either side
// of it.
void ColumnsOf(const std::string& name, const Answer& a, std::string& columns) {
  columns.assign(name);
  columns.append(name.size() <= kMaxShortName ? kNameColumns - name.size() : 1, ' ');
  char digits[24];
  char* first = std::end(digits);
  uint64_t size = a.found ? static_cast<uint64_t>(a.size) : 0;
  do {
    *--first = static_cast<char>('0' + size % 10);
    size /= 10;
  } while (size != 0);
  const size_t width = static_cast<size_t>(std::end(digits) - first);
  if (width < 8) columns.append(8 - width, ' ');
  columns.append(first, width);
  const unsigned date = a.date_time >> 16;
  const unsigned fields[3] = {(date >> 5) & 0x0F, date & 0x1F, (1980 + (date >> 9)) % 100};
  char text[] = "  00-00-80  ";
  if (a.found) {
    for (int i = 0; i < 3; ++i) {
      text[2 + 3 * i] = static_cast<char>('0' + fields[i] / 10 % 10);
      text[3 + 3 * i] = static_cast<char>('0' + fields[i] % 10);
    }
  }
  columns.append(text);
}

// Whether First and then Rest are the pieces that wrapping Text into 45 columns gives: a longer
// text is cut after the rightmost blank among its characters 26 to 45, or after character 25
// when there is none there.
bool WrapsInto(std::string_view text, std::string_view first,
               std::span<const std::string_view> rest) {
  for (size_t index = 0; index <= rest.size(); ++index) {
    const std::string_view piece = index == 0 ? first : rest[index - 1];
    if (text.size() <= kDescriptionWidth) return piece == text && index == rest.size();
    size_t cut = 25;
    for (size_t p = kDescriptionWidth; p >= 26; --p) {
      if (text[p - 1] == ' ') {
        cut = p;
        break;
      }
    }
    if (piece != text.substr(0, cut)) return false;
    text.remove_prefix(cut);
  }
  return false;
}

bool AllDigits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Whether Text starts or ends with a blank or a TAB.
bool HasBlankEnd(std::string_view text) {
  return !text.empty() &&
         (text.front() == ' ' || text.front() == '\t' || text.back() == ' ' || text.back() == '\t');
}

// Text without blanks and TABs at either end.
std::string_view Stripped(std::string_view text) {
  while (!text.empty() && IsBlankOrTab(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlankOrTab(text.back())) text.remove_suffix(1);
  return text;
}

// A number of two digits.
int TwoDigits(std::string_view digits) {
  return (digits[0] - '0') * 10 + (digits[1] - '0');
}

// The description of Line when it is a first line in the written layout, as a run writes it:
// a name of one word (in columns 1 to 13 when it has at most 12 characters, else followed by
// one blank), the size right-aligned in 8 columns or in full, the date as a run writes it (a
// valid MM-DD-YY date, or 00-00-80 for a file that was not found), two blanks around it.
// Feeding such a line in again keeps its description and nothing of the old columns. None
// when Line is no such line.
std::optional<std::string_view> WrittenDescription(std::string_view line) {
  if (line.empty() || static_cast<unsigned char>(line[0]) <= ' ') return std::nullopt;
  const size_t name_end = line.find(' ');
  if (name_end == std::string::npos || name_end > kMaxName ||
      HoldsAny(line.substr(0, name_end), "\t;")) {
    return std::nullopt;
  }
  size_t p = name_end <= kMaxShortName ? kNameColumns : name_end + 1;
  if (line.size() < p ||
      line.substr(name_end, p - name_end).find_first_not_of(' ') != std::string::npos) {
    return std::nullopt;
  }
  // The size: blanks and digits that fill 8 columns, or more digits than that.
  const size_t digits_at = line.find_first_not_of(' ', p);
  if (digits_at == std::string::npos) return std::nullopt;
  size_t digits_end = digits_at;
  while (digits_end < line.size() && line[digits_end] >= '0' && line[digits_end] <= '9') {
    ++digits_end;
  }
  const size_t digits = digits_end - digits_at;
  if (digits == 0 || (digits <= 8 ? digits_end - p != 8 : digits_at != p)) return std::nullopt;
  p = digits_end;
  if (line.size() < p + 12 || line.substr(p, 2) != "  " || line.substr(p + 10, 2) != "  ") {
    return std::nullopt;
  }
  const std::string_view date = line.substr(p + 2, 8);
  if (date[2] != '-' || date[5] != '-') return std::nullopt;
  const std::string_view mm = date.substr(0, 2), dd = date.substr(3, 2), yy = date.substr(6, 2);
  if (!AllDigits(mm) || !AllDigits(dd) || !AllDigits(yy)) return std::nullopt;
  if (date != "00-00-80") {
    static constexpr int kDays[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const int month = TwoDigits(mm), day = TwoDigits(dd), year = TwoDigits(yy);
    if (month < 1 || month > 12 || day < 1) return std::nullopt;
    if (day > kDays[month] + (month == 2 && year % 4 == 0 ? 1 : 0)) return std::nullopt;
  }
  return Stripped(line.substr(p + 12));
}

// An entry of a new list: its first line, and the pieces of its continuation lines (views into
// the list's text, Pieces of Scratch from First_piece on).
struct Entry {
  std::string_view first_line;
  size_t first_piece = 0;
  size_t piece_count = 0;
};

// What the checks of a run work in, kept from one run to the next so that a run that passes
// allocates nothing once it has grown.
struct Scratch {
  std::vector<fuzz::ListLine> lines;  // the source's lines
  std::vector<const fuzz::ListLine*> non_empty;
  std::vector<Entry> entries;
  std::vector<std::string_view> pieces;
  std::string name;
  std::string last_name;
  std::string columns;
  std::string description;
};

// Where a check stands, in the text of a failure: built only when a check fails, so that
// passing inputs cost no text.
struct Context {
  std::string_view bytes;  // the fuzzer's input
  int run = 1;             // the conversion of it, from 1
  std::string Text() const {
    return run == 1 ? "\nsource \"" + fuzz::Printable(bytes) + "\""
                    : "\nrun " + std::to_string(run) + " of \"" + fuzz::Printable(bytes) + "\"";
  }
};

// An entry of a run, and the source line it was made from.
struct Where {
  const Context& context;
  size_t entry;  // from 0
  const std::string& line;
  std::string Text() const {
    return "\nentry " + std::to_string(entry + 1) + " from \"" + fuzz::Printable(line) + "\"" +
           context.Text();
  }
};

template <typename Place>
requires requires(const Place& place) {
  place.Text();
}
std::string operator+(std::string detail, const Place& place) {
  return detail += place.Text();
}

// Takes the new list apart into the entries of Scratch: first lines, and continuation lines of
// 31 blanks, a bar and a blank before their piece.
void TakeEntries(std::string_view list, const Context& context, Scratch& scratch) {
  static constexpr std::string_view kBar = "                               |";
  static_assert(kBar.size() == kBarColumn);
  scratch.entries.clear();
  scratch.pieces.clear();
  size_t pos = 0;
  while (pos < list.size()) {
    // The line's end: its first CR or LF, which must be a CR before an LF.
    size_t end = pos;
    while (end < list.size() && list[end] != '\r' && list[end] != '\n') ++end;
    if (end + 1 >= list.size() || list[end] != '\r' || list[end + 1] != '\n') {
      end = list.find("\r\n", pos);
      FUZZ_CHECK(end != std::string::npos, "a line without CR LF at its end" + context);
      FUZZ_CHECK(false, "a CR or LF inside a line: \"" +
                            fuzz::Printable(list.substr(pos, end - pos)) + "\"" + context);
    }
    const std::string_view line = list.substr(pos, end - pos);
    pos = end + 2;
    FUZZ_CHECK(line.size() <= kMaxLongLineChars, "a line of " + std::to_string(line.size()) +
                                                     " characters: \"" + fuzz::Printable(line) +
                                                     "\"" + context);
    if (line.substr(0, kBarColumn) == kBar) {
      FUZZ_CHECK(!scratch.entries.empty(), "a continuation line first" + context);
      FUZZ_CHECK(line.size() > kBarColumn + 1 && line[kBarColumn] == ' ',
                 "continuation line \"" + fuzz::Printable(line) + "\"" + context);
      scratch.pieces.push_back(line.substr(kBarColumn + 1));
      ++scratch.entries.back().piece_count;
      continue;
    }
    scratch.entries.push_back(Entry{line, scratch.pieces.size(), 0});
  }
}

// Checks one run: its list against the source it was made from.
void CheckRun(std::string_view source, const Run& run, const Context& context, Scratch& scratch) {
  FUZZ_CHECK(run.console == run.list, "the console showed \"" + fuzz::Printable(run.console) +
                                          "\"\nthe list holds \"" + fuzz::Printable(run.list) +
                                          "\"" + context);
  TakeEntries(run.list, context, scratch);

  const size_t line_count = fuzz::ModelListLines(source, scratch.lines);
  scratch.non_empty.clear();
  for (size_t i = 0; i < line_count; ++i) {
    if (!scratch.lines[i].text.empty()) scratch.non_empty.push_back(&scratch.lines[i]);
  }
  FUZZ_CHECK(scratch.entries.size() == scratch.non_empty.size(),
             std::to_string(scratch.non_empty.size()) + " non-empty lines gave " +
                 std::to_string(scratch.entries.size()) + " entries" + context);

  std::string& name = scratch.name;
  name.clear();
  size_t asked = 0;
  // The last lookup: a line that names no file of its own (it starts with a blank or a control
  // character, or is a further piece) shows what the lookup of the entry it continues found,
  // without asking again; an entry line is looked up afresh.
  bool last_valid = false;
  std::string& last_name = scratch.last_name;
  Answer last_answer;
  for (size_t i = 0; i < scratch.entries.size(); ++i) {
    const Entry& entry = scratch.entries[i];
    const std::span<const std::string_view> pieces(scratch.pieces.data() + entry.first_piece,
                                                   entry.piece_count);
    const fuzz::ListLine& line = *scratch.non_empty[i];
    const std::string& text = line.text;
    const Where where{context, i, text};
    // Further pieces of a long line, and lines that start with a blank or a control
    // character, speak of the entry before.
    const bool own_name =
        !line.piece && static_cast<unsigned char>(text[0]) > ' ' && EntryName(text, name);

    const bool continues = line.piece || static_cast<unsigned char>(text[0]) <= ' ';
    Answer answer;
    if (!IsLookupName(name)) {
      last_valid = false;
    } else if (continues && last_valid && last_name == name) {
      answer = last_answer;
    } else {
      FUZZ_CHECK(asked < run.asked.size(), "the files area was not asked" + where);
      const std::string_view full = run.asked[asked].name;
      const std::string_view looked_up = full.substr(std::min(full.size(), kFilesDir.size()));
      const std::string_view expected = std::string_view(name).substr(0, name.find('\0'));
      const Question& question = run.asked[asked++];
      FUZZ_CHECK(question.name.starts_with(kFilesDir) && looked_up == expected,
                 "looked up \"" + fuzz::Printable(question.name) + "\", expected \"" +
                     fuzz::Printable(std::string(kFilesDir) + std::string(expected)) + "\"" +
                     where);
      answer = AnswerFor(looked_up);
      // Find first holds sizes at 2^31 - 1: the long-name find of the entry it found is asked.
      if (!question.long_find && answer.found && answer.size >= INT32_MAX) {
        FUZZ_CHECK(asked < run.asked.size() && run.asked[asked].long_find &&
                       run.asked[asked].name == question.name,
                   "the size of 2^31 - 1 or more was not asked of the long-name find" + where);
        ++asked;
      }
      last_valid = true;
      last_name = name;
      last_answer = answer;
    }
    std::string& columns = scratch.columns;
    ColumnsOf(name, answer, columns);
    FUZZ_CHECK(entry.first_line.substr(0, columns.size()) == columns,
               "first line \"" + fuzz::Printable(entry.first_line) + "\", expected it to start \"" +
                   fuzz::Printable(columns) + "\"" + where);
    const bool short_layout = name.size() <= kMaxShortName && columns.size() == 33;
    FUZZ_CHECK(
        !short_layout || entry.first_line.size() <= kMaxLineChars,
        "a first line of " + std::to_string(entry.first_line.size()) + " characters" + where);

    const std::string_view first_piece = entry.first_line.substr(columns.size());
    std::string& description = scratch.description;
    description.assign(first_piece);
    for (std::string_view piece : pieces) description += piece;
    FUZZ_CHECK(!HasBlankEnd(description), "description with blanks or TABs at its ends \"" +
                                              fuzz::Printable(description) + "\"" + where);
    FUZZ_CHECK(description.size() <= 255, "description longer than 255" + where);
    FUZZ_CHECK(WrapsInto(description, first_piece, pieces),
               "wrapped wrongly: \"" + fuzz::Printable(description) + "\"" + where);
    if (own_name) {
      if (const std::optional<std::string_view> written = WrittenDescription(text)) {
        FUZZ_CHECK(description == *written, "a line in the written layout gave the description \"" +
                                                fuzz::Printable(description) + "\", expected \"" +
                                                fuzz::Printable(*written) + "\"" + where);
      }
    }
  }
  FUZZ_CHECK(asked == run.asked.size(),
             "the files area was asked more often than entries need" + context);
}

// The lists already seen to settle, each with the runs it took: the conversion of a list
// depends on nothing but the list (the files area answers by name alone), so a list that an
// earlier input led to was checked run by run then, and is not converted again. A table of
// hashes, where a slot keeps the last list that fell on it.
class SettledLists {
 public:
  static uint64_t HashOf(std::string_view list) { return std::hash<std::string_view>{}(list); }
  // The runs the list of Hash took to come out as it went in (1: at once); 0 when not known.
  int RunsOf(uint64_t hash) const {
    const uint64_t slot = slots_[(hash >> kRunBits) & (kSlots - 1)];
    return (slot & ~kRunMask) == (hash & ~kRunMask) ? static_cast<int>(slot & kRunMask) : 0;
  }
  void Note(uint64_t hash, int runs) {
    slots_[(hash >> kRunBits) & (kSlots - 1)] = (hash & ~kRunMask) | static_cast<uint64_t>(runs);
  }

 private:
  static constexpr int kRunBits = 3;  // runs from 1 to kSettleRuns
  static constexpr uint64_t kRunMask = (1u << kRunBits) - 1;
  static_assert(kSettleRuns <= kRunMask);
  static constexpr size_t kSlots = size_t{1} << 20;
  std::vector<uint64_t> slots_ = std::vector<uint64_t>(kSlots);
};

// Feeds each new list to the conversion again until it comes out unchanged, checking every run
// against the list it was made from: the list must settle within kSettleRuns runs. The runs
// after the first convert with the lists' buffers set up once for them all; a list already seen
// to settle ends the chain with the runs it took then.
void CheckSettles(FakeFilesArea& area, dos::Services& drive, std::string_view bytes) {
  static Scratch scratch;
  static SettledLists settled;
  static std::string lists[2];
  // The hashes of the input and of the lists of its runs (the source of run K + 1 at K), and
  // the runs that the one at Last took to settle.
  uint64_t hashes[kSettleRuns + 1];
  hashes[0] = SettledLists::HashOf(bytes);
  int last = 0;
  int runs_to_settle = 1;
  Run run = Convert(area, drive, bytes, true, lists[0]);
  CheckRun(bytes, run, Context{bytes, 1}, scratch);
  if (run.list != bytes) {
    ProgramState& s = Program();
    bool buffers = false;
    for (int n = 1;; ++n) {  // N runs done, the last one's list differs from its source
      hashes[n] = SettledLists::HashOf(run.list);
      if (const int known = settled.RunsOf(hashes[n])) {
        FUZZ_CHECK(n + known <= kSettleRuns, "the list settles after " + std::to_string(n + known) +
                                                 " runs; source \"" + fuzz::Printable(bytes) +
                                                 "\"\nlist of run " + std::to_string(n) + " \"" +
                                                 fuzz::Printable(run.list) + "\"");
        last = n;
        runs_to_settle = known;
        break;
      }
      FUZZ_CHECK(n < kSettleRuns, "the list has not settled after " + std::to_string(kSettleRuns) +
                                      " runs; source \"" + fuzz::Printable(bytes) +
                                      "\"\nlast list \"" + fuzz::Printable(run.list) + "\"");
      if (!buffers) {
        s.SourceReader.Init(kListBufferBytes);
        s.TargetFile.Init(kListBufferBytes);
        buffers = true;
      }
      const std::string& source = lists[(n - 1) % 2];
      run = Convert(area, drive, source, false, lists[n % 2]);
      CheckRun(source, run, Context{bytes, n + 1}, scratch);
      if (run.list == source) {
        last = n;
        runs_to_settle = 1;
        break;
      }
    }
    if (buffers) {
      s.SourceReader.Done();
      s.TargetFile.Done();
    }
  }
  // Each list before took one run more than the one after it.
  for (int k = last; k >= 0; --k, ++runs_to_settle) settled.Note(hashes[k], runs_to_settle);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static dos::MemoryServices& drive = fuzz::MemoryDrive();
  static FakeFilesArea area(drive);
  static const bool ready = [] {
    dos::SetCurrent(&area);
    BindConsole();
    Program().Lookup.Init(63);
    return true;
  }();
  (void)ready;

  CheckSettles(area, drive, std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
