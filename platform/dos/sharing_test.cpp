// Sharing modes and region locks between real processes (holdfile holds the other open).
#include "platform/dos/sharing.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/dos/hold_process.h"
#include "platform/dos/services_test_fixture.h"

namespace dos {
namespace {

using SharingTest = ServicesTest;

// The open modes of every (sharing, access) class, in the grid's column order.
constexpr uint8_t kModes[] = {0x00, 0x01, 0x02, 0x10, 0x11, 0x12, 0x20, 0x21,
                              0x22, 0x30, 0x31, 0x32, 0x40, 0x41, 0x42};

std::string Hex(uint8_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%02X", mode);
  return text;
}

TEST_P(SharingTest, SecondOpensFollowDossGridAcrossProcesses) {
  SKIP_ON_MEMORY("another process (holdfile) holds the file");
  WriteFile("shared.txt", "data");
  // Rows: the open already there (held by another process); columns: the new open, in the
  // order of kModes. "." allowed, "X" refused with 5.
  struct Row {
    const char* held;
    const char* new_opens;
  };
  const Row rows[] = {
      {"C/R", "...XXXXXXXXXXXX"},  {"C/W", "...XXXXXXXXXXXX"},  {"C/RW", "...XXXXXXXXXXXX"},
      {"DA/R", "XXXXXXXXXXXXXXX"}, {"DA/W", "XXXXXXXXXXXXXXX"}, {"DA/RW", "XXXXXXXXXXXXXXX"},
      {"DW/R", "XXXXXX.XXXXX.XX"}, {"DW/W", "XXXXXXXXX.XX.XX"}, {"DW/RW", "XXXXXXXXXXXX.XX"},
      {"DR/R", "XXXXXXX.XXXXX.X"}, {"DR/W", "XXXXXXXXXX.XX.X"}, {"DR/RW", "XXXXXXXXXXXXX.X"},
      {"DN/R", "XXXXXX...XXX..."}, {"DN/W", "XXXXXXXXX......"}, {"DN/RW", "XXXXXXXXXXXX..."},
  };
  for (size_t held = 0; held < std::size(rows); ++held) {
    HoldProcess holder({dir_ / "shared.txt", Hex(kModes[held])});
    ASSERT_TRUE(holder.ready()) << rows[held].held << ": " << holder.reply();
    std::string outcomes;
    for (uint8_t mode : kModes) {
      Handle handle;
      uint16_t error = dos().Open(Name("SHARED.TXT").c_str(), mode, &handle);
      outcomes += error == kOk ? '.' : error == kAccessDenied ? 'X' : '?';
      if (error == kOk) dos().Close(handle);
    }
    EXPECT_EQ(outcomes, rows[held].new_opens) << "held " << rows[held].held;
  }
}

TEST_P(SharingTest, CompatibilityOpensOfReadOnlyFilesCountAsDenyWriteRead) {
  SKIP_ON_MEMORY("another process (holdfile) holds the file");
  WriteFile("frozen.txt", "data");
  MakeReadOnly("frozen.txt");
  struct Row {
    const char* label;
    uint8_t held;
    uint8_t opened;
    uint16_t error;
  };
  const Row rows[] = {
      {"compatibility beside compatibility", 0x00, 0x00, kOk},
      {"deny write beside compatibility", 0x00, 0x20, kOk},
      {"deny none beside compatibility", 0x00, 0x40, kOk},
      {"deny read beside compatibility", 0x00, 0x30, kAccessDenied},
      {"compatibility beside deny none", 0x40, 0x00, kOk},
      {"compatibility beside deny write", 0x20, 0x00, kOk},
      {"compatibility beside deny all", 0x10, 0x00, kAccessDenied},
  };
  for (const Row& row : rows) {
    HoldProcess holder({dir_ / "frozen.txt", Hex(row.held)});
    ASSERT_TRUE(holder.ready()) << row.label << ": " << holder.reply();
    Handle handle;
    EXPECT_EQ(dos().Open(Name("FROZEN.TXT").c_str(), row.opened, &handle), row.error) << row.label;
    if (row.error == kOk) dos().Close(handle);
  }
}

TEST_P(SharingTest, CreateDeleteAndRenameMeetOtherProcessesOpens) {
  SKIP_ON_MEMORY("another process (holdfile) holds the file");
  WriteFile("held.txt", "keep me");
  {
    HoldProcess holder({dir_ / "held.txt", "40"});
    ASSERT_TRUE(holder.ready()) << holder.reply();
    Handle handle;
    EXPECT_EQ(dos().Create(Name("HELD.TXT").c_str(), 0, &handle), kAccessDenied);
    EXPECT_EQ(ReadFile("held.txt"), "keep me") << "a refused create empties nothing";
    EXPECT_EQ(dos().Delete(Name("HELD.TXT").c_str()), kAccessDenied);
    EXPECT_EQ(dos().Rename(Name("HELD.TXT").c_str(), Name("NEW.TXT").c_str()), kAccessDenied);
  }
  {
    HoldProcess holder({dir_ / "held.txt", "02"});
    ASSERT_TRUE(holder.ready()) << holder.reply();
    Handle handle;
    EXPECT_EQ(dos().Create(Name("HELD.TXT").c_str(), 0, &handle), kOk)
        << "compatibility beside compatibility";
    dos().Close(handle);
  }
  EXPECT_EQ(dos().Delete(Name("HELD.TXT").c_str()), kOk) << "once the holder has gone";
}

// Starts a process that runs Body over services of its own and ends with its result.
pid_t StartChild(const std::function<int(Services&)>& body) {
  pid_t child = fork();
  if (child == 0) {
    HostServices services;
    _exit(body(services));
  }
  return child;
}

int ExitCodeOf(pid_t child) {
  int status = 0;
  if (waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A file made by create new is held from the moment its name appears: another process that
// keeps deleting and renaming that name never takes it from its maker.
TEST_P(SharingTest, CreateNewHoldsTheFileFromTheMomentItsNameAppears) {
  SKIP_ON_MEMORY("another process (holdfile) holds the file");
  const std::string name = Name("LU000000.$$$");
  const std::string path = dir_ / "lu000000.$$$";
  int stop[2];
  ASSERT_EQ(pipe(stop), 0);
  pid_t thief = StartChild([&](Services& other) {
    close(stop[1]);
    fcntl(stop[0], F_SETFL, O_NONBLOCK);
    int taken = 0;
    char byte;
    while (read(stop[0], &byte, 1) < 0) {
      if (other.Delete(name.c_str()) == kOk) ++taken;
      if (other.Rename(name.c_str(), Name("TAKEN.$$$").c_str()) == kOk) ++taken;
    }
    return taken > 0 ? 1 : 0;
  });
  ASSERT_GT(thief, 0);
  close(stop[0]);
  int made = 0;
  for (int round = 0; round < 300; ++round) {
    Handle handle;
    uint16_t error = dos().CreateNew(name.c_str(), 0, &handle);
    if (error == kFileExists) continue;  // seen by the other process's listing a moment ago
    ASSERT_EQ(error, kOk);
    ++made;
    struct stat by_name;
    Services::FileIdentity identity;
    ASSERT_EQ(dos().HandleIdentity(handle, &identity), kOk);
    ASSERT_EQ(stat(path.c_str(), &by_name), 0) << "round " << round << ": the name was taken";
    EXPECT_EQ(by_name.st_ino, identity.inode);
    ASSERT_EQ(unlink(path.c_str()), 0);
    dos().Close(handle);
  }
  ASSERT_EQ(write(stop[1], "x", 1), 1);
  close(stop[1]);
  EXPECT_EQ(ExitCodeOf(thief), 0) << "the other process deleted or renamed a held file";
  EXPECT_GT(made, 0);
  EXPECT_FALSE(Exists("taken.$$$"));
}

// Runs that start at once and each make the same temporary name: exactly one gets it.
TEST_P(SharingTest, OfRunsThatCreateTheSameNameAtOnceExactlyOneWins) {
  SKIP_ON_MEMORY("another process (holdfile) holds the file");
  constexpr int kRuns = 8;
  for (int round = 0; round < 10; ++round) {
    const std::string name = Name("LU" + std::to_string(round) + ".$$$");
    int start[2];
    ASSERT_EQ(pipe(start), 0);
    std::vector<pid_t> runs;
    for (int i = 0; i < kRuns; ++i) {
      runs.push_back(StartChild([&](Services& run) {
        close(start[1]);
        char byte;
        if (read(start[0], &byte, 1) != 0) return 99;  // the start: the pipe's end
        Handle handle;
        uint16_t error = run.CreateNew(name.c_str(), 0, &handle);
        if (error != kOk) return error == kFileExists ? 80 : 98;
        uint16_t done = 0;
        run.Write(handle, "winner", 6, &done);
        run.Close(handle);
        return 0;
      }));
    }
    close(start[0]);
    close(start[1]);
    int winners = 0, refused = 0;
    for (pid_t run : runs) {
      int code = ExitCodeOf(run);
      winners += code == 0;
      refused += code == 80;
    }
    EXPECT_EQ(winners, 1) << "round " << round;
    EXPECT_EQ(refused, kRuns - 1) << "round " << round;
    EXPECT_EQ(ReadFile("lu" + std::to_string(round) + ".$$$"), "winner");
  }
}

// A file open through this layer in a process that is still there is in use: another run may
// not delete it. Once that process is gone, even killed without closing anything, the file is
// one it left behind, and goes.
TEST_P(SharingTest, AFileIsInUseWhileItsHolderLivesAndStaleOnceItIsGone) {
  SKIP_ON_MEMORY("another process (holdfile) holds the file");
  // The maker comes first, so that it holds none of the pipes of the holdfile process.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  struct KilledAtTheEnd {
    ~KilledAtTheEnd() {
      if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
      }
    }
    pid_t pid;
  } maker{StartChild([&](Services& run) {
    close(ready[0]);
    Handle handle;
    uint16_t error = run.CreateNew(Name("MADE.$$$").c_str(), 0, &handle);
    char reply = error == kOk ? 'y' : 'n';
    if (write(ready[1], &reply, 1) != 1) return 1;
    pause();  // until killed
    return 0;
  })};
  ASSERT_GT(maker.pid, 0);
  close(ready[1]);
  char reply = 0;
  ASSERT_EQ(read(ready[0], &reply, 1), 1);
  close(ready[0]);
  ASSERT_EQ(reply, 'y');
  WriteFile("opened.$$$", "held by holdfile");
  HoldProcess opener({dir_ / "opened.$$$", "40"});
  ASSERT_TRUE(opener.ready()) << opener.reply();

  struct Row {
    const char* name;
    uint8_t mode;  // an open the holder's allows
  };
  for (const Row& row : {Row{"OPENED.$$$", 0x42}, Row{"MADE.$$$", 0x02}}) {
    EXPECT_EQ(dos().Delete(Name(row.name).c_str()), kAccessDenied) << row.name << " is in use";
    EXPECT_EQ(dos().Rename(Name(row.name).c_str(), Name("MOVED.$$$").c_str()), kAccessDenied)
        << row.name;
    Handle handle;
    ASSERT_EQ(dos().Open(Name(row.name).c_str(), row.mode, &handle), kOk) << row.name;
    EXPECT_EQ(dos().CloseAndDelete(handle, Name(row.name).c_str()), kAccessDenied) << row.name;
  }
  opener.Kill();
  kill(maker.pid, SIGKILL);
  waitpid(maker.pid, nullptr, 0);
  maker.pid = -1;
  EXPECT_EQ(dos().Delete(Name("OPENED.$$$").c_str()), kOk) << "its holder was killed";
  EXPECT_EQ(dos().Delete(Name("MADE.$$$").c_str()), kOk) << "its maker was killed";
  EXPECT_FALSE(Exists("opened.$$$") || Exists("made.$$$"));
}

TEST_P(SharingTest, RegionLocksConflictAcrossProcesses) {
  SKIP_ON_MEMORY("another process (holdfile) holds the file");
  WriteFile("records.dat", std::string(300, 'r'));
  HoldProcess holder({dir_ / "records.dat", "42", "--lock", "100", "50"});
  ASSERT_TRUE(holder.ready()) << holder.reply();
  Handle handle;
  ASSERT_EQ(dos().Open(Name("RECORDS.DAT").c_str(), 0x42, &handle), kOk);
  struct LockRow {
    const char* label;
    uint8_t function;
    uint32_t offset, length;
    uint16_t error;
  };
  const LockRow locks[] = {
      {"inside the other's region", 0, 120, 10, kLockViolation},
      {"overlapping its end", 0, 149, 1, kLockViolation},
      {"overlapping its start", 0, 90, 20, kLockViolation},
      {"just before it", 0, 0, 100, kOk},
      {"just after it", 0, 150, 10, kOk},
      {"overlapping an own lock", 0, 50, 10, kLockViolation},
      {"unlock of part of an own lock", 1, 0, 50, kLockViolation},
      {"unlock of the other's region", 1, 100, 50, kLockViolation},
      {"unlock of an own lock", 1, 150, 10, kOk},
      {"a bad function", 2, 0, 1, kInvalidFunction},
  };
  for (const LockRow& row : locks) {
    EXPECT_EQ(dos().LockRegion(handle, row.function, row.offset, row.length), row.error)
        << row.label;
  }
  struct TransferRow {
    const char* label;
    int32_t position;
    uint16_t count;
    bool write;
    uint16_t error;
  };
  const TransferRow transfers[] = {
      {"read before the region", 0, 100, false, kOk},
      {"read into the region", 90, 20, false, kAccessDenied},
      {"read inside the region", 110, 5, false, kAccessDenied},
      {"write inside the region", 130, 5, true, kAccessDenied},
      {"write after the region", 150, 5, true, kOk},
      {"read of an own region", 10, 5, false, kOk},
  };
  for (const TransferRow& row : transfers) {
    int32_t position;
    ASSERT_EQ(dos().Seek(handle, kFromStart, row.position, &position), kOk);
    char buffer[128] = {};
    uint16_t done = 0;
    uint16_t error = row.write ? dos().Write(handle, buffer, row.count, &done)
                               : dos().Read(handle, buffer, row.count, &done);
    EXPECT_EQ(error, row.error) << row.label;
  }
  holder.Release();
  EXPECT_EQ(dos().LockRegion(handle, 0, 120, 10), kOk) << "the holder's locks went with it";
  dos().Close(handle);
}

TEST_P(SharingTest, LocksOfReadOnlyOpensExcludeEachOther) {
  SKIP_ON_MEMORY("another process (holdfile) holds the file");
  WriteFile("records.dat", std::string(100, 'r'));
  HoldProcess holder({dir_ / "records.dat", "40", "--lock", "0", "10"});
  ASSERT_TRUE(holder.ready()) << holder.reply();
  Handle handle;
  ASSERT_EQ(dos().Open(Name("RECORDS.DAT").c_str(), 0x40, &handle), kOk);
  EXPECT_EQ(dos().LockRegion(handle, 0, 5, 10), kLockViolation);
  EXPECT_EQ(dos().LockRegion(handle, 0, 10, 10), kOk);
  HoldProcess second({dir_ / "records.dat", "40", "--lock", "15", "1"});
  EXPECT_EQ(second.reply(), "error 33") << "the read-only open's own lock holds too";
  dos().Close(handle);
}

TEST_P(SharingTest, WithoutSharingSupportNothingIsEnforced) {
  SKIP_ON_MEMORY("another process (holdfile) holds the file");
  WriteFile("shared.txt", "data");
  HoldProcess holder({dir_ / "shared.txt", "12", "--lock", "0", "4"});
  ASSERT_TRUE(holder.ready()) << holder.reply();
  SetSharingLoaded(false);
  Handle handle;
  ASSERT_EQ(dos().Open(Name("SHARED.TXT").c_str(), 0x12, &handle), kOk);
  EXPECT_EQ(dos().LockRegion(handle, 0, 0, 4), kInvalidFunction);
  char buffer[4];
  uint16_t done = 0;
  EXPECT_EQ(dos().Read(handle, buffer, 4, &done), kOk);
  EXPECT_EQ(done, 4);
  dos().Close(handle);
}

DOS_INSTANTIATE_OVER_IMPLEMENTATIONS(SharingTest);

// A description that may only write cannot hold a shared lock; its record is a byte of its own.
TEST(SharingRecordTest, WriteOnlyDescriptionsRecordTheirOpensToo) {
  TestDirectory dir;
  dir.WriteFile("w.txt", "");
  const std::string path = dir / "w.txt";
  int writer1 = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  int writer2 = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  int reader = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_EQ(RecordOpen(writer1, false, kDenyNone, kWriteAccess), kOk);
  EXPECT_EQ(RecordOpen(writer2, false, kDenyNone, kWriteAccess), kOk) << "two of one class";
  EXPECT_EQ(RecordOpen(reader, true, kDenyWrite, kReadAccess), kAccessDenied);
  EXPECT_TRUE(HasOtherOpens(reader));
  close(writer1);
  close(writer2);
  EXPECT_FALSE(HasOtherOpens(reader));
  EXPECT_EQ(RecordOpen(reader, true, kDenyWrite, kReadAccess), kOk);
  close(reader);
}

// A program that does not use this layer and locks the file with plain fcntl locks (as lockf
// does): it holds no open of DOS's, so it never blocks an open; its read lock keeps no one
// from reading, its write lock keeps everyone from reading and writing what it covers.
class PlainLocker {
 public:
  PlainLocker(const std::string& path, short type) {
    int ready[2], release[2];
    if (pipe(ready) != 0 || pipe(release) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      close(release[1]);
      int fd = open(path.c_str(), O_RDWR);
      struct flock lock = {};
      lock.l_type = type;
      lock.l_whence = SEEK_SET;  // the whole file, to its end and beyond
      char answer = (fd >= 0 && fcntl(fd, F_SETLK, &lock) == 0) ? 'y' : 'n';
      (void)!write(ready[1], &answer, 1);
      char byte;
      (void)!read(release[0], &byte, 1);
      _exit(0);
    }
    close(ready[1]);
    close(release[0]);
    char answer = 'n';
    locked_ = read(ready[0], &answer, 1) == 1 && answer == 'y';
    close(ready[0]);
    release_ = release[1];
  }
  ~PlainLocker() {
    if (release_ >= 0) close(release_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  bool locked() const { return locked_; }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
  bool locked_ = false;
};

TEST_P(SharingTest, PlainProgramsRecordLocksHoldTheFile) {
  SKIP_ON_MEMORY("another process (holdfile) holds the file");
  WriteFile("list.bbs", "list");
  struct Row {
    const char* label;
    short type;
    uint16_t read_open;   // an open for reading while the lock is there
    uint16_t write_open;  // an open for reading and writing
  };
  const Row rows[] = {
      {"a read lock", F_RDLCK, kOk, kAccessDenied},
      {"a write lock", F_WRLCK, kAccessDenied, kAccessDenied},
  };
  for (const Row& row : rows) {
    PlainLocker locker(dir_ / "list.bbs", row.type);
    ASSERT_TRUE(locker.locked()) << row.label;
    Handle handle;
    const uint16_t read_open = dos().Open(Name("LIST.BBS").c_str(), 0x40, &handle);
    EXPECT_EQ(read_open, row.read_open) << row.label;
    if (read_open == kOk) dos().Close(handle);
    const uint16_t write_open = dos().Open(Name("LIST.BBS").c_str(), 0x42, &handle);
    EXPECT_EQ(write_open, row.write_open) << row.label;
    if (write_open == kOk) dos().Close(handle);
  }
  // A read lock taken after the open keeps writes from the locked bytes; a write lock over the
  // whole file cannot be taken while the open holds its record.
  Handle handle;
  ASSERT_EQ(dos().Open(Name("LIST.BBS").c_str(), 0x42, &handle), kOk);
  EXPECT_FALSE(PlainLocker(dir_ / "list.bbs", F_WRLCK).locked());
  PlainLocker locker(dir_ / "list.bbs", F_RDLCK);
  ASSERT_TRUE(locker.locked());
  char text[4];
  uint16_t done = 0;
  int32_t position = 0;
  EXPECT_EQ(dos().Read(handle, text, 4, &done), kOk);
  ASSERT_EQ(dos().Seek(handle, kFromStart, 0, &position), kOk);
  EXPECT_EQ(dos().Write(handle, "LIST", 4, &done), kAccessDenied);
  dos().Close(handle);
}

}  // namespace
}  // namespace dos
