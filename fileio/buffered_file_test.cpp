/*
 * Checks BufferedFile by running it against files in a temporary directory and comparing its
 * fields, its Status and the resulting bytes on disk. The fixture supplies the directory, the
 * recorded pauses and one BufferedFile; a test gives that object a window with Init, opens or
 * creates a file, moves data and ends with Done. Small windows of 4 to 16 bytes force loads and
 * write-backs that short data would not cause otherwise. Where the number or size of DOS calls
 * matters, a FaultyDos in the test counts them and injects error codes or short writes. Bytes on
 * disk are compared after a Close or another step that writes the window back, because until then
 * they may exist in the window alone.
 */
#include "fileio/buffered_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "fileio/fileio_test_support.h"
#include "platform/dos/hold_process.h"

namespace fileio {

using textutil::Str255;

namespace {

using fileio_test::FaultyDos;
using fileio_test::PauseRecorder;
using fileio_test::TempDir;

// In a DOS open mode the low bits give the access (0 read, 2 read and write) and bits 4 to 6 the
// sharing, where 4 denies nothing to others.
constexpr uint8_t kReadDenyNone = 0x40;
constexpr uint8_t kReadWriteDenyNone = 0x42;

// The invariants an open file keeps after every operation.
void ExpectInvariants(const BufferedFile& f) {
  EXPECT_LE(f.BufCount, f.BufSize);
  EXPECT_LE(f.BufStart, f.CurPos);
  // The sum is formed in 64 bits because BufStart + BufCount could pass the largest int32_t near
  // the upper limit of a position.
  EXPECT_LE(int64_t{f.CurPos}, int64_t{f.BufStart} + f.BufCount);
  // A dirty window must hold bytes: a DOS write of zero bytes does not do nothing, it sets the
  // file's length to the place of the file pointer.
  if (f.Dirty) {
    EXPECT_GT(f.BufCount, 0);
  }
}

// Reads at the current position and trims the result to what ReadBlock reports as moved, so a read
// cut short by the end of data shows as a shorter string. Status stays in the object for the
// caller to check.
std::string Read(BufferedFile& f, uint16_t count) {
  std::string out(count, '\0');
  uint16_t moved = 0;
  f.ReadBlock(out.data(), count, moved);
  out.resize(moved);
  return out;
}

// Returns the count that WriteBlock reports. That count says the bytes were accepted, not that
// they are on disk. The length is passed in 16 bits, so bytes must hold fewer than 65536.
uint16_t Write(BufferedFile& f, std::string_view bytes) {
  uint16_t moved = 0;
  f.WriteBlock(bytes.data(), static_cast<uint16_t>(bytes.size()), moved);
  return moved;
}

// Starts each test with an empty directory object and a BufferedFile that has no window yet. Tests
// call Done themselves because the destructor of BufferedFile is defaulted and neither closes the
// handle nor gives up the window. The directory is declared first and so is destroyed last.
class BufferedFileTest : public ::testing::Test {
 protected:
  Str255 Name(const std::string& name) const { return Str255(dir_.At(name)); }

