// What a shared Linux system does to a list while a run refreshes it: an editor's save, another
// program writing into it, deleting it, a symbolic link put in its place, links planted by
// other users, their files, access control lists, record locks, files of the kernel. Each case
// runs the built listupd as a real process; the mid-run cases hold it by reading its screen
// (standard error) slowly through a small pipe, do what the neighbour does, and let it go on.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "e2e_support.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kOtherUid = 65534;  // nobody
constexpr gid_t kOtherGid = 65534;

const std::string kEditorSave = "EDITOR.ZIP   saved by an editor during the run\r\n";

std::string List(const std::string& tag, int lines) {
  std::string list;
  for (int i = 0; i < lines; ++i) {
    list += "GAME.ZIP     " + tag + " entry " + std::to_string(i) + " of the list\r\n";
  }
  return list;
}

// A run of listupd held after its first lines: its screen goes into a pipe of one page that
// the test reads only once the neighbour has acted.
class HeldRun {
 public:
  HeldRun(const fs::path& dir, const std::vector<std::string>& args)
      : process_(ListupdPath(), args, dir) {
    const int fd = ConsoleFd(process_);
    // Shrunk before the program has filled more than a page, so that it waits soon.
    for (int attempt = 0; attempt < 100 && fcntl(fd, F_SETPIPE_SZ, 4096) < 0; ++attempt) {
      char skip[4096];
      if (read(fd, skip, sizeof skip) <= 0) break;
    }
    char first[64];
    started_ = read(fd, first, sizeof first) > 0;
  }
  bool started() const { return started_; }
  // Lets the run go on to its end.
  RunResult Finish() {
    process_.Finish();
    RunResult result;
    result.exit_status = process_.exit_status;
    result.killed_by = process_.killed_by;
    result.err_bytes = process_.err_bytes;
    return result;
  }
  void Kill(int signal_number) { process_.Kill(signal_number); }

 private:
  Process process_;
  bool started_ = false;
};

std::string LastLine(const RunResult& run) {
  const std::vector<std::string> lines = ConsoleLines(run);
  return lines.empty() ? "" : lines.back();
}

bool IsRoot() {
  return geteuid() == 0;
}

void Rewrite(const fs::path& file, const std::string& bytes, int flags) {
  const int fd = open(file.c_str(), O_WRONLY | flags);
  ASSERT_GE(fd, 0) << file;
  ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
  close(fd);
}

// ---------------------------------------------------------------------------------------------
// A list refreshed in place is replaced only while it is what was read.

struct NeighbourRow {
  const char* label;
  bool needs_root;
  // What the neighbour does mid-run in Dir, to list.bbs; Secret is a file of root's alone.
  std::function<void(const fs::path& dir, const fs::path& secret)> act;
  // What list.bbs holds afterwards ("<missing>" for nothing), given what the neighbour wrote.
  std::function<std::string(const fs::path& dir)> expected;
};

class InPlaceNeighbourTest : public testing::TestWithParam<NeighbourRow> {};

TEST_P(InPlaceNeighbourTest, KeepsWhatTheNameHoldsNow) {
  const NeighbourRow& row = GetParam();
  if (row.needs_root && !IsRoot()) GTEST_SKIP() << "a file of root's alone needs root";
  ScratchDir dir;
  MakeFile(dir / "files" / "game.zip", 1000);
  const std::string old_list = List("old", 3000);
  WriteBytes(dir / "list.bbs", old_list);
  const fs::path secret = dir / "secret";
  WriteBytes(secret, "root's own\n");
  fs::permissions(secret, fs::perms::owner_read | fs::perms::owner_write);

  HeldRun run(dir.path(), {"list.bbs", "list.bbs", "files"});
  ASSERT_TRUE(run.started());
  row.act(dir.path(), secret);
  const std::string expected = row.expected(dir.path());
  const RunResult result = run.Finish();

  EXPECT_EQ(result.exit_status, 1) << row.label;
  EXPECT_EQ(LastLine(result), "\xFE Could not create: LIST.BBS") << row.label;
  const bool there = fs::exists(fs::symlink_status(dir / "list.bbs"));
  EXPECT_EQ(there ? ReadBytes(dir / "list.bbs") : "<missing>", expected) << row.label;
  EXPECT_EQ(ReadBytes(secret), "root's own\n") << row.label;
  EXPECT_TRUE(TemporaryFilesIn(dir.path()).empty()) << row.label;
}

