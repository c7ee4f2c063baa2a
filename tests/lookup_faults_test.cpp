// What a run meets besides its lists: a files directory it may not read, a limit of open files,
// requests to stop one after the other, exhausted memory. The built listupd runs as a real
// process; each case checks that the target holds its old list or one complete new list, that
// no temporary file is left, and what the run said and ended with.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e_support.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

#if defined(__SANITIZE_ADDRESS__)
#define LISTUPD_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LISTUPD_SANITIZED 1
#endif
#endif
#ifdef LISTUPD_SANITIZED
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

const std::string kOldList = "OLD.ZIP      the list as it was before the run\r\n";

// A files area: Files files in files/, each of its own non-zero size, and a source list of
// Entries entries that name them in turn.
struct Area {
  explicit Area(int files, int entries) {
    for (int i = 0; i < files; ++i) MakeFile(dir / "files" / Name(i), 100 + i);
    std::string list;
    for (int i = 0; i < entries; ++i)
      list += Name(i % files) + "  entry " + std::to_string(i) + "\r\n";
    WriteBytes(dir / "src.bbs", list);
    WriteBytes(dir / "new.bbs", kOldList);
  }
  static std::string Name(int i) {
    std::string name = std::to_string(i);
    name.insert(0, 1, 'f');
    return name.append(".zip");
  }
  std::vector<std::string> Args() const { return {"src.bbs", "new.bbs", "files"}; }
  std::string Target() const { return ReadBytes(dir / "new.bbs"); }
  std::vector<std::string> Temporaries() const { return TemporaryFilesIn(dir.path()); }

  ScratchDir dir;
};

// A run of listupd under sh, with Limits ("ulimit -n 8") set first.
Process UnderLimit(const std::string& limits, const std::vector<std::string>& args,
                   const fs::path& dir) {
  std::vector<std::string> sh_args = {"-c", limits + " && exec \"$0\" \"$@\"", ListupdPath()};
  sh_args.insert(sh_args.end(), args.begin(), args.end());
  return Process("/bin/sh", sh_args, dir);
}

RunResult Finished(Process& process) {
  process.Finish();
  return {process.exit_status, process.killed_by, process.out_bytes, process.err_bytes};
}

// A files directory that the running user may not list or search is reported before anything
// of the target is touched, as a missing one is; one that it may use is used. Run as another
// user than root, who may read every directory.
TEST(LookupFaultsTest, AFilesDirectoryTheUserMayNotReadIsReported) {
  if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0) {
    GTEST_SKIP() << "needs root and setpriv to run as another user";
  }
  struct Row {
    const char* label;
    mode_t mode;
    bool usable;
  };
  const Row rows[] = {
      {"no permissions at all", 0000, false},
      {"readable, not searchable", 0444, false},
      {"searchable, not readable", 0311, false},
      {"readable and searchable", 0755, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    Area area(3, 3);
    fs::permissions(area.dir.path(), fs::perms::all);
    fs::permissions(area.dir / "new.bbs", fs::perms::all);
    fs::permissions(area.dir / "files", static_cast<fs::perms>(row.mode));
    std::vector<std::string> args = {"--reuid=65534", "--regid=65534", "--clear-groups",
                                     ListupdPath()};
    for (const std::string& arg : area.Args()) args.push_back(arg);
    Process process("/usr/bin/setpriv", args, area.dir.path());
    RunResult run = Finished(process);
    if (row.usable) {
      EXPECT_EQ(run.exit_status, 0) << run.err_bytes;
      EXPECT_NE(area.Target().find("F0.ZIP            100  "), std::string::npos) << area.Target();
    } else {
      EXPECT_EQ(run.exit_status, 1);
      EXPECT_EQ(ConsoleLines(run), std::vector<std::string>{"\xFE Could not Access: FILES\\"});
      EXPECT_EQ(area.Target(), kOldList);
    }
    EXPECT_TRUE(area.Temporaries().empty());
    fs::permissions(area.dir / "files", fs::perms::all);
  }
}