  TempDir dir_;
  PauseRecorder pauses_;
  BufferedFile file_;
};

// The file is put in place before the Open, so Status 1 can only come from the absent window and
// not from a name that was not found.
TEST_F(BufferedFileTest, InitWithoutAWindowFails) {
  EXPECT_FALSE(file_.Init(0));
  EXPECT_EQ(file_.Status, kStatusNoBuffer);
  EXPECT_EQ(file_.Buffer, nullptr);
  dir_.Put("a.txt", "abc");
  file_.Open(Name("a.txt"), kReadDenyNone);
  EXPECT_EQ(file_.Status, kStatusNoBuffer);
  EXPECT_FALSE(file_.IsOpen);
  file_.Done();
}

TEST_F(BufferedFileTest, OpenRecordsTheExpandedNameAndTheSize) {
  dir_.Put("game.zip", "0123456789");
  ASSERT_TRUE(file_.Init(16));
  file_.Open(Name("game.zip"), kReadDenyNone);
  ASSERT_EQ(file_.Status, kStatusOk);
  EXPECT_TRUE(file_.IsOpen);
  EXPECT_EQ(file_.File.Name.ToString(), dir_.DosAt("GAME.ZIP"));
  EXPECT_EQ(file_.DataEnd, 10);
  EXPECT_EQ(file_.Size(), 10);
  EXPECT_EQ(file_.Pos(), 0);
  // A pattern opens the first entry that matches, under that entry's full name.
  dir_.Put("game.arj", "x");
  // Opened while GAME.ZIP is still open, so this also replaces one file by another. Both entries
  // match the pattern; the DataEnd of 1 rather than 10 confirms that the data belongs to the name
  // recorded.
  file_.Open(Name("game.*"), kReadDenyNone);
  ASSERT_EQ(file_.Status, kStatusOk);
  EXPECT_EQ(file_.File.Name.ToString(), dir_.DosAt("GAME.ARJ"));
  EXPECT_EQ(file_.DataEnd, 1);
  file_.Done();
}

// The name is looked up before any open is attempted, so a missing file costs neither an open call
// nor a pause. The test leaves the exact error code open.
TEST_F(BufferedFileTest, OpenOfAMissingNameTriesNoOpen) {
  FaultyDos dos;
  ASSERT_TRUE(file_.Init(16));
  file_.Open(Name("none.txt"), kReadDenyNone);
  EXPECT_NE(file_.Status, kStatusOk);
  EXPECT_FALSE(file_.IsOpen);
  EXPECT_EQ(dos.Calls(dos::Call::kOpen), 0);
  EXPECT_TRUE(pauses_.Pauses().empty());
  file_.Done();
}

// Drives the retry loop of each blocked operation from a table: code 5 is tried again up to five
// attempts, any other code ends the loop at once, and a success ends it with Status 0.
TEST_F(BufferedFileTest, BlockedCallsAreTriedFiveTimesWithAPauseAfterEachFailure) {
  using dos::Call;
  struct Row {
    const char* label;
    Call call;
    std::vector<uint16_t> outcomes;  // of the attempts (0: the host does the call); the last
                                     // one repeats
    int attempts;
    uint16_t status;
  };
  const Row rows[] = {
      {"open blocked for good", Call::kOpen, {5}, 5, 5},
      {"open refused with another code", Call::kOpen, {4}, 1, 4},
      {"open blocked twice", Call::kOpen, {5, 5, 0}, 3, 0},
      {"open blocked, then another code", Call::kOpen, {5, 2}, 2, 2},
      {"create blocked for good", Call::kCreate, {5}, 5, 5},
      {"create refused with another code", Call::kCreate, {3}, 1, 3},
      {"window load blocked for good", Call::kRead, {5}, 5, 5},
      {"window load blocked once", Call::kRead, {5, 0}, 2, 0},
      {"write-back blocked for good", Call::kWrite, {5}, 5, 5},
      {"write-back refused with another code", Call::kWrite, {6}, 1, 6},
  };
  constexpr int kForGood = 100;  // more attempts than any operation makes
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    dir_.Put("a.txt", "abcdef");
    FaultyDos dos;
    int before = 0;
    // The next calls of the row's function meet the row's outcomes.
    auto script = [&] {
      // Calls are numbered from the creation of the FaultyDos, so the faults are placed relative
      // to the count so far. Outcomes {5, 5, 0} fail calls before + 1 and before + 2 once each and
      // leave before + 3 to the host; {5, 2} fails the first with 5 and the following ones with 2.
      before = dos.Calls(row.call);
      for (size_t i = 0; i < row.outcomes.size(); ++i) {
        if (row.outcomes[i] == 0) continue;
        const bool last = i + 1 == row.outcomes.size();
        dos.FailCall(row.call, before + static_cast<int>(i) + 1, row.outcomes[i],
                     last ? kForGood : 1);
      }
      // The recorder belongs to the fixture and outlives a row, so pauses of earlier rows and of
      // the preparing calls must be dropped here.
      pauses_.Pauses().clear();
    };
    BufferedFile f;
    ASSERT_TRUE(f.Init(4));
    if (row.call == Call::kOpen) {
      script();
      f.Open(Name("a.txt"), kReadDenyNone);
      EXPECT_EQ(bool(f.IsOpen), row.status == 0);
    } else if (row.call == Call::kCreate) {
      script();
      f.Create(Name("new.txt"), kReadWriteDenyNone);
      EXPECT_EQ(bool(f.IsOpen), row.status == 0);
    } else if (row.call == Call::kRead) {
      f.Open(Name("a.txt"), kReadDenyNone);
      ASSERT_EQ(f.Status, kStatusOk);
      // Scripted after the Open because opening loads no window; the first load comes with the
      // read below.
      script();
      std::string got = Read(f, 2);
      EXPECT_EQ(got, row.status == 0 ? "ab" : "");
      EXPECT_EQ(f.Status, row.status);
    } else {
      f.Open(Name("a.txt"), kReadWriteDenyNone);
      ASSERT_EQ(f.Status, kStatusOk);
      Write(f, "xy");
      // The two bytes fit the window of 4, so no write has gone out yet and the scripted outcomes
      // meet the write-back made by Close.
      script();
      f.Close();
      // A Close whose write-back fails leaves the file open and the window dirty, so that the
      // bytes are kept and the Close can be repeated.
      EXPECT_EQ(bool(f.IsOpen), row.status != 0);
      EXPECT_EQ(bool(f.Dirty), row.status != 0);
    }
    EXPECT_EQ(f.Status, row.status);
    EXPECT_EQ(dos.Calls(row.call) - before, row.attempts);
    // Each failed attempt is followed by a pause, even the last one and even one with a code that
    // is not retried. So {5} gives 5 pauses, {4} gives 1, and {5, 5, 0} gives 2 for its 3
    // attempts.
    const int failures = row.status == 0 ? row.attempts - 1 : row.attempts;
    EXPECT_EQ(pauses_.Pauses(), std::vector<uint16_t>(failures, 180));
    // Done writes back a window that is still dirty, so the faults must be gone before it runs.
    dos.ClearFaults();
    f.Done();
  }
}

TEST_F(BufferedFileTest, AFileThatAnotherProgramHoldsInDenyAllCannotBeOpened) {
  dir_.Put("held.txt", "abc");
  constexpr char kReadWriteDenyAll[] = "12";
  dos::HoldProcess holder({dir_.DosAt("HELD.TXT"), kReadWriteDenyAll});
  // The open below may run only once the other process really holds the file; otherwise it could
  // succeed by coming first.
  ASSERT_TRUE(holder.ready()) << holder.reply();
  ASSERT_TRUE(file_.Init(16));
  file_.Open(Name("held.txt"), kReadDenyNone);
  EXPECT_EQ(file_.Status, kStatusAccessDenied);
  EXPECT_FALSE(file_.IsOpen);
  EXPECT_EQ(pauses_.Pauses(), std::vector<uint16_t>(5, 180));
  EXPECT_EQ(holder.Release(), 0);
  // The same object is used again without another Init: a failed open leaves the window in place
  // and the object ready for a new file.
  file_.Open(Name("held.txt"), kReadDenyNone);
  EXPECT_EQ(file_.Status, kStatusOk);
  file_.Done();
}

TEST_F(BufferedFileTest, AShortWriteBackGives101AndKeepsTheWindowDirty) {
  ASSERT_TRUE(file_.Init(8));
  {
    // The inner scope ends the FaultyDos before the second Close, which then meets no injected
    // outcome.
    FaultyDos dos;
    file_.Create(Name("out.txt"), kReadWriteDenyNone);
    ASSERT_EQ(file_.Status, kStatusOk);
    EXPECT_EQ(Write(file_, "hello"), 5);
    // The disk takes one byte less than asked, once.
    dos.ShortenWrite(dos.Calls(dos::Call::kWrite) + 1, 4);
    file_.Close();
    EXPECT_EQ(file_.Status, kStatusShortWrite);
    EXPECT_TRUE(file_.IsOpen);
    EXPECT_TRUE(file_.Dirty);
    EXPECT_EQ(file_.BufCount, 5);
    EXPECT_EQ(file_.CurPos, 5);
    // A short write counts as a failed attempt and brings its pause, but unlike code 5 it is not
    // tried again.
    EXPECT_EQ(pauses_.Pauses(), std::vector<uint16_t>{180});
  }
  // A later Close writes the window back whole.
  file_.Close();
  EXPECT_EQ(file_.Status, kStatusOk);
  EXPECT_FALSE(file_.IsOpen);
  EXPECT_EQ(dir_.Get("out.txt"), "hello");
  file_.Done();
}

TEST_F(BufferedFileTest, ReadBlockCrossesWindowBoundaries) {
  const std::string data = "0123456789ABCDEFGHIJ";
  dir_.Put("data.bin", data);
  struct Row {
    const char* label;
    int32_t from;
    uint16_t count;
    std::string bytes;
  };
  // The file has 20 bytes and the window 4. Asking for 9 bytes from 17 gives the 3 that remain;
  // asking at 20 gives none. Both count as success, so callers detect the end by the count moved
  // and not by Status.
  const Row rows[] = {
      {"inside one window", 0, 3, "012"},
      {"a whole window", 4, 4, "4567"},
      {"across one boundary", 2, 5, "23456"},
      {"across several windows", 1, 17, "123456789ABCDEFGH"},
      {"up to the end", 13, 7, "DEFGHIJ"},
      {"beyond the end", 17, 9, "HIJ"},
      {"at the end", 20, 4, ""},
      {"nothing asked", 5, 0, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    BufferedFile f;
    ASSERT_TRUE(f.Init(4));
    f.Open(Name("data.bin"), kReadDenyNone);
    ASSERT_EQ(f.Status, kStatusOk);
    f.Seek(row.from);
    EXPECT_EQ(Read(f, row.count), row.bytes);
    EXPECT_EQ(f.Status, kStatusOk);
    EXPECT_EQ(f.Pos(), row.from + static_cast<int32_t>(row.bytes.size()));
    ExpectInvariants(f);
    // Reading on from there gives the rest of the data.
    const std::string rest = data.substr(f.Pos());
    EXPECT_EQ(Read(f, 40), rest);
    f.Done();
  }
}

// Reads and writes share one position and one window, so each step starts where the one before
// ended unless a Seek comes between.
TEST_F(BufferedFileTest, WritesMixedWithReadsAndSeeksKeepEveryByte) {
  dir_.Put("data.bin", "0123456789ABCDEFGHIJ");
  ASSERT_TRUE(file_.Init(4));
  file_.Open(Name("data.bin"), kReadWriteDenyNone);
  ASSERT_EQ(file_.Status, kStatusOk);
  file_.Seek(3);
  EXPECT_EQ(Write(file_, "abcdef"), 6);  // over 3..8, across two windows
  ExpectInvariants(file_);
  EXPECT_EQ(Read(file_, 2), "9A");
  file_.Seek(18);
  EXPECT_EQ(Write(file_, "xyz"), 3);  // overwrites the end and appends
  ExpectInvariants(file_);
  file_.Seek(1);
  EXPECT_EQ(Read(file_, 5), "12abc");
  // The read ended at 6, so this covers 6 to 15, including the "def" left from the first write,
  // and stops just before "GH".
  EXPECT_EQ(Write(file_, "0123456789"), 10);  // a window's worth and more in one write
  file_.Close();
  ASSERT_EQ(file_.Status, kStatusOk);
  EXPECT_EQ(dir_.Get("data.bin"), "012abc0123456789GHxyz");
  file_.Done();
}

// Writes of every length from every place, over the file's data, across its end and past it,
// through a window of 9 bytes and then a short write after each: the file holds what writing
// the bytes into a plain copy gives (a gap reads as 0), and each write moves the position on.
TEST_F(BufferedFileTest, WritesOfEveryLengthAtEveryPlaceKeepEveryByte) {
  const std::string data = "0123456789ABCDEFGHIJ";
  auto write_into = [](std::string& model, size_t at, const std::string& bytes) {
    // Growing comes first because replace throws when its start lies beyond the string. An empty
    // write at 26 also grows the copy to 26 here, though it adds nothing to the file by itself;
    // the three bytes that follow in every case bring both to the same length.
    if (model.size() < at + bytes.size()) model.resize(at + bytes.size(), '\0');
    model.replace(at, bytes.size(), bytes);
  };
  // Places run to 6 past the 20 bytes of data, and lengths to 21, which is two windows of 9 and 3
  // bytes more. The pairs thus cover writes that stay in a window, end on its border and span
  // several.
  for (int from = 0; from <= 26; ++from) {
    for (int length = 0; length <= 21; ++length) {
      SCOPED_TRACE("from " + std::to_string(from) + ", length " + std::to_string(length));
      dir_.Put("data.bin", data);
      BufferedFile f;
      ASSERT_TRUE(f.Init(9));
      f.Open(Name("data.bin"), kReadWriteDenyNone);
      ASSERT_EQ(f.Status, kStatusOk);
      std::string model = data;
      // A read first, so that a window holds data where the writes begin.
      EXPECT_EQ(Read(f, 2), "01");
      f.Seek(from);
      std::string bytes;
      // Every byte of the run differs, 'a' up to 'u', so a byte stored in the wrong place shows in
      // the comparison.
      for (int i = 0; i < length; ++i) bytes += static_cast<char>('a' + i);
      EXPECT_EQ(Write(f, bytes), length);
      write_into(model, static_cast<size_t>(from), bytes);
      ExpectInvariants(f);
      EXPECT_EQ(f.Pos(), from + length);
      EXPECT_EQ(Write(f, "xyz"), 3);
      write_into(model, static_cast<size_t>(from + length), "xyz");
      ExpectInvariants(f);
      EXPECT_EQ(f.Pos(), from + length + 3);
      f.Close();
      ASSERT_EQ(f.Status, kStatusOk);
      EXPECT_EQ(dir_.Get("data.bin"), model);
      f.Done();
    }
  }
}

TEST_F(BufferedFileTest, ALineByLineWriterWritesBackAWindowAtATime) {
  struct Row {
    const char* label;
    uint16_t buf_size;
    int line_length;
    int lines;
    std::vector<uint16_t> writes_before_close;
    std::vector<uint16_t> writes_at_close;
  };
  // A window is written back when it is full, and also when a write ends on its last byte. With 8
  // bytes and lines of 3, the third line fills the window (8 written, 1 carried over); two more
  // lines bring the new window to 7, which puts the position on its last byte, so 7 go out and
  // Close has nothing left. Lines of 9 through 4 bytes give 4, 4 and 1 over, then 4, 4 and 2 over
  // for Close.
  const Row rows[] = {
      {"lines that fill the window exactly", 8, 4, 5, {8, 8}, {4}},
      {"lines that end one short of the window", 8, 7, 3, {7, 7, 7}, {}},
      {"lines across the window's end", 8, 3, 5, {8, 7}, {}},
      {"less than a window", 8, 3, 2, {}, {6}},
      {"lines longer than the window", 4, 9, 2, {4, 4, 4, 4}, {2}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    FaultyDos dos;
    BufferedFile f;
    ASSERT_TRUE(f.Init(row.buf_size));
    f.Create(Name("list.txt"), kReadWriteDenyNone);
    ASSERT_EQ(f.Status, kStatusOk);
    // Leaves out whatever creating the file may have written, so the list holds the line writer's
    // write-backs alone.
    dos.write_sizes.clear();
    std::string all;
    int written_back = 0;
    for (int i = 0; i < row.lines; ++i) {
      std::string line(row.line_length, static_cast<char>('a' + i));
      all += line;
      EXPECT_EQ(Write(f, line), line.size());
      // The list keeps growing over the lines, so the sum is rebuilt from all of it each time and
      // reset at the end of the pass.
      for (uint16_t n : dos.write_sizes) written_back += n;
      // Only what has been written back is on disk.
      EXPECT_EQ(f.Size(), written_back);
      written_back = 0;
    }
    EXPECT_EQ(dos.write_sizes, row.writes_before_close);
    dos.write_sizes.clear();
    f.Close();
    EXPECT_EQ(f.Status, kStatusOk);
    EXPECT_EQ(dos.write_sizes, row.writes_at_close);
    EXPECT_EQ(dir_.Get("list.txt"), all);
    f.Done();
  }
}

TEST_F(BufferedFileTest, SeekPastTheEndOfDataInsideTheWindowLeavesZeros) {
  ASSERT_TRUE(file_.Init(16));
  file_.Create(Name("out.bin"), kReadWriteDenyNone);
  EXPECT_EQ(Write(file_, "abc"), 3);
  // Position 6 lies inside the window of 16, so the window stays at 0 and its count grows from 3
  // to 6, with zeros in bytes 3 to 5.
  file_.Seek(6);
  EXPECT_EQ(file_.Status, kStatusOk);
  EXPECT_EQ(file_.CurPos, 6);
  EXPECT_EQ(file_.BufStart, 0);
  EXPECT_EQ(file_.BufCount, 6);
  EXPECT_EQ(Write(file_, "xyz"), 3);
  file_.Seek(2);
  EXPECT_EQ(Read(file_, 10), std::string("c\0\0\0xyz", 7));
  // A position on the window's last byte moves the window: the bytes so far are written back.
  file_.Seek(15);
  EXPECT_EQ(file_.BufStart, 15);
  // Seeking to 15 does not lengthen the file: only the 9 bytes held by the window were written
  // back, and the final content has 9 bytes too.
  EXPECT_EQ(file_.Size(), 9);
  file_.Close();
  EXPECT_EQ(dir_.Get("out.bin"), std::string("abc\0\0\0xyz", 9));
  file_.Done();
}

// The first file's bytes must go out through its own handle before that handle is replaced. The
// window must also be emptied, or the read from the second file would return bytes of the first.
TEST_F(BufferedFileTest, ASecondOpenWritesBackTheDirtyWindowFirst) {
  dir_.Put("a.txt", "aaaa");
  dir_.Put("b.txt", "bbbbbbb");
  ASSERT_TRUE(file_.Init(16));
  file_.Open(Name("a.txt"), kReadWriteDenyNone);
  EXPECT_EQ(Write(file_, "XY"), 2);
  file_.Open(Name("b.txt"), kReadDenyNone);
  EXPECT_EQ(file_.Status, kStatusOk);
  EXPECT_EQ(dir_.Get("a.txt"), "XYaa");
  EXPECT_EQ(file_.File.Name.ToString(), dir_.DosAt("B.TXT"));
  EXPECT_EQ(file_.DataEnd, 7);
  EXPECT_EQ(file_.CurPos, 0);
  EXPECT_EQ(file_.BufCount, 0);
  EXPECT_FALSE(file_.Dirty);
  EXPECT_EQ(Read(file_, 3), "bbb");
  file_.Done();
}

TEST_F(BufferedFileTest, CreateReplacesAnExistingFile) {
  // The old content is longer than the new, so any remainder of it would show behind "new".
  dir_.Put("list.txt", "an older and longer content");
  ASSERT_TRUE(file_.Init(16));
  file_.Create(Name("list.txt"), kReadWriteDenyNone);
  ASSERT_EQ(file_.Status, kStatusOk);
  EXPECT_EQ(file_.File.Name.ToString(), dir_.DosAt("LIST.TXT"));
  EXPECT_EQ(file_.DataEnd, 0);
  EXPECT_EQ(file_.Size(), 0);
  Write(file_, "new");
  file_.Close();
  EXPECT_EQ(dir_.Get("list.txt"), "new");
  // A name that does not exist yet is recorded as given.
  file_.Create(Name("fresh.txt"), kReadWriteDenyNone);
  ASSERT_EQ(file_.Status, kStatusOk);
  EXPECT_EQ(file_.File.Name.ToString(), dir_.At("fresh.txt"));
  file_.Done();
  EXPECT_TRUE(dir_.Exists("fresh.txt"));
}

// An existing file is deleted before the create service is called, so a refused deletion ends
// Create early: no create call is made and the old content stays.
TEST_F(BufferedFileTest, CreateOfAReadOnlyFileGives5AndCreatesNothing) {
  dir_.Put("list.txt", "keep");
  ASSERT_EQ(chmod(dir_.At("list.txt").c_str(), 0444), 0);
  FaultyDos dos;
  ASSERT_TRUE(file_.Init(16));
  file_.Create(Name("list.txt"), kReadWriteDenyNone);
  EXPECT_EQ(file_.Status, kStatusAccessDenied);
  EXPECT_FALSE(file_.IsOpen);
  EXPECT_EQ(dos.Calls(dos::Call::kCreate), 0);
  // The deletion is not retried.
  EXPECT_TRUE(pauses_.Pauses().empty());
  EXPECT_EQ(dir_.Get("list.txt"), "keep");
  file_.Done();
}

TEST_F(BufferedFileTest, CreateOfADeviceOpensItWithoutDeletingAnything) {
  FaultyDos dos;
  ASSERT_TRUE(file_.Init(16));
  file_.Create(Name("NUL"), kReadWriteDenyNone);
  EXPECT_EQ(file_.Status, kStatusOk);
  EXPECT_TRUE(file_.IsOpen);
  // The 9 bytes wait in the window of 16 and go to the device only at Close, whose Status 0 shows
  // that it took them.
  EXPECT_EQ(Write(file_, "swallowed"), 9);
  file_.Close();
  EXPECT_EQ(file_.Status, kStatusOk);
  EXPECT_EQ(dos.Calls(dos::Call::kCreate), 1);
  file_.Done();
}

TEST_F(BufferedFileTest, CreateSharesTheNewFileAsTheModeAsks) {
  ASSERT_TRUE(file_.Init(16));
  file_.Create(Name("list.txt"), kReadWriteDenyNone);
  ASSERT_EQ(file_.Status, kStatusOk);
  Write(file_, "abc");
  // Position 16 is outside the window of 16 bytes, so "abc" goes to disk while the file stays
  // open. The reader then asks for 8 bytes and finds 3, since the Seek alone adds nothing to the
  // file.
  file_.Seek(16);  // writes the window back
  BufferedFile reader;
  ASSERT_TRUE(reader.Init(16));
  reader.Open(Name("list.txt"), kReadDenyNone);
  EXPECT_EQ(reader.Status, kStatusOk);
  EXPECT_EQ(Read(reader, 8), "abc");
  reader.Done();
  file_.Done();
}

// Create takes over the standard output handle instead of making a file, so there is no create
// call. Close marks the object closed but must leave the handle alone, or the program would lose
// its output. No bytes are written, so nothing appears there.
TEST_F(BufferedFileTest, TheEmptyNameWritesToStandardOutputAndNeverClosesIt) {
  FaultyDos dos;
  ASSERT_TRUE(file_.Init(16));
  file_.Create(Str255(), kReadWriteDenyNone);
  EXPECT_EQ(file_.Status, kStatusOk);
  EXPECT_TRUE(file_.IsOpen);
  EXPECT_EQ(file_.File.Handle, dos::kStdOut);
  file_.Close();
  EXPECT_EQ(file_.Status, kStatusOk);
  EXPECT_FALSE(file_.IsOpen);
  EXPECT_EQ(dos.Calls(dos::Call::kCreate), 0);
  EXPECT_EQ(dos.Calls(dos::Call::kClose), 0);
  file_.Done();
}

TEST_F(BufferedFileTest, OperationsOnAClosedFileGive103AndChangeNothing) {
  dir_.Put("a.txt", "abc");
  ASSERT_TRUE(file_.Init(16));
  file_.Open(Name("a.txt"), kReadDenyNone);
  EXPECT_EQ(Read(file_, 2), "ab");
  file_.Close();
  ASSERT_EQ(file_.Status, kStatusOk);
  // This copy shares the Buffer pointer with file_ and serves for comparing fields only. The
  // window is given up once, by the Done of file_.
  const BufferedFile before = file_;
  auto same = [&] {
    EXPECT_EQ(file_.BufStart, before.BufStart);
    EXPECT_EQ(file_.BufCount, before.BufCount);
    EXPECT_EQ(file_.CurPos, before.CurPos);
    EXPECT_EQ(file_.DataEnd, before.DataEnd);
    EXPECT_EQ(file_.Dirty, before.Dirty);
    EXPECT_EQ(file_.IsOpen, before.IsOpen);
  };
  char buf[4];
  // Starts at 9 so that the 0 expected at the end must have been stored by a call.
  uint16_t moved = 9;
  struct Row {
    const char* label;
    std::function<void()> call;
  };
  const Row rows[] = {
      {"Close", [&] { file_.Close(); }},
      {"ReadBlock", [&] { file_.ReadBlock(buf, 4, moved); }},
      {"WriteBlock", [&] { file_.WriteBlock(buf, 4, moved); }},
      {"Seek", [&] { file_.Seek(1); }},
      {"Size", [&] { EXPECT_EQ(file_.Size(), 0); }},
      {"Truncate", [&] { file_.Truncate(); }},
      {"LockRegion", [&] { file_.LockRegion(0, 1); }},
      {"UnlockRegion", [&] { file_.UnlockRegion(0, 1); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // Reset for each row, so that 103 comes from this call and is not left over from the one
    // before.
    file_.Status = kStatusOk;
    row.call();
    EXPECT_EQ(file_.Status, kStatusNotOpen);
    same();
  }
  EXPECT_EQ(moved, 0);
  file_.Done();
}

TEST_F(BufferedFileTest, TruncateCutsAtThePositionAndKeepsTheFileOpen) {
  dir_.Put("data.bin", "0123456789");
  ASSERT_TRUE(file_.Init(4));
  file_.Open(Name("data.bin"), kReadWriteDenyNone);
  file_.Seek(5);
  Write(file_, "ab");  // a dirty window over the cut
  file_.Seek(6);
  // The write covered 5 and 6 and gave "01234ab789", partly in the window alone. Cutting at 6
  // keeps "01234a": the pending 'a' must survive and the 'b' must not come back with a later
  // write-back.
  file_.Truncate();
  EXPECT_EQ(file_.Status, kStatusOk);
  EXPECT_TRUE(file_.IsOpen);
  EXPECT_EQ(file_.DataEnd, 6);
  EXPECT_EQ(file_.Size(), 6);
  EXPECT_EQ(file_.Pos(), 6);
  ExpectInvariants(file_);
  EXPECT_EQ(Read(file_, 4), "");
  Write(file_, "xy");
  file_.Seek(4);
  EXPECT_EQ(Read(file_, 10), "4axy");
  file_.Close();
  EXPECT_EQ(dir_.Get("data.bin"), "01234axy");
  file_.Done();
}

// The pending "X" must reach the disk before the name changes, which "Xbc" under the new name
// proves. Rename records the new name as given. The second half erases a file that is open for
// reading only.
TEST_F(BufferedFileTest, EraseAndRenameCloseTheFileFirst) {
  dir_.Put("a.txt", "abc");
  ASSERT_TRUE(file_.Init(16));
  file_.Open(Name("a.txt"), kReadWriteDenyNone);
  Write(file_, "X");
  file_.Rename(Name("b.txt"));
  EXPECT_EQ(file_.Status, kStatusOk);
  EXPECT_FALSE(file_.IsOpen);
  EXPECT_EQ(file_.File.Name.ToString(), dir_.At("b.txt"));
  EXPECT_FALSE(dir_.Exists("a.txt"));
  EXPECT_EQ(dir_.Get("b.txt"), "Xbc");
  file_.Open(Name("b.txt"), kReadDenyNone);
  file_.Erase();
  EXPECT_EQ(file_.Status, kStatusOk);
  EXPECT_FALSE(file_.IsOpen);
  EXPECT_FALSE(dir_.Exists("b.txt"));
  file_.Done();
}

TEST_F(BufferedFileTest, AFileShortenedByAnotherProgramDoesNotStallTransfers) {
  dir_.Put("data.bin", "0123456789ABCDEFGHIJ");
  ASSERT_TRUE(file_.Init(4));
  file_.Open(Name("data.bin"), kReadWriteDenyNone);
  EXPECT_EQ(Read(file_, 4), "0123");
  // Shortens the file behind the object's back: its DataEnd still says 20 while the disk holds 6
  // bytes. A transfer that trusted DataEnd would go on asking for bytes that never come.
  ASSERT_EQ(truncate(dir_.At("data.bin").c_str(), 6), 0);
  // Reading ends where the file on disk now ends.
  EXPECT_EQ(Read(file_, 8), "45");
  EXPECT_EQ(file_.Status, kStatusOk);
  EXPECT_EQ(Read(file_, 8), "");
  EXPECT_EQ(file_.Status, kStatusOk);
  // Writing there goes on as an append.
  file_.Seek(10);
  EXPECT_EQ(Write(file_, "xyz"), 3);
  EXPECT_EQ(file_.Status, kStatusOk);
  file_.Close();
  EXPECT_EQ(dir_.Get("data.bin"), std::string("012345\0\0\0\0xyz", 13));
  file_.Done();
}

TEST_F(BufferedFileTest, DoneReleasesTheHandleWhenTheWriteBackFails) {
  FaultyDos dos;
  ASSERT_TRUE(file_.Init(16));
  file_.Create(Name("out.txt"), kReadWriteDenyNone);
  Write(file_, "abc");
  // Create has already closed a handle once, when it reopened the file with the mode asked for, so
  // the close made by Done is counted from here.
  const int closes_before = dos.Calls(dos::Call::kClose);
  dos.FailCall(dos::Call::kWrite, dos.Calls(dos::Call::kWrite) + 1, 6, 100);
  file_.Done();
  // Status keeps the code of the failed write-back, although the close after it goes through.
  EXPECT_EQ(file_.Status, 6);
  EXPECT_FALSE(file_.IsOpen);
  EXPECT_EQ(file_.Buffer, nullptr);
  EXPECT_EQ(dos.Calls(dos::Call::kClose), closes_before + 1);
}

// Status 0 is expected whether or not DOS offers file locking, because code 1 from the lock
// service counts as success.
TEST_F(BufferedFileTest, LockAndUnlockActOnTheOpenFile) {
  dir_.Put("a.txt", "abcdef");
  ASSERT_TRUE(file_.Init(16));
  file_.Open(Name("a.txt"), kReadWriteDenyNone);
  file_.LockRegion(0, 4);
  EXPECT_EQ(file_.Status, kStatusOk);
  file_.UnlockRegion(0, 4);
  EXPECT_EQ(file_.Status, kStatusOk);
  file_.Done();
}

}  // namespace
}  // namespace fileio
