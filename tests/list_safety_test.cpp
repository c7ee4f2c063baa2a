// A list is a sysop's only copy. These tests run the built listupd as real processes against
// what a files area meets: other runs at the same time, signals at any moment, a full disk,
// names that do not fit DOS, lists owned by others or with several names, lists too large for
// DOS. Each checks that a target always holds either its old list or one complete new list,
// and that nothing is left behind.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "e2e_support.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

const std::string kOldList = "OLD.ZIP      the list as it was before the run\r\n";

// Rounds of a randomised case: Base, or Base times LISTUPD_SOAK_ROUNDS for a longer soak
// (scripts/soak).
int Rounds(int base) {
  const char* soak = std::getenv("LISTUPD_SOAK_ROUNDS");
  const int factor = soak != nullptr ? std::max(1, std::atoi(soak)) : 1;
  return base * factor;
}

// A list of Lines entries for GAME.ZIP whose descriptions carry Tag, so that lists of
// different runs can be told apart line by line.
std::string TaggedList(const std::string& tag, int lines) {
  std::string list;
  for (int i = 0; i < lines; ++i) {
    list += "GAME.ZIP     " + tag + " entry " + std::to_string(i) + " of the list\r\n";
  }
  return list;
}

// A run of listupd in Dir with its console and standard output going to /dev/null, so that
// it never waits for a reader: started, then signalled or waited for.
class QuietRun {
 public:
  QuietRun(const fs::path& dir, const std::vector<std::string>& args) {
    pid_ = fork();
    if (pid_ == 0) {
      setsid();
      int null = open("/dev/null", O_RDWR);
      dup2(null, STDIN_FILENO);
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
      if (chdir(dir.c_str()) != 0) _exit(126);
      setenv("TZ", "UTC", 1);
      const std::string program = ListupdPath();
      std::vector<char*> argv = {const_cast<char*>(program.c_str())};
      for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
  }
  ~QuietRun() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      Wait();
    }
  }
  void Signal(int signal_number) { kill(pid_, signal_number); }
  // The exit status, or 1000 + the signal that ended the process.
  int Wait() {
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
  }

 private:
  pid_t pid_ = -1;
};

// The list that a run on its own makes of Source.
std::string ConvertedAlone(const fs::path& dir, const std::string& source) {
  RunResult run = RunListupd(dir, {source, "alone.tmp", "files"});
  EXPECT_EQ(run.exit_status, 0);
  std::string list = ReadBytes(dir / "alone.tmp");
  fs::remove(dir / "alone.tmp");
  return list;
}

// ---------------------------------------------------------------------------------------------
// Runs at the same time in one directory.

TEST(ConcurrentRunsTest, EachTargetHoldsOneCompleteList) {
  constexpr int kRuns = 8;
  const int kRounds = Rounds(4);
  ScratchDir dir;
  MakeFile(dir / "files" / "game.zip", 123456);
  std::vector<std::string> expected;
  for (int r = 0; r < kRuns; ++r) {
    const std::string source = "src" + std::to_string(r) + ".bbs";
    WriteBytes(dir / source, TaggedList("run" + std::to_string(r), 300));
    expected.push_back(ConvertedAlone(dir.path(), source));
  }
  for (int round = 0; round < kRounds; ++round) {
    // Different targets, then all runs on one target.
    for (bool same_target : {false, true}) {
      std::vector<std::unique_ptr<QuietRun>> runs;
      for (int r = 0; r < kRuns; ++r) {
        const std::string target = same_target ? "all.bbs" : "new" + std::to_string(r) + ".bbs";
        runs.push_back(std::make_unique<QuietRun>(
            dir.path(),
            std::vector<std::string>{"src" + std::to_string(r) + ".bbs", target, "files"}));
      }
      for (auto& run : runs) EXPECT_EQ(run->Wait(), 0) << "round " << round;
      if (same_target) {
        const std::string all = ReadBytes(dir / "all.bbs");
        EXPECT_NE(std::find(expected.begin(), expected.end(), all), expected.end())
            << "round " << round << ": the shared target is no one run's list";
      } else {
        for (int r = 0; r < kRuns; ++r) {
          EXPECT_EQ(ReadBytes(dir / ("new" + std::to_string(r) + ".bbs")), expected[r])
              << "round " << round << ", run " << r;
        }
      }
      EXPECT_TRUE(TemporaryFilesIn(dir.path()).empty()) << "round " << round;
    }
  }
}