// A files directory that becomes unreadable during the run (its permission taken away while
// the run is held by its console) ends the job as a failure: status 1, the files directory
// named with the reason, the old list kept and no temporary file; no entry is written as a
// missing file.
TEST(LookupFaultsTest, AFilesDirectoryThatBecomesUnreadableEndsTheJob) {
  if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0) {
    GTEST_SKIP() << "needs root and setpriv to run as another user";
  }
  Area area(3000, 20000);
  fs::permissions(area.dir.path(), fs::perms::all);
  fs::permissions(area.dir / "new.bbs", fs::perms::all);
  std::vector<std::string> args = {"--reuid=65534", "--regid=65534", "--clear-groups",
                                   ListupdPath()};
  for (const std::string& arg : area.Args()) args.push_back(arg);
  Process process("/usr/bin/setpriv", args, area.dir.path());
  // The console's first text shows the job under way; as nobody reads on, it waits.
  char byte;
  ASSERT_EQ(read(ConsoleFd(process), &byte, 1), 1);
  usleep(200 * 1000);
  fs::permissions(area.dir / "files", fs::perms::none);
  RunResult run = Finished(process);
  fs::permissions(area.dir / "files", fs::perms::all);
  EXPECT_EQ(run.exit_status, 1);
  const std::vector<std::string> lines = ConsoleLines(run);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "\xFE Could not Access: FILES\\");
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& line) {
                            return line.find("       0  ") != std::string::npos;
                          }),
            0);
  EXPECT_EQ(ReasonLines(run),
            std::vector<std::string>{"listupd: files directory 'files': Permission denied"});
  EXPECT_EQ(area.Target(), kOldList);
  EXPECT_TRUE(area.Temporaries().empty());
}

// Under every limit of open files, a run either writes the complete list or ends as a failure
// (status 1) with the old list kept: a lookup that could not get a handle is never written as a
// missing file (size 0).
TEST(LookupFaultsTest, ALimitOfOpenFilesNeverGivesAnEntryOfSizeZero) {
  Area area(1000, 3000);
  RunResult unlimited = RunListupd(area.dir.path(), area.Args());
  ASSERT_EQ(unlimited.exit_status, 0);
  const std::string complete = area.Target();
  ASSERT_EQ(complete.find("       0  "), std::string::npos);
  int failed = 0, done = 0;
  for (int limit = 4; limit <= 16; ++limit) {
    SCOPED_TRACE("ulimit -n " + std::to_string(limit));
    WriteBytes(area.dir / "new.bbs", kOldList);
    Process process =
        UnderLimit("ulimit -n " + std::to_string(limit), area.Args(), area.dir.path());
    RunResult run = Finished(process);
    EXPECT_EQ(run.killed_by, 0);
    // Too few to start a shell's exec at all; and under the sanitizers, a check of theirs that
    // needs handles of its own (UBSan tests memory through a pipe) may end the run first.
    if (run.exit_status == 127 ||
        run.err_bytes.find("note: object has invalid vptr") != std::string::npos) {
      continue;
    }
    if (run.exit_status == 0) {
      ++done;
      EXPECT_EQ(area.Target(), complete);
    } else {
      ++failed;
      EXPECT_EQ(run.exit_status, 1);
      EXPECT_EQ(area.Target(), kOldList);
    }
    EXPECT_TRUE(area.Temporaries().empty());
  }
  if (!kSanitized) {
    EXPECT_GT(failed, 0) << "the lowest limits must not leave a run enough handles";
  }
  EXPECT_GT(done, 0) << "the highest limits must leave a run enough handles";
}