INSTANTIATE_TEST_SUITE_P(
    Neighbours, InPlaceNeighbourTest,
    testing::Values(
        // An editor, sed -i or an upload processor writes a new file and renames it over.
        NeighbourRow{"RenameSave", false,
                     [](const fs::path& dir, const fs::path&) {
                       WriteBytes(dir / "list.new", kEditorSave);
                       fs::rename(dir / "list.new", dir / "list.bbs");
                     },
                     [](const fs::path&) { return kEditorSave; }},
        // Bytes already read are overwritten, the size staying the same.
        NeighbourRow{"OverwriteInPlace", false,
                     [](const fs::path& dir, const fs::path&) {
                       Rewrite(dir / "list.bbs", "GAME.ZIP     CHANGED", 0);
                     },
                     [](const fs::path& dir) { return ReadBytes(dir / "list.bbs"); }},
        NeighbourRow{
            "Truncate", false,
            [](const fs::path& dir, const fs::path&) { fs::resize_file(dir / "list.bbs", 100); },
            [](const fs::path& dir) { return ReadBytes(dir / "list.bbs"); }},
        NeighbourRow{"Delete", false,
                     [](const fs::path& dir, const fs::path&) { fs::remove(dir / "list.bbs"); },
                     [](const fs::path&) { return std::string("<missing>"); }},
        // The list is turned into a link to a file of root's alone.
        NeighbourRow{"SymlinkSwap", true,
                     [](const fs::path& dir, const fs::path& secret) {
                       fs::remove(dir / "list.bbs");
                       fs::create_symlink(secret, dir / "list.bbs");
                     },
                     [](const fs::path&) { return std::string("root's own\n"); }}),
    [](const testing::TestParamInfo<NeighbourRow>& info) { return info.param.label; });

// A link put in the place of another target (not the source) mid-run: the replace is refused.
TEST(SymlinkTest, ALinkSwappedInMidRunIsNotFollowed) {
  if (!IsRoot()) GTEST_SKIP() << "a file of root's alone needs root";
  ScratchDir dir;
  MakeFile(dir / "files" / "game.zip", 1000);
  WriteBytes(dir / "src.bbs", List("new", 3000));
  WriteBytes(dir / "new.bbs", "OLD.ZIP      the old list\r\n");
  WriteBytes(dir / "secret", "root's own\n");
  ASSERT_EQ(chmod((dir / "secret").c_str(), 0600), 0);

  HeldRun run(dir.path(), {"src.bbs", "new.bbs", "files"});
  ASSERT_TRUE(run.started());
  fs::remove(dir / "new.bbs");
  fs::create_symlink(dir / "secret", dir / "new.bbs");
  const RunResult result = run.Finish();

  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(LastLine(result), "\xFE Could not create: NEW.BBS");
  EXPECT_EQ(ReadBytes(dir / "secret"), "root's own\n");
  EXPECT_TRUE(fs::is_symlink(dir / "new.bbs"));
  EXPECT_TRUE(TemporaryFilesIn(dir.path()).empty());
}

