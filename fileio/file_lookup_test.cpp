#include "fileio/file_lookup.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <ctime>
#include <string>

#include "fileio/fileio_test_support.h"

namespace fileio {

using textutil::PackedDateTime;
using textutil::Str255;

namespace {

using fileio_test::TempDir;

// DOS services whose current drive is C: with the current directory C:\SRV\FILES (D: with its
// root): find first records what it is asked and finds nothing. Everything else goes to the
// host. Installed as the process's services while the object lives.
class ExpansionDos final : public dos::ForwardingServices {
 public:
  ExpansionDos() : ForwardingServices(dos::HostServices::Instance()) { dos::SetCurrent(this); }
  ~ExpansionDos() override { dos::SetCurrent(nullptr); }
  ExpansionDos(const ExpansionDos&) = delete;
  ExpansionDos& operator=(const ExpansionDos&) = delete;

  uint8_t CurrentDrive() override { return 2; }
  uint16_t CurrentDirectory(uint8_t drive, char (&directory)[dos::kMaxDirChars + 1]) override {
    if (drive == 3) {
      std::strcpy(directory, "SRV\\FILES");
      return 0;
    }
    if (drive == 4) {
      directory[0] = '\0';
      return 0;
    }
    return 15;
  }
  void SetTransferArea(dos::SearchRecord* area) override {
    transfer_area = area;
    ForwardingServices::SetTransferArea(area);
  }
  uint16_t FindFirst(const char* name, uint16_t attributes) override {
    searched = name;
    mask = attributes;
    return dos::kNoMoreFiles;
  }