// A request to stop that comes while the first is being handled (a hang-up, then a service
// manager's TERM; TERM, then Ctrl-C) still ends the run in order: status 255, the old list
// kept, no temporary file. A request that is no key press is named on standard error (the one
// that came first), not echoed as "^C"; Ctrl-C is echoed.
TEST(LookupFaultsTest, EveryEndingCleansUpAndSaysWhatItWas) {
  struct Row {
    const char* label;
    std::vector<int> signals;
    std::string last_line;
  };
  const Row rows[] = {
      {"HUP then TERM", {SIGHUP, SIGTERM}, "listupd: stopped by SIGHUP"},
      {"TERM then INT", {SIGTERM, SIGINT}, "listupd: stopped by SIGTERM"},
      {"TERM twice", {SIGTERM, SIGTERM}, "listupd: stopped by SIGTERM"},
      {"INT then TERM", {SIGINT, SIGTERM}, "^C"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    Area area(100, 20000);
    Process process(ListupdPath(), area.Args(), area.dir.path());
    // The console's first text shows the job under way; as nobody reads on, it cannot finish
    // before the signals.
    char byte;
    ASSERT_EQ(read(ConsoleFd(process), &byte, 1), 1);
    for (int signal_number : row.signals) {
      process.Kill(signal_number);
      // Taken before the next one is sent (signals pending at once are taken in the order of
      // their numbers, not of their sending).
      usleep(100 * 1000);
    }
    RunResult run = Finished(process);
    EXPECT_EQ(run.killed_by, 0) << strsignal(run.killed_by);
    EXPECT_EQ(run.exit_status, 255);
    const std::vector<std::string> lines = ConsoleLines(run);
    const std::vector<std::string> reasons = ReasonLines(run);
    const bool key = row.last_line == "^C";
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back() == "^C", key);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "^C"), key ? 1 : 0);
    if (!key) {
      EXPECT_EQ(reasons, std::vector<std::string>{row.last_line});
    }
    EXPECT_EQ(area.Target(), kOldList);
    EXPECT_TRUE(area.Temporaries().empty());
  }
}

// The new list reaching the file size limit (SIGXFSZ) is named, not echoed as "^C".
TEST(LookupFaultsTest, TheFileSizeLimitIsNamed) {
  Area area(100, 20000);
  Process process = UnderLimit("ulimit -f 16", area.Args(), area.dir.path());
  RunResult run = Finished(process);
  EXPECT_EQ(run.exit_status, 255);
  const std::vector<std::string> lines = ConsoleLines(run);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "^C"), 0);
  EXPECT_EQ(ReasonLines(run), std::vector<std::string>{"listupd: stopped by SIGXFSZ"});
  EXPECT_EQ(area.Target(), kOldList);
  EXPECT_TRUE(area.Temporaries().empty());
}

// Memory exhausted at any point of a run is the run-time's fatal error: "Runtime error 203:
// heap overflow" on standard error, status 203, the old list kept, no temporary file; never an
// abort. Too little memory to load the program at all is the loader's failure (127).
TEST(LookupFaultsTest, ExhaustedMemoryIsTheRunTimesFatalError) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers' own memory does not fit an address-space limit";
  Area area(20000, 20000);
  int fatal = 0;
  for (int kib = 5000; kib <= 16000; kib += 500) {
    SCOPED_TRACE("ulimit -v " + std::to_string(kib));
    WriteBytes(area.dir / "new.bbs", kOldList);
    Process process = UnderLimit("ulimit -v " + std::to_string(kib), area.Args(), area.dir.path());
    RunResult run = Finished(process);
    EXPECT_EQ(run.killed_by, 0) << strsignal(run.killed_by);
    if (run.exit_status == 127) continue;
    if (run.exit_status == 0) {
      EXPECT_NE(area.Target(), kOldList);
    } else {
      ++fatal;
      EXPECT_EQ(run.exit_status, 203);
      EXPECT_NE(run.err_bytes.find("Runtime error 203: heap overflow\n"), std::string::npos);
      EXPECT_EQ(area.Target(), kOldList);
    }
    EXPECT_TRUE(area.Temporaries().empty()) << "status " << run.exit_status;
  }
  EXPECT_GT(fatal, 0);
}

}  // namespace
}  // namespace e2e
