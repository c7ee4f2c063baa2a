// When the directory cache reads a directory again: by the change stamps and a clock of the
// cache's own, whatever the wall clock and the directory's dates say.
#include "platform/dos/directory_cache.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "platform/testing/scratch_dir.h"

namespace dos {
namespace {

// A clock that moves only when a test moves it, and by Step at every reading (a read of a
// directory then takes Step). The wall clock stands where a test sets it, and the file systems
// stamp by this machine's clock only when a test says so: until then a listing settles by the
// monotonic clock alone.
class FakeClock final : public CacheClock {
 public:
  int64_t MonotonicNs() override { return now_ns_ += step_ns_; }
  int64_t RealtimeNs() override { return wall_ns_; }
  bool StampsByOwnClock(int) override {
    ++file_system_questions_;
    return own_clock_;
  }
  void AdvanceMs(int64_t ms) { now_ns_ += ms * 1'000'000; }
  void SetStepNs(int64_t ns) { step_ns_ = ns; }
  void SetWallNs(int64_t ns) { wall_ns_ = ns; }
  void SetOwnClock(bool own_clock) { own_clock_ = own_clock; }
  int file_system_questions() const { return file_system_questions_; }

 private:
  int64_t now_ns_ = 1'000'000'000;
  int64_t step_ns_ = 0;
  int64_t wall_ns_ = 0;
  bool own_clock_ = false;
  int file_system_questions_ = 0;
};

int64_t Nanoseconds(const timespec& t) {
  return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

class DirectoryCacheTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(scratch_.ok()); }

  std::string Path() const { return scratch_.path().string(); }
  void MakeFile(const std::string& name) { std::ofstream(scratch_.path() / name) << "x"; }
  void RemoveFile(const std::string& name) { unlink((scratch_.path() / name).c_str()); }
  // Dates the directory itself: its modification time is Seconds (its change time is the
  // host's own).
  void DateDirectory(time_t seconds) {
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, Path().c_str(), times, 0), 0);
  }
  // Whether Name is in the listing Get gives now, and how many reads of a kept listing it took.
  bool Lists(const std::string& name) {
    int error = 0;
    const DirectoryListing* listing = cache_.Get(Path(), &error);
    EXPECT_NE(listing, nullptr) << error;
    return listing != nullptr && listing->FindHostName(name) != nullptr;
  }
  uint64_t Reads() const { return cache_.generation(); }

  testkit::ScratchDir scratch_{{.prefix = "listupd-cache-"}};
  FakeClock clock_;
  DirectoryCache cache_{clock_};
};

