#include "app/list_job.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "app/entry_conversion.h"
#include "app/program_state.h"
#include "platform/dos/dos_services.h"
#include "platform/dos/fault_injecting_services.h"
#include "platform/testing/scratch_dir.h"

namespace app {

using fileio::BufferedFile;

namespace {

namespace fs = std::filesystem;

const std::string kOldList = "OLD.ZIP      the list as it was\r\n";
const std::string kSource = "NEW.ZIP      the new list\r\n";
const std::string kNewList = "NEW.ZIP             0  00-00-80  the new list\r\n";

void Write(const fs::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary) << bytes;
}

std::string Read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return "<missing>";
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A job run in-process in a scratch directory over DOS services that fail where a row says, so
// that faults no real run can make on demand (a full disk) decide what CloseLists does.
struct FaultRow {
  const char* label;
  bool old_target;
  std::function<void(dos::FaultInjectingServices&)> faults;
  std::string target_after;
  int exit_code = 0;  // 1: the job fails: the new list could not be put in place
};

class CloseListsTest : public testing::TestWithParam<FaultRow> {
 protected:
  void SetUp() override { ASSERT_TRUE(scratch_.ok()); }
  void TearDown() override { dos::SetCurrent(nullptr); }

  // The job SRC.BBS to NEW.BBS with the files looked up in the current directory.
  static ProgramState& JobFromSrcToNew() {
    ProgramState& s = Program();
    s.SourceListName = "SRC.BBS";
    s.TargetListName = "NEW.BBS";
    s.FilesDir = "";
    s.Lookup.Init();
    return s;
  }

  testkit::ScratchDir scratch_{{.prefix = "listupd-job-", .enter = true}};
  const fs::path& dir_ = scratch_.path();
};

TEST_P(CloseListsTest, ReplacesTheTargetOnlyWithACompleteList) {
  const FaultRow& row = GetParam();
  Write(dir_ / "src.bbs", kSource);
  if (row.old_target) Write(dir_ / "new.bbs", kOldList);
  dos::FaultInjectingServices faulty(dos::Current());
  dos::SetCurrent(&faulty);
  JobFromSrcToNew();

  auto job = [&] {
    OpenLists();
    row.faults(faulty);
    ConvertList();
    CloseLists();
  };
  job();
  EXPECT_EQ(Program().Outcome.failed, row.exit_code != 0);

  EXPECT_EQ(Read(dir_ / "new.bbs"), row.target_after);
  EXPECT_EQ(Read(dir_ / "src.bbs"), kSource);
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir_)) {
    left.push_back(entry.path().filename().string());
  }
  std::sort(left.begin(), left.end());
  std::vector<std::string> expected = {"src.bbs"};
  if (row.target_after != "<missing>") expected.insert(expected.begin(), "new.bbs");
  EXPECT_EQ(left, expected);
}

// Fault verbs: the next call of Function fails with Error; the next write comes back short.
void FailNext(dos::FaultInjectingServices& f, dos::Call function, uint16_t error) {
  f.FailCall(function, f.Calls(function) + 1, error);
}
void ShortenNextWrite(dos::FaultInjectingServices& f) {
  f.ShortenWrite(f.Calls(dos::Call::kWrite) + 1, 10);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, CloseListsTest,
    testing::Values(
        FaultRow{"CompleteListReplacesTheOld", true, [](dos::FaultInjectingServices&) {}, kNewList},
        FaultRow{"CompleteListMakesTheTarget", false, [](dos::FaultInjectingServices&) {},
                 kNewList},
        // The disk fills up as the last window is written out.
        FaultRow{"ShortWriteKeepsTheOld", true, ShortenNextWrite, kOldList, 1},
        FaultRow{"ShortWriteLeavesNoTarget", false, ShortenNextWrite, "<missing>", 1},
        // Another program has the old target open for a moment: the replace waits for it.
        FaultRow{"BlockedReplaceIsRetried", true,
                 [](dos::FaultInjectingServices& f) {
                   f.FailCall(dos::Call::kReplaceFile, f.Calls(dos::Call::kReplaceFile) + 1,
                              dos::kAccessDenied, BufferedFile::kRetryAttempts - 1);
                 },
                 kNewList},
        // The disk cannot take the list when it is committed.
        FaultRow{"FailedCommitKeepsTheOld", true,
                 [](dos::FaultInjectingServices& f) {
                   FailNext(f, dos::Call::kCommit, dos::kAccessDenied);
                 },
                 kOldList, 1},
        // The files directory cannot be read on (no handle left, no memory): the job ends as
        // a failure instead of writing the entry as a missing file.
        FaultRow{"FailedLookupKeepsTheOld", true,
                 [](dos::FaultInjectingServices& f) {
                   FailNext(f, dos::Call::kFindFirst, dos::kTooManyOpenFiles);
                 },
                 kOldList, 1},
        FaultRow{"FailedLookupLeavesNoTarget", false,
                 [](dos::FaultInjectingServices& f) {
                   FailNext(f, dos::Call::kFindFirst, dos::kInsufficientMemory);
                 },
                 "<missing>", 1},
        // The old target was made read-only meanwhile and cannot be replaced, however often
        // the replace is tried.
        FaultRow{"OldTargetThatCannotGoStays", true,
                 [](dos::FaultInjectingServices& f) {
                   f.FailCall(dos::Call::kReplaceFile, f.Calls(dos::Call::kReplaceFile) + 1,
                              dos::kAccessDenied, BufferedFile::kRetryAttempts);
                 },
                 kOldList, 1},
        // The target is no longer as it was found: not retried, the old one stays.
        FaultRow{"ATargetThatChangedStays", true,
                 [](dos::FaultInjectingServices& f) {
                   FailNext(f, dos::Call::kReplaceFile, dos::kSharingViolation);
                 },
                 kOldList, 1}),
    [](const testing::TestParamInfo<FaultRow>& info) { return info.param.label; });

}  // namespace

