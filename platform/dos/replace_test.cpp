// The replace and the files of a run: ReplaceFileIf's conditions, files made by CreateNew
// removed where they were made, DeleteOwnFile, and files that are no lists. Cases that need
// what only the host has (symbolic links, owners, the kernel's files) say so.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "platform/dos/services_test_fixture.h"

namespace dos {
namespace {

// The fixture's helpers, open to the rows that act as another program.
class ReplaceTest : public ServicesTest {
 public:
  using ServicesTest::dos;
  using ServicesTest::Name;
  using ServicesTest::WriteFile;
};
using Condition = Services::ReplaceCondition;

constexpr char kOld[] = "OLD.ZIP old list\r\n";
constexpr char kNew[] = "NEW.ZIP new list\r\n";

// Writes Bytes at Offset of the DOS file Name through the services, as another program of
// this layer would; with Truncate the file ends after them.
void WriteThrough(Services& dos, const std::string& name, int32_t offset, const std::string& bytes,
                  bool truncate = false) {
  Handle handle;
  ASSERT_EQ(dos.Open(name.c_str(), 0x42, &handle), kOk) << name;
  int32_t position = 0;
  ASSERT_EQ(
      dos.Seek(handle, offset < 0 ? kFromEnd : kFromStart, offset < 0 ? 0 : offset, &position),
      kOk);
  uint16_t done = 0;
  ASSERT_EQ(dos.Write(handle, bytes.data(), static_cast<uint16_t>(bytes.size()), &done), kOk);
  if (truncate) {
    ASSERT_EQ(dos.Write(handle, "", 0, &done), kOk);
  }
  dos.Close(handle);
}

struct ChangeRow {
  const char* label;
  // What another program does to FILES.BBS after its identity was taken.
  std::function<void(ReplaceTest&)> change;
  uint16_t if_unchanged;  // ReplaceFileIf's answer with kUnchanged
  uint16_t same_way;      // ... and with kSameWay
  const char* left;       // what FILES.BBS holds after the refused kUnchanged ("" for nothing)
};

TEST_P(ReplaceTest, ReplaceFileIfReplacesOnlyATargetAsRequired) {
  const ChangeRow rows[] = {
      {"nothing happened", [](ReplaceTest&) {}, kOk, kOk, kNew},
      {"renamed over",
       [](ReplaceTest& t) {
         t.WriteFile("list.new", "EDITOR.ZIP saved\r\n");
         ASSERT_EQ(t.dos().Delete(t.Name("FILES.BBS").c_str()), kOk);
         ASSERT_EQ(t.dos().Rename(t.Name("LIST.NEW").c_str(), t.Name("FILES.BBS").c_str()), kOk);
       },
       kSharingViolation, kOk, "EDITOR.ZIP saved\r\n"},
      {"overwritten in place",
       [](ReplaceTest& t) { WriteThrough(t.dos(), t.Name("FILES.BBS"), 0, "ODD"); },
       kSharingViolation, kOk, "ODD.ZIP old list\r\n"},
      {"truncated", [](ReplaceTest& t) { WriteThrough(t.dos(), t.Name("FILES.BBS"), 3, "", true); },
       kSharingViolation, kOk, "OLD"},
      {"appended to",
       [](ReplaceTest& t) { WriteThrough(t.dos(), t.Name("FILES.BBS"), -1, "MORE.ZIP\r\n"); },
       kSharingViolation, kOk, "OLD.ZIP old list\r\nMORE.ZIP\r\n"},
      {"deleted",
       [](ReplaceTest& t) { ASSERT_EQ(t.dos().Delete(t.Name("FILES.BBS").c_str()), kOk); },
       kSharingViolation, kOk, ""},
  };
  for (const ChangeRow& row : rows) {
    for (const Condition condition : {Condition::kUnchanged, Condition::kSameWay}) {
      WriteFile("files.bbs", kOld);
      Services::FileIdentity found;
      ASSERT_EQ(dos().NameIdentity(Name("FILES.BBS").c_str(), &found), kOk) << row.label;
      row.change(*this);
      WriteFile("lu000000.$$$", kNew);
      const uint16_t expected =
          condition == Condition::kUnchanged ? row.if_unchanged : row.same_way;
      EXPECT_EQ(dos().ReplaceFileIf(Name("LU000000.$$$").c_str(), Name("FILES.BBS").c_str(), found,
                                    condition),
                expected)
          << row.label;
      if (expected == kOk) {
        EXPECT_EQ(ReadFile("files.bbs"), kNew) << row.label;
        EXPECT_FALSE(Exists("lu000000.$$$")) << row.label;
      } else {
        EXPECT_EQ(ReadFile("files.bbs"), row.left) << row.label;
        EXPECT_EQ(Exists("files.bbs"), *row.left != '\0') << row.label << ": not made again";
        EXPECT_TRUE(Exists("lu000000.$$$")) << row.label << ": left for the caller";
        ASSERT_EQ(dos().Delete(Name("LU000000.$$$").c_str()), kOk);
      }
    }
  }
}

// A target that named nothing at the start is to appear beside the new file: where its name
// leads into another directory now, the replace is refused.
TEST_P(ReplaceTest, ANewTargetAppearsOnlyBesideTheNewFile) {
  MakeDirectory("sub");
  WriteFile("sub/lu000000.$$$", kNew);
  EXPECT_EQ(dos().ReplaceFileIf(Name("SUB\\LU000000.$$$").c_str(), Name("NEW.BBS").c_str(), {},
                                Condition::kSameWay),
            kSharingViolation);
  EXPECT_FALSE(Exists("new.bbs"));
  EXPECT_EQ(dos().ReplaceFileIf(Name("SUB\\LU000000.$$$").c_str(), Name("SUB\\NEW.BBS").c_str(), {},
                                Condition::kSameWay),
            kOk);
  EXPECT_EQ(ReadFile("sub/new.bbs"), kNew);
}

// A file made by CreateNew is removed from the directory it was made in, also after that
// directory was moved: its name no longer leads there.
TEST_P(ReplaceTest, CloseAndDeleteRemovesANewFileFromItsMovedDirectory) {
  MakeDirectory("sub");
  Handle handle;
  ASSERT_EQ(dos().CreateNew(Name("SUB\\LU000000.$$$").c_str(), 0, &handle), kOk);
  ASSERT_EQ(dos().Rename(Name("SUB").c_str(), Name("MOVED").c_str()), kOk);
  EXPECT_EQ(dos().CloseAndDelete(handle, Name("SUB\\LU000000.$$$").c_str()), kOk);
  EXPECT_FALSE(Exists("moved/lu000000.$$$"));
  EXPECT_TRUE(Exists("moved"));
}

TEST_P(ReplaceTest, DeleteOwnFileDeletesOnlyThisUsersRegularFiles) {
  WriteFile("lu000001.$$$", "left by a run");
  MakeDirectory("lu000002.$$$");
  EXPECT_EQ(dos().DeleteOwnFile(Name("LU000001.$$$").c_str()), kOk);
  EXPECT_FALSE(Exists("lu000001.$$$"));
  EXPECT_EQ(dos().DeleteOwnFile(Name("LU000002.$$$").c_str()), kAccessDenied);
  EXPECT_EQ(dos().DeleteOwnFile(Name("LU000003.$$$").c_str()), kFileNotFound);
  Handle handle;
  ASSERT_EQ(dos().CreateNew(Name("LU000004.$$$").c_str(), 0, &handle), kOk);
  EXPECT_EQ(dos().DeleteOwnFile(Name("LU000004.$$$").c_str()), kAccessDenied) << "held";
  dos().Close(handle);
}

TEST_P(ReplaceTest, DeleteOwnFileLeavesAnotherUsersFile) {
  SKIP_ON_MEMORY("host owners");
  if (geteuid() != 0) GTEST_SKIP() << "a file of another user needs root";
  WriteFile("lu000005.$$$", "another user's");
  ASSERT_EQ(chown((dir_ / "lu000005.$$$").c_str(), 65534, 65534), 0);
  EXPECT_EQ(dos().DeleteOwnFile(Name("LU000005.$$$").c_str()), kAccessDenied);
  EXPECT_EQ(ReadFile("lu000005.$$$"), "another user's");
  ASSERT_EQ(symlink((dir_ / "lu000005.$$$").c_str(), (dir_ / "lu000006.$$$").c_str()), 0);
  EXPECT_EQ(dos().DeleteOwnFile(Name("LU000006.$$$").c_str()), kAccessDenied) << "a link";
}

// A file that a program outside this layer holds by a record lock is no leftover either.
TEST_P(ReplaceTest, DeleteOwnFileLeavesAFileAPlainProgramHolds) {
  SKIP_ON_MEMORY("a host process that holds a record lock");
  WriteFile("lu000007.$$$", "held");
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t holder = fork();
  if (holder == 0) {
    const int fd = open((dir_ / "lu000007.$$$").c_str(), O_RDWR);
    const char answer = fd >= 0 && lockf(fd, F_LOCK, 0) == 0 ? 'y' : 'n';
    (void)!write(ready[1], &answer, 1);
    pause();
    _exit(0);
  }
  char answer = 'n';
  ASSERT_EQ(read(ready[0], &answer, 1), 1);
  EXPECT_EQ(answer, 'y');
  EXPECT_EQ(dos().DeleteOwnFile(Name("LU000007.$$$").c_str()), kAccessDenied);
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  close(ready[0]);
  close(ready[1]);
  EXPECT_EQ(dos().DeleteOwnFile(Name("LU000007.$$$").c_str()), kOk) << "once the holder is gone";
}

// Where the target is a symbolic link: followed once, and only while it stays as it was.
TEST_P(ReplaceTest, ALinkIsFollowedOnlyWhileItStaysAsItWas) {
  SKIP_ON_MEMORY("host symbolic links");
  MakeDirectory("real");
  WriteFile("real/files.bbs", kOld);
  WriteFile("other.bbs", "another file");
  const std::string link = dir_ / "files.bbs";
  ASSERT_EQ(symlink((dir_ / "real/files.bbs").c_str(), link.c_str()), 0);
  Services::FileIdentity found;
  ASSERT_EQ(dos().NameIdentity(Name("FILES.BBS").c_str(), &found), kOk);
  EXPECT_NE(found.link_inode, 0u);

  struct Row {
    const char* label;
    std::function<void()> change;
    uint16_t error;
  } rows[] = {
      {"the link changed",
       [&] {
         unlink(link.c_str());
         ASSERT_EQ(symlink((dir_ / "other.bbs").c_str(), link.c_str()), 0);
       },
       kSharingViolation},
      {"a file took the link's place",
       [&] {
         unlink(link.c_str());
         dir_.WriteFile("files.bbs", "a file now");
       },
       kSharingViolation},
  };
  for (const Row& row : rows) {
    row.change();
    WriteFile("lu000000.$$$", kNew);
    EXPECT_EQ(dos().ReplaceFileIf(Name("LU000000.$$$").c_str(), Name("FILES.BBS").c_str(), found,
                                  Condition::kSameWay),
              row.error)
        << row.label;
    EXPECT_EQ(ReadFile("real/files.bbs"), kOld) << row.label;
    EXPECT_NE(ReadFile("other.bbs"), kNew) << row.label;
    unlink(link.c_str());
    ASSERT_EQ(symlink((dir_ / "real/files.bbs").c_str(), link.c_str()), 0);
    ASSERT_EQ(dos().NameIdentity(Name("FILES.BBS").c_str(), &found), kOk);
  }
  // A link that did not exist at the start.
  Services::FileIdentity plain;
  WriteFile("plain.bbs", kOld);
  ASSERT_EQ(dos().NameIdentity(Name("PLAIN.BBS").c_str(), &plain), kOk);
  EXPECT_EQ(plain.link_inode, 0u);
  std::filesystem::remove(dir_ / "plain.bbs");
  ASSERT_EQ(symlink((dir_ / "other.bbs").c_str(), (dir_ / "plain.bbs").c_str()), 0);
  EXPECT_EQ(dos().ReplaceFileIf(Name("LU000000.$$$").c_str(), Name("PLAIN.BBS").c_str(), plain,
                                Condition::kSameWay),
            kSharingViolation);
  EXPECT_EQ(ReadFile("other.bbs"), "another file");

  // The link as it was: the file it leads to is replaced, the link stays.
  EXPECT_EQ(dos().ReplaceFileIf(Name("LU000000.$$$").c_str(), Name("FILES.BBS").c_str(), found,
                                Condition::kSameWay),
            kOk);
  EXPECT_EQ(ReadFile("real/files.bbs"), kNew);
  struct stat st;
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// The kernel's rule of protected links: in a sticky directory that everyone may write, a link
// of another user than the running one and the directory's owner is not followed.
TEST_P(ReplaceTest, AProtectedLinkIsNotFollowed) {
  SKIP_ON_MEMORY("host symbolic links and owners");
  if (geteuid() != 0) GTEST_SKIP() << "a link of another user needs root";
  MakeDirectory("shared");
  ASSERT_EQ(chmod((dir_ / "shared").c_str(), 01777), 0);
  WriteFile("secret", "root's own");
  ASSERT_EQ(symlink((dir_ / "secret").c_str(), (dir_ / "shared/files.bbs").c_str()), 0);
  ASSERT_EQ(lchown((dir_ / "shared/files.bbs").c_str(), 65534, 65534), 0);
  Services::FileIdentity found;
  EXPECT_EQ(dos().NameIdentity(Name("SHARED\\FILES.BBS").c_str(), &found), kAccessDenied);
  WriteFile("shared/lu000000.$$$", kNew);
  EXPECT_EQ(
      dos().ReplaceFile(Name("SHARED\\LU000000.$$$").c_str(), Name("SHARED\\FILES.BBS").c_str()),
      kAccessDenied);
  EXPECT_EQ(ReadFile("secret"), "root's own");
  // Not sticky: followed.
  ASSERT_EQ(chmod((dir_ / "shared").c_str(), 0777), 0);
  EXPECT_EQ(dos().NameIdentity(Name("SHARED\\FILES.BBS").c_str(), &found), kOk);
}

TEST_P(ReplaceTest, AFileWhoseSizeReadsZeroWithContentIsNotOpened) {
  SKIP_ON_MEMORY("the host kernel's own files");
  Handle handle;
  EXPECT_EQ(dos().Open("C:\\PROC\\SELF\\STATUS", 0x40, &handle), kAccessDenied);
  WriteFile("empty.bbs", "");
  ASSERT_EQ(dos().Open(Name("EMPTY.BBS").c_str(), 0x40, &handle), kOk) << "a file that is empty";
  dos().Close(handle);
}

DOS_INSTANTIATE_OVER_IMPLEMENTATIONS(ReplaceTest);

}  // namespace
}  // namespace dos