// A link that was there at the start, and stays as it was, is followed once: the list it leads
// to is replaced and the link stays a link.
TEST(SymlinkTest, ALinkThereFromTheStartIsFollowedOnce) {
  ScratchDir dir;
  MakeFile(dir / "files" / "game.zip", 1000);
  fs::create_directory(dir / "real");
  WriteBytes(dir / "src.bbs", List("new", 3000));
  WriteBytes(dir / "real" / "files.bbs", "OLD.ZIP      the old list\r\n");
  fs::create_symlink(dir / "real" / "files.bbs", dir / "new.bbs");

  HeldRun run(dir.path(), {"src.bbs", "new.bbs", "files"});
  ASSERT_TRUE(run.started());
  const RunResult result = run.Finish();

  EXPECT_EQ(result.exit_status, 0);
  EXPECT_TRUE(fs::is_symlink(dir / "new.bbs"));
  EXPECT_NE(ReadBytes(dir / "real" / "files.bbs").find("new entry 2999"), std::string::npos);
  EXPECT_TRUE(TemporaryFilesIn(dir.path()).empty());
  EXPECT_TRUE(TemporaryFilesIn(dir / "real").empty());
}

// In a sticky directory that everyone may write, a link planted by another user is not
// followed by root's run, as the kernel's rule of protected links has it.
TEST(SymlinkTest, ALinkPlantedInAStickyDirectoryIsRefused) {
  if (!IsRoot()) GTEST_SKIP() << "a link of another user's needs root";
  ScratchDir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 01777), 0);
  MakeFile(dir / "files" / "game.zip", 1000);
  WriteBytes(dir / "src.bbs", List("new", 3));
  WriteBytes(dir / "secret", "root's own\n");
  ASSERT_EQ(chmod((dir / "secret").c_str(), 0600), 0);
  fs::create_symlink(dir / "secret", dir / "new.bbs");
  ASSERT_EQ(lchown((dir / "new.bbs").c_str(), kOtherUid, kOtherGid), 0);

  const RunResult run = RunListupd(dir.path(), {"src.bbs", "new.bbs", "files"});

  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(LastLine(run), "\xFE Could not create: NEW.BBS");
  EXPECT_EQ(ReadBytes(dir / "secret"), "root's own\n");
  EXPECT_TRUE(TemporaryFilesIn(dir.path()).empty());

  // A link of root's own in the same directory is followed.
  ASSERT_EQ(lchown((dir / "new.bbs").c_str(), 0, 0), 0);
  EXPECT_EQ(RunListupd(dir.path(), {"src.bbs", "new.bbs", "files"}).exit_status, 0);
  EXPECT_NE(ReadBytes(dir / "secret").find("new entry 2"), std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// The temporary file.

// The target's directory moved mid-run: the replace is refused, and the temporary file is
// removed from the moved directory too, whether the run ends by itself or by a signal.
TEST(TemporaryFileTest, IsRemovedFromAMovedDirectory) {
  for (const int signal_number : {0, SIGTERM}) {
    ScratchDir dir;
    MakeFile(dir / "files" / "game.zip", 1000);
    WriteBytes(dir / "src.bbs", List("new", 3000));
    fs::create_directory(dir / "sub");
    WriteBytes(dir / "sub" / "new.bbs", "OLD.ZIP      the old list\r\n");

    HeldRun run(dir.path(), {"src.bbs", "sub\\new.bbs", "files"});
    ASSERT_TRUE(run.started());
    fs::rename(dir / "sub", dir / "moved");
    if (signal_number != 0) run.Kill(signal_number);
    const RunResult result = run.Finish();

    EXPECT_EQ(result.exit_status, signal_number != 0 ? 255 : 1) << signal_number;
    EXPECT_EQ(ReadBytes(dir / "moved" / "new.bbs"), "OLD.ZIP      the old list\r\n");
    EXPECT_TRUE(TemporaryFilesIn(dir / "moved").empty()) << signal_number;
    EXPECT_FALSE(fs::exists(dir / "sub"));
  }
}

// Temporary names of another user's files in a shared directory are no leftovers of this
// user's runs: they stay. This user's own leftover goes.
TEST(TemporaryFileTest, AnotherUsersFilesStay) {
  if (!IsRoot()) GTEST_SKIP() << "files of another user need root";
  ScratchDir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 01777), 0);
  MakeFile(dir / "files" / "game.zip", 1000);
  WriteBytes(dir / "src.bbs", List("new", 3));
  for (const char* name : {"lu000005.$$$", "LU424242.$$$"}) {
    WriteBytes(dir / name, "another user's file\n");
    ASSERT_EQ(chown((dir / name).c_str(), kOtherUid, kOtherGid), 0);
  }
  WriteBytes(dir / "LU000001.$$$", "left by a killed run of this user\n");

  const RunResult run = RunListupd(dir.path(), {"src.bbs", "new.bbs", "files"});

  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(TemporaryFilesIn(dir.path()),
            (std::vector<std::string>{"LU424242.$$$", "lu000005.$$$"}));
  EXPECT_EQ(ReadBytes(dir / "lu000005.$$$"), "another user's file\n");
}