// A run that is stopped never removes a list that another run has finished meanwhile under
// the name it was to write.
TEST(ConcurrentRunsTest, AStoppedRunLeavesAnotherRunsFinishedList) {
  for (int round = 0; round < Rounds(2); ++round) {
    ScratchDir dir;
    MakeFile(dir / "files" / "game.zip", 123456);
    WriteBytes(dir / "long.bbs", TaggedList("long", 20000));
    WriteBytes(dir / "short.bbs", TaggedList("short", 3));

    // The console pipe is never read, so the long run stays under way until it is stopped.
    Process long_run(ListupdPath(), {"long.bbs", "target.bbs", "files"}, dir.path());
    char byte;
    ASSERT_EQ(read(ConsoleFd(long_run), &byte, 1), 1);
    RunResult short_run = RunListupd(dir.path(), {"short.bbs", "target.bbs", "files"});
    ASSERT_EQ(short_run.exit_status, 0);
    const std::string finished = ReadBytes(dir / "target.bbs");
    long_run.Kill(SIGTERM);
    long_run.Finish();

    EXPECT_EQ(long_run.exit_status, 255);
    EXPECT_EQ(ReadBytes(dir / "target.bbs"), finished);
    EXPECT_NE(finished.find("short entry 2"), std::string::npos);
    EXPECT_TRUE(TemporaryFilesIn(dir.path()).empty());
  }
}

// ---------------------------------------------------------------------------------------------
// Signals at random moments: the target holds the old list or the complete new one; a run
// that could act removes its temporary file, and the next run removes what a killed one left.

TEST(SignalTest, EveryEndLeavesTheOldListOrTheNewOne) {
  const int kRounds = Rounds(36);
  const int signals[] = {SIGKILL, SIGTERM, SIGINT, SIGHUP, SIGPIPE, SIGXFSZ};
  ScratchDir dir;
  MakeFile(dir / "files" / "game.zip", 123456);
  WriteBytes(dir / "src.bbs", TaggedList("new", 4000));
  const std::string new_list = ConvertedAlone(dir.path(), "src.bbs");
  std::mt19937 random(20261224);
  std::uniform_int_distribution<int> delay_us(0, 150000);
  for (int round = 0; round < kRounds; ++round) {
    const int signal_number = signals[round % std::size(signals)];
    WriteBytes(dir / "new.bbs", kOldList);
    // A killed run of an earlier round may have left its temporary file; this run need not
    // get as far as removing it.
    const std::vector<std::string> left_before = TemporaryFilesIn(dir.path());
    QuietRun run(dir.path(), {"src.bbs", "new.bbs", "files"});
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
    run.Signal(signal_number);
    const int status = run.Wait();
    const std::string target = ReadBytes(dir / "new.bbs");
    EXPECT_TRUE(target == kOldList || target == new_list)
        << strsignal(signal_number) << ", round " << round << ": " << target.size() << " bytes";
    if (signal_number != SIGKILL) {
      // A signal that comes before the program has set up its handlers ends it at once, before
      // it has made anything.
      EXPECT_TRUE(status == 0 || status == 255 || status == 1000 + signal_number)
          << strsignal(signal_number) << ": " << status;
      for (const std::string& name : TemporaryFilesIn(dir.path())) {
        EXPECT_NE(std::find(left_before.begin(), left_before.end(), name), left_before.end())
            << strsignal(signal_number) << " left " << name;
      }
    }
  }
  // What killed runs left behind goes with the next run in the directory.
  RunResult last = RunListupd(dir.path(), {"src.bbs", "new.bbs", "files"});
  EXPECT_EQ(last.exit_status, 0);
  EXPECT_EQ(ReadBytes(dir / "new.bbs"), new_list);
  EXPECT_TRUE(TemporaryFilesIn(dir.path()).empty());
}

// A temporary file that a running program holds is not stale: a second run leaves it alone.
TEST(SignalTest, ATemporaryFileInUseIsNotRemoved) {
  ScratchDir dir;
  MakeFile(dir / "files" / "game.zip", 123456);
  WriteBytes(dir / "src.bbs", TaggedList("x", 3));
  WriteBytes(dir / "LU000000.$$$", "held by another run\r\n");
  WriteBytes(dir / "lu000001.$$$", "left by a killed run\r\n");
  Process holder(BuildDir() + "/holdfile", {"LU000000.$$$", "42"}, dir.path());
  ASSERT_EQ(holder.ReadStdoutLine(), "ready\n");

  RunResult run = RunListupd(dir.path(), {"src.bbs", "new.bbs", "files"});
  const std::vector<std::string> left = TemporaryFilesIn(dir.path());
  holder.Finish();

  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(left, std::vector<std::string>{"LU000000.$$$"});
  EXPECT_EQ(ReadBytes(dir / "LU000000.$$$"), "held by another run\r\n");
}

