// Entry conversion: the fuzzer's bytes are a source list (one line or a short list), converted
// by a whole job (OpenLists, ConvertList, CloseLists) on a drive held in memory (no disk and no
// commit to wait for, so thousands of inputs a second), with the files directory C:\FILES\
// answered by a fake file lookup that gives every name a size and a date of its own (or none). The
// new list must hold one entry per non-empty source line, each line in the written layout (CR LF at
// its end, at most 78 characters before it, the 13-column name field, size, date, and "|"
// continuation lines of 31 blanks and a bar), its description wrapped into 45 columns exactly as
// the wrapping rule says, and the console must have shown the same bytes. Fed its own output again
// and again, the list settles within a few runs.

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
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
constexpr size_t kNameColumns = 13;
constexpr size_t kBarColumn = 32;
constexpr size_t kDescriptionWidth = 45;
constexpr size_t kMaxLineChars = 78;  // 80 bytes with the line end
// A list fed to the conversion again and again gives the same list from this run on at the
// latest: continuation lines of an earlier run become entries of their own in the next run,
// whose descriptions may wrap once more, and those settle in the run after. The fuzzer has
// not found a list that needs more than four runs.
constexpr int kSettleRuns = 5;

// What the files directory says of one name.
struct Answer {
  bool found = false;
  int32_t size = 0;
  uint32_t date_time = 0;
};

uint32_t Hash(std::string_view text) {
  uint32_t h = 2166136261u;
  for (unsigned char c : text) h = (h ^ c) * 16777619u;
  return h;
}

// The fake files area: every name under C:\FILES\ has an answer fixed by the name alone, so
// that a list converted again meets the same files. Sizes run from 0 to more than 8 digits;
// dates are valid DOS dates from 1980 to 2107.
Answer AnswerFor(std::string_view name) {
  const uint32_t h = Hash(name);
  Answer a;
  if (h % 5 == 0) return a;
  a.found = true;
  switch ((h >> 4) % 4) {
    case 0:
      a.size = 0;
      break;
    case 1:
      a.size = static_cast<int32_t>(h % 1000);
      break;
    case 2:
      a.size = static_cast<int32_t>(h % 100000000);
      break;
    default:
      a.size = static_cast<int32_t>(h & 0x7FFFFFFF);
      break;
  }
  const uint32_t year = (h >> 8) % 128, month = 1 + (h >> 15) % 12, day = 1 + (h >> 19) % 28;
  a.date_time = (year << 25) | (month << 21) | (day << 16) | (h & 0xFFFF);
  return a;
}

// DOS services that answer find-first under C:\FILES\ from AnswerFor and pass everything else
// (the lists themselves) on to the drive below. Every question about the files area is logged.
class FakeFilesArea : public dos::ForwardingServices {
 public:
  explicit FakeFilesArea(dos::Services& drive) : ForwardingServices(drive) {}

  void SetTransferArea(dos::SearchRecord* area) override {
    area_ = area;
    ForwardingServices::SetTransferArea(area);
  }
  uint16_t FindFirst(const char* name, uint16_t attributes) override {
    const std::string_view full(name);
    if (full.substr(0, kFilesDir.size()) != kFilesDir) {
      return ForwardingServices::FindFirst(name, attributes);
    }
    asked.emplace_back(full);
    const Answer a = AnswerFor(full.substr(kFilesDir.size()));
    if (!a.found) return dos::kFileNotFound;
    *area_ = dos::SearchRecord{};
    area_->attribute = dos::kArchive;
    area_->date_time = a.date_time;
    area_->size = a.size;
    std::memcpy(area_->name, "FOUND.ZIP", 10);
    return dos::kOk;
  }

  std::vector<std::string> asked;