// A directory dated in the future (a skewed clock, a restored archive) settles as any other:
// once its stamp has stood for the settling window, its listing is kept while it stays.
TEST_F(DirectoryCacheTest, ADirectoryDatedInTheFutureSettles) {
  MakeFile("a.zip");
  DateDirectory(2'145'916'800);  // 2038-01-01
  EXPECT_TRUE(Lists("a.zip"));
  clock_.AdvanceMs(100);
  EXPECT_TRUE(Lists("a.zip"));  // read again, a settling window after its stamp was seen
  const uint64_t reads = Reads();
  for (int i = 0; i < 100; ++i) {
    clock_.AdvanceMs(100);
    EXPECT_TRUE(Lists("a.zip"));
  }
  EXPECT_EQ(Reads(), reads);
  // A change moves the stamp, and is seen.
  MakeFile("b.zip");
  EXPECT_TRUE(Lists("b.zip"));
}

// A small directory is read again at every change: a file made or removed is seen at once
// (the clock stands still, so its listing never settles; the directory is dated apart at each
// change, so that its stamp moves also where the file system's clock would not tick between
// two changes).
TEST_F(DirectoryCacheTest, ASmallDirectoryThatChangesIsReadAtEveryChange) {
  for (int i = 0; i < 20; ++i) {
    const std::string name = "f" + std::to_string(i) + ".zip";
    MakeFile(name);
    DateDirectory(1'000'000'000 + 2 * i);
    EXPECT_TRUE(Lists(name)) << name;
    RemoveFile(name);
    DateDirectory(1'000'000'001 + 2 * i);
    EXPECT_FALSE(Lists(name)) << name;
  }
}

// A listing not settled yet whose stamp stays is kept until the settling window has passed since
// the stamp was first seen (a read before that could not settle it), then read once more, which
// settles it; the same after the layer's own change forgot it.
TEST_F(DirectoryCacheTest, AListingNotSettledIsKeptWhileItsStampStaysUntilTheWindowHasPassed) {
  MakeFile("a.zip");
  for (const bool forgotten : {false, true}) {
    SCOPED_TRACE(forgotten ? "after Invalidate" : "first read");
    if (forgotten) cache_.Invalidate(Path());
    EXPECT_TRUE(Lists("a.zip"));
    const uint64_t reads = Reads();
    for (int i = 0; i < 19; ++i) {
      clock_.AdvanceMs(1);
      EXPECT_TRUE(Lists("a.zip"));
      EXPECT_FALSE(Lists("b.zip"));  // a name not there does not make it read again either
    }
    EXPECT_EQ(Reads(), reads) << "read again within the window";
    clock_.AdvanceMs(1);
    EXPECT_TRUE(Lists("a.zip"));
    EXPECT_EQ(Reads(), reads + 1) << "not read again once the window passed";
    for (int i = 0; i < 10; ++i) {
      clock_.AdvanceMs(100);
      EXPECT_TRUE(Lists("a.zip"));
    }
    EXPECT_EQ(Reads(), reads + 1) << "not settled by the read after the window";
  }
  // A stamp that moved is read again at once.
  MakeFile("b.zip");
  DateDirectory(1'000'000'000);
  EXPECT_TRUE(Lists("b.zip"));
}

// A listing settles at its first read when the directory's status-change time lies a settling
// window before the wall clock and its file system stamps by this machine's clock; otherwise by
// the monotonic clock, as any other. Either way a change after the read is seen.
TEST_F(DirectoryCacheTest, AnOldChangeTimeSettlesAtTheFirstReadOnlyOnAFileSystemOfOurClock) {
  MakeFile("a.zip");
  struct stat st;
  ASSERT_EQ(stat(Path().c_str(), &st), 0);
  const int64_t changed_ns = Nanoseconds(st.st_ctim);
  const int64_t window_ns = DirectoryCache::SettleWindowOf(st.st_mtim, st.st_ctim);
  struct Row {
    const char* label;
    int64_t wall_minus_changed_ns;
    bool own_clock;
    bool settles;  // at the first read
  };
  const Row rows[] = {
      {"changed a second before, a file system of our clock", 1'000'000'000, true, true},
      {"changed the window before", window_ns, true, true},
      {"changed within the window", window_ns - 1, true, false},
      {"changed just now", 0, true, false},
      {"changed in the future (a clock set back)", -1'000'000'000, true, false},
      {"a file system of another clock (NFS, FUSE, FAT, unknown)", 1'000'000'000, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    FakeClock clock;
    clock.SetWallNs(changed_ns + row.wall_minus_changed_ns);
    clock.SetOwnClock(row.own_clock);
    DirectoryCache cache(clock);
    int error = 0;
    ASSERT_NE(cache.Get(Path(), &error), nullptr) << error;
    clock.AdvanceMs(100);
    ASSERT_NE(cache.Get(Path(), &error), nullptr) << error;
    EXPECT_EQ(cache.generation(), row.settles ? 0U : 1U) << "read again";
    const uint64_t reads = cache.generation();
    clock.AdvanceMs(100);
    ASSERT_NE(cache.Get(Path(), &error), nullptr) << error;
    EXPECT_EQ(cache.generation(), reads) << "settled by now";
  }
  // A change after a read settled that way moves the stamp (the host's clock stamps it) and is
  // seen; the file system is asked about once for its device.
  FakeClock clock;
  clock.SetWallNs(changed_ns + 1'000'000'000);
  clock.SetOwnClock(true);
  DirectoryCache cache(clock);
  int error = 0;
  const DirectoryListing* listing = cache.Get(Path(), &error);
  ASSERT_NE(listing, nullptr) << error;
  EXPECT_EQ(listing->FindHostName("b.zip"), nullptr);
  MakeFile("b.zip");
  listing = cache.Get(Path(), &error);
  ASSERT_NE(listing, nullptr) << error;
  EXPECT_NE(listing->FindHostName("b.zip"), nullptr);
  EXPECT_EQ(clock.file_system_questions(), 1);
}

// The rule itself, over whole-second stamps too: those settle by the coarse window, by either
// clock.
TEST(DirectorySettling, TheWindowIsTheCoarseOneForWholeSecondStamps) {
  constexpr int64_t kSecond = 1'000'000'000;
  const timespec fine{1'700'000'000, 123};
  const timespec whole{1'700'000'000, 0};
  const int64_t changed_ns = 1'700'000'000 * kSecond;
  struct Row {
    const char* label;
    timespec times;
    int64_t stood_ns;
    int64_t wall_minus_changed_ns;
    bool own_clock;
    bool settles;
  };
  const Row rows[] = {
      {"fine: stood the window", fine, DirectoryCache::kSettleWindowNs, 0, false, true},
      {"fine: stood less", fine, DirectoryCache::kSettleWindowNs - 1, 0, false, false},
      {"fine: changed the window before", fine, 0, DirectoryCache::kSettleWindowNs, true, true},
      {"fine: changed the window before, other clock", fine, 0, DirectoryCache::kSettleWindowNs,
       false, false},
      {"fine: changed in the future", fine, 0, -kSecond, true, false},
      {"whole: stood a second", whole, kSecond, 0, true, false},
      {"whole: stood the coarse window", whole, DirectoryCache::kCoarseSettleWindowNs, 0, false,
       true},
      {"whole: changed a second before", whole, 0, kSecond, true, false},
      {"whole: changed the coarse window before", whole, 0, DirectoryCache::kCoarseSettleWindowNs,
       true, true},
      {"whole: changed the coarse window before, other clock", whole, 0,
       DirectoryCache::kCoarseSettleWindowNs, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const int64_t wall_ns = changed_ns + row.times.tv_nsec + row.wall_minus_changed_ns;
    EXPECT_EQ(
        DirectoryCache::SettlesAtRead(row.stood_ns, wall_ns, row.times, row.times, row.own_clock),
        row.settles);
  }
}

// The host's answer for a file system whose times are not stamps of changes by our clock.
TEST(DirectorySettling, TheHostTakesAnUnknownFileSystemAsOneOfAnotherClock) {
  const int fd = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_FALSE(HostCacheClock().StampsByOwnClock(fd));
  close(fd);
}

// A large directory that another program changes all the time is read again only once the time
// its last read took has passed kRereadSpacing times over; meanwhile the listing read last is
// given, and a change is seen from the next read on.
TEST_F(DirectoryCacheTest, ALargeDirectoryThatChangesAllTheTimeIsReadAtMostSoOften) {
  for (size_t i = 0; i < DirectoryCache::kCheapListingNames; ++i) {
    MakeFile("file" + std::to_string(i));
  }
  clock_.SetStepNs(1'000'000);  // a read takes 1 ms by the clock
  EXPECT_TRUE(Lists("file0"));
  clock_.AdvanceMs(100);
  EXPECT_TRUE(Lists("file0"));  // settled
  clock_.SetStepNs(0);
  const uint64_t reads = Reads();
  MakeFile("new.zip");
  // The time the last read took (1 ms) times the spacing has not passed: the change waits. The
  // directory's stamp moves at every change (its date set apart each time, as the file
  // system's clock would only from one of its ticks to the next).
  for (int i = 0; i < 50; ++i) {
    MakeFile("busy" + std::to_string(i % 2));
    RemoveFile("busy" + std::to_string((i + 1) % 2));
    DateDirectory(1'000'000'000 + i);
    EXPECT_FALSE(Lists("new.zip"));
  }
  EXPECT_EQ(Reads(), reads);
  clock_.AdvanceMs(DirectoryCache::kRereadSpacing);
  EXPECT_TRUE(Lists("new.zip"));
  EXPECT_EQ(Reads(), reads + 1);
}

// A listing not settled yet whose stamp a check finds as it was read is taken as it is for a
// moment (GetRecent), as a settled one is; a stamp that moved is checked at every call, and the
// listing is read again, settled, once its time comes.
TEST_F(DirectoryCacheTest, AListingNotSettledYetIsTakenAsItIsForAMomentAfterACheck) {
  for (size_t i = 0; i < DirectoryCache::kCheapListingNames; ++i) {
    MakeFile("file" + std::to_string(i));
  }
  clock_.SetStepNs(50'000'000);  // a read takes 50 ms by the clock: read again after 200
  EXPECT_TRUE(Lists("file0"));   // read as the stamp is first seen: not settled
  clock_.SetStepNs(0);
  const uint64_t reads = Reads();
  int error = 0;
  bool unchecked = false;
  struct Row {
    const char* label;
    bool change;     // the directory changes (its stamp moves) before the calls
    bool unchecked;  // what GetRecent says right after a Get
  };
  const Row rows[] = {
      {"the stamp as it was read", false, true},
      {"a stamp that moved", true, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // Past the moment the check before is trusted, within the time before a read again.
    clock_.AdvanceMs(DirectoryCache::kRecentCheckMs + 10);
    if (row.change) {
      MakeFile("new.zip");
      DateDirectory(1'000'000'000);
    }
    ASSERT_NE(cache_.Get(Path(), &error), nullptr);
    ASSERT_NE(cache_.GetRecent(Path(), &error, &unchecked), nullptr);
    EXPECT_EQ(unchecked, row.unchecked);
    EXPECT_EQ(Reads(), reads) << "read again before its time";
  }
  clock_.AdvanceMs(100);
  EXPECT_TRUE(Lists("new.zip"));
  EXPECT_EQ(Reads(), reads + 1);
}

// A directory that is another one now (renamed over the one listed) is read at once.
TEST_F(DirectoryCacheTest, AnotherDirectoryInThePlaceIsReadAtOnce) {
  for (size_t i = 0; i < DirectoryCache::kCheapListingNames; ++i) {
    MakeFile("file" + std::to_string(i));
  }
  clock_.SetStepNs(1'000'000);
  EXPECT_TRUE(Lists("file0"));
  clock_.SetStepNs(0);
  const std::string other = Path() + ".other";
  ASSERT_EQ(mkdir(other.c_str(), 0755), 0);
  std::ofstream(other + "/only.zip") << "x";
  const std::string old = Path() + ".old";
  ASSERT_EQ(rename(Path().c_str(), old.c_str()), 0);
  ASSERT_EQ(rename(other.c_str(), Path().c_str()), 0);
  EXPECT_TRUE(Lists("only.zip"));
  // The scratch directory removes the one in its place; the old one goes here.
  std::error_code ignored;
  std::filesystem::remove_all(old, ignored);
}

}  // namespace
}  // namespace dos