// ---------------------------------------------------------------------------------------------
// A full disk: the new list cannot be completed, the old one stays, and the run says so.

TEST(FullDiskTest, ANewListThatDoesNotFitKeepsTheOld) {
  ScratchDir dir;
  const fs::path disk = dir / "disk";
  fs::create_directory(disk);
  if (getuid() != 0 || mount("listupd-test", disk.c_str(), "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP() << "a small tmpfs needs root to be mounted";
  }
  struct Unmount {
    fs::path at;
    ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
  } unmount{disk};
  MakeFile(dir / "files" / "game.zip", 123456);
  WriteBytes(dir / "src.bbs", TaggedList("big", 3000));  // about 200 KB once converted
  WriteBytes(disk / "new.bbs", kOldList);

  RunResult run = RunListupd(dir.path(), {"src.bbs", "disk\\new.bbs", "files"});

  EXPECT_EQ(run.exit_status, 1);
  ASSERT_FALSE(ConsoleLines(run).empty());
  EXPECT_EQ(ConsoleLines(run).back(), "\xFE Could not create: DISK\\NEW.BBS");
  EXPECT_EQ(ReadBytes(disk / "new.bbs"), kOldList);
  EXPECT_TRUE(TemporaryFilesIn(disk).empty());
}

// ---------------------------------------------------------------------------------------------
// Names that do not fit DOS are refused in full, and nothing is written under a shorter name.

struct LongNameRow {
  const char* label;
  bool absolute;  // the names given start at the root instead of the current directory
};

class LongNameTest : public testing::TestWithParam<LongNameRow> {};

// A message as the 80-column screen shows it: a longer line goes on on the next row.
std::vector<std::string> ScreenRows(const std::string& message) {
  std::vector<std::string> rows;
  for (size_t at = 0; at < message.size(); at += 80) rows.push_back(message.substr(at, 80));
  return rows;
}

TEST_P(LongNameTest, IsRefusedAndNothingIsCreated) {
  ScratchDir dir;
  MakeFile(dir / "files" / "game.zip", 123456);
  WriteBytes(dir / "src.bbs", TaggedList("x", 2));
  // Nine directories of eight characters: any name in the last one passes 79 characters.
  std::string deep, deep_host;
  for (int i = 0; i < 9; ++i) {
    deep += "dirname" + std::to_string(i) + "\\";
    deep_host += "dirname" + std::to_string(i) + "/";
  }
  fs::create_directories(dir / deep_host);
  MakeFile(dir / deep_host / "game.zip", 5);
  WriteBytes(dir / deep_host / "src.bbs", TaggedList("deep", 2));
  const std::string prefix = GetParam().absolute ? "C:" + dir.path().string() + "/" : "";
  const std::string long_target = prefix + deep + "target.bbs";
  const std::string long_source = prefix + deep + "src.bbs";
  const std::string long_files = prefix + deep;
  auto upper = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
  };
  const std::vector<std::string> before = EntriesOf(dir / deep_host);

  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"src.bbs", long_target, "files"}, "\xFE Could not create: " + upper(long_target)},
      {{long_source, "new.bbs", "files"}, "\xFE Could not Access: " + upper(long_source)},
      {{"src.bbs", "new.bbs", long_files}, "\xFE Could not Access: " + upper(long_files)},
  };
  for (const Case& c : cases) {
    RunResult run = RunListupd(dir.path(), c.args);
    EXPECT_EQ(run.exit_status, 1) << c.message;
    EXPECT_EQ(ConsoleLines(run), ScreenRows(c.message));
  }
  WriteBytes(dir / "jobs.ctl", "src.bbs " + long_target + " files\r\n");
  RunResult batch = RunListupd(dir.path(), {"jobs.ctl"});
  EXPECT_EQ(batch.exit_status, 1);
  EXPECT_EQ(ConsoleLines(batch), ScreenRows("\xFE Could not create: " + upper(long_target)));

  EXPECT_EQ(EntriesOf(dir / deep_host), before);
  EXPECT_EQ(EntriesOf(dir.path()),
            (std::vector<std::string>{"dirname0", "files", "jobs.ctl", "src.bbs"}));
}

INSTANTIATE_TEST_SUITE_P(Names, LongNameTest,
                         testing::Values(LongNameRow{"Relative", false},
                                         LongNameRow{"Absolute", true}),
                         [](const testing::TestParamInfo<LongNameRow>& info) {
                           return info.param.label;
                         });