 private:
  dos::SearchRecord* area_ = nullptr;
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

struct Run {
  std::string list;     // the new target list
  std::string console;  // what the console showed
  std::vector<std::string> asked;
};

Run Convert(FakeFilesArea& area, dos::Services& drive, std::string_view source) {
  fuzz::PutFile(drive, kSourceList, source);
  ProgramState& s = Program();
  s.SourceListName = Str255(kSourceList);
  s.TargetListName = Str255(kTargetList);
  s.FilesDir = Str255(kFilesDir);
  console.clear();
  OpenLists();
  // Opening the lists asks once whether the files directory is there; what counts here are
  // the questions that the entries ask.
  area.asked.clear();
  ConvertList();
  CloseLists();
  return Run{fuzz::GetFile(drive, kTargetList), console, area.asked};
}

bool IsSeparator(unsigned char c) {
  return c == ' ' || c == '\t' || c == ';';
}

// The name an entry line gives: its first word (a ";" before it kept), ASCII letters in upper
// case, at most 12 characters.
std::string EntryName(const std::string& line) {
  size_t p = 0;
  while (p < line.size() && IsSeparator(line[p])) ++p;
  if (p == line.size()) return std::string();  // a line of separators has no word
  std::string name = p > 0 && line[p - 1] == ';' ? ";" : "";
  while (p < line.size() && !IsSeparator(line[p])) name += line[p++];
  for (char& c : name) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return name.substr(0, 12);
}

bool IsLookupName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("\\/:") == std::string::npos;
}

std::string TwoDigits(unsigned value) {
  return std::string(1, static_cast<char>('0' + value / 10 % 10)) +
         static_cast<char>('0' + value % 10);
}

// The size and date columns (14 to 31) of an entry with this answer.
std::string SizeAndDate(const Answer& a) {
  std::string digits = std::to_string(a.found ? a.size : 0).substr(0, 8);
  std::string columns = std::string(8 - digits.size(), ' ') + digits + "  ";
  if (!a.found) return columns + "00-00-80";
  const unsigned date = a.date_time >> 16;
  return columns + TwoDigits((date >> 5) & 0x0F) + "-" + TwoDigits(date & 0x1F) + "-" +
         TwoDigits((1980 + (date >> 9)) % 100);
}

// The pieces that wrapping Text into 45 columns gives: a longer text is cut after the rightmost
// blank among its characters 26 to 45, or after character 25 when there is none there.
std::vector<std::string> Wrapped(std::string text) {
  std::vector<std::string> pieces;
  for (;;) {
    if (text.size() <= kDescriptionWidth) {
      pieces.push_back(text);
      return pieces;
    }
    size_t cut = 25;
    for (size_t p = kDescriptionWidth; p >= 26; --p) {
      if (text[p - 1] == ' ') {
        cut = p;
        break;
      }
    }
    pieces.push_back(text.substr(0, cut));
    text.erase(0, cut);
  }
}

bool AllDigits(std::string_view text) {
  return text.find_first_not_of("0123456789") == std::string_view::npos;
}

