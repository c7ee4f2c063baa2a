#include "fileio/line_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "fileio/fileio_test_support.h"

namespace fileio {

using textutil::Str255;

namespace {

using fileio_test::FaultyDos;
using fileio_test::PauseRecorder;
using fileio_test::TempDir;

struct Line {
  std::string text;
  bool got_line;
  bool piece = false;  // a further piece of a line longer than 255 characters
  friend bool operator==(const Line&, const Line&) = default;
};

void PrintTo(const Line& line, std::ostream* os) {
  *os << '"' << ::testing::PrintToString(line.text) << "\" " << (line.got_line ? "got" : "none")
      << (line.piece ? " piece" : "");
}

// Every line of the file, read the way the program reads: while Pos < Size and the reads go on.
std::vector<Line> ReadAll(LineReader& reader) {
  std::vector<Line> lines;
  while (reader.Pos() < reader.Size() && reader.LastStatus == 0) {
    Str255 line = reader.ReadLine();
    lines.push_back({line.ToString(), reader.GotLine != 0, reader.GotPiece != 0});
  }
  return lines;
}

class LineReaderTest : public ::testing::Test {
 protected:
  Str255 Name(const std::string& name) const { return Str255(dir_.At(name)); }

  TempDir dir_;
  PauseRecorder pauses_;
};

// Lines of 0 to 40 characters ended in turn by CR LF, LF and CR, and every one of them with a
// Ctrl-Z or a 0 at one of its places: each control byte comes at every place of a run of text,
// of the first sixteen or eight bytes a run is scanned in and of the ones after.
std::pair<std::string, std::vector<Line>> EveryPlace() {
  const std::string ends[] = {"\r\n", "\n", "\r"};
  std::string bytes;
  std::vector<Line> lines;
  for (int length = 0; length <= 40; ++length) {
    for (int at = 0; at <= length; ++at) {
      // Bytes above 127, TABs and other bytes below 32 are text.
      const char fill = "a\x84\t\x1B\xFF"[length % 5];
      const std::string text(static_cast<size_t>(length), fill);
      const std::string before = text.substr(0, static_cast<size_t>(at));
      const std::string after = text.substr(static_cast<size_t>(at));
      bytes += before + '\x1A' + after + ends[(length + at) % 3];
      lines.push_back({text, true});
      bytes += before + '\0' + after + ends[(length + at + 1) % 3];
      lines.push_back({before + '\0' + after, true});
    }
  }
  // The line feed of a last CR LF is read as a line of its own, which gives nothing.
  if (bytes.back() == '\n' && bytes[bytes.size() - 2] == '\r') lines.push_back({"", false});
  return {bytes, lines};
}

TEST_F(LineReaderTest, SplitsBytesIntoLines) {
  const std::string l255(255, 'x');
  const std::string l300 = std::string(255, 'y') + std::string(45, 'z');
  std::string l600;
  for (int i = 0; i < 600; ++i) l600 += static_cast<char>('a' + i % 26);
  struct Row {
    const char* label;
    std::string bytes;
    std::vector<Line> lines;
  };
  const Row rows[] = {
      {"CR LF", "ab\r\ncd\r\n", {{"ab", true}, {"cd", true}, {"", false}}},
      {"CR LF with a blank line", "a\r\n\r\nb", {{"a", true}, {"", true}, {"b", true}}},
      {"CR alone", "ab\rcd\r", {{"ab", true}, {"cd", true}}},
      {"LF alone", "ab\ncd\n", {{"ab", true}, {"cd", true}}},
      {"LF alone with a blank line", "a\n\nb", {{"a", true}, {"", true}, {"b", true}}},
      {"LF CR", "ab\n\rcd", {{"ab", true}, {"", true}, {"cd", true}}},
      {"CR CR LF", "a\r\r\nb", {{"a", true}, {"", true}, {"b", true}}},
      {"255 characters and CR LF", l255 + "\r\nb", {{l255, true}, {"", true, true}, {"b", true}}},
      {"255 characters and LF", l255 + "\nb", {{l255, true}, {"", true, true}, {"b", true}}},
      {"255 characters without a line end", l255, {{l255, true}}},
      {"a longer line",
       l300 + "\r\n",
       {{l300.substr(0, 255), true}, {l300.substr(255), true, true}, {"", false}}},
      {"a line of 600 characters",
       l600 + "\rnext",
       {{l600.substr(0, 255), true},
        {l600.substr(255, 255), true, true},
        {l600.substr(510), true, true},
        {"next", true}}},
      {"byte-order mark",
       "\xEF\xBB\xBF"
       "ab\r\ncd",
       {{"ab", true}, {"cd", true}}},
      {"byte-order mark alone", "\xEF\xBB\xBF", {{"", false}}},
      {"byte-order mark before an empty line", "\xEF\xBB\xBF\r\nb", {{"", true}, {"b", true}}},
      {"byte-order mark later is text",
       "a\r\n\xEF\xBB\xBF"
       "b",
       {{"a", true},
        {"\xEF\xBB\xBF"
         "b",
         true}}},
      {"part of a byte-order mark is text", "\xEF\xBBx\r\n", {{"\xEF\xBBx", true}, {"", false}}},
      {"byte-order mark twice", "\xEF\xBB\xBF\xEF\xBB\xBF", {{"\xEF\xBB\xBF", true}}},
      {"Ctrl-Z in the middle",
       "ab\x1A"
       "cd\r\nef",
       {{"abcd", true}, {"ef", true}}},
      {"Ctrl-Z alone on a line", "a\r\n\x1A", {{"a", true}, {"", false}}},
      {"0 in the middle",
       std::string("a\0b\r\n", 5),
       {{std::string("a\0b", 3), true}, {"", false}}},
      {"0 as the last byte", std::string("ab\0", 3), {{"ab", true}}},
      {"last line without a line end", "ab\r\ncd", {{"ab", true}, {"cd", true}}},
      {"bytes above 127", "\xFE\x84\r\n", {{"\xFE\x84", true}, {"", false}}},
      {"control bytes at every place of a run", EveryPlace().first, EveryPlace().second},
  };
  // Small windows, so that line ends fall on their edges and runs of text are cut short, and one
  // that holds the whole file, where runs of text are taken many bytes at a time.
  for (const uint16_t window : {uint16_t{4}, uint16_t{23}, uint16_t{8192}}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(row.label + std::string(" in a window of ") + std::to_string(window));
      dir_.Put("list.txt", row.bytes);
      LineReader reader;
      ASSERT_TRUE(reader.Init(window));
      reader.Open(Name("list.txt"));
      ASSERT_EQ(reader.LastStatus, 0);
      EXPECT_EQ(ReadAll(reader), row.lines);
      EXPECT_EQ(reader.LastStatus, 0);
      EXPECT_EQ(reader.Pos(), reader.Size());
      reader.Close();
      EXPECT_EQ(reader.LastStatus, 0);
      reader.Done();
    }
  }
}

TEST_F(LineReaderTest, AnEmptyFileGivesNoLine) {
  dir_.Put("empty.txt", "");
  FaultyDos dos;
  LineReader reader;
  ASSERT_TRUE(reader.Init(8192));
  reader.Open(Name("empty.txt"));
  ASSERT_EQ(reader.LastStatus, 0);
  EXPECT_EQ(reader.Pos(), reader.Size());
  const int reads = dos.Calls(dos::Call::kRead);
  EXPECT_TRUE(reader.ReadLine().Empty());
  EXPECT_FALSE(reader.GotLine);
  EXPECT_EQ(dos.Calls(dos::Call::kRead), reads);
  reader.Done();
}

TEST_F(LineReaderTest, AFailedOpenLeavesItsCodeAndTheReaderClosed) {
  LineReader reader;
  ASSERT_TRUE(reader.Init(8192));
  reader.Open(Name("none.txt"));
  EXPECT_NE(reader.LastStatus, 0);
  EXPECT_FALSE(reader.File.IsOpen);
  reader.Close();
  EXPECT_EQ(reader.LastStatus, kStatusNotOpen);
  reader.Done();
  EXPECT_EQ(reader.File.Buffer, nullptr);
}

TEST_F(LineReaderTest, InitWithoutAWindowFails) {
  LineReader reader;
  EXPECT_FALSE(reader.Init(0));
  EXPECT_EQ(reader.File.Status, kStatusNoBuffer);
}

TEST_F(LineReaderTest, AReadThatFailsShortOfTheEndEndsTheInput) {
  struct Row {
    const char* label;
    std::string bytes;
    uint16_t buf_size;
    uint16_t read_outcome;  // of every read after the first line; 0 reads
    std::string appended;   // what another program adds after the first line
    std::vector<Line> lines;
    uint16_t status;
  };
  const Row rows[] = {
      // The next window cannot be loaded.
      {"region locked for good", "ab\r\ncdefgh", 4, 5, "", {{"ab", true}, {"", false}}, 5},
      // The window holds the end of data as it was at the open; the new bytes lie past it.
      {"file lengthened meanwhile",
       "ab\r\ncd",
       8,
       0,
       "ef\r\n",
       {{"ab", true}, {"cd", true}},
       kStatusReadStalled},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    dir_.Put("list.txt", row.bytes);
    FaultyDos dos;
    LineReader reader;
    ASSERT_TRUE(reader.Init(row.buf_size));
    reader.Open(Name("list.txt"));
    ASSERT_EQ(reader.LastStatus, 0);
    std::vector<Line> lines;
    Str255 first = reader.ReadLine();
    lines.push_back({first.ToString(), reader.GotLine != 0});
    if (row.read_outcome != 0) {
      dos.FailCall(dos::Call::kRead, dos.Calls(dos::Call::kRead) + 1, row.read_outcome, 1000);
    }
    if (!row.appended.empty()) dir_.Put("list.txt", row.bytes + row.appended);
    for (const Line& line : ReadAll(reader)) lines.push_back(line);
    EXPECT_EQ(lines, row.lines);
    EXPECT_EQ(reader.LastStatus, row.status);
    EXPECT_LT(reader.Pos(), reader.Size());
    reader.Done();
  }
}

TEST_F(LineReaderTest, EraseAndRenameReportTheirOutcome) {
  dir_.Put("a.txt", "x\r\n");
  LineReader reader;
  ASSERT_TRUE(reader.Init(16));
  reader.Open(Name("a.txt"));
  reader.Rename(Name("b.txt"));
  EXPECT_EQ(reader.LastStatus, 0);
  EXPECT_TRUE(dir_.Exists("b.txt"));
  reader.Erase();
  EXPECT_EQ(reader.LastStatus, 0);
  EXPECT_FALSE(dir_.Exists("b.txt"));
  reader.Erase();
  EXPECT_NE(reader.LastStatus, 0);
  reader.Done();
}

}  // namespace
}  // namespace fileio
