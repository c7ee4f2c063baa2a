/*
 * Drives complete list jobs through TargetReplacement and checks what is left on the disk
 * afterwards. The fixture makes either the host's DOS or the memory drive the current services,
 * and the code under test and the helpers then work through that same pointer. A job opens the
 * source, notes it, sets up the target, writes the new list, notes the end of the read, closes the
 * source and calls Finish, in that order. Other programs are played by callbacks placed between
 * these steps, so the step at which one runs decides which check has to notice it.
 */
#include "fileio/target_replacement.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fileio/buffered_file.h"
#include "fileio/fileio_test_support.h"
#include "platform/dos/forwarding_services.h"
#include "platform/dos/host_services.h"
#include "platform/dos/memory_services.h"

namespace fileio {
namespace {

using textutil::Str255;

constexpr char kOld[] = "OLD.ZIP the list as it was read\r\n";
constexpr char kNew[] = "NEW.ZIP the new list\r\n";
constexpr char kOldTarget[] = "TARGET.ZIP the old target\r\n";
constexpr char kEditor[] = "EDITOR.ZIP saved by an editor\r\n";
// Get returns this when the open fails, so a file that cannot be opened for another reason also
// reads as missing.
constexpr char kMissing[] = "<missing>";

enum class Drive { kHost, kMemory };

// The same cases over the host's DOS, in a scratch directory, and over the memory drive, in
// C:\TEST. Everything is arranged through DOS calls; what another program does is done with
// the sharing support off, as by a program that does not use it.
class TargetReplacementTest : public testing::TestWithParam<Drive> {
 protected:
  // The services have to be current before a test body runs, since the helpers and the code under
  // test go through dos::Current(). The memory drive also needs its test directory made first.
  TargetReplacementTest() {
    if (GetParam() == Drive::kMemory) {
      memory_.MakeDirectory("C:\\TEST");
      memory_.ChangeDirectory("C:\\TEST");
      dos::SetCurrent(&memory_);
    } else {
      dos::SetCurrent(&host_);
    }
  }
  ~TargetReplacementTest() override {
    dos::SetSharingLoaded(true);
    // Drops the pointer before host_ and memory_ are destroyed. After the commit test it still
    // points to that test's local recorder, which is gone by now, so no DOS call may come before
    // this line.
    dos::SetCurrent(nullptr);
  }

 public:
  // Public, like the helpers below, because the callbacks of the job rows call them through a
  // TargetReplacementTest reference, which protected access would not allow.
  std::string Name(const std::string& relative) const {
    return GetParam() == Drive::kMemory ? "C:\\TEST\\" + relative : dir_.DosAt(relative);
  }
  // A failed ASSERT here leaves only this helper, and the test goes on. The length is passed in 16
  // bits, so Bytes has to stay below 65536 bytes.
  void Put(const std::string& relative, const std::string& bytes) {
    dos::Handle handle;
    ASSERT_EQ(dos::Current().Create(Name(relative).c_str(), 0, &handle), dos::kOk) << relative;
    uint16_t done = 0;
    ASSERT_EQ(
        dos::Current().Write(handle, bytes.data(), static_cast<uint16_t>(bytes.size()), &done),
        dos::kOk);
    dos::Current().Close(handle);
  }
  std::string Get(const std::string& relative) {
    dos::Handle handle;
    if (dos::Current().Open(Name(relative).c_str(), 0x40, &handle) != dos::kOk) return kMissing;
    std::string bytes;
    char buffer[256];
    uint16_t done = 0;
    // A read error ends the loop just as the end of the file does. The bytes so far are then
    // returned, and the caller's comparison shows the difference.
    while (dos::Current().Read(handle, buffer, sizeof buffer, &done) == dos::kOk && done > 0) {
      bytes.append(buffer, done);
    }
    dos::Current().Close(handle);
    return bytes;
  }
  // What another program does, one that takes no part in DOS's sharing.
  void AsAnotherProgram(const std::function<void()>& act) {
    dos::SetSharingLoaded(false);
    act();
    dos::SetSharingLoaded(true);
  }
  void RenameOver(const std::string& from, const std::string& to) {
    // A DOS rename does not replace an existing file, so the old one is deleted first. The status
    // is ignored because there may be nothing to delete.
    dos::Current().Delete(Name(to).c_str());
    ASSERT_EQ(dos::Current().Rename(Name(from).c_str(), Name(to).c_str()), dos::kOk);
  }
  void Overwrite(const std::string& relative, int32_t offset, const std::string& bytes) {
    dos::Handle handle;
    ASSERT_EQ(dos::Current().Open(Name(relative).c_str(), 0x42, &handle), dos::kOk);
    int32_t position = 0;
    // A negative offset means the end of the file, so -1 appends.
    if (offset < 0) {
      dos::Current().Seek(handle, dos::kFromEnd, 0, &position);
    } else {
      dos::Current().Seek(handle, dos::kFromStart, offset, &position);
    }
    uint16_t done = 0;
    dos::Current().Write(handle, bytes.data(), static_cast<uint16_t>(bytes.size()), &done);
    dos::Current().Close(handle);
  }
  // The temporary files left in Relative_dir ("" for the test directory).
  int TemporaryFiles(const std::string& relative_dir = "") {
    const std::string pattern =
        Name(relative_dir.empty() ? "LU??????.$$$" : relative_dir + "\\LU??????.$$$");
    // DOS keeps the state of the search in the transfer area between FindFirst and FindNext, so
    // this record has to last for the whole loop.
    dos::SearchRecord found = {};
    dos::Current().SetTransferArea(&found);
    int count = 0;
    for (uint16_t status = dos::Current().FindFirst(pattern.c_str(), 0); status == dos::kOk;
         status = dos::Current().FindNext()) {
      ++count;
    }
    return count;
  }