// ---------------------------------------------------------------------------------------------
// What a replaced list keeps.

TEST(AttributesTest, AnAccessControlListAndExtendedAttributesAreKept) {
  if (access("/usr/bin/setfacl", X_OK) != 0) GTEST_SKIP() << "setfacl (package acl) is missing";
  ScratchDir dir;
  MakeFile(dir / "files" / "game.zip", 1000);
  WriteBytes(dir / "src.bbs", List("new", 3));
  WriteBytes(dir / "new.bbs", "OLD.ZIP      the old list\r\n");
  const std::string list = (dir / "new.bbs").string();
  const std::string grant = "/usr/bin/setfacl -m u:" + std::to_string(kOtherUid) + ":rw " + list;
  if (std::system(grant.c_str()) != 0) GTEST_SKIP() << "the file system takes no ACLs";
  const char note[] = "kept";
  ASSERT_EQ(setxattr(list.c_str(), "user.listupd.note", note, 4, 0), 0);
  char acl_before[256];
  const ssize_t acl_size =
      getxattr(list.c_str(), "system.posix_acl_access", acl_before, sizeof acl_before);
  ASSERT_GT(acl_size, 0);

  const RunResult run = RunListupd(dir.path(), {"src.bbs", "new.bbs", "files"});

  EXPECT_EQ(run.exit_status, 0);
  EXPECT_NE(ReadBytes(dir / "new.bbs").find("new entry 2"), std::string::npos);
  char acl_after[256];
  ASSERT_EQ(getxattr(list.c_str(), "system.posix_acl_access", acl_after, sizeof acl_after),
            acl_size);
  EXPECT_EQ(std::string(acl_after, acl_size), std::string(acl_before, acl_size));
  char note_after[8] = {};
  EXPECT_EQ(getxattr(list.c_str(), "user.listupd.note", note_after, sizeof note_after), 4);
  EXPECT_STREQ(note_after, "kept");
  EXPECT_TRUE(TemporaryFilesIn(dir.path()).empty());
}

// ---------------------------------------------------------------------------------------------
// Record locks of other programs, and sources that are no lists.

// A child that holds a lockf lock on File until it is killed.
class LockfHolder {
 public:
  explicit LockfHolder(const fs::path& file) {
    int ready[2];
    if (pipe(ready) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      const int fd = open(file.c_str(), O_RDWR);
      const char answer = fd >= 0 && lockf(fd, F_LOCK, 0) == 0 ? 'y' : 'n';
      (void)!write(ready[1], &answer, 1);
      pause();
      _exit(0);
    }
    close(ready[1]);
    char answer = 'n';
    locked_ = read(ready[0], &answer, 1) == 1 && answer == 'y';
    close(ready[0]);
  }
  ~LockfHolder() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool locked() const { return locked_; }

 private:
  pid_t pid_ = -1;
  bool locked_ = false;
};

