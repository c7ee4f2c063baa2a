// The memory drive's own behaviour: sharing and region locks between the opens of one process,
// searches over DOS names, and the names it refuses. The contract cases run over it with every
// other implementation (services_test_fixture.h).
#include "platform/dos/memory_services.h"

#include <gtest/gtest.h>

#include <string>

namespace dos {
namespace {

// The open modes of every (sharing, access) class, in the order of the grid's columns.
constexpr uint8_t kModes[] = {0x00, 0x01, 0x02, 0x10, 0x11, 0x12, 0x20, 0x21,
                              0x22, 0x30, 0x31, 0x32, 0x40, 0x41, 0x42};

// Each test gets a fresh, empty drive of its own in dos_. The sharing switch isn't part of that
// drive: it is set through a free function, so a new dos_ does not reset it and the fixture has
// to.
class MemoryServicesTest : public ::testing::Test {
 protected:
  void SetUp() override { SetSharingLoaded(true); }
  // Needed because the grid test turns sharing off halfway; without this the setting would carry
  // over into whatever runs next in the same program.
  void TearDown() override { SetSharingLoaded(true); }

  // Leaves the file closed, since a handle still open would count in the sharing checks that
  // follow. Content must stay within 65535 bytes to survive the cast to a 16-bit count. A failed
  // ASSERT here only leaves Put, so the calling test still runs on.
  void Put(const char* name, const std::string& content) {
    Handle handle;
    uint16_t done = 0;
    ASSERT_EQ(dos_.Create(name, 0, &handle), kOk) << name;
    ASSERT_EQ(dos_.Write(handle, content.data(), static_cast<uint16_t>(content.size()), &done),
              kOk);
    ASSERT_EQ(dos_.Close(handle), kOk);
  }

