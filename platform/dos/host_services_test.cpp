// The file and process functions of the services: handles, errors, devices, the current
// directory, the Ctrl-Break state and the interrupt vectors.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/dos/dos_name.h"
#include "platform/dos/hold_process.h"
#include "platform/dos/services_test_fixture.h"
#include "platform/pc/virtual_pc.h"
#include "platform/testing/scratch_dir.h"

namespace dos {
namespace {

using HostServicesTest = ServicesTest;

// The rows share one set of entries, so a refused call must leave them as they were for the rows
// after it. The checks below the loop confirm this for the files.
TEST_P(HostServicesTest, OpenCreateDeleteAndRenameRefuseAsDosDoes) {
  WriteFile("plain.txt", "p");
  WriteFile("other.txt", "o");
  WriteFile("locked.txt", "l");
  MakeReadOnly("locked.txt");
  MakeDirectory("folder");
  struct Row {
    const char* label;
    std::function<uint16_t(Services&, Handle*)> call;
    uint16_t error;
  };
  // Each helper returns a closure that runs after the helper has returned, so the name is captured
  // by value; a reference to the parameter would dangle by the time the loop makes the call.
  auto open = [this](std::string name, uint8_t mode) {
    return [=, this](Services& s, Handle* h) { return s.Open(Name(name).c_str(), mode, h); };
  };
  auto create = [this](std::string name, uint16_t attributes = 0) {
    return
        [=, this](Services& s, Handle* h) { return s.Create(Name(name).c_str(), attributes, h); };
  };
  auto remove = [this](std::string name) {
    return [=, this](Services& s, Handle*) { return s.Delete(Name(name).c_str()); };
  };
  auto rename = [this](std::string from, std::string to) {
    return
        [=, this](Services& s, Handle*) { return s.Rename(Name(from).c_str(), Name(to).c_str()); };
  };
  // The mode byte holds the access code in its low three bits (0 read, 1 write, 2 both) and the
  // sharing mode in bits 4 to 6. So 0x03 asks for access code 3 and 0x50 for sharing mode 5,
  // neither of which exists, while 0x40 shares the file with everybody. Names that cannot be
  // created, such as those with wildcards or control characters, give kPathNotFound.
  const Row rows[] = {
      {"access code 3", open("PLAIN.TXT", 0x03), kInvalidAccessCode},
      {"sharing mode 5", open("PLAIN.TXT", 0x50), kInvalidAccessCode},
      {"open a directory", open("FOLDER", 0x40), kAccessDenied},
      {"open a read-only file for writing", open("LOCKED.TXT", 0x41), kAccessDenied},
      {"open a read-only file for reading and writing", open("LOCKED.TXT", 0x42), kAccessDenied},
      {"open a read-only file for reading", open("LOCKED.TXT", 0x40), kOk},
      {"open a missing file", open("MISSING.TXT", 0x40), kFileNotFound},
      {"open in a missing directory", open("MISSING\\PLAIN.TXT", 0x40), kPathNotFound},
      {"create over a read-only file", create("LOCKED.TXT"), kAccessDenied},
      {"create over a directory", create("FOLDER"), kAccessDenied},
      {"create in a missing directory", create("MISSING\\NEW.TXT"), kPathNotFound},
      {"create with the directory attribute", create("NEW.TXT", kDirectory), kAccessDenied},
      {"create with wildcards", create("*.TXT"), kPathNotFound},
      {"create with a pipe sign", create("A|B.TXT"), kPathNotFound},
      {"create with a quote", create("A\"B.TXT"), kPathNotFound},
      {"create with a control character", create("A\x01.TXT"), kPathNotFound},
      {"delete a read-only file", remove("LOCKED.TXT"), kAccessDenied},
      {"delete a directory", remove("FOLDER"), kAccessDenied},
      {"delete a missing file", remove("MISSING.TXT"), kFileNotFound},
      {"delete in a missing directory", remove("MISSING\\PLAIN.TXT"), kPathNotFound},
      {"rename onto an existing name", rename("PLAIN.TXT", "OTHER.TXT"), kAccessDenied},
      {"rename onto a directory", rename("PLAIN.TXT", "FOLDER"), kAccessDenied},
      {"rename a missing file", rename("MISSING.TXT", "NEW.TXT"), kFileNotFound},
      {"rename into a missing directory", rename("PLAIN.TXT", "MISSING\\NEW.TXT"), kPathNotFound},
  };
  for (const Row& row : rows) {
    // 0xFFFF stands for no handle. The delete and rename rows do not touch it, so the cleanup
    // below closes a handle just where a call has given one out.
    Handle handle = 0xFFFF;
    EXPECT_EQ(row.call(dos(), &handle), row.error) << row.label;
    // LOCKED.TXT must be closed again before the later rows create over it and delete it.
    // Otherwise their kAccessDenied could come from the open handle instead of the read-only
    // attribute.
    if (row.error == kOk && handle != 0xFFFF) dos().Close(handle);
  }
  EXPECT_EQ(ReadFile("locked.txt"), "l") << "the read-only file was not touched";
  EXPECT_TRUE(Exists("plain.txt") && Exists("other.txt"));
  // The drives are told apart before the target is looked for, so a name on D: gives
  // kNotSameDevice and not a missing path.
  EXPECT_EQ(dos().Rename(Name("PLAIN.TXT").c_str(), "D:\\PLAIN.TXT"), kNotSameDevice);
}

// Also for root, whom the host would let write there.
TEST_P(HostServicesTest, ADirectoryWithoutItsOwnersWriteBitIsReadOnlyForItsEntries) {
  // The test sets mode bits on a host directory, which the implementation in memory does not have.
  SKIP_ON_MEMORY("host permission bits and users");
  MakeDirectory("ro");
  WriteFile("ro/list.bbs", "list");
  WriteFile("ro/lu000000.$$$", "new list");
  WriteFile("out.txt", "outside");
  // The files are written first, because afterwards an ordinary user could no longer add entries.
  // 0555 takes the write bits from the directory alone; the files in it keep their own modes,
  // which is why the last row may still create over one of them.
  ASSERT_EQ(chmod((dir_ / "ro").c_str(), 0555), 0);
  struct Row {
    const char* label;
    std::function<uint16_t(Services&)> call;
    uint16_t error;
  };
  // The closure closes what it creates, so that no row leaves a file open that would make a later
  // row fail for another reason.
  auto create = [this](std::string name, bool create_new) {
    return [=, this](Services& s) {
      Handle h;
      uint16_t error =
          create_new ? s.CreateNew(Name(name).c_str(), 0, &h) : s.Create(Name(name).c_str(), 0, &h);
      if (error == kOk) s.Close(h);
      return error;
    };
  };
  // The rows cover each way an entry can be added, taken out or renamed. An existing name is
  // reported before the directory's missing write bit: CreateNew of LIST.BBS gives kFileExists,
  // while CreateNew of the free name NEW.TXT gives kAccessDenied.
  const Row rows[] = {
      {"create a new file", create("RO\\NEW.TXT", false), kAccessDenied},
      {"create new", create("RO\\NEW.TXT", true), kAccessDenied},
      {"create new of an existing name", create("RO\\LIST.BBS", true), kFileExists},
      {"delete", [this](Services& s) { return s.Delete(Name("RO\\LIST.BBS").c_str()); },
       kAccessDenied},
      {"rename inside",
       [this](Services& s) {
         return s.Rename(Name("RO\\LIST.BBS").c_str(), Name("RO\\X").c_str());
       },
       kAccessDenied},
      {"rename out of it",
       [this](Services& s) { return s.Rename(Name("RO\\LIST.BBS").c_str(), Name("X").c_str()); },
       kAccessDenied},
      {"rename into it",
       [this](Services& s) { return s.Rename(Name("OUT.TXT").c_str(), Name("RO\\X").c_str()); },
       kAccessDenied},
      {"replace a list in it",
       [this](Services& s) {
         // Both names lie in the read-only directory, and the replacement would take LU000000.$$$
         // out of it, so it is refused although the list itself may be written to.
         return s.ReplaceFile(Name("RO\\LU000000.$$$").c_str(), Name("RO\\LIST.BBS").c_str());
       },
       kAccessDenied},
      {"close and delete",
       [this](Services& s) {
         Handle h;
         // Opening for reading and writing works, as the file has its own permissions. What is
         // refused is taking its entry out of the directory. CloseAndDelete gives up the handle in
         // that case too, so the row has nothing left to close.
         if (uint16_t error = s.Open(Name("RO\\LIST.BBS").c_str(), 0x42, &h)) return error;
         return s.CloseAndDelete(h, Name("RO\\LIST.BBS").c_str());
       },
       kAccessDenied},
      {"create over an existing file (no new entry)", create("RO\\LU000000.$$$", false), kOk},
  };
  for (const Row& row : rows) EXPECT_EQ(row.call(dos()), row.error) << row.label;
  EXPECT_EQ(ReadFile("ro/list.bbs"), "list");
  EXPECT_EQ(ReadFile("out.txt"), "outside");
  // The new names are looked for on both sides, since a rename done halfway could leave an entry
  // inside or outside the directory.
  EXPECT_FALSE(Exists("ro/new.txt") || Exists("ro/x") || Exists("x"));
}

TEST_P(HostServicesTest, DeleteAndRenameOfAnOpenFileAreRefused) {
  WriteFile("busy.txt", "b");
  Handle handle;
  // Mode 0x40 denies nothing to others, so the two refusals below come from the file being open at
  // all and not from its sharing mode.
  ASSERT_EQ(dos().Open(Name("BUSY.TXT").c_str(), 0x40, &handle), kOk);
  EXPECT_EQ(dos().Delete(Name("BUSY.TXT").c_str()), kAccessDenied);
  EXPECT_EQ(dos().Rename(Name("BUSY.TXT").c_str(), Name("MOVED.TXT").c_str()), kAccessDenied);
  dos().Close(handle);
  // SUB does not exist, and the name is not shortened to MOVED.TXT by striking out SUB\.. as text.
  // The directory is looked up first, so the path is not found and BUSY.TXT stays for the rename
  // that follows.
  EXPECT_EQ(dos().Rename(Name("BUSY.TXT").c_str(), Name("SUB\\..\\MOVED.TXT").c_str()),
            kPathNotFound);
  ASSERT_EQ(dos().Rename(Name("BUSY.TXT").c_str(), Name("MOVED.TXT").c_str()), kOk);
  EXPECT_EQ(ReadFile("moved.txt"), "b") << "a renamed file gets a lower-case host name";
  EXPECT_EQ(dos().Delete(Name("MOVED.TXT").c_str()), kOk);
  EXPECT_FALSE(Exists("moved.txt"));
}

TEST_P(HostServicesTest, ReplaceFilePutsTheNewFileInPlaceKeepingTheTargetsSpelling) {
  SKIP_ON_MEMORY("host spellings of names");
  WriteFile("Files.Bbs", "old list");
  // The mode is set on the target alone, and the check below looks for it on the new content: the
  // replacement has to carry it over from the old list.
  ASSERT_EQ(chmod((dir_ / "Files.Bbs").c_str(), 0640), 0);
  WriteFile("lu000000.$$$", "new list");
  Handle reader;
  // The reader is opened before the replacement and kept across it. Unlike Delete and Rename,
  // ReplaceFile accepts a target that is open in this way, and the handle goes on reading the file
  // it was opened on.
  ASSERT_EQ(dos().Open(Name("FILES.BBS").c_str(), 0x40, &reader), kOk);
  ASSERT_EQ(dos().ReplaceFile(Name("LU000000.$$$").c_str(), Name("FILES.BBS").c_str()), kOk);
  EXPECT_EQ(ReadFile("Files.Bbs"), "new list") << "the host spelling stays";
  struct stat st;
  ASSERT_EQ(stat((dir_ / "Files.Bbs").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u) << "and so do the permissions";
  EXPECT_FALSE(Exists("lu000000.$$$"));
  char seen[16] = {};
  uint16_t done = 0;
  // One byte less than the buffer is asked for, so the zero from the initializer still ends the
  // text.
  EXPECT_EQ(dos().Read(reader, seen, sizeof seen - 1, &done), kOk);
  EXPECT_STREQ(seen, "old list") << "a program that had the old list open keeps reading it";
  dos().Close(reader);

  // Without a target there is no spelling or mode to keep, so the file gets the lower-case name
  // that Create would give it.
  WriteFile("lu000001.$$$", "fresh");
  ASSERT_EQ(dos().ReplaceFile(Name("LU000001.$$$").c_str(), Name("NEW.BBS").c_str()), kOk);
  EXPECT_EQ(ReadFile("new.bbs"), "fresh") << "a missing target is made as create names it";

  // The same new file serves three refused replacements in a row, so each of them must leave it in
  // place for the next.
  WriteFile("lu000002.$$$", "x");
  WriteFile("locked.bbs", "kept");
  MakeReadOnly("locked.bbs");
  MakeDirectory("folder");
  EXPECT_EQ(dos().ReplaceFile(Name("LU000002.$$$").c_str(), Name("LOCKED.BBS").c_str()),
            kAccessDenied);
  EXPECT_EQ(dos().ReplaceFile(Name("LU000002.$$$").c_str(), Name("FOLDER").c_str()), kAccessDenied);
  // Here the source is the missing one and the target exists, the reverse of the NEW.BBS case
  // above, and that is an error.
  EXPECT_EQ(dos().ReplaceFile(Name("MISSING.$$$").c_str(), Name("NEW.BBS").c_str()), kFileNotFound);
  EXPECT_EQ(dos().ReplaceFile(Name("LU000002.$$$").c_str(), "D:\\NEW.BBS"), kNotSameDevice);
  EXPECT_EQ(ReadFile("locked.bbs"), "kept");
  EXPECT_TRUE(Exists("lu000002.$$$")) << "a refused replacement leaves both files";
}

TEST_P(HostServicesTest, ReplaceFileIfUnchangedReplacesOnlyTheListAsItWasRead) {
  WriteFile("files.bbs", "old list\r\n");
  // The identity is a snapshot of the file behind the name. ReplaceFileIfUnchanged compares it
  // with what the name holds at the time of the replacement and goes ahead when the two agree.
  Services::FileIdentity as_read;
  ASSERT_EQ(dos().NameIdentity(Name("FILES.BBS").c_str(), &as_read), kOk);
  WriteFile("lu000000.$$$", "new list\r\n");
  ASSERT_EQ(dos().ReplaceFileIfUnchanged(Name("LU000000.$$$").c_str(), Name("FILES.BBS").c_str(),
                                         as_read),
            kOk);
  EXPECT_EQ(ReadFile("files.bbs"), "new list\r\n");

  // The replacement put other content behind the name, so the first snapshot is out of date and a
  // new one is needed before the second round.
  ASSERT_EQ(dos().NameIdentity(Name("FILES.BBS").c_str(), &as_read), kOk);
  {
    // Another program of this layer appends an entry.
    Handle other;
    ASSERT_EQ(dos().Open(Name("FILES.BBS").c_str(), 0x42, &other), kOk);
    int32_t end = 0;
    uint16_t done = 0;
    const std::string line = "APPENDED.ZIP by another program\r\n";
    // A fresh handle points to the start of the file, so without this seek the line would
    // overwrite the list instead of growing it. With it the file goes from 10 to 43 bytes, and its
    // size alone already differs from the snapshot, whatever the resolution of the host's clock.
    ASSERT_EQ(dos().Seek(other, kFromEnd, 0, &end), kOk);
    ASSERT_EQ(dos().Write(other, line.data(), static_cast<uint16_t>(line.size()), &done), kOk);
    // The other program's handle is closed before the replacement is tried, so the refusal comes
    // from the changed file and not from a file still in use.
    dos().Close(other);
  }
  WriteFile("lu000001.$$$", "newer list\r\n");
  // kSharingViolation is how a caller learns that the list has changed since it was read. Neither
  // file has been touched at that point, so it can read the list again and retry.
  EXPECT_EQ(dos().ReplaceFileIfUnchanged(Name("LU000001.$$$").c_str(), Name("FILES.BBS").c_str(),
                                         as_read),
            kSharingViolation);
  EXPECT_EQ(ReadFile("files.bbs"), "new list\r\nAPPENDED.ZIP by another program\r\n")
      << "a list written to since it was read stays as it is";
  EXPECT_TRUE(Exists("lu000001.$$$")) << "and the new file is left for the caller";
}

TEST_P(HostServicesTest, ReplaceFileKeepsLinksOwnersAndOtherFileSystemsRight) {
  SKIP_ON_MEMORY("host links, owners and file systems");
  // A list reached through a symbolic link is replaced where the link leads.
  MakeDirectory("real");
  WriteFile("real/files.bbs", "old");
  // The replacement has to follow the link to its end. Renaming the new file over LINKED.BBS
  // itself would turn the link into a plain file and leave real/files.bbs with the old text.
  ASSERT_EQ(symlink((dir_ / "real/files.bbs").c_str(), (dir_ / "linked.bbs").c_str()), 0);
  WriteFile("lu000000.$$$", "new");
  ASSERT_EQ(dos().ReplaceFile(Name("LU000000.$$$").c_str(), Name("LINKED.BBS").c_str()), kOk);
  struct stat st;
  // lstat looks at the link itself, where stat would follow it and report the file behind it.
  ASSERT_EQ(lstat((dir_ / "linked.bbs").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link";
  EXPECT_EQ(ReadFile("real/files.bbs"), "new");

  // The new file takes the old one's owner, where the process may give it away.
  if (geteuid() == 0) {
    // The host takes a number as an owner without an account for it, so this one needs nothing
    // from the user database. It differs from root, who makes the new list, so finding it
    // afterwards shows that the owner was carried over.
    constexpr uid_t kOtherUser = 65534;
    WriteFile("owned.bbs", "old");
    ASSERT_EQ(chown((dir_ / "owned.bbs").c_str(), kOtherUser, kOtherUser), 0);
    WriteFile("lu000001.$$$", "new");
    ASSERT_EQ(dos().ReplaceFile(Name("LU000001.$$$").c_str(), Name("OWNED.BBS").c_str()), kOk);
    ASSERT_EQ(stat((dir_ / "owned.bbs").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kOtherUser);
    EXPECT_EQ(st.st_gid, kOtherUser);
  }

  // A link to another file system: the copy is made there and replaces the list in one step.
  testkit::ScratchDir other({.parent = "/dev/shm", .prefix = "dos_replace."});
  // A rename cannot cross file systems, so the case needs two directories with different device
  // numbers. Where /dev/shm is missing or lies on the same file system, there is nothing to test.
  struct stat here, there;
  if (!other.ok() || stat(dir_.path().c_str(), &here) != 0 ||
      stat(other.path().c_str(), &there) != 0 || here.st_dev == there.st_dev) {
    // The skip marks the whole test as skipped, although the parts above have already run and
    // their failures still count.
    GTEST_SKIP() << "no second file system to link to";
  }
  const std::string far_list = other.At("far.bbs");
  // The far list lies outside the test directory, so it is written and read with plain stdio
  // instead of the fixture's helpers.
  std::FILE* f = std::fopen(far_list.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs("old far", f);
  std::fclose(f);
  ASSERT_EQ(chmod(far_list.c_str(), 0640), 0);
  ASSERT_EQ(symlink(far_list.c_str(), (dir_ / "far.bbs").c_str()), 0);
  WriteFile("lu000002.$$$", "new far");
  EXPECT_EQ(dos().ReplaceFile(Name("LU000002.$$$").c_str(), Name("FAR.BBS").c_str()), kOk);
  std::FILE* g = std::fopen(far_list.c_str(), "r");
  char text[16] = {};
  ASSERT_NE(g, nullptr);
  EXPECT_NE(std::fgets(text, sizeof text, g), nullptr);
  std::fclose(g);
  EXPECT_STREQ(text, "new far");
  ASSERT_EQ(stat(far_list.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // The content was copied to the other file system, so the new file here has to be removed as a
  // step of its own.
  EXPECT_FALSE(Exists("lu000002.$$$"));
}

TEST_P(HostServicesTest, ReplaceFileKeepsTheListsOwnerModeAndOtherNames) {
  SKIP_ON_MEMORY("host links, owners and file systems");
  // The new list, still held by its maker, takes the old one's place, owner, group and mode.
  WriteFile("files.bbs", "old list");
  // 0604 gives others more than the group, an unusual mode that a new file is unlikely to have by
  // chance.
  ASSERT_EQ(chmod((dir_ / "files.bbs").c_str(), 0604), 0);
  if (geteuid() == 0) {
    ASSERT_EQ(chown((dir_ / "files.bbs").c_str(), 1, 1), 0);
  }
  struct stat before;
  // The owner is read back after the chown, so the comparison below also holds for an ordinary
  // user, for whom the ids stay as the file was made.
  ASSERT_EQ(stat((dir_ / "files.bbs").c_str(), &before), 0);
  Handle held;
  // The maker keeps its handle open during the replacement. Rename refuses a file that is open,
  // but ReplaceFile has to accept one held by its own process, so that a list can be put in place
  // while it is still held.
  ASSERT_EQ(dos().CreateNew(Name("LU000000.$$$").c_str(), 0, &held), kOk);
  uint16_t done = 0;
  ASSERT_EQ(dos().Write(held, "new list", 8, &done), kOk);
  Services::FileIdentity made;
  ASSERT_EQ(dos().HandleIdentity(held, &made), kOk);
  ASSERT_EQ(dos().ReplaceFile(Name("LU000000.$$$").c_str(), Name("FILES.BBS").c_str()), kOk);
  dos().Close(held);
  struct stat after;
  ASSERT_EQ(stat((dir_ / "files.bbs").c_str(), &after), 0);
  EXPECT_EQ(ReadFile("files.bbs"), "new list");
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_gid, before.st_gid);
  EXPECT_EQ(after.st_mode & 07777, 0604u);
  // The inode comes from the handle before the replacement. Finding it under the list's name shows
  // that the new file itself was moved there; a copy would sit in another inode.
  EXPECT_EQ(after.st_ino, made.inode) << "the new file took the name in one step";
  EXPECT_FALSE(Exists("lu000000.$$$"));

  // A list with a second name: its content is replaced in its own file, which both names keep.
  WriteFile("linked.bbs", "an old list that is longer");
  // Moving a new file over one of two hard links would leave the other name with the old list. So
  // the content is written into the existing file, which keeps its inode and its link count of 2.
  // The old text has 26 characters and the new one 3, so a file that was not cut would show the
  // rest.
  ASSERT_EQ(link((dir_ / "linked.bbs").c_str(), (dir_ / "alias.bbs").c_str()), 0);
  ASSERT_EQ(stat((dir_ / "linked.bbs").c_str(), &before), 0);
  WriteFile("lu000001.$$$", "new");
  ASSERT_EQ(dos().ReplaceFile(Name("LU000001.$$$").c_str(), Name("LINKED.BBS").c_str()), kOk);
  ASSERT_EQ(stat((dir_ / "linked.bbs").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_nlink, 2u);
  EXPECT_EQ(ReadFile("linked.bbs"), "new");
  EXPECT_EQ(ReadFile("alias.bbs"), "new");
  EXPECT_FALSE(Exists("lu000001.$$$"));

  // A new list another process holds stays where it is.
  WriteFile("lu000002.$$$", "theirs");
  HoldProcess holder({dir_ / "lu000002.$$$", "40"});
  // The replacement may be tried once the other process reports that it has the file; before that
  // it could succeed simply by being faster.
  ASSERT_TRUE(holder.ready()) << holder.reply();
  EXPECT_EQ(dos().ReplaceFile(Name("LU000002.$$$").c_str(), Name("FILES.BBS").c_str()),
            kAccessDenied);
  EXPECT_EQ(ReadFile("files.bbs"), "new list");
  EXPECT_EQ(ReadFile("lu000002.$$$"), "theirs");
}

// Another user (in the list's group) replaces the list: the list keeps its owner and group,
// since its content is written into the list's own file.
TEST_P(HostServicesTest, ReplaceFileByAnotherUserWritesIntoTheList) {
  SKIP_ON_MEMORY("host links, owners and file systems");
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as two users";
  constexpr uid_t kOwner = 1;
  // The runner shares this group with the list but does not own it. An ordinary user cannot give a
  // file away to kOwner, so moving a new file into place would change the owner. Writing into the
  // list's own file keeps it.
  constexpr gid_t kSysops = 4242;
  constexpr uid_t kRunner = 4242;
  // The runner must be able to add its new list to this directory and take it out again, and it is
  // neither the directory's owner nor root.
  ASSERT_EQ(chmod(dir_.path().c_str(), 0777), 0);
  WriteFile("files.bbs", "the owner's old list, longer than the new one");
  ASSERT_EQ(chown((dir_ / "files.bbs").c_str(), kOwner, kSysops), 0);
  // The group's write bit is what lets the runner write into the owner's file.
  ASSERT_EQ(chmod((dir_ / "files.bbs").c_str(), 0664), 0);
  // The change of user is made in a child, because a process that has given up root with setuid
  // cannot take it back, and the later tests need the rights they started with.
  pid_t child = fork();
  if (child == 0) {
    // The order matters: once setuid has dropped root, the process may no longer change its
    // groups. The supplementary groups are emptied so that the runner has no rights beyond its own
    // id and kSysops.
    if (setgroups(0, nullptr) != 0 || setgid(kSysops) != 0 || setuid(kRunner) != 0) _exit(90);
    // The child makes its own services, with a handle table and directory cache that start empty,
    // instead of going on with those copied from the parent.
    HostServices run;
    Handle handle;
    if (run.CreateNew(Name("LU000000.$$$").c_str(), 0, &handle) != kOk) _exit(91);
    uint16_t done = 0;
    run.Write(handle, "the runner's list", 17, &done);
    uint16_t error = run.ReplaceFile(Name("LU000000.$$$").c_str(), Name("FILES.BBS").c_str());
    run.Close(handle);
    // The exit status carries the DOS error to the parent, with 90 and 91 marking a failed
    // preparation. _exit ends the child without running the exit handlers or flushing the stdio
    // buffers it inherited from the test program.
    _exit(error);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // A child ended by a signal has no exit status, so this is checked before the status is read.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), kOk);
  struct stat st;
  ASSERT_EQ(stat((dir_ / "files.bbs").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, kOwner);
  EXPECT_EQ(st.st_gid, kSysops);
  EXPECT_EQ(st.st_mode & 07777, 0664u);
  // The old list was longer, so an exact match also shows that the file was cut to the new length.
  EXPECT_EQ(ReadFile("files.bbs"), "the runner's list");
  EXPECT_FALSE(Exists("lu000000.$$$"));
}

// A small file system mounted for the test (root only), unmounted at the end.
class SmallFileSystem {
 public:
  // Mounting is refused to ordinary users and can be refused to root as well, for example in a
  // container. The constructor then leaves a plain directory without a size limit, so callers have
  // to ask mounted() before relying on the size.
  SmallFileSystem(const std::string& path, const char* size) : path_(path) {
    std::filesystem::create_directories(path);
    std::string options = std::string("size=") + size;
    mounted_ = geteuid() == 0 && mount("tmpfs", path.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~SmallFileSystem() {
    // MNT_DETACH takes the mount out of the tree at once, even while a file on it is still open. A
    // plain unmount would fail as busy and leave the mount in the test directory.
    if (mounted_) umount2(path_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }

 private:
  std::string path_;
  // Tells the destructor whether there is a mount to undo; without one, unmounting must not be
  // tried on the plain directory.
  bool mounted_ = false;
};

TEST_P(HostServicesTest, ReplaceFileOnAFullDiskLeavesTheListAsItWas) {
  SKIP_ON_MEMORY("a full host file system");
  // The disk has 65536 bytes. The old list takes 8192 and the new one 40960, which leaves 16384.
  // Writing the new content into the list needs 32768 more, and a second copy would need 40960, so
  // neither fits.
  SmallFileSystem disk(dir_ / "small", "64k");
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a small tmpfs (needs root)";
  const std::string old_list(8192, 'o');
  WriteFile("small/files.bbs", old_list);
  // The second name rules out a plain rename, which would need no space and would succeed. It
  // forces the content to be written into the list's own file, where the disk can run full.
  ASSERT_EQ(link((dir_ / "small/files.bbs").c_str(), (dir_ / "small/alias.bbs").c_str()), 0);
  WriteFile("small/lu000000.$$$", std::string(40960, 'n'));
  // Confirms that the new list itself fitted completely; a shortened one might fit a second time
  // and the refusal would not come about.
  ASSERT_EQ(std::filesystem::file_size(dir_ / "small/lu000000.$$$"), 40960u);
  EXPECT_EQ(
      dos().ReplaceFile(Name("SMALL\\LU000000.$$$").c_str(), Name("SMALL\\FILES.BBS").c_str()),
      kAccessDenied);
  EXPECT_EQ(ReadFile("small/files.bbs"), old_list) << "the list is as it was";
  EXPECT_TRUE(Exists("small/lu000000.$$$")) << "the new list is left to its maker";
}

TEST_P(HostServicesTest, CreateNewMakesOnlyNamesThatNoEntryHasCaseAside) {
  WriteFile("lu000000.$$$", "a run's list");
  WriteFile("LU000001.$$$", "another run's list");
  WriteFile("Mixed.Txt", "m");
  MakeDirectory("folder");
  struct Row {
    const char* label;
    std::string name;
    uint16_t attributes;
    uint16_t error;
  };
  // A name counts as taken whatever its case on the host, and whether a file, a directory or a
  // device has it. NUL exists in every directory as far as DOS is concerned, so it cannot be made
  // anew.
  const Row rows[] = {
      {"in lower case on the host", "LU000000.$$$", 0, kFileExists},
      {"in upper case on the host", "lu000001.$$$", 0, kFileExists},
      {"in mixed case on the host", "MIXED.TXT", 0, kFileExists},
      {"a directory", "FOLDER", 0, kFileExists},
      {"a device", "NUL", 0, kFileExists},
      {"in a missing directory", "MISSING\\NEW.TXT", 0, kPathNotFound},
      {"with wildcards", "LU*.$$$", 0, kPathNotFound},
      {"with a pipe sign", "A|B.TXT", 0, kPathNotFound},
      {"with the directory attribute", "NEW.TXT", kDirectory, kAccessDenied},
  };
  for (const Row& row : rows) {
    Handle handle = 0xFFFF;
    EXPECT_EQ(dos().CreateNew(Name(row.name).c_str(), row.attributes, &handle), row.error)
        << row.label;
    // The handle keeps its starting value, so a caller can tell from it that there is nothing to
    // close.
    EXPECT_EQ(handle, 0xFFFF) << row.label << ": no handle on failure";
  }
  // A refused call must not have emptied the file that has the name, as Create would do.
  EXPECT_EQ(ReadFile("lu000000.$$$"), "a run's list");
  EXPECT_EQ(ReadFile("LU000001.$$$"), "another run's list");

  Handle handle;
  ASSERT_EQ(dos().CreateNew(Name("LU000002.$$$").c_str(), 0, &handle), kOk);
  uint16_t done = 0;
  EXPECT_EQ(dos().Write(handle, "new", 3, &done), kOk);
  EXPECT_EQ(done, 3);
  // The handle from CreateNew protects the file like one from Open: its name can be neither
  // deleted nor renamed until the handle is closed.
  EXPECT_EQ(dos().Delete(Name("LU000002.$$$").c_str()), kAccessDenied) << "held while open";
  EXPECT_EQ(dos().Rename(Name("LU000002.$$$").c_str(), Name("MOVED.$$$").c_str()), kAccessDenied);
  dos().Close(handle);
  EXPECT_EQ(ReadFile("lu000002.$$$"), "new") << "new files appear in lower case";
  EXPECT_EQ(dos().CreateNew(Name("LU000002.$$$").c_str(), 0, &handle), kFileExists);
  // Looks at the host directory itself for leftovers of the calls above, both refused and
  // successful. Searching backwards from position 0 can match just at the start of the name, so
  // this asks whether the name begins with the prefix.
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
    EXPECT_EQ(entry.path().filename().string().rfind(".listupd-", 0), std::string::npos)
        << "no hidden file is left: " << entry.path();
  }
}

TEST_P(HostServicesTest, CommitAndIdentitiesOfHandlesAndNames) {
  SKIP_ON_MEMORY("host inodes, change times and hard links");
  Handle handle;
  ASSERT_EQ(dos().Create(Name("LIST.TXT").c_str(), 0, &handle), kOk);
  uint16_t done = 0;
  ASSERT_EQ(dos().Write(handle, "12345", 5, &done), kOk);
  EXPECT_EQ(dos().Commit(handle), kOk);
  Services::FileIdentity by_handle, by_name;
  ASSERT_EQ(dos().HandleIdentity(handle, &by_handle), kOk);
  ASSERT_EQ(dos().NameIdentity(Name("list.txt").c_str(), &by_name), kOk);
  struct stat st;
  ASSERT_EQ(stat((dir_ / "list.txt").c_str(), &st), 0);
  EXPECT_EQ(by_handle.inode, st.st_ino);
  EXPECT_EQ(by_handle.device, st.st_dev);
  EXPECT_EQ(by_name.inode, st.st_ino);
  EXPECT_EQ(by_name.size, 5);
  EXPECT_EQ(by_name.links, 1u);
  // The change time is one count of nanoseconds: 2 s and 5 ns make 2,000,000,005. The LL constant
  // keeps the multiplication in 64 bits.
  EXPECT_EQ(by_name.change_time_ns, st.st_ctim.tv_sec * 1'000'000'000LL + st.st_ctim.tv_nsec);
  ASSERT_EQ(link((dir_ / "list.txt").c_str(), (dir_ / "other.txt").c_str()), 0);
  // The identity is asked for again on the same handle. It shows the file as it is now, with the
  // link added behind the services, and not as it was when it was opened.
  ASSERT_EQ(dos().HandleIdentity(handle, &by_handle), kOk);
  EXPECT_EQ(by_handle.links, 2u) << "a second name";
  dos().Close(handle);

  // The number is still in the variable but its slot is free, so both functions refuse it like a
  // handle that was not opened.
  EXPECT_EQ(dos().Commit(handle), kInvalidHandle);
  EXPECT_EQ(dos().HandleIdentity(handle, &by_handle), kInvalidHandle);
  // Standard output is an open handle, but it is not a file with an identity to report, so it gets
  // the same code as a closed one.
  EXPECT_EQ(dos().HandleIdentity(kStdOut, &by_handle), kInvalidHandle);
  EXPECT_EQ(dos().NameIdentity(Name("MISSING.TXT").c_str(), &by_name), kFileNotFound);
  EXPECT_EQ(dos().NameIdentity(Name("NONE\\LIST.TXT").c_str(), &by_name), kPathNotFound);
  // NUL is found as a name but is a device, so the answer is kAccessDenied and not that it is
  // missing.
  EXPECT_EQ(dos().NameIdentity(Name("NUL").c_str(), &by_name), kAccessDenied);
}

TEST_P(HostServicesTest, CloseAndDeleteRemovesOnlyTheFileTheHandleHolds) {
  SKIP_ON_MEMORY("host renames behind the services");
  struct Row {
    const char* label;
    std::function<void()> meanwhile;  // what happens to the name while the handle is open
    uint16_t error;
    const char* left;  // the content the name holds afterwards, nullptr for none
  };
  // The changes are made directly on the host, since the services would refuse to delete or rename
  // a file that is held open. They stand for another program acting between the creation and the
  // deletion.
  const Row rows[] = {
      {"the name still names the file", [] {}, kOk, nullptr},
      {"another file took the name",
       [this] {
         WriteFile("other.$$$", "another run's list");
         std::filesystem::rename(dir_ / "other.$$$", dir_ / "lu000000.$$$");
       },
       kAccessDenied, "another run's list"},
      {"the name is gone", [this] { std::filesystem::remove(dir_ / "lu000000.$$$"); },
       kFileNotFound, nullptr},
  };
  for (const Row& row : rows) {
    Handle handle;
    ASSERT_EQ(dos().CreateNew(Name("LU000000.$$$").c_str(), 0, &handle), kOk) << row.label;
    uint16_t done = 0;
    dos().Write(handle, "mine", 4, &done);
    row.meanwhile();
    // Deleting by name alone would remove the other run's list in the second row. The name is
    // therefore held against the file behind the handle, and the entry goes when both are the same
    // file.
    EXPECT_EQ(dos().CloseAndDelete(handle, Name("LU000000.$$$").c_str()), row.error) << row.label;
    EXPECT_EQ(dos().Close(handle), kInvalidHandle) << row.label << ": closed in any case";
    EXPECT_EQ(Exists("lu000000.$$$"), row.left != nullptr) << row.label;
    if (row.left != nullptr) {
      EXPECT_EQ(ReadFile("lu000000.$$$"), row.left) << row.label;
    }
    // The second row leaves a file behind, and the next CreateNew would then give kFileExists.
    // Where the name is already gone, remove just returns false.
    std::filesystem::remove(dir_ / "lu000000.$$$");
  }
  // The name is gone as well by now, so getting kInvalidHandle and not kFileNotFound shows that
  // the handle is checked first. kMaxHandles is one past the last valid number.
  EXPECT_EQ(dos().CloseAndDelete(kMaxHandles, Name("LU000000.$$$").c_str()), kInvalidHandle);
}

TEST_P(HostServicesTest, CreateWithTheReadOnlyAttributeKeepsTheHandleWritable) {
  Handle handle;
  // The attribute binds later opens, not the handle that Create returns. Without that, a read-only
  // file could not be given any content.
  ASSERT_EQ(dos().Create(Name("FROZEN.TXT").c_str(), kReadOnly, &handle), kOk);
  uint16_t done = 0;
  EXPECT_EQ(dos().Write(handle, "ice", 3, &done), kOk);
  dos().Close(handle);
  EXPECT_EQ(ReadFile("frozen.txt"), "ice");
  Handle again;
  EXPECT_EQ(dos().Open(Name("FROZEN.TXT").c_str(), 0x42, &again), kAccessDenied);
}

TEST_P(HostServicesTest, TwentyHandlesWithTheFiveStandardOnesOpen) {
  WriteFile("many.txt", "m");
  std::vector<Handle> handles;
  Handle handle = 0;
  // The size check ends the loop even if the services did not run out of handles; the assertion
  // below would then report the wrong count.
  while (handles.size() < kMaxHandles &&
         dos().Open(Name("MANY.TXT").c_str(), 0x40, &handle) == kOk) {
    handles.push_back(handle);
  }
  // With 20 slots and the five standard handles in 0 to 4, there are 15 left, numbered 5 to 19.
  ASSERT_EQ(handles.size(), kMaxHandles - 5u);
  EXPECT_EQ(handles.front(), 5);
  EXPECT_EQ(dos().Open(Name("MANY.TXT").c_str(), 0x40, &handle), kTooManyOpenFiles);
  // The free slot is looked for before the host file is made. In the other order, a failing Create
  // would leave an empty MORE.TXT behind.
  EXPECT_EQ(dos().Create(Name("MORE.TXT").c_str(), 0, &handle), kTooManyOpenFiles);
  EXPECT_FALSE(Exists("more.txt")) << "nothing is created without a handle";
  // The handles were given out in rising order from 5, so handles[3] is 8, and the next open gets
  // 8 again.
  ASSERT_EQ(dos().Close(handles[3]), kOk);
  ASSERT_EQ(dos().Open(Name("MANY.TXT").c_str(), 0x40, &handle), kOk);
  EXPECT_EQ(handle, handles[3]) << "the lowest free handle";
  // The handle opened last has the same number as handles[3], so this loop closes it too.
  for (Handle h : handles) dos().Close(h);
}

TEST_P(HostServicesTest, HandleFunctionsCheckTheHandleAndItsAccess) {
  WriteFile("data.txt", "0123456789");
  Handle reader, writer;
  ASSERT_EQ(dos().Open(Name("DATA.TXT").c_str(), 0x40, &reader), kOk);
  // Both handles share the file with everybody, so the second open is not refused. One may read
  // and the other write, which lets each function be tried on an open handle without the access it
  // needs.
  ASSERT_EQ(dos().Open(Name("DATA.TXT").c_str(), 0x41, &writer), kOk);
  char buffer[4];
  uint16_t done = 0;
  int32_t position = 0;
  EXPECT_EQ(dos().Write(reader, "x", 1, &done), kAccessDenied);
  EXPECT_EQ(dos().Read(writer, buffer, 1, &done), kAccessDenied);
  // The origins are numbered 0 to 2. An unknown one is answered with kInvalidHandle even though
  // the reader is open.
  EXPECT_EQ(dos().Seek(reader, static_cast<SeekOrigin>(3), 0, &position), kInvalidHandle);
  // The two opens took 5 and 6, so slot 19 lies within the table but is free. kMaxHandles below
  // lies just outside it.
  const Handle closed = 19;
  EXPECT_EQ(dos().Read(closed, buffer, 1, &done), kInvalidHandle);
  EXPECT_EQ(dos().Write(closed, "x", 1, &done), kInvalidHandle);
  EXPECT_EQ(dos().Seek(closed, kFromStart, 0, &position), kInvalidHandle);
  EXPECT_EQ(dos().Close(closed), kInvalidHandle);
  EXPECT_EQ(dos().Close(kMaxHandles), kInvalidHandle);
  EXPECT_EQ(dos().LockRegion(closed, 0, 0, 1), kInvalidHandle);
  dos().Close(reader);
  dos().Close(writer);
}

TEST_P(HostServicesTest, SeekMovesThePointerFromEachOrigin) {
  WriteFile("data.txt", "0123456789");
  Handle handle;
  ASSERT_EQ(dos().Open(Name("DATA.TXT").c_str(), 0x42, &handle), kOk);
  struct Row {
    const char* label;
    SeekOrigin origin;
    int32_t offset;
    int32_t position;
    char next;  // the byte read there, 0 for none
  };
  // The rows build on each other, because each read moves the pointer on by one. Reading at 3
  // leaves it at 4, so 2 further is 6; reading there leaves it at 7, so 3 back is 4. From the end,
  // 10 - 1 is 9 and 10 + 5 is 15.
  const Row rows[] = {
      {"from the start", kFromStart, 3, 3, '3'},
      {"from the current place", kFromCurrent, 2, 6, '6'},
      {"back from the current place", kFromCurrent, -3, 4, '4'},
      {"from the end", kFromEnd, -1, 9, '9'},
      {"past the end", kFromEnd, 5, 15, 0},
  };
  for (const Row& row : rows) {
    int32_t position = -1;
    ASSERT_EQ(dos().Seek(handle, row.origin, row.offset, &position), kOk) << row.label;
    EXPECT_EQ(position, row.position) << row.label;
    char byte = 0;
    uint16_t done = 0;
    ASSERT_EQ(dos().Read(handle, &byte, 1, &done), kOk) << row.label;
    // A pointer beyond the end is allowed. Reading there succeeds with a count of 0 and does not
    // make the file longer.
    EXPECT_EQ(done, row.next != 0 ? 1 : 0) << row.label;
    if (row.next != 0) {
      EXPECT_EQ(byte, row.next) << row.label;
    }
  }
  dos().Close(handle);
}

// DOS's positions are signed 32-bit numbers: the layer never lets one wrap.
TEST_P(HostServicesTest, FilesAndPointersStayWithinTwoGibibytes) {
  SKIP_ON_MEMORY("sparse host files of 2 GiB");
  // One more than INT32_MAX, which is 2147483647 and the furthest position a signed 32-bit pointer
  // can hold.
  constexpr int64_t k2GiB = int64_t{1} << 31;
  auto sparse = [this](const char* name, int64_t size) {
    int fd = open((dir_ / name).c_str(), O_CREAT | O_WRONLY, 0644);
    // ftruncate sets the size without writing data, so the files take next to no space where the
    // host keeps sparse files. A host that refuses the size makes the test skip.
    bool made = fd >= 0 && ftruncate(fd, size) == 0;
    if (fd >= 0) close(fd);
    return made;
  };
  if (!sparse("two.gib", k2GiB) || !sparse("three.gib", 3 * k2GiB / 2) ||
      !sparse("edge.dat", k2GiB - 1)) {
    GTEST_SKIP() << "no sparse files of 2 GiB here";
  }
  Handle handle;
  // Files of 2 GiB and more are refused for reading as well, since a pointer could not reach their
  // end.
  for (uint8_t mode : {0x40, 0x42}) {
    EXPECT_EQ(dos().Open(Name("TWO.GIB").c_str(), mode, &handle), kAccessDenied);
    EXPECT_EQ(dos().Open(Name("THREE.GIB").c_str(), mode, &handle), kAccessDenied);
  }
  SearchRecord record;
  dos().SetTransferArea(&record);
  // 3 GiB is 3221225472, which would turn into -1073741824 in a signed 32-bit field. The size is
  // held at INT32_MAX instead.
  ASSERT_EQ(dos().FindFirst(Name("THREE.GIB").c_str(), 0), kOk);
  const int32_t shown = record.size;
  EXPECT_EQ(shown, INT32_MAX) << "find first shows the largest size it can";

  ASSERT_EQ(dos().Open(Name("EDGE.DAT").c_str(), 0x42, &handle), kOk);
  int32_t position = 0;
  struct Row {
    const char* label;
    SeekOrigin origin;
    int32_t offset;
    uint16_t error;
    int32_t position;  // where the pointer stands afterwards
  };
  // The file is INT32_MAX bytes long, so its end is the furthest position there is. INT32_MIN from
  // there gives 2147483647 - 2147483648 = -1, just before the start, and is refused. A refused
  // seek leaves the pointer where it was, so the expected position changes in the first and last
  // rows alone.
  const Row rows[] = {
      {"to the end", kFromEnd, 0, kOk, INT32_MAX},
      {"one beyond the furthest position", kFromCurrent, 1, kAccessDenied, INT32_MAX},
      {"beyond it from the end", kFromEnd, 10, kAccessDenied, INT32_MAX},
      {"before the start", kFromStart, -1, kAccessDenied, INT32_MAX},
      {"far back from the current place", kFromCurrent, INT32_MIN, kAccessDenied, INT32_MAX},
      {"ten before the end", kFromEnd, -10, kOk, INT32_MAX - 10},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(dos().Seek(handle, row.origin, row.offset, &position), row.error) << row.label;
    // Moving by 0 from the current place reads the pointer back from the services, so the check
    // does not depend on what a refused call leaves in the variable.
    ASSERT_EQ(dos().Seek(handle, kFromCurrent, 0, &position), kOk);
    EXPECT_EQ(position, row.position) << row.label;
  }
  uint16_t done = 0;
  // The last row left the pointer 10 bytes before the furthest position, so 10 of the 20 bytes
  // fit. The next write finds no room and still succeeds, with a count of 0.
  ASSERT_EQ(dos().Write(handle, "twenty bytes of text", 20, &done), kOk);
  EXPECT_EQ(done, 10) << "a write ends at the furthest position, as on a full disk";
  ASSERT_EQ(dos().Write(handle, "more", 4, &done), kOk);
  EXPECT_EQ(done, 0);
  EXPECT_EQ(std::filesystem::file_size(dir_ / "edge.dat"), static_cast<uintmax_t>(INT32_MAX));
  dos().Close(handle);
}

TEST_P(HostServicesTest, AZeroLengthWriteMakesThePointerTheSize) {
  WriteFile("cut.txt", "0123456789");
  Handle handle;
  ASSERT_EQ(dos().Open(Name("CUT.TXT").c_str(), 0x42, &handle), kOk);
  int32_t position;
  // Starts at a value that cannot be right, so the check for 0 shows that the call has set it.
  uint16_t done = 99;
  ASSERT_EQ(dos().Seek(handle, kFromStart, 4, &position), kOk);
  // Writing no bytes is DOS's way to set the size of a file: it ends where the pointer stands,
  // here cut from 10 bytes to 4.
  ASSERT_EQ(dos().Write(handle, "", 0, &done), kOk);
  EXPECT_EQ(done, 0);
  EXPECT_EQ(ReadFile("cut.txt"), "0123") << "shortened";
  // The pointer may go to 6 in a file of 4 bytes. The empty write then makes the file 6 bytes
  // long, with zeros in the gap.
  ASSERT_EQ(dos().Seek(handle, kFromStart, 6, &position), kOk);
  ASSERT_EQ(dos().Write(handle, "", 0, &done), kOk);
  // The length is given because a string made from the bare literal would stop at its first zero.
  EXPECT_EQ(ReadFile("cut.txt"), std::string("0123\0\0", 6)) << "extended";
  dos().Close(handle);
}

TEST_P(HostServicesTest, ReadAndWriteMoveThroughTheFile) {
  Handle handle;
  ASSERT_EQ(dos().Create(Name("RW.TXT").c_str(), 0, &handle), kOk);
  uint16_t done = 0;
  ASSERT_EQ(dos().Write(handle, "hello world", 11, &done), kOk);
  EXPECT_EQ(done, 11);
  int32_t position;
  // Position 6 is the start of \"world\", so the three letters replace \"wor\" and the \"ld\"
  // after them stays.
  ASSERT_EQ(dos().Seek(handle, kFromStart, 6, &position), kOk);
  ASSERT_EQ(dos().Write(handle, "DOS", 3, &done), kOk);
  ASSERT_EQ(dos().Seek(handle, kFromStart, 0, &position), kOk);
  char buffer[32] = {};
  ASSERT_EQ(dos().Read(handle, buffer, sizeof buffer, &done), kOk);
  // The read asks for 32 bytes and gets the 11 there are, so the text is taken by its count and
  // not by a closing zero.
  EXPECT_EQ(std::string(buffer, done), "hello DOSld");
  ASSERT_EQ(dos().Read(handle, buffer, sizeof buffer, &done), kOk);
  EXPECT_EQ(done, 0) << "the end of the file";
  dos().Close(handle);
}

// A file written past the point where the disk is asked to start on it reads back as written,
// with the pointer moved by every write, also where the writes went back to rewrite a part.
TEST_P(HostServicesTest, ALongFileWrittenInBlocksReadsBackAsWritten) {
  Handle handle;
  ASSERT_EQ(dos().Create(Name("LONG.TXT").c_str(), 0, &handle), kOk);
  constexpr uint16_t kBlock = 8192;
  constexpr int kBlocks = 1100;  // about 9 MiB: past the write-out point twice
  std::string block(kBlock, ' ');
  uint16_t done = 0;
  int32_t position = 0;
  for (int i = 0; i < kBlocks; ++i) {
    // Each block is filled with one letter that follows from its number, so a block at the wrong
    // place shows at once in the samples below, unless it is 26 blocks or a multiple of that away.
    std::fill(block.begin(), block.end(), static_cast<char>('A' + i % 26));
    ASSERT_EQ(dos().Write(handle, block.data(), kBlock, &done), kOk);
    ASSERT_EQ(done, kBlock);
    // By now 601 blocks, close to 5 million bytes, have been written. After the rewrite in block
    // 10 the pointer has to go back to the end, or the remaining blocks would overwrite the ones
    // after it.
    if (i == 600) {
      // Back over the blocks written out already: the rewrite is what the file holds.
      ASSERT_EQ(dos().Seek(handle, kFromStart, 10 * kBlock, &position), kOk);
      ASSERT_EQ(dos().Write(handle, "rewritten", 9, &done), kOk);
      ASSERT_EQ(dos().Seek(handle, kFromEnd, 0, &position), kOk);
    }
  }
  EXPECT_EQ(dos().Commit(handle), kOk);
  ASSERT_EQ(dos().Seek(handle, kFromCurrent, 0, &position), kOk);
  // 8192 * 1100 is 9011200: the nine rewritten bytes lie inside the file and add nothing to its
  // length.
  EXPECT_EQ(position, kBlock * kBlocks);
  // The samples are the first and the last block, the rewritten one, and the two on either side of
  // 4 MiB, as 512 * 8192 is 4194304. Block 10 was filled with K, so 7 of them follow the 9
  // rewritten characters.
  for (int i : {0, 10, 511, 512, 1099}) {
    ASSERT_EQ(dos().Seek(handle, kFromStart, i * kBlock, &position), kOk);
    char buffer[16] = {};
    ASSERT_EQ(dos().Read(handle, buffer, sizeof buffer, &done), kOk);
    const std::string expected = i == 10 ? std::string("rewritten") + std::string(7, 'K')
                                         : std::string(16, static_cast<char>('A' + i % 26));
    EXPECT_EQ(std::string(buffer, done), expected) << "block " << i;
  }
  dos().Close(handle);
}

// A write that meets the end of the space comes back short with success, as DOS's does on a
// full disk. A file size limit stands in for the full disk, in a child process.
TEST_P(HostServicesTest, AWriteThatMeetsTheEndOfTheSpaceIsShortNotRefused) {
  SKIP_ON_MEMORY("a host file size limit in a child process");
  const std::string name = Name("FULL.TXT");
  // The limit would also hold for the test program's own files, and an ordinary process cannot
  // raise its hard limit again, so it is set in a child that ends with the test.
  pid_t child = fork();
  if (child == 0) {
    // Writing beyond the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, the host's write fails with an error that the services can handle.
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit = {10, 10};
    setrlimit(RLIMIT_FSIZE, &limit);
    Handle handle;
    uint16_t done = 0;
    // The exit codes tell the steps apart: 10 for the create, 20 plus the DOS error for a refused
    // write, 60 for a wrong count, and 70 for the second write, which has to succeed with a count
    // of 0.
    if (dos().Create(name.c_str(), 0, &handle) != kOk) _exit(10);
    uint16_t error = dos().Write(handle, "0123456789abcdefghij", 20, &done);
    if (error != kOk) _exit(20 + error);
    if (done != 10) _exit(60);
    error = dos().Write(handle, "k", 1, &done);
    _exit(error == kOk && done == 0 ? 0 : 70);
  }
  int status = -1;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadFile("full.txt"), "0123456789");
}

// Runs Body with the host's standard output going to a file, and returns what reached it.
std::string CaptureStdout(const std::string& path, const std::function<void()>& body) {
  // Text still in the stdio buffer belongs to the real output. Without the flush it could be
  // written later, while the descriptor leads to the file, and turn up in the result.
  std::fflush(stdout);
  int saved = dup(STDOUT_FILENO);
  int file = open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
  dup2(file, STDOUT_FILENO);
  close(file);
  // The descriptor is put back after the body. An ASSERT that fails inside it returns from the
  // body alone, so the lines below still run and the later output of the tests is not lost.
  body();
  dup2(saved, STDOUT_FILENO);
  close(saved);
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_P(HostServicesTest, HandleOneAndConWriteToTheHostsStandardOutputUnchanged) {
  SKIP_ON_MEMORY("the host standard output and the screen");
  std::string written = CaptureStdout(dir_ / "out.bin", [this] {
    uint16_t done = 0;
    // The ten bytes are five of text with CR LF, four of an escape sequence and one above 127, so
    // a translation of line ends, controls or characters would show in the file.
    EXPECT_EQ(dos().Write(kStdOut, "one\r\n\x1b[0m\xfe", 10, &done), kOk);
    EXPECT_EQ(done, 10);
    Handle con;
    ASSERT_EQ(dos().Open(Name("CON").c_str(), 0x41, &con), kOk);
    EXPECT_EQ(dos().Write(con, "con", 3, &done), kOk);
    dos().Close(con);
    EXPECT_EQ(dos().Write(kStdAux, "aux", 3, &done), kOk) << "handle 3 is the null device";
  });
  // The text from handle 3 is missing here although its write reported success. The string is put
  // together from two parts because a c right after \\xfe in one literal would be read as a
  // further hex digit.
  EXPECT_EQ(written, std::string("one\r\n\x1b[0m\xfe") + "con");
}

// The segment of the PC's colour text screen. A cell takes two bytes there, the character and then
// its attribute, so characters stand at even offsets.
constexpr uint16_t kColourTextSegment = 0xB800;

TEST_P(HostServicesTest, OnTheScreenHandleOneAndConWriteThroughTheTeletype) {
  SKIP_ON_MEMORY("the host standard output and the screen");
  pc::VirtualPc machine(pc::HostProfile(80, 25));
  // The services find the screen through the current machine, so it must be set before the writes.
  pc::SetCurrentMachine(&machine);
  SetStdoutIsScreen(true);
  std::string written = CaptureStdout(dir_ / "out.bin", [this] {
    uint16_t done = 0;
    EXPECT_EQ(dos().Write(kStdOut, "AB\r\n", 4, &done), kOk);
    EXPECT_EQ(done, 4);
    Handle con;
    ASSERT_EQ(dos().Open(Name("CON").c_str(), 0x41, &con), kOk);
    EXPECT_EQ(dos().Write(con, "C", 1, &done), kOk);
    dos().Close(con);
  });
  // The machine is a local object, so the pointer to it is cleared before the test ends and later
  // tests cannot reach a destroyed one.
  pc::SetCurrentMachine(nullptr);
  EXPECT_EQ(written, "") << "nothing reaches the host's standard output";
  // A row has 80 cells of two bytes, so the second one begins at offset 160.
  const uint16_t second_row = 80 * 2;
  EXPECT_EQ(machine.ReadByte(kColourTextSegment, 0), 'A');
  EXPECT_EQ(machine.ReadByte(kColourTextSegment, 2), 'B');
  EXPECT_EQ(machine.ReadByte(kColourTextSegment, second_row), 'C') << "after CR LF";
}

TEST_P(HostServicesTest, ConWritesToTheScreenWhenStandardOutputIsRedirected) {
  SKIP_ON_MEMORY("the host standard output and the screen");
  pc::VirtualPc machine(pc::HostProfile(80, 25));
  pc::SetCurrentMachine(&machine);
  // With standard output redirected, handle 1 and CON part ways, whereas in the test above both
  // lead to the screen.
  SetStdoutIsScreen(false);
  std::string written = CaptureStdout(dir_ / "out.bin", [this] {
    uint16_t done = 0;
    EXPECT_EQ(dos().Write(kStdOut, "out", 3, &done), kOk);
    Handle con;
    ASSERT_EQ(dos().Open(Name("CON").c_str(), 0x41, &con), kOk);
    EXPECT_EQ(dos().Write(con, "C", 1, &done), kOk);
    dos().Close(con);
  });
  pc::SetCurrentMachine(nullptr);
  EXPECT_EQ(written, "out") << "handle 1 goes where standard output goes";
  EXPECT_EQ(machine.ReadByte(kColourTextSegment, 0), 'C') << "CON is the screen";
}

TEST_P(HostServicesTest, InterruptVectorsAreThePcsWhenThereIsOne) {
  int calls = 0;
  // There is no current machine yet, so the services have to keep the vector themselves.
  dos().SetVector(0x1B, [&calls](pc::Registers&) { ++calls; });
  pc::Registers regs;
  dos().GetVector(0x1B)(regs);
  EXPECT_EQ(calls, 1) << "kept without a PC";

  pc::VirtualPc machine(pc::HostProfile(80, 25));
  pc::SetCurrentMachine(&machine);
  // With a machine set, the vector goes into the machine's own table, so it is read back from
  // there and not through the services.
  dos().SetVector(0x23, [&calls](pc::Registers&) { calls += 10; });
  machine.GetVector(0x23)(regs);
  dos().SetVector(0x1B, [&calls](pc::Registers&) { calls += 100; });
  machine.Interrupt(0x1B, regs);
  pc::SetCurrentMachine(nullptr);
  // The handlers add 1, 10 and 100, so the sum shows that each ran exactly once. Had the interrupt
  // also run the first handler for 0x1B, the sum would be 112.
  EXPECT_EQ(calls, 111);
}

TEST_P(HostServicesTest, BreakStateIsKept) {
  EXPECT_EQ(dos().GetBreakState(), 0);
  dos().SetBreakState(1);
  EXPECT_EQ(dos().GetBreakState(), 1);
  dos().SetBreakState(0);
  EXPECT_EQ(dos().GetBreakState(), 0);
}

TEST_P(HostServicesTest, TheCurrentDirectoryIsTheHostsInUpperCase) {
  SKIP_ON_MEMORY("the host working directory");
  // This function counts drives from 0, so 2 is C:. CurrentDirectory below counts from 1, with 0
  // for the current drive, so there C: is 3.
  EXPECT_EQ(dos().CurrentDrive(), 2);
  char directory[kMaxDirChars + 1];
  // DOS gives the directory without the drive and without a leading backslash, so the host's first
  // slash is dropped before the others are turned round.
  std::string expected = dos::UpperAscii(dir_.path().substr(1));
  std::replace(expected.begin(), expected.end(), '/', '\\');
  for (uint8_t drive : {0, 3}) {
    ASSERT_EQ(dos().CurrentDirectory(drive, directory), kOk);
    EXPECT_EQ(std::string(directory), expected) << "drive " << int{drive};
  }
  EXPECT_EQ(dos().CurrentDirectory(1, directory), 15) << "A:";
  EXPECT_EQ(dos().CurrentDirectory(4, directory), 15) << "D:";
}

TEST_P(HostServicesTest, ALongCurrentDirectoryIsWrittenWithAliases) {
  SKIP_ON_MEMORY("the host working directory");
  struct Row {
    const char* label;
    std::string relative;  // made and entered below the test directory
    std::string expected;  // below the test directory
  };
  // An alias is used where it is needed: when the whole path is too long, names that already fit
  // 8.3, such as THIRD, stay as they are. In the last row dup holds both Dup and DUP, which are
  // the same name to DOS, so the plain name would not tell which is meant.
  const Row rows[] = {
      {"fits: long names stay", "a long directory", "A LONG DIRECTORY"},
      {"too long: aliases for names that are no 8.3 names",
       "first long directory name/second long directory name/third", "FIE604~1\\SE0736~1\\THIRD"},
      {"a case duplicate is written by its alias", "dup/Dup", "DUP\\DUBDF1~1"},
  };
  for (const Row& row : rows) {
    MakeDirectory(row.relative);
    if (row.relative == "dup/Dup") MakeDirectory("dup/DUP");
    // The working directory belongs to the whole process, so it is set back at the end of the row;
    // the next row and the later tests depend on it.
    ASSERT_EQ(chdir((dir_ / row.relative).c_str()), 0);
    char directory[kMaxDirChars + 1];
    ASSERT_EQ(dos().CurrentDirectory(0, directory), kOk) << row.label;
    std::string prefix = dos::UpperAscii(dir_.path().substr(1));
    std::replace(prefix.begin(), prefix.end(), '/', '\\');
    std::string shown = directory;
    ASSERT_GT(shown.size(), 0u);
    // Searching from index 4 passes over the backslash at index 3 in a path such as
    // TMP\\NAME\\REST, so the first two parts are dropped. They belong to the test directory,
    // whose own name may be written by an alias in the long case.
    EXPECT_EQ(shown.substr(shown.find('\\', 4) + 1), row.expected) << row.label;
    // NUL can be opened in a directory that exists and reads as empty, so this shows that the
    // services find the directory again by the name they gave.
    EXPECT_EQ(ReadThrough(std::string("C:\\") + shown + "\\NUL"), "") << "names it again";
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  }
}

TEST_P(HostServicesTest, TheCurrentDirectoryFitsSixtyThreeCharacters) {
  SKIP_ON_MEMORY("the host working directory");
  // DOS hands the directory over in 64 bytes with its zero: 63 characters stay as they are,
  // 64 are written with aliases.
  const size_t prefix = dir_.path().size() - 1;  // without the leading "/"
  // Leaves at least 12 letters for the name made below. That is more than the 8 an 8.3 name
  // allows, so the name has an alias that is shorter than itself.
  ASSERT_LT(prefix + 12, size_t{kMaxDirChars});
  for (size_t total : {size_t{63}, size_t{64}}) {
    // The 1 is the separator before the name. With a prefix of 20 characters, 42 letters make a
    // path of 63 and 43 letters one of 64.
    const std::string name(total - prefix - 1, 'n');
    MakeDirectory(name);
    ASSERT_EQ(chdir((dir_ / name).c_str()), 0);
    char directory[kMaxDirChars + 1];
    ASSERT_EQ(dos().CurrentDirectory(0, directory), kOk);
    const std::string shown = directory;
    if (total == 63) {
      EXPECT_EQ(shown.size(), 63u);
    } else {
      EXPECT_LT(shown.size(), 63u);
      EXPECT_NE(shown.find("~1"), std::string::npos) << shown;
    }
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  }
}

TEST_P(HostServicesTest, AWorkingDirectoryMadeAfterItsParentWasListedIsWrittenByItsDosName) {
  SKIP_ON_MEMORY("the host working directory");
  // A name with a wildcard would not name the directory again; its alias does.
  MakeDirectory("first");
  LetDirectorySettle();  // so that the parent's listing is kept
  ASSERT_EQ(chdir((dir_ / "first").c_str()), 0);
  char directory[kMaxDirChars + 1];
  // This call makes the services list the parent while why? does not exist yet. The second call
  // then has to notice that the kept listing lacks the new directory.
  ASSERT_EQ(dos().CurrentDirectory(0, directory), kOk);
  MakeDirectory("why?");
  ASSERT_EQ(chdir((dir_ / "why?").c_str()), 0);
  ASSERT_EQ(dos().CurrentDirectory(0, directory), kOk);
  std::string shown = directory;
  // The question mark is an ordinary character on the host but a wildcard to DOS, so the alias is
  // used although the path may be short enough.
  EXPECT_EQ(shown.substr(shown.rfind('\\') + 1), "WH5D40~1");
  EXPECT_EQ(ReadThrough(std::string("C:\\") + shown + "\\NUL"), "") << "names it again";
  ASSERT_EQ(chdir(dir_.path().c_str()), 0);
}

TEST_P(HostServicesTest, RootIsTheEmptyDirectory) {
  SKIP_ON_MEMORY("the host working directory");
  ASSERT_EQ(chdir("/"), 0);
  char directory[kMaxDirChars + 1];
  ASSERT_EQ(dos().CurrentDirectory(0, directory), kOk);
  // The leading backslash is not part of the answer, so nothing is left of the root.
  EXPECT_STREQ(directory, "");
  ASSERT_EQ(chdir(dir_.path().c_str()), 0);
}

// A TEST_P runs just for the parameters it is instantiated with, so this line is what makes the
// tests above run, once for each implementation of the services.
DOS_INSTANTIATE_OVER_IMPLEMENTATIONS(HostServicesTest);

}  // namespace
}  // namespace dos