// The description of Line when it is a first line in the written layout, as a run writes it:
// a name of one word in columns 1 to 13, the size right-aligned in 14 to 21, the date as a run
// writes it (a valid MM-DD-YY date, or 00-00-80 for a file that was not found) in 24 to 31,
// blanks between them. Feeding such a line in again keeps its description and nothing of the
// old columns. Empty when Line is no such line.
std::optional<std::string> WrittenDescription(std::string_view line) {
  if (line.size() < 33 || static_cast<unsigned char>(line[0]) <= ' ') return std::nullopt;
  const std::string_view name_field = line.substr(0, kNameColumns);
  const size_t name_end = name_field.find(' ');
  if (name_end == std::string::npos ||
      name_field.find_first_not_of(' ', name_end) != std::string::npos ||
      name_field.find_first_of("\t;") != std::string::npos) {
    return std::nullopt;
  }
  const std::string_view size = line.substr(13, 8);
  const size_t digits = size.find_first_not_of(' ');
  if (digits == std::string::npos || !AllDigits(size.substr(digits))) return std::nullopt;
  if (line.substr(21, 2) != "  " || line.substr(31, 2) != "  ") return std::nullopt;
  const std::string_view date = line.substr(23, 8);
  if (date[2] != '-' || date[5] != '-') return std::nullopt;
  const std::string_view mm = date.substr(0, 2), dd = date.substr(3, 2), yy = date.substr(6, 2);
  if (!AllDigits(mm) || !AllDigits(dd) || !AllDigits(yy)) return std::nullopt;
  if (date != "00-00-80") {
    static constexpr int kDays[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    auto value = [](std::string_view two) { return (two[0] - '0') * 10 + (two[1] - '0'); };
    const int month = value(mm), day = value(dd), year = value(yy);
    if (month < 1 || month > 12 || day < 1) return std::nullopt;
    if (day > kDays[month] + (month == 2 && year % 4 == 0 ? 1 : 0)) return std::nullopt;
  }
  std::string_view description = line.substr(33);
  const size_t first = description.find_first_not_of(' ');
  if (first == std::string_view::npos) return std::string();
  description = description.substr(first, description.find_last_not_of(' ') + 1 - first);
  return std::string(description);
}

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

struct Entry {
  std::string first_columns;  // columns 1 to 33 of its first line
  std::vector<std::string> pieces;
};

// Takes the new list apart into entries, checking the layout of every line.
std::vector<Entry> Entries(const std::string& list, const Context& context) {
  std::vector<Entry> entries;
  size_t pos = 0;
  while (pos < list.size()) {
    const size_t end = list.find("\r\n", pos);
    FUZZ_CHECK(end != std::string::npos, "a line without CR LF at its end" + context);
    const std::string_view line = std::string_view(list).substr(pos, end - pos);
    pos = end + 2;
    FUZZ_CHECK(line.find_first_of("\r\n") == std::string::npos,
               "a CR or LF inside a line: \"" + fuzz::Printable(line) + "\"" + context);
    FUZZ_CHECK(line.size() <= kMaxLineChars, "a line of " + std::to_string(line.size()) +
                                                 " characters: \"" + fuzz::Printable(line) + "\"" +
                                                 context);
    const bool continuation = line.size() > 20 && line[20] == ' ';
    if (continuation) {
      FUZZ_CHECK(!entries.empty(), "a continuation line first" + context);
      FUZZ_CHECK(line.size() > kBarColumn + 1 &&
                     line.substr(0, kBarColumn - 1).find_first_not_of(' ') == std::string::npos &&
                     line[kBarColumn - 1] == '|' && line[kBarColumn] == ' ',
                 "continuation line \"" + fuzz::Printable(line) + "\"" + context);
      entries.back().pieces.emplace_back(line.substr(kBarColumn + 1));
      continue;
    }
    FUZZ_CHECK(line.size() >= 33, "a short first line \"" + fuzz::Printable(line) + "\"" + context);
    const std::string_view name_field = line.substr(0, kNameColumns);
    const size_t name_end = name_field.find(' ');
    FUZZ_CHECK(name_end != std::string::npos &&
                   name_field.find_first_not_of(' ', name_end) == std::string::npos,
               "name field \"" + fuzz::Printable(name_field) + "\"" + context);
    const std::string_view size = line.substr(13, 8);
    const size_t digits = size.find_first_not_of(' ');
    FUZZ_CHECK(digits != std::string::npos &&
                   size.find_first_not_of("0123456789", digits) == std::string::npos,
               "size field \"" + fuzz::Printable(size) + "\"" + context);
    const std::string_view date = line.substr(23, 8);
    FUZZ_CHECK(line.substr(21, 2) == "  " && line.substr(31, 2) == "  " && date[2] == '-' &&
                   date[5] == '-' && AllDigits(date.substr(0, 2)) && AllDigits(date.substr(3, 2)) &&
                   AllDigits(date.substr(6, 2)),
               "size and date columns \"" + fuzz::Printable(line) + "\"" + context);
    entries.push_back(Entry{std::string(line.substr(0, 33)), {std::string(line.substr(33))}});
  }
  return entries;
}

// Checks one run: its list against the source it was made from.
void CheckRun(std::string_view source, const Run& run, const Context& context) {
  FUZZ_CHECK(run.console == run.list, "the console showed \"" + fuzz::Printable(run.console) +
                                          "\"\nthe list holds \"" + fuzz::Printable(run.list) +
                                          "\"" + context);
  const std::vector<Entry> entries = Entries(run.list, context);

  std::vector<std::string> lines;
  for (const fuzz::ListLine& line : fuzz::ModelListLines(source)) {
    if (!line.text.empty()) lines.push_back(line.text);
  }
  FUZZ_CHECK(entries.size() == lines.size(),
             std::to_string(lines.size()) + " non-empty lines gave " +
                 std::to_string(entries.size()) + " entries" + context);

  std::string name;
  size_t asked = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    const Entry& entry = entries[i];
    const Where where{context, i, lines[i]};
    if (static_cast<unsigned char>(lines[i][0]) > ' ') name = EntryName(lines[i]);
    const std::string name_field = name + std::string(kNameColumns - name.size(), ' ');
    FUZZ_CHECK(entry.first_columns.substr(0, kNameColumns) == name_field,
               "name field \"" + fuzz::Printable(entry.first_columns) + "\", expected \"" +
                   fuzz::Printable(name) + "\"" + where);

    Answer answer;
    if (IsLookupName(name)) {
      FUZZ_CHECK(asked < run.asked.size(), "the files area was not asked" + where);
      const std::string expected = std::string(kFilesDir) + name.substr(0, name.find('\0'));
      FUZZ_CHECK(run.asked[asked] == expected, "looked up \"" + fuzz::Printable(run.asked[asked]) +
                                                   "\", expected \"" + fuzz::Printable(expected) +
                                                   "\"" + where);
      answer = AnswerFor(run.asked[asked].substr(kFilesDir.size()));
      ++asked;
    }
    FUZZ_CHECK(entry.first_columns.substr(13, 18) == SizeAndDate(answer),
               "size and date \"" + entry.first_columns.substr(13, 18) + "\", expected \"" +
                   SizeAndDate(answer) + "\"" + where);

    std::string description;
    for (const std::string& piece : entry.pieces) description += piece;
    FUZZ_CHECK(
        description.empty() || (description.front() != ' ' && description.back() != ' '),
        "description with blanks at its ends \"" + fuzz::Printable(description) + "\"" + where);
    FUZZ_CHECK(description.size() <= 255, "description longer than 255" + where);
    FUZZ_CHECK(entry.pieces == Wrapped(description),
               "wrapped wrongly: \"" + fuzz::Printable(description) + "\"" + where);
    if (const std::optional<std::string> written = WrittenDescription(lines[i])) {
      FUZZ_CHECK(description == *written, "a line in the written layout gave the description \"" +
                                              fuzz::Printable(description) + "\", expected \"" +
                                              fuzz::Printable(*written) + "\"" + where);
    }
  }
  FUZZ_CHECK(asked == run.asked.size(),
             "the files area was asked more often than entries need" + context);
}

// Feeds each new list to the conversion again until it comes out unchanged, checking every run
// against the list it was made from: the list must settle within kSettleRuns runs.
void CheckSettles(FakeFilesArea& area, dos::Services& drive, std::string_view bytes) {
  std::string source(bytes);
  Run run = Convert(area, drive, source);
  CheckRun(source, run, Context{bytes, 1});
  for (int n = 2; run.list != source; ++n) {
    FUZZ_CHECK(n <= kSettleRuns, "the list has not settled after " + std::to_string(kSettleRuns) +
                                     " runs; source \"" + fuzz::Printable(bytes) +
                                     "\"\nlast list \"" + fuzz::Printable(run.list) + "\"");
    source = run.list;
    run = Convert(area, drive, source);
    CheckRun(source, run, Context{bytes, n});
  }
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