  MemoryServices dos_;
};

// DOS's grid, with the first open held by another handle of this process. Rows: the open
// already there; columns: the new open, in the order of kModes. "." allowed, "X" refused (5).
TEST_F(MemoryServicesTest, SecondOpensWithinTheProcessFollowDossGrid) {
  Put("C:\\SHARED.TXT", "data");
  const struct {
    const char* held;
    const char* new_opens;
  } rows[] = {
      {"C/R", "...XXXXXXXXXXXX"},  {"C/W", "...XXXXXXXXXXXX"},  {"C/RW", "...XXXXXXXXXXXX"},
      {"DA/R", "XXXXXXXXXXXXXXX"}, {"DA/W", "XXXXXXXXXXXXXXX"}, {"DA/RW", "XXXXXXXXXXXXXXX"},
      {"DW/R", "XXXXXX.XXXXX.XX"}, {"DW/W", "XXXXXXXXX.XX.XX"}, {"DW/RW", "XXXXXXXXXXXX.XX"},
      {"DR/R", "XXXXXXX.XXXXX.X"}, {"DR/W", "XXXXXXXXXX.XX.X"}, {"DR/RW", "XXXXXXXXXXXXX.X"},
      {"DN/R", "XXXXXX...XXX..."}, {"DN/W", "XXXXXXXXX......"}, {"DN/RW", "XXXXXXXXXXXX..."},
  };
  for (size_t held = 0; held < std::size(rows); ++held) {
    Handle first;
    ASSERT_EQ(dos_.Open("C:\\SHARED.TXT", kModes[held], &first), kOk) << rows[held].held;
    std::string outcomes;
    for (uint8_t mode : kModes) {
      Handle handle;
      const uint16_t error = dos_.Open("C:\\SHARED.TXT", mode, &handle);
      outcomes += error == kOk ? '.' : error == kAccessDenied ? 'X' : '?';
      // Closed at once, so that the next column is judged against the held open alone.
      if (error == kOk) dos_.Close(handle);
    }
    EXPECT_EQ(outcomes, rows[held].new_opens) << "held " << rows[held].held;
    ASSERT_EQ(dos_.Close(first), kOk);
  }
  SetSharingLoaded(false);
  Handle all, other;
  // 0x12 twice is the DA/RW row at column 5, an X in the grid above; with sharing off the second
  // open goes through.
  ASSERT_EQ(dos_.Open("C:\\SHARED.TXT", 0x12, &all), kOk);
  EXPECT_EQ(dos_.Open("C:\\SHARED.TXT", 0x12, &other), kOk) << "without sharing support";
}

TEST_F(MemoryServicesTest, OpensAndLocksOfOtherHandlesAreMet) {
  Put("C:\\RO.TXT", "r");
  ASSERT_EQ(dos_.SetReadOnly("C:\\RO.TXT", true), kOk);
  Handle compat, deny_none;
  ASSERT_EQ(dos_.Open("C:\\RO.TXT", 0x00, &compat), kOk);
  // Without the read-only bit this would be row C/R at column 12, which is refused; as DW/R the
  // same column is allowed.
  EXPECT_EQ(dos_.Open("C:\\RO.TXT", 0x40, &deny_none), kOk)
      << "a compatibility open of a read-only file counts as deny write, read access";
  Put("C:\\REC.DAT", std::string(100, 'x'));
  Handle a, b;
  ASSERT_EQ(dos_.Open("C:\\REC.DAT", 0x42, &a), kOk);
  ASSERT_EQ(dos_.Open("C:\\REC.DAT", 0x42, &b), kOk);
  EXPECT_EQ(dos_.Delete("C:\\REC.DAT"), kAccessDenied);
  EXPECT_EQ(dos_.Rename("C:\\REC.DAT", "C:\\NEW.DAT"), kAccessDenied);
  // Function 0 locks and 1 unlocks. The lock covers bytes 10 to 19, so the request for 19 to 23
  // below still meets it on one byte.
  ASSERT_EQ(dos_.LockRegion(a, 0, 10, 10), kOk);
  EXPECT_EQ(dos_.LockRegion(b, 0, 15, 1), kLockViolation);
  EXPECT_EQ(dos_.LockRegion(a, 0, 19, 5), kLockViolation) << "its own locks too";
  EXPECT_EQ(dos_.LockRegion(b, 1, 10, 10), kLockViolation) << "not b's lock";
  char buffer[20];
  uint16_t done = 0;
  int32_t position = 0;
  EXPECT_EQ(dos_.Read(b, buffer, 10, &done), kOk) << "bytes 0-9 stop short of the lock";
  ASSERT_EQ(dos_.Seek(b, kFromStart, 5, &position), kOk);
  EXPECT_EQ(dos_.Read(b, buffer, 10, &done), kAccessDenied) << "bytes 5-14 meet it";
  // Two bytes from 9 reach byte 10, the first locked one, so an overlap of a single byte refuses
  // the whole write.
  ASSERT_EQ(dos_.Seek(b, kFromStart, 9, &position), kOk);
  EXPECT_EQ(dos_.Write(b, "yy", 2, &done), kAccessDenied);
  ASSERT_EQ(dos_.Read(a, buffer, 20, &done), kOk) << "the lock's own open";
  EXPECT_EQ(dos_.Close(a), kOk);
  // Goes back to bytes 5-14, the same range that was refused while a held its lock.
  ASSERT_EQ(dos_.Seek(b, kFromStart, 5, &position), kOk);
  EXPECT_EQ(dos_.Read(b, buffer, 10, &done), kOk) << "a closed handle's locks are gone";
}

TEST_F(MemoryServicesTest, NamesThatAreNoDosNamesNameNothing) {
  ASSERT_EQ(dos_.MakeDirectory("C:\\SUB"), kOk);
  Handle handle;
  Services::FileIdentity identity;
  EXPECT_EQ(dos_.Create("C:\\LONGFILENAME.TXT", 0, &handle), kPathNotFound);
  EXPECT_EQ(dos_.Create("C:\\A*.TXT", 0, &handle), kPathNotFound);
  // The extension doesn't matter to a device name, and a device counts as already there, so making
  // it new fails even though SUB is empty.
  EXPECT_EQ(dos_.CreateNew("C:\\SUB\\NUL.TXT", 0, &handle), kFileExists) << "a device";
  EXPECT_EQ(dos_.Open("C:\\LONGFILENAME.TXT", 0x40, &handle), kFileNotFound);
  EXPECT_EQ(dos_.Open("C:\\LONGDIRECTORY\\A.TXT", 0x40, &handle), kPathNotFound);
  EXPECT_EQ(dos_.NameIdentity("C:\\MISSING\\..\\SUB", &identity), kPathNotFound)
      << "a component that a \"..\" leaves must exist too";
  EXPECT_EQ(dos_.ChangeDirectory("SUB"), kOk);
  char directory[kMaxDirChars + 1];
  ASSERT_EQ(dos_.CurrentDirectory(0, directory), kOk);
  EXPECT_STREQ(directory, "SUB");
  Put("..\\TOP.TXT", "t");
  EXPECT_EQ(dos_.NameIdentity("C:\\TOP.TXT", &identity), kOk) << "relative to SUB";
}

TEST_F(MemoryServicesTest, SearchesGoOnOverDosNamesAndOutputIsKept) {
  ASSERT_EQ(dos_.MakeDirectory("C:\\AREA"), kOk);
  // Made out of order, so that a search in order of creation would not pass.
  for (const char* name : {"C:\\AREA\\B.ZIP", "C:\\AREA\\A-B.ZIP", "C:\\AREA\\A.ZIP"}) {
    Put(name, "z");
  }
  SearchRecord record;
  dos_.SetTransferArea(&record);
  std::string found;
  for (uint16_t error = dos_.FindFirst("C:\\AREA\\*.*", kDirectory); error == kOk;
       error = dos_.FindNext()) {
    found += std::string(record.name) + " ";
  }
  // A name field is padded with spaces to eight characters, and a space sorts before "-", so A
  // comes before A-B. Comparing the plain strings would turn them round, as "-" sorts before ".".
  EXPECT_EQ(found, ". .. A.ZIP A-B.ZIP B.ZIP ") << "in the order of the name fields";
  uint16_t done = 0;
  ASSERT_EQ(dos_.Write(kStdOut, "one ", 4, &done), kOk);
  Handle con;
  ASSERT_EQ(dos_.Open("C:\\AREA\\CON", 0x01, &con), kOk);
  ASSERT_EQ(dos_.Write(con, "two", 3, &done), kOk);
  // Both routes append to one string in the order of the writes; the space between the words comes
  // from "one " itself.
  EXPECT_EQ(dos_.Output(), "one two");
}

}  // namespace
}  // namespace dos