namespace {

// After the first line that fails to reach the new list, the rest of the list is only shown:
// every further write-back would fail the same way and cost its pause. A line may fail without
// losing a byte of its own: when it ends on the window's last byte, its bytes are all taken and
// the write-back that follows them comes back short.
TEST_F(CloseListsTest, AFailedWriteStopsWritingTheRestOfTheList) {
  struct Row {
    const char* label;
    std::function<std::string(int)> line;  // source line I
  };
  const Row rows[] = {
      {"lines that end anywhere in the window",
       [](int i) { return "NEW.ZIP      entry " + std::to_string(i) + "\r\n"; }},
      // 64 bytes a new line, 128 of them a window of 8192 bytes.
      {"a line that ends on the window's last byte",
       [](int) { return "NEW.ZIP      " + std::string(29, 'd') + "\r\n"; }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    std::string source;
    for (int i = 0; i < 400; ++i) source += row.line(i);
    Write(dir_ / "src.bbs", source);
    Write(dir_ / "new.bbs", kOldList);
    dos::FaultInjectingServices faulty(dos::Current());
    dos::SetCurrent(&faulty);
    ProgramState& s = JobFromSrcToNew();

    OpenLists();
    const int writes_before = faulty.Calls(dos::Call::kWrite);
    faulty.ShortenWrite(writes_before + 1, 10);
    ConvertList();
    const int writes_in_conversion = faulty.Calls(dos::Call::kWrite) - writes_before;
    CloseLists();
    EXPECT_TRUE(s.Outcome.failed);
    s.Outcome = {};
    dos::SetCurrent(nullptr);

    EXPECT_EQ(writes_in_conversion, 1) << "only the window that met the full disk was written";
    EXPECT_EQ(Read(dir_ / "new.bbs"), kOldList);
  }
}

}  // namespace

namespace {

// Temporary files that runs cut short left behind go with the next run in the directory; one
// that a running program holds (DOS answers 5 to its delete) stays, and the new list takes the
// next free name.
TEST_F(CloseListsTest, StaleTemporaryFilesGoAndHeldOnesStay) {
  Write(dir_ / "src.bbs", kSource);
  Write(dir_ / "lu000000.$$$", "held by a running program");
  Write(dir_ / "lu000001.$$$", "left by a killed run");
  Write(dir_ / "lu000002.$$$", "left by a killed run");
  Write(dir_ / "lu1.$$$", "not a name the program makes");
  dos::FaultInjectingServices faulty(dos::Current());
  dos::SetCurrent(&faulty);
  FailNext(faulty, dos::Call::kDeleteOwnFile, dos::kAccessDenied);
  ProgramState& s = JobFromSrcToNew();

  OpenLists();
  const textutil::Str255 temporary = s.Replacement.Temporary();
  ConvertList();
  CloseLists();

  EXPECT_TRUE(temporary.ToString().ends_with("\\LU000001.$$$")) << temporary.ToString();
  EXPECT_EQ(Read(dir_ / "new.bbs"), kNewList);
  EXPECT_EQ(Read(dir_ / "lu000000.$$$"), "held by a running program");
  EXPECT_EQ(Read(dir_ / "lu000001.$$$"), "<missing>");
  EXPECT_EQ(Read(dir_ / "lu000002.$$$"), "<missing>");
  EXPECT_EQ(Read(dir_ / "lu1.$$$"), "not a name the program makes");
}

}  // namespace
}  // namespace app