 protected:
  fileio_test::TempDir dir_;
  dos::HostServices host_;
  dos::MemoryServices memory_;
};

// A job from Source to Target: opened, set up, the new list written, the source read to its
// end; Meanwhile (during the read) and Last (between the end of the read and the replace).
struct JobRow {
  // Not only shown in failure messages: the job calls NoteIncomplete when the label contains "did
  // not reach", so rewording that row changes what it tests.
  const char* label;
  bool in_place;
  std::function<void(TargetReplacementTest&)> meanwhile;
  std::function<void(TargetReplacementTest&)> last;
  bool replaced;
  std::string target_after;  // kMissing for none
  TargetReplacement::Failure failure = TargetReplacement::Failure::kNone;
};

using Failure = TargetReplacement::Failure;

// Stands for a stage without interference. The loop calls both callbacks unconditionally, and an
// empty std::function would throw.
void Nothing(TargetReplacementTest&) {}

TEST_P(TargetReplacementTest, ReplacesOnlyWhatWasRead) {
  const std::vector<JobRow> rows = {
      {"in place, nothing happens", true, Nothing, Nothing, true, kNew},
      {"in place, an editor saves during the read", true,
       [](TargetReplacementTest& t) {
         // Written with sharing on, as no one holds this new file; only the rename over the open
         // source needs it off.
         t.Put("list.new", kEditor);
         t.AsAnotherProgram([&] { t.RenameOver("list.new", "src.bbs"); });
       },
       Nothing, false, kEditor, Failure::kSourceChanged},
      {"in place, overwritten during the read", true,
       [](TargetReplacementTest& t) {
         // Three bytes replace three, so the list keeps its 33 bytes and its size cannot give the
         // change away.
         t.AsAnotherProgram([&] { t.Overwrite("src.bbs", 0, "ODD"); });
       },
       Nothing, false, "ODD.ZIP the list as it was read\r\n", Failure::kSourceChanged},
      {"in place, deleted during the read", true,
       [](TargetReplacementTest& t) {
         // The new list must not bring back a name that was deleted, so nothing is expected under
         // it afterwards.
         t.AsAnotherProgram([&] { dos::Current().Delete(t.Name("src.bbs").c_str()); });
       },
       Nothing, false, kMissing, Failure::kSourceChanged},
      {"in place, appended to before the replace", true, Nothing,
       [](TargetReplacementTest& t) {
         // Runs after NoteSourceAtEnd has looked at the source, so only a check made within Finish
         // can notice the added line.
         t.AsAnotherProgram([&] { t.Overwrite("src.bbs", -1, "MORE.ZIP\r\n"); });
       },
       false, std::string(kOld) + "MORE.ZIP\r\n", Failure::kSourceChanged},
      {"in place, an editor saves before the replace", true, Nothing,
       [](TargetReplacementTest& t) {
         t.Put("list.new", kEditor);
         t.AsAnotherProgram([&] { t.RenameOver("list.new", "src.bbs"); });
       },
       false, kEditor, Failure::kSourceChanged},
      {"another target, nothing happens", false, Nothing, Nothing, true, kNew},
      {"another target, the source changes during the read", false,
       [](TargetReplacementTest& t) {
         // The target itself is untouched here, yet it must stay as it is, because the new list
         // was made from a source that has since changed.
         t.AsAnotherProgram([&] { t.Overwrite("src.bbs", 0, "ODD"); });
       },
       Nothing, false, kOldTarget, Failure::kSourceChanged},
      {"another target, saved over before the replace", false, Nothing,
       [](TargetReplacementTest& t) {
         // Only the source is protected from changes of content. A separate target that was saved
         // over is still replaced, and the editor's version is lost.
         t.Put("list.new", kEditor);
         t.AsAnotherProgram([&] { t.RenameOver("list.new", "new.bbs"); });
       },
       true, kNew},
      {"another target, a line did not reach the new list", false, [](TargetReplacementTest&) {},
       Nothing, false, kOldTarget, Failure::kWriteList},
  };
  for (const JobRow& row : rows) {
    SCOPED_TRACE(row.label);
    Put("src.bbs", kOld);
    const std::string target_name = row.in_place ? "src.bbs" : "new.bbs";
    if (!row.in_place) Put("new.bbs", kOldTarget);
    BufferedFile source, target;
    ASSERT_TRUE(source.Init(512));
    ASSERT_TRUE(target.Init(512));
    TargetReplacement replacement;
    source.Open(Str255(Name("src.bbs")), 0x40);
    ASSERT_EQ(source.Status, kStatusOk);
    ASSERT_TRUE(replacement.NoteSourceOpened(source));
    ASSERT_TRUE(replacement.SetUp(target, Str255(Name(target_name))));
    EXPECT_EQ(replacement.InPlace(), row.in_place);
    uint16_t moved = 0;
    // The array's size counts the terminating null, which does not belong in the list: 23 - 1 = 22
    // bytes.
    target.WriteBlock(kNew, sizeof kNew - 1, moved);
    if (std::string(row.label).find("did not reach") != std::string::npos) {
      replacement.NoteIncomplete();
    }
    char buffer[64];
    // A short read marks the end. The 33 bytes of kOld come in one read of up to 64, and 33 != 64
    // stops the loop; a list of exactly 64 bytes would take a second read that moves 0.
    do {
      source.ReadBlock(buffer, sizeof buffer, moved);
    } while (moved == sizeof buffer);
    // The bytes have been read by now, but the source is still open and its end not yet noted,
    // which is what counts as during the read.
    row.meanwhile(*this);
    replacement.NoteSourceAtEnd(source, source.Pos());
    source.Close();
    row.last(*this);

    EXPECT_EQ(replacement.Finish(target), row.replaced);
    EXPECT_EQ(replacement.failure(), row.failure);
    EXPECT_EQ(Get(target_name), row.target_after);
    // Holds for both outcomes: the temporary file has either taken the target's name or been
    // removed.
    EXPECT_EQ(TemporaryFiles(), 0);
    EXPECT_FALSE(replacement.Pending());
    source.Done();
    target.Done();
    // The rows share these names, so they are cleared for the next one. The statuses are ignored,
    // since some rows leave one or more of the files absent.
    dos::Current().Delete(Name("src.bbs").c_str());
    dos::Current().Delete(Name("new.bbs").c_str());
    dos::Current().Delete(Name("list.new").c_str());
  }
}

TEST_P(TargetReplacementTest, ATargetInAMovedDirectoryIsNotReplacedAndLeavesNothing) {
  // The comma expression discards the result of create_directory and yields 0, so both branches
  // can be compared with 0.
  ASSERT_EQ(GetParam() == Drive::kMemory ? memory_.MakeDirectory(Name("SUB").c_str())
                                         : (std::filesystem::create_directory(dir_.At("sub")), 0),
            0);
  Put("src.bbs", kOld);
  Put("sub\\new.bbs", kOldTarget);
  BufferedFile source, target;
  ASSERT_TRUE(source.Init(512));
  ASSERT_TRUE(target.Init(512));
  TargetReplacement replacement;
  source.Open(Str255(Name("src.bbs")), 0x40);
  ASSERT_TRUE(replacement.NoteSourceOpened(source));
  ASSERT_TRUE(replacement.SetUp(target, Str255(Name("sub\\new.bbs"))));
  uint16_t moved = 0;
  target.WriteBlock(kNew, sizeof kNew - 1, moved);
  // The temporary file moves along with its directory, so the name it was created under no longer
  // leads to it. Finish still has to get rid of it, which is why the count below looks in the
  // moved directory.
  ASSERT_EQ(dos::Current().Rename(Name("SUB").c_str(), Name("MOVED").c_str()), dos::kOk);
  // Nothing was read in this test, so the full size is given as the position to make the source
  // count as read to its end.
  replacement.NoteSourceAtEnd(source, source.Size());
  source.Close();

  EXPECT_FALSE(replacement.Finish(target));
  EXPECT_EQ(Get("moved\\new.bbs"), kOldTarget);
  EXPECT_EQ(TemporaryFiles("moved"), 0);
  source.Done();
  target.Done();
}

// Records the calls that decide durability, in order, and passes everything on.
class RecordingDos final : public dos::ForwardingServices {
 public:
  using ForwardingServices::ForwardingServices;
  uint16_t Commit(dos::Handle handle) override {
    // Recorded before the call is passed on, so the list shows the order of the attempts, whether
    // or not they succeed.
    calls.push_back("commit " + std::to_string(handle));
    return ForwardingServices::Commit(handle);
  }
  uint16_t ReplaceFileIf(const char* new_name, const char* target_name,
                         const FileIdentity& expected, ReplaceCondition condition) override {
    calls.push_back(std::string("replace ") + new_name);
    return ForwardingServices::ReplaceFileIf(new_name, target_name, expected, condition);
  }
  std::vector<std::string> calls;
};

// The new list is committed (and so on the disk) before it takes the target's place; the
// services then commit the directory (the host test of that is in the fault suite).
TEST_P(TargetReplacementTest, TheNewListIsCommittedBeforeTheReplace) {
  // Takes the services current at this point as the ones to forward to, so it has to be built
  // before it is made current itself. Being declared first, it also outlives the two files.
  RecordingDos recording(dos::Current());
  dos::SetCurrent(&recording);
  Put("src.bbs", kOld);
  Put("new.bbs", kOldTarget);
  BufferedFile source, target;
  ASSERT_TRUE(source.Init(512));
  ASSERT_TRUE(target.Init(512));
  TargetReplacement replacement;
  source.Open(Str255(Name("src.bbs")), 0x40);
  ASSERT_TRUE(replacement.NoteSourceOpened(source));
  ASSERT_TRUE(replacement.SetUp(target, Str255(Name("new.bbs"))));
  // Noted now because Finish closes the file, and the commit has to be on this very handle.
  const dos::Handle handle = target.File.Handle;
  uint16_t moved = 0;
  target.WriteBlock(kNew, sizeof kNew - 1, moved);
  replacement.NoteSourceAtEnd(source, source.Size());
  source.Close();
  ASSERT_TRUE(replacement.Finish(target));

  // Compares the whole list, so a second commit, a commit after the replace or a replace from
  // another name would fail too.
  EXPECT_EQ(recording.calls,
            (std::vector<std::string>{"commit " + std::to_string(handle),
                                      "replace " + replacement.Temporary().ToString()}));
  EXPECT_EQ(Get("new.bbs"), kNew);
  source.Done();
  target.Done();
}

INSTANTIATE_TEST_SUITE_P(Drives, TargetReplacementTest,
                         testing::Values(Drive::kHost, Drive::kMemory),
                         [](const testing::TestParamInfo<Drive>& info) {
                           // Becomes the last part of the test's name, where only letters, digits
                           // and underscores are accepted.
                           return info.param == Drive::kHost ? "Host" : "Memory";
                         });

}  // namespace
}  // namespace fileio