TEST(LockTest, AListLockedWithLockfIsHeldByItsLocker) {
  ScratchDir dir;
  MakeFile(dir / "files" / "game.zip", 1000);
  WriteBytes(dir / "src.bbs", List("new", 3));
  WriteBytes(dir / "new.bbs", "OLD.ZIP      the old list\r\n");
  struct Case {
    const char* locked;
    std::string message;
  } cases[] = {
      {"new.bbs", "\xFE Could not create: NEW.BBS"},
      {"src.bbs", "\xFE Could not Access: SRC.BBS"},
  };
  for (const Case& c : cases) {
    LockfHolder holder(dir / c.locked);
    ASSERT_TRUE(holder.locked()) << c.locked;
    const RunResult run = RunListupd(dir.path(), {"src.bbs", "new.bbs", "files"});
    EXPECT_EQ(run.exit_status, 1) << c.locked;
    EXPECT_EQ(LastLine(run), c.message);
    EXPECT_EQ(ReadBytes(dir / "new.bbs"), "OLD.ZIP      the old list\r\n") << c.locked;
    EXPECT_TRUE(TemporaryFilesIn(dir.path()).empty()) << c.locked;
  }
}

// A file of the kernel's whose size reads 0 though it has content would give an empty list.
TEST(SourceTest, AFileWhoseSizeReadsZeroWithContentIsRefused) {
  ScratchDir dir;
  MakeFile(dir / "files" / "game.zip", 1000);
  WriteBytes(dir / "new.bbs", "OLD.ZIP      the old list\r\n");

  const RunResult run = RunListupd(dir.path(), {"/proc/self/status", "new.bbs", "files"});

  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(LastLine(run), "\xFE Could not Access: /PROC/SELF/STATUS");
  EXPECT_EQ(ReadBytes(dir / "new.bbs"), "OLD.ZIP      the old list\r\n");
}

// ---------------------------------------------------------------------------------------------
// Durability: the new list and the directory are committed around the replace.

TEST(DurabilityTest, TheNewListIsCommittedBeforeTheReplaceAndTheDirectoryAfter) {
  if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is missing";
  ScratchDir dir;
  MakeFile(dir / "files" / "game.zip", 1000);
  WriteBytes(dir / "src.bbs", List("new", 3));
  WriteBytes(dir / "new.bbs", "OLD.ZIP      the old list\r\n");
  const std::string log = (dir / "trace").string();

  Process traced(
      "/usr/bin/strace",
      {"-f", "-y", "-qq", "-o", log, "-e", "trace=fsync,fdatasync,rename,renameat,renameat2",
       // The leak checker of a sanitized build cannot work under a tracer.
       "/usr/bin/env", "ASAN_OPTIONS=detect_leaks=0", ListupdPath(), "src.bbs", "new.bbs", "files"},
      dir.path());
  traced.Finish();
  if (traced.exit_status != 0 && ReadBytes(log).empty()) GTEST_SKIP() << "strace cannot trace here";

  ASSERT_EQ(traced.exit_status, 0) << traced.err_bytes;
  std::vector<std::string> calls;
  {
    const std::string text = ReadBytes(log);
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
      calls.push_back(text.substr(start, end - start));
    }
  }
  const std::string directory = "<" + dir.path().string() + ">";
  int file_commit = -1, replace = -1, directory_commit = -1;
  for (int i = 0; i < static_cast<int>(calls.size()); ++i) {
    const std::string& call = calls[i];
    const bool sync = call.find("fsync(") != std::string::npos;
    // The temporary file is made unnamed and linked later: the tracer may show it by inode.
    const bool of_directory = call.find(directory) != std::string::npos;
    if (sync && !of_directory && replace < 0) file_commit = i;
    if (call.find("rename") != std::string::npos && call.find("\"new.bbs\"") != std::string::npos &&
        call.find(".$$$") != std::string::npos) {
      replace = i;
    }
    if (sync && of_directory && replace >= 0 && directory_commit < 0) {
      directory_commit = i;
    }
  }
  EXPECT_GE(file_commit, 0) << ReadBytes(log);
  EXPECT_GT(replace, file_commit) << ReadBytes(log);
  EXPECT_GT(directory_commit, replace) << ReadBytes(log);
  EXPECT_NE(ReadBytes(dir / "new.bbs").find("new entry 2"), std::string::npos);
}

}  // namespace
}  // namespace e2e