// ---------------------------------------------------------------------------------------------
// A list refreshed in place again and again.

TEST(InPlaceTest, AFileNamedAfterItsDateSettles) {
  ScratchDir dir;
  MakeFile(dir / "files" / "03-14-94.zip", 2, {1994, 3, 14});
  WriteBytes(dir / "list.bbs", "03-14-94.ZIP daily news\r\n");
  for (int run_number = 0; run_number < 12; ++run_number) {
    ASSERT_EQ(RunListupd(dir.path(), {"list.bbs", "list.bbs", "files"}).exit_status, 0);
  }
  EXPECT_EQ(ReadBytes(dir / "list.bbs"), "03-14-94.ZIP        2  03-14-94  daily news\r\n");
}

// A list refreshed in place while another program appends entries to it, a line every
// millisecond or two, opening the list for each: every line it appended is in the list
// afterwards, whether the run replaced the list (status 0) or kept it and reported it (1).
TEST(InPlaceTest, LinesAppendedDuringARefreshAreNeverLost) {
  ScratchDir dir;
  MakeFile(dir / "files" / "game.zip", 1000, {1994, 3, 14});
  const int runs = Rounds(8);
  for (int run_number = 0; run_number < runs; ++run_number) {
    WriteBytes(dir / "list.bbs", TaggedList("old", 3000));
    fs::remove(dir / "stop");
    const pid_t appender = fork();
    if (appender == 0) {
      int n = 0;
      while (!fs::exists(dir / "stop")) {
        const int fd = open((dir / "list.bbs").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        const std::string line = "GAME.ZIP     appended " + std::to_string(n++) + " line\r\n";
        if (fd >= 0) {
          if (write(fd, line.data(), line.size()) < 0) _exit(1);
          close(fd);
        }
        usleep(1000 + static_cast<useconds_t>(n % 3) * 500);
      }
      WriteBytes(dir / "count", std::to_string(n));
      _exit(0);
    }
    const int status = QuietRun(dir.path(), {"list.bbs", "list.bbs", "files"}).Wait();
    WriteBytes(dir / "stop", "");
    int appender_status = 0;
    waitpid(appender, &appender_status, 0);
    ASSERT_TRUE(status == 0 || status == 1) << status;
    const int appended = std::stoi(ReadBytes(dir / "count"));
    const std::string list = ReadBytes(dir / "list.bbs");
    for (int n = 0; n < appended; ++n) {
      ASSERT_NE(list.find("appended " + std::to_string(n) + " line"), std::string::npos)
          << "run " << run_number << " (status " << status << ") lost appended line " << n << " of "
          << appended;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Owners, permissions and names of a list that is replaced.

struct stat StatOf(const fs::path& file) {
  struct stat st = {};
  EXPECT_EQ(stat(file.c_str(), &st), 0) << file;
  return st;
}

constexpr uid_t kDaemonUid = 1;
constexpr gid_t kOtherGid = 100;

TEST(OwnerTest, AReplacedListKeepsItsOwnerGroupAndMode) {
  if (getuid() != 0) GTEST_SKIP() << "giving a list to another owner needs root";
  ScratchDir dir;
  MakeFile(dir / "files" / "game.zip", 123456);
  WriteBytes(dir / "src.bbs", TaggedList("new", 3));
  WriteBytes(dir / "new.bbs", kOldList);
  ASSERT_EQ(chown((dir / "new.bbs").c_str(), kDaemonUid, kOtherGid), 0);
  ASSERT_EQ(chmod((dir / "new.bbs").c_str(), 0660), 0);

  RunResult run = RunListupd(dir.path(), {"src.bbs", "new.bbs", "files"});

  EXPECT_EQ(run.exit_status, 0);
  const struct stat st = StatOf(dir / "new.bbs");
  EXPECT_EQ(st.st_uid, kDaemonUid);
  EXPECT_EQ(st.st_gid, kOtherGid);
  EXPECT_EQ(st.st_mode & 07777, 0660u);
  EXPECT_NE(ReadBytes(dir / "new.bbs").find("new entry 2"), std::string::npos);
}

// Refreshed by another member of the list's group, who cannot give a file to its owner: the
// new list is copied into the old file, which keeps owner, group and mode.
TEST(OwnerTest, AListRefreshedByAGroupMemberKeepsItsOwner) {
  if (getuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0) {
    GTEST_SKIP() << "running as another user needs root and setpriv";
  }
  constexpr uid_t kOtherUid = 65534;
  ScratchDir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
  fs::permissions(dir.path().parent_path(), fs::perms::others_exec, fs::perm_options::add);
  MakeFile(dir / "files" / "game.zip", 123456);
  WriteBytes(dir / "src.bbs", TaggedList("new", 3));
  WriteBytes(dir / "new.bbs", kOldList);
  ASSERT_EQ(chown((dir / "new.bbs").c_str(), kDaemonUid, kOtherGid), 0);
  ASSERT_EQ(chmod((dir / "new.bbs").c_str(), 0660), 0);
  ASSERT_EQ(chmod((dir / "src.bbs").c_str(), 0644), 0);

  Process as_other("/usr/bin/setpriv",
                   {"--reuid=" + std::to_string(kOtherUid), "--regid=" + std::to_string(kOtherGid),
                    "--clear-groups", ListupdPath(), "src.bbs", "new.bbs", "files"},
                   dir.path());
  as_other.Finish();

  EXPECT_EQ(as_other.exit_status, 0) << as_other.err_bytes;
  const struct stat st = StatOf(dir / "new.bbs");
  EXPECT_EQ(st.st_uid, kDaemonUid);
  EXPECT_EQ(st.st_gid, kOtherGid);
  EXPECT_EQ(st.st_mode & 07777, 0660u);
  EXPECT_NE(ReadBytes(dir / "new.bbs").find("new entry 2"), std::string::npos);
  EXPECT_TRUE(TemporaryFilesIn(dir.path()).empty());
}

TEST(OwnerTest, EveryNameOfAHardLinkedListShowsTheNewList) {
  ScratchDir dir;
  MakeFile(dir / "files" / "game.zip", 123456);
  WriteBytes(dir / "src.bbs", TaggedList("new", 3));
  WriteBytes(dir / "new.bbs", kOldList);
  fs::create_directory(dir / "pub");
  fs::create_hard_link(dir / "new.bbs", dir / "pub" / "files.bbs");

  RunResult run = RunListupd(dir.path(), {"src.bbs", "new.bbs", "files"});

  EXPECT_EQ(run.exit_status, 0);
  const std::string list = ReadBytes(dir / "new.bbs");
  EXPECT_NE(list.find("new entry 2"), std::string::npos);
  EXPECT_EQ(ReadBytes(dir / "pub" / "files.bbs"), list);
  EXPECT_EQ(StatOf(dir / "new.bbs").st_ino, StatOf(dir / "pub" / "files.bbs").st_ino);
  EXPECT_TRUE(TemporaryFilesIn(dir.path()).empty());
}

// ---------------------------------------------------------------------------------------------
// Lists that DOS cannot hold: positions are signed 32-bit.

TEST(SizeTest, AListOf2GiBOrMoreIsRefusedAndLeftAlone) {
  ScratchDir dir;
  MakeFile(dir / "files" / "game.zip", 123456);
  constexpr off_t kThreeGiB = off_t{3} << 30;
  {
    int fd = open((dir / "big.bbs").c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, "GAME.ZIP     x\r\n", 16, 0), 16);
    ASSERT_EQ(ftruncate(fd, kThreeGiB), 0);
    close(fd);
  }
  WriteBytes(dir / "new.bbs", kOldList);
  WriteBytes(dir / "jobs.ctl", "");
  ASSERT_EQ(truncate((dir / "jobs.ctl").c_str(), kThreeGiB), 0);

  RunResult other = RunListupd(dir.path(), {"big.bbs", "new.bbs", "files"});
  RunResult in_place = RunListupd(dir.path(), {"big.bbs", "big.bbs", "files"});
  RunResult batch = RunListupd(dir.path(), {"jobs.ctl"});

  EXPECT_EQ(other.exit_status, 1);
  EXPECT_EQ(ConsoleLines(other), std::vector<std::string>{"\xFE Could not Access: BIG.BBS"});
  EXPECT_EQ(ReadBytes(dir / "new.bbs"), kOldList);
  EXPECT_EQ(in_place.exit_status, 1);
  EXPECT_EQ(fs::file_size(dir / "big.bbs"), static_cast<uintmax_t>(kThreeGiB));
  EXPECT_EQ(batch.exit_status, 1);
  EXPECT_EQ(ConsoleLines(batch), std::vector<std::string>{"\xFE Could not Access: JOBS.CTL"});
  EXPECT_TRUE(TemporaryFilesIn(dir.path()).empty());
}

}  // namespace
}  // namespace e2e