  std::string searched;
  uint16_t mask = 0;
  dos::SearchRecord* transfer_area = nullptr;
};

TEST(FileLookupTest, ExpandsTheNameBeforeSearching) {
  const std::string long_dir(70, 'A');
  struct Row {
    const char* label;
    std::string name;
    std::string searched;
    std::string dir, name_part, ext_part;
  };
  const Row rows[] = {
      {"relative", "GAME.ZIP", "C:\\SRV\\FILES\\GAME.ZIP", "C:\\SRV\\FILES\\", "GAME", ".ZIP"},
      {"lower case", "\\srv\\files\\Game.Zip", "C:\\SRV\\FILES\\GAME.ZIP", "C:\\SRV\\FILES\\",
       "GAME", ".ZIP"},
      {"other drive, relative", "d:list.txt", "D:\\LIST.TXT", "D:\\", "LIST", ".TXT"},
      {"other drive, absolute", "d:\\bbs\\list.txt", "D:\\BBS\\LIST.TXT", "D:\\BBS\\", "LIST",
       ".TXT"},
      {"drive letter of the current drive", "c:game.zip", "C:\\SRV\\FILES\\GAME.ZIP",
       "C:\\SRV\\FILES\\", "GAME", ".ZIP"},
      {"dot", ".\\GAME.ZIP", "C:\\SRV\\FILES\\GAME.ZIP", "C:\\SRV\\FILES\\", "GAME", ".ZIP"},
      {"dot dot", "..\\GAME.ZIP", "C:\\SRV\\GAME.ZIP", "C:\\SRV\\", "GAME", ".ZIP"},
      {"dot dot in the middle", "\\A\\B\\..\\C\\.\\X", "C:\\A\\C\\X", "C:\\A\\C\\", "X", ""},
      {"dot dot at the root", "C:\\..\\..\\GAME.ZIP", "C:\\GAME.ZIP", "C:\\", "GAME", ".ZIP"},
      {"dot dot above the root", "..\\..\\..\\GAME.ZIP", "C:\\GAME.ZIP", "C:\\", "GAME", ".ZIP"},
      {"dot dot back to the drive", "\\SRV\\..", "C:\\", "C:\\", "", ""},
      {"slashes", "/srv/files/GAME.ZIP", "C:\\SRV\\FILES\\GAME.ZIP", "C:\\SRV\\FILES\\", "GAME",
       ".ZIP"},
      {"relative with a slash", "files/GAME.ZIP", "C:\\SRV\\FILES\\FILES\\GAME.ZIP",
       "C:\\SRV\\FILES\\FILES\\", "GAME", ".ZIP"},
      {"slash and backslash in a row", "FILES/\\GAME.ZIP", "C:\\SRV\\FILES\\FILES\\GAME.ZIP",
       "C:\\SRV\\FILES\\FILES\\", "GAME", ".ZIP"},
      {"repeated backslashes", "C:\\\\SRV\\\\\\GAME.ZIP", "C:\\SRV\\GAME.ZIP", "C:\\SRV\\", "GAME",
       ".ZIP"},
      {"trailing separator", "files/", "C:\\SRV\\FILES\\FILES\\", "C:\\SRV\\FILES\\FILES\\", "",
       ""},
      {"bare drive in a directory", "C:", "C:\\SRV\\FILES\\", "C:\\SRV\\FILES\\", "", ""},
      {"bare drive at its root", "d:", "D:\\", "D:\\", "", ""},
      {"empty name", "", "C:\\SRV\\FILES\\", "C:\\SRV\\FILES\\", "", ""},
      {"root", "\\", "C:\\", "C:\\", "", ""},
      {"wildcards", "*.zip", "C:\\SRV\\FILES\\*.ZIP", "C:\\SRV\\FILES\\", "*", ".ZIP"},
      {"letters beyond a-z stay", "\x84x.txt", "C:\\SRV\\FILES\\\x84X.TXT", "C:\\SRV\\FILES\\",
       "\x84X", ".TXT"},
      {"parts cut to their fields", "verylongname.text", "C:\\SRV\\FILES\\VERYLONGNAME.TEXT",
       "C:\\SRV\\FILES\\", "VERYLONG", ".TEX"},
      {"invalid drive has no directory", "e:x", "E:\\X", "E:\\", "X", ""},
      // DOS takes a name up to its first 0, whether it is expanded or in full form already.
      {"zero in a relative name", std::string("ab\0c.zip", 8), "C:\\SRV\\FILES\\AB",
       "C:\\SRV\\FILES\\", "AB", ""},
      {"zero in a full name", std::string("C:\\AREA\\AB.\0C", 13), "C:\\AREA\\AB.", "C:\\AREA\\",
       "AB", "."},
      {"zero in a full name's directory", std::string("C:\\AR\0EA\\AB", 11), "C:\\AR", "C:\\", "AR",
       ""},
      {"full name", "C:\\AREA\\VERYLONGNAME.TEXT", "C:\\AREA\\VERYLONGNAME.TEXT", "C:\\AREA\\",
       "VERYLONG", ".TEX"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    ExpansionDos fake;
    FileLookup lookup;
    lookup.Init();
    lookup.Find(Str255(row.name));
    EXPECT_EQ(fake.searched, row.searched);
    EXPECT_EQ(lookup.Dir.ToString(), row.dir);
    EXPECT_EQ(lookup.NamePart.ToString(), row.name_part);
    EXPECT_EQ(lookup.ExtPart.ToString(), row.ext_part);
    // Only ordinary, read-only and archive entries are sought.
    EXPECT_EQ(fake.mask, dos::kReadOnly | dos::kArchive);
    EXPECT_EQ(fake.transfer_area, &lookup.Entry);
    EXPECT_EQ(lookup.Error, dos::kNoMoreFiles);
    EXPECT_EQ(lookup.FullName().ToString(), row.dir);
  }
}

// A name that does not fit DOS once expanded is never cut to one that might name another file:
// nothing is searched and the path counts as not found.
TEST(FileLookupTest, ANameThatDoesNotFitIsNotSearched) {
  const std::string dir_63(63, 'A');  // with "C:\\" and its backslash: 67 characters
  struct Row {
    const char* label;
    std::string name;
    bool fits;
  };
  const Row rows[] = {
      {"directory of 67", "\\" + dir_63 + "\\X.ZIP", true},
      {"directory of 68", "\\" + dir_63 + "A\\X.ZIP", false},
      {"full name of 79", "\\" + dir_63 + "\\ABCDEFGH.ZIP", true},
      {"full name of 80", "\\" + dir_63 + "\\ABCDEFGHI.ZIP", false},
      {"fits only relative to the root", std::string(76, 'B'), false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    ExpansionDos fake;
    const FileLookup lookup = FileLookup::Of(Str255(row.name));
    EXPECT_EQ(lookup.Fits(), row.fits);
    EXPECT_EQ(fake.searched.empty(), !row.fits);
    EXPECT_EQ(fake.transfer_area, nullptr) << "the area is left on no record of Of's own";
    if (!row.fits) {
      EXPECT_EQ(lookup.Error, dos::kPathNotFound);
      EXPECT_FALSE(lookup.Found());
    }
  }
}

// The directory part of a name, expanded as Find expands it, for looking many names up in one
// directory without expanding it again for each.
TEST(FileLookupTest, ExpandedDirectoryIsWhatFindSearchesIn) {
  struct Row {
    const char* label;
    std::string name;
    std::string expected;
  };
  const Row rows[] = {
      {"relative", "files\\X", "C:\\SRV\\FILES\\FILES\\"},
      {"current directory", "X", "C:\\SRV\\FILES\\"},
      {"absolute with dot dot", "d:\\bbs\\..\\area\\X", "D:\\AREA\\"},
      {"bare drive", "C:X", "C:\\SRV\\FILES\\"},
      {"directory of 68 does not fit", "\\" + std::string(64, 'A') + "\\X", ""},
      // A name in full form already is taken as it stands; one that only looks like it is
      // expanded as every other name.
      {"full name", "C:\\AREA\\X", "C:\\AREA\\"},
      {"root", "C:\\X", "C:\\"},
      {"full name in lower case", "C:\\area\\X", "C:\\AREA\\"},
      {"full name with a run of separators", "C:\\AREA\\\\SUB\\X", "C:\\AREA\\SUB\\"},
      {"full name with slashes", "C:\\AREA/SUB\\X", "C:\\AREA\\SUB\\"},
      {"full name with dot", "C:\\AREA\\.\\X", "C:\\AREA\\"},
      {"full name with dot dot", "C:\\AREA\\SUB\\..\\X", "C:\\AREA\\"},
      {"full name with a lower-case drive", "c:\\AREA\\X", "C:\\AREA\\"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    ExpansionDos fake;
    EXPECT_EQ(FileLookup::ExpandedDirectory(Str255(row.name)).ToString(), row.expected);
    EXPECT_EQ(FileLookup::FitsDos(Str255(row.name)), !row.expected.empty());
    if (row.expected.empty()) continue;
    EXPECT_EQ(FileLookup::Of(Str255(row.name)).Dir.ToString(), row.expected);
  }
}

// FindIn, which sees once for a directory that it is in full form, finds what Find finds for
// the directory and the name joined, in every directory given in turn.
TEST(FileLookupTest, FindInIsFindOfTheJoinedName) {
  const std::string dirs[] = {"C:\\AREA\\", "C:\\", "C:\\area\\", "C:\\AREA", "AREA\\", "",
                              "C:\\AREA\\\\", "C:\\AREA\\.\\", "C:\\" + std::string(64, 'D') + "\\",
                              "C:\\" + std::string(240, 'L') + "\\",
                              // Joined with "...", cut to 255 characters: ".." at its end.
                              "C:\\" + std::string(249, 'L') + "\\", "C:\\AREA\\",
                              // Directories of 66 and 67 characters (and of 68 above): DOS
                              // takes up to 67.
                              "C:\\" + std::string(62, 'D') + "\\",
                              "C:\\" + std::string(63, 'D') + "\\", std::string("C:\\A\0B\\", 7)};
  const std::string names[] = {"GAME.ZIP",
                               "",
                               ".",
                               "..",
                               "...",
                               "game.zip",
                               "SUB\\X",
                               "\\X",
                               "SUB/X",
                               "A:B",
                               std::string("AB\0CD", 5),
                               "\x84X.TXT",
                               std::string(20, 'N'),
                               "VERYLONGNAME.TEXT",
                               "A.B.C",
                               ".X",
                               "NAME.",
                               "N.EXTENSION",
                               "BI*.IS?",
                               std::string(12, 'M')};
  FileLookup joined_lookup, in_lookup;
  joined_lookup.Init();
  in_lookup.Init();
  for (const std::string& dir : dirs) {
    for (const std::string& name : names) {
      SCOPED_TRACE(dir + " + " + name);
      ExpansionDos joined;
      joined_lookup.Find(Str255(dir) + Str255(name));
      const std::string joined_searched = joined.searched;
      ExpansionDos in;
      in_lookup.FindIn(Str255(dir), Str255(name));
      EXPECT_EQ(in.searched, joined_searched);
      EXPECT_EQ(in_lookup.Fits(), joined_lookup.Fits());
      EXPECT_EQ(in_lookup.Error, joined_lookup.Error);
      EXPECT_EQ(in_lookup.Dir.ToString(), joined_lookup.Dir.ToString());
      EXPECT_EQ(in_lookup.NamePart.ToString(), joined_lookup.NamePart.ToString());
      EXPECT_EQ(in_lookup.ExtPart.ToString(), joined_lookup.ExtPart.ToString());
    }
  }
}

TEST(FileLookupTest, NothingIsFoundBeforeTheFirstSearch) {
  FileLookup lookup;
  lookup.Init();
  EXPECT_EQ(lookup.Error, 1);
  EXPECT_FALSE(lookup.Found());
  EXPECT_EQ(lookup.FileSize(), 0);
  EXPECT_EQ(lookup.FileTime(), 0u);
  EXPECT_TRUE(lookup.FoundName().Empty());
}

// Only "file not found", "path not found" and "no more files" say that a name is not there;
// every other code of the search is a failure of the lookup itself, which a caller must not take
// for a missing file. Neither reports a size or a date.
TEST(FileLookupTest, ASearchThatFailsIsToldFromOneThatFindsNothing) {
  struct Row {
    uint16_t error;
    bool failed;
  };
  const Row rows[] = {
      {dos::kFileNotFound, false},    {dos::kPathNotFound, false}, {dos::kNoMoreFiles, false},
      {dos::kTooManyOpenFiles, true}, {dos::kAccessDenied, true},  {dos::kInsufficientMemory, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.error);
    fileio_test::FaultyDos dos;
    dos.FailCall(dos::Call::kFindFirst, 1, row.error);
    FileLookup lookup;
    lookup.Init();
    EXPECT_FALSE(lookup.Failed());
    lookup.Find(Str255("C:\\FILES\\GAME.ZIP"));
    EXPECT_FALSE(lookup.Found());
    EXPECT_EQ(lookup.Failed(), row.failed);
    EXPECT_EQ(lookup.Error, row.error);
    EXPECT_EQ(lookup.FileSize(), 0);
    EXPECT_EQ(lookup.FileTime(), 0u);
  }
}

// The packed DOS time of a local date and time.
PackedDateTime Packed(int year, int month, int day, int hour, int min, int sec) {
  return static_cast<PackedDateTime>((year - 1980) << 25 | month << 21 | day << 16 | hour << 11 |
                                     min << 5 | sec / 2);
}

void SetLocalTime(const std::string& path, int year, int month, int day, int hour, int min,
                  int sec) {
  std::tm tm = {};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = min;
  tm.tm_sec = sec;
  tm.tm_isdst = -1;
  timespec times[2] = {{std::mktime(&tm), 0}, {std::mktime(&tm), 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

class FileLookupFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.Put("b.txt", "bbbb");
    dir_.Put("a.txt", "aaaaaaa");
    dir_.Put("c.dat", "");
    ASSERT_EQ(mkdir(dir_.At("sub").c_str(), 0700), 0);
    SetLocalTime(dir_.At("a.txt"), 2021, 3, 4, 5, 6, 8);
  }
  Str255 HostName(const std::string& name) const { return Str255(dir_.At(name)); }

  TempDir dir_;
  FileLookup lookup_;
};

TEST_F(FileLookupFilesTest, FindsAFileAndReportsItsEntry) {
  lookup_.Init();
  lookup_.Find(HostName("a.txt"));
  ASSERT_TRUE(lookup_.Found());
  EXPECT_EQ(lookup_.FoundName().ToString(), "A.TXT");
  EXPECT_EQ(lookup_.FullName().ToString(), dir_.DosAt("A.TXT"));
  EXPECT_EQ(lookup_.FileSize(), 7);
  EXPECT_EQ(lookup_.FileTime(), Packed(2021, 3, 4, 5, 6, 8));
}

TEST(FileLookupNameTest, DosNamesAndPatternsGoToFindTheRestToFindLong) {
  const struct {
    const char* name;
    bool dos;
  } rows[] = {
      {"GAME.ZIP", true},
      {"G*.ZIP", true},
      {"*.*", true},
      {"G?ME", true},
      {"VIDEO-BASE.S", false},
      {"TOTALCMD.EXE.DIS", false},
      {"A+B.ZIP", false},
      {"NAME.", false},
      {"", false},
      {"VERYLONGNAME.TXT", false},
      {"Starfield_Vol1.zip", false},
  };
  for (const auto& row : rows) EXPECT_EQ(FileLookup::IsDosName(row.name), row.dos) << row.name;
}

// The long-name find: the entry by its full spelling, case aside, with its size in full; a name
// of another file's beginning finds nothing.
TEST_F(FileLookupFilesTest, FindLongGivesTheEntryOfTheWholeNameAndItsFullSize) {
  dir_.Put("TOTALCMD.EXE", "exe");
  dir_.Put("TOTALCMD.EXE.MANIFEST", "manifest");
  const int fd = open(dir_.At("Big Image.iso").c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, int64_t{5} << 30), 0);
  close(fd);
  const Str255 files = FileLookup::ExpandedDirectory(Str255(dir_.DosAt("X")));
  ASSERT_FALSE(files.Empty());
  const struct {
    const char* name;
    bool found;
    int64_t full_size;
  } rows[] = {
      {"TOTALCMD.EXE.MANIFEST", true, 8},
      {"totalcmd.exe.manifest", true, 8},
      {"TOTALCMD.EXE.DIS", false, 0},
      {"TOTALCMD.EXE", true, 3},
      {"big image.iso", true, int64_t{5} << 30},
  };
  lookup_.Init();
  for (const auto& row : rows) {
    lookup_.FindLong(files, row.name);
    EXPECT_EQ(lookup_.Found(), row.found) << row.name;
    EXPECT_EQ(lookup_.FullSize(), row.full_size) << row.name;
    EXPECT_EQ(lookup_.FileSize(), std::min<int64_t>(row.full_size, INT32_MAX)) << row.name;
  }
  // Find of the same file gives the 32-bit size, held at 2^31 - 1, and FullSize that one.
  lookup_.FindIn(files, Str255("BI*.ISO"));
  ASSERT_TRUE(lookup_.Found());
  EXPECT_EQ(lookup_.FullSize(), INT32_MAX);
  // A name that does not fit the long-name functions is not searched for.
  lookup_.FindLong(files, std::string(dos::kMaxLongNameChars - files.Length(), 'n'));
  EXPECT_EQ(lookup_.Error, dos::kFileNotFound);
  lookup_.FindLong(files, std::string(dos::kMaxLongNameChars - files.Length() + 1, 'n'));
  EXPECT_EQ(lookup_.Error, dos::kPathNotFound);
}

TEST_F(FileLookupFilesTest, WildcardsGiveTheFirstMatchInOrder) {
  lookup_.Init();
  lookup_.Find(HostName("*.txt"));
  ASSERT_TRUE(lookup_.Found());
  EXPECT_EQ(lookup_.FullName().ToString(), dir_.DosAt("A.TXT"));
  lookup_.Find(HostName("?.*"));
  ASSERT_TRUE(lookup_.Found());
  EXPECT_EQ(lookup_.FoundName().ToString(), "A.TXT");
}

TEST_F(FileLookupFilesTest, WhatIsNotFoundLeavesTheDirectory) {
  struct Row {
    const char* label;
    std::string name;
  };
  const Row rows[] = {
      {"missing file", "none.txt"},
      {"directory", "sub"},
      {"pattern matching only a directory", "su*"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    lookup_.Init();
    lookup_.Find(HostName(row.name));
    EXPECT_FALSE(lookup_.Found());
    EXPECT_NE(lookup_.Error, 0);
    EXPECT_EQ(lookup_.FullName().ToString(), dir_.DosAt(""));
    EXPECT_TRUE(lookup_.FoundName().Empty());
    EXPECT_EQ(lookup_.FileSize(), 0);
    EXPECT_EQ(lookup_.FileTime(), 0u);
  }
}

TEST_F(FileLookupFilesTest, ResultsStayReadableAfterDoneAndFindWorksAgain) {
  lookup_.Init();
  lookup_.Find(HostName("b.txt"));
  lookup_.Done();
  EXPECT_TRUE(lookup_.Found());
  EXPECT_EQ(lookup_.FileSize(), 4);
  EXPECT_EQ(lookup_.FullName().ToString(), dir_.DosAt("B.TXT"));
  lookup_.Find(HostName("c.dat"));
  EXPECT_TRUE(lookup_.Found());
  EXPECT_EQ(lookup_.FoundName().ToString(), "C.DAT");
  EXPECT_EQ(lookup_.FileSize(), 0);
}

}  // namespace
}  // namespace fileio
