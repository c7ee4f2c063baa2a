// Find first: templates, attribute masks, order, the transfer area and its errors.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dos/dos_name.h"
#include "platform/dos/services_test_fixture.h"

namespace dos {
namespace {

using FindFirstTest = ServicesTest;

constexpr uint16_t kFilesOnly = kReadOnly | kArchive;  // 33
constexpr uint16_t kEverything = 63;

// A directory that is there but cannot be read fails the search with DOS's code for why, never
// as a name that is not there: here no handle is left to read it with (the host's limit of open
// files reached), in a process of its own.
TEST_P(FindFirstTest, ADirectoryThatCannotBeReadFailsTheSearch) {
  SKIP_ON_MEMORY("host handles");
  MakeDirectory("files");
  WriteFile("files/game.zip", "data");
  WriteFile("files/other.zip", "data");
  const std::string name = Name("files\\GAME.ZIP");
  const std::string pattern = Name("files\\*.*");
  auto search_without_handles = [&] {
    SearchRecord record = {};
    dos().SetTransferArea(&record);
    // A search first, with handles to spare, that stops short of the files directory: the
    // directories above it are listed (and the calls' checks of the sanitizers warmed up).
    dos().FindFirst(Name("none\\GAME.ZIP").c_str(), kFilesOnly);
    // Every descriptor from the lowest free one up is refused.
    const int free_fd = dup(0);
    close(free_fd);
    rlimit limit;
    limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(free_fd);
    setrlimit(RLIMIT_NOFILE, &limit);
    const uint16_t single = dos().FindFirst(name.c_str(), kFilesOnly);
    const uint16_t search = dos().FindFirst(pattern.c_str(), kFilesOnly);
    // Ended at once: the sanitizers' checks of what would run at exit want handles too.
    _exit(single == kTooManyOpenFiles && search == kTooManyOpenFiles ? 0 : 1);
  };
  EXPECT_EXIT(search_without_handles(), testing::ExitedWithCode(0), "");
  // With handles to spare, the same searches find the file.
  SearchRecord record = {};
  dos().SetTransferArea(&record);
  EXPECT_EQ(dos().FindFirst(name.c_str(), kFilesOnly), kOk);
}

// A probe of a directory answers as a search of its files would begin: a directory that can be
// searched (with files, empty, or with subdirectories only) answers 0 where the search finds a
// file or nothing; one that is not there (or is a file) answers 3 as the search does; one that
// cannot be read fails with the search's code (here no handle is left, in a process of its own).
TEST_P(FindFirstTest, AProbeOfADirectoryAnswersAsASearchOfItsFilesBegins) {
  MakeDirectory("files");
  WriteFile("files/game.zip", "data");
  MakeDirectory("empty");
  MakeDirectory("nested");
  MakeDirectory("nested/inner");
  WriteFile("plain.txt", "data");
  struct Row {
    const char* directory;
    uint16_t search;  // what find first of "*.*" there answers
    uint16_t probe;
  };
  const Row rows[] = {
      {"files\\", kOk, kOk},
      {"empty\\", kNoMoreFiles, kOk},
      {"nested\\", kNoMoreFiles, kOk},
      {"missing\\", kPathNotFound, kPathNotFound},
      {"plain.txt\\", kPathNotFound, kPathNotFound},
      {"missing\\deeper\\", kPathNotFound, kPathNotFound},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.directory);
    SearchRecord record = {};
    dos().SetTransferArea(&record);
    EXPECT_EQ(dos().FindFirst(Name(std::string(row.directory) + "*.*").c_str(), kFilesOnly),
              row.search);
    EXPECT_EQ(dos().ProbeDirectory(Name(row.directory).c_str()), row.probe);
  }
  if (OnMemory()) return;  // the drive in memory needs no handles
  auto probe_without_handles = [&] {
    const int free_fd = dup(0);
    close(free_fd);
    rlimit limit;
    limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(free_fd);
    setrlimit(RLIMIT_NOFILE, &limit);
    const uint16_t probe = dos().ProbeDirectory(Name("files\\").c_str());
    _exit(probe == kTooManyOpenFiles ? 0 : 1);
  };
  EXPECT_EXIT(probe_without_handles(), testing::ExitedWithCode(0), "");
}

TEST_P(FindFirstTest, TheFirstMatchInDosNameOrder) {
  struct Row {
    const char* label;
    std::vector<std::string> files;
    std::vector<std::string> directories;
    std::string pattern;
    uint16_t mask;
    std::string expected;  // the DOS name found, or "error N"
  };
  const Row rows[] = {
      {"star alone finds names without extension", {"a.txt", "b"}, {}, "*", kFilesOnly, "B"},
      {"star dot is star alone", {"a.txt", "b"}, {}, "*.", kFilesOnly, "B"},
      {"star dot star finds everything", {"b", "a.txt"}, {}, "*.*", kFilesOnly, "A.TXT"},
      {"question mark matches the padding", {"abc.txt"}, {}, "ABC?.TXT", kFilesOnly, "ABC.TXT"},
      {"question mark stands for one character",
       {"abcde.txt"},
       {},
       "ABC?.TXT",
       kFilesOnly,
       "error 18"},
      {"trailing dot: the name without extension",
       {"readme.txt", "readme"},
       {},
       "README.",
       kFilesOnly,
       "README"},
      {"lower-case pattern", {"REPORT.TXT"}, {}, "report.t?t", kFilesOnly, "REPORT.TXT"},
      {"ascending DOS names, not host names",
       {"b.txt", "C.TXT", "a.txt"},
       {},
       "*.TXT",
       kFilesOnly,
       "A.TXT"},
      {"aliases take part in the order",
       {"zz.txt", "a long name.txt"},
       {},
       "*.TXT",
       kFilesOnly,
       "AL336B~1.TXT"},
      {"a direct name", {"x.txt", "notes.doc"}, {}, "NOTES.DOC", kFilesOnly, "NOTES.DOC"},
      {"a direct name given by its host name",
       {"annual report.text"},
       {},
       "annual report.text",
       kFilesOnly,
       "ANEF02~1.TEX"},
      {"a direct name beyond 8 and 3 characters",
       {"abcdefgh.txt"},
       {},
       "ABCDEFGHIJ.TXTX",
       kFilesOnly,
       "ABCDEFGH.TXT"},
      {"mask 33 passes directories by", {"b.txt"}, {"a"}, "*.*", kFilesOnly, "B.TXT"},
      {"mask 63 finds dot first in a subdirectory", {"b.txt"}, {"a"}, "*.*", kEverything, "."},
      {"a pattern that only a directory matches, mask 63",
       {"b.txt"},
       {"aaa"},
       "A*",
       kEverything,
       "AAA"},
      {"the same under mask 33", {"b.txt"}, {"aaa"}, "A*", kFilesOnly, "error 18"},
      {"a directory by its name under mask 33", {}, {"aaa"}, "AAA", kFilesOnly, "error 18"},
      {"dot-dot by its name", {}, {}, "..", kDirectory, ".."},
      {"nothing matches", {"a.txt"}, {}, "*.DOC", kEverything, "error 18"},
      {"an empty pattern", {"a.txt"}, {}, "", kEverything, "error 18"},
      {"missing directory", {}, {}, "MISSING\\*.*", kEverything, "error 3"},
      {"a file as the directory", {"a.txt"}, {}, "A.TXT\\*.*", kEverything, "error 3"},
  };
  int row_number = 0;
  for (const Row& row : rows) {
    std::string sub = "row" + std::to_string(row_number++);
    // The memory drive holds DOS names only: rows about host names and aliases are the host's.
    if (OnMemory() && std::any_of(row.files.begin(), row.files.end(),
                                  [](const std::string& f) { return !IsValidShortName(f); })) {
      continue;
    }
    MakeDirectory(sub);
    for (const std::string& file : row.files) WriteFile(sub + "/" + file, "data");
    for (const std::string& directory : row.directories) MakeDirectory(sub + "/" + directory);
    SearchRecord record = {};
    dos().SetTransferArea(&record);
    uint16_t error = dos().FindFirst(Name(sub + "\\" + row.pattern).c_str(), row.mask);
    std::string found = error == kOk ? record.name : "error " + std::to_string(error);
    EXPECT_EQ(found, row.expected) << row.label;
  }
}

// Every name a search finds, find first then find next until 18, as "NAME" words.
std::string AllFound(Services& dos, const std::string& pattern, uint16_t mask) {
  SearchRecord record;
  dos.SetTransferArea(&record);
  std::string found;
  for (uint16_t error = dos.FindFirst(pattern.c_str(), mask); error == kOk;
       error = dos.FindNext()) {
    found += (found.empty() ? "" : " ") + std::string(record.name);
  }
  return found;
}

TEST_P(FindFirstTest, FindNextGoesOnInDosNameOrderUntilEighteen) {
  SKIP_ON_MEMORY("a host name and its alias");
  MakeDirectory("sub/inner");
  for (const char* name : {"sub/c.dat", "sub/a.txt", "sub/B.TXT", "sub/long name.txt"}) {
    WriteFile(name, "x");
  }
  struct Row {
    const char* label;
    std::string pattern;
    uint16_t mask;
    std::string expected;
  };
  const Row rows[] = {
      {"everything, dots first", "SUB\\*.*", kEverything,
       ". .. A.TXT B.TXT C.DAT INNER LOE51B~1.TXT"},
      {"files only", "SUB\\*.*", kFilesOnly, "A.TXT B.TXT C.DAT LOE51B~1.TXT"},
      {"a template", "SUB\\?.TXT", kEverything, "A.TXT B.TXT"},
      {"a name without wildcards is found once", "SUB\\A.TXT", kEverything, "A.TXT"},
      {"nothing matches", "SUB\\*.BAK", kEverything, ""},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(AllFound(dos(), Name(row.pattern), row.mask), row.expected) << row.label;
  }
  SearchRecord record;
  dos().SetTransferArea(&record);
  EXPECT_EQ(dos().FindNext(), kNoMoreFiles) << "after the end, the end";
}

// A name with a byte from 80h on (code page 437's accented letters) comes first, and the search
// goes on past it to the ASCII names.
TEST_P(FindFirstTest, FindNextPassesNamesWithBytesFrom80h) {
  for (const char* name : {"zz.txt", "\x82tude.txt", "abc.txt", "\xe9t\xe9.doc"})
    WriteFile(name, "x");
  EXPECT_EQ(AllFound(dos(), Name("*.*"), kFilesOnly), "\x82TUDE.TXT \xE9T\xE9.DOC ABC.TXT ZZ.TXT");
}

TEST_P(FindFirstTest, FindNextSeesChangesAndKeepsEachAreasSearch) {
  for (const char* name : {"a.txt", "c.txt", "e.txt"}) WriteFile(name, "x");
  SearchRecord first, second;
  dos().SetTransferArea(&first);
  ASSERT_EQ(dos().FindFirst(Name("*.TXT").c_str(), kFilesOnly), kOk);
  EXPECT_STREQ(first.name, "A.TXT");
  dos().SetTransferArea(&second);
  ASSERT_EQ(dos().FindFirst(Name("*.*").c_str(), kFilesOnly), kOk);
  ASSERT_EQ(dos().FindNext(), kOk);
  EXPECT_STREQ(second.name, "C.TXT");

  // A file made after the search started, and one removed before it was reached.
  WriteFile("b.txt", "new");
  ASSERT_EQ(dos().Delete(Name("C.TXT").c_str()), kOk);
  dos().SetTransferArea(&first);
  ASSERT_EQ(dos().FindNext(), kOk);
  EXPECT_STREQ(first.name, "B.TXT") << "each area goes on with its own search";
  ASSERT_EQ(dos().FindNext(), kOk);
  EXPECT_STREQ(first.name, "E.TXT");
  EXPECT_EQ(dos().FindNext(), kNoMoreFiles);

  dos().SetTransferArea(&second);
  std::memset(&second, 0, sizeof second);
  EXPECT_EQ(dos().FindNext(), kNoMoreFiles) << "an area filled otherwise holds no search";
}

// A name that exists under exactly its DOS spelling is found without the directory's listing;
// what DOS sees must be the same as through the listing.
TEST_P(FindFirstTest, ANameInItsDosSpellingIsFoundAsThroughTheListing) {
  SKIP_ON_MEMORY("host names beside their DOS spellings, and the directory listing");
  dir_.WriteFile("README.TXT", "upper");
  dir_.WriteFile("readme.txt", "lower, seen by its alias");
  dir_.MakeDirectory("DOCS");
  struct Row {
    const char* label;
    std::string name;
    uint16_t mask;
    std::string expected;  // DOS name and size, or "error N"
  };
  const Row rows[] = {
      {"the upper-case file by its own spelling", "README.TXT", kFilesOnly, "README.TXT 5"},
      {"the lower-case file by its host name", "readme.txt", kFilesOnly, "RE5D2C~1.TXT 24"},
      {"a directory with directories wanted", "DOCS", kEverything, "DOCS 0"},
      {"a directory without", "DOCS", kFilesOnly, "error 18"},
  };
  SearchRecord record;
  dos().SetTransferArea(&record);
  auto found = [&](const std::string& name, uint16_t mask) {
    // The name's own case stays (Name would write it in upper case).
    if (uint16_t error = dos().FindFirst((Name("") + name).c_str(), mask)) {
      return "error " + std::to_string(error);
    }
    const int32_t size = record.size;
    return std::string(record.name) + " " + std::to_string(size);
  };
  for (const Row& row : rows) EXPECT_EQ(found(row.name, row.mask), row.expected) << row.label;
  // Made and removed behind the services' back: seen at once.
  dir_.WriteFile("NEW.TXT", "new");
  EXPECT_EQ(found("NEW.TXT", kFilesOnly), "NEW.TXT 3");
  std::filesystem::remove(dir_ / "NEW.TXT");
  EXPECT_EQ(found("NEW.TXT", kFilesOnly), "error 18");
  EXPECT_EQ(ReadThrough(Name("README.TXT")), "upper");
}

TEST_P(FindFirstTest, InvalidDriveIsPathNotFound) {
  SearchRecord record;
  dos().SetTransferArea(&record);
  EXPECT_EQ(dos().FindFirst("D:\\*.*", kEverything), kPathNotFound);
}

TEST_P(FindFirstTest, RootHasNoDotEntries) {
  SearchRecord record;
  dos().SetTransferArea(&record);
  ASSERT_EQ(dos().FindFirst("C:\\*.*", kEverything), kOk);
  EXPECT_STRNE(record.name, ".");
  EXPECT_NE(dos().FindFirst("C:\\..", kEverything), kOk);
}

// Sets the modification time of a host file to a local time.
void SetLocalTime(const std::string& path, int year, int month, int day, int hour, int minute,
                  int second) {
  struct tm local = {};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  local.tm_isdst = -1;
  const timespec times[2] = {{mktime(&local), 0}, {mktime(&local), 0}};
  utimensat(AT_FDCWD, path.c_str(), times, 0);
}

constexpr uint32_t Packed(int year, int month, int day, int hour, int minute, int second) {
  return (static_cast<uint32_t>(((year - 1980) << 9) | (month << 5) | day) << 16) |
         static_cast<uint32_t>((hour << 11) | (minute << 5) | (second / 2));
}

TEST_P(FindFirstTest, TheTransferAreaDescribesTheEntry) {
  SKIP_ON_MEMORY("host times, permission bits and sparse files");
  WriteFile("sized.txt", std::string(1234, 'x'));
  SetLocalTime(dir_ / "sized.txt", 2003, 7, 14, 9, 30, 45);
  WriteFile("locked.txt", "");
  MakeReadOnly("locked.txt");
  WriteFile("ancient.txt", "");
  SetLocalTime(dir_ / "ancient.txt", 1975, 3, 1, 12, 0, 0);
  MakeDirectory("folder");
  // A sparse file beyond the signed 32-bit size.
  int fd = open((dir_ / "huge.bin").c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_EQ(ftruncate(fd, int64_t{3} << 30), 0);
  close(fd);
  struct Row {
    const char* label;
    const char* pattern;
    uint8_t attribute;
    int32_t size;
    uint32_t date_time;  // 0: not checked
  };
  const Row rows[] = {
      {"a file: archive, size, packed local time with halved seconds", "SIZED.TXT", kArchive, 1234,
       Packed(2003, 7, 14, 9, 30, 44)},
      {"owner write bit clear: read-only", "LOCKED.TXT", kArchive | kReadOnly, 0, 0},
      {"a time before 1980", "ANCIENT.TXT", kArchive, 0, Packed(1980, 1, 1, 0, 0, 0)},
      {"a directory", "FOLDER", kDirectory, 0, 0},
      {"a size beyond 2^31 - 1 is held to it", "HUGE.BIN", kArchive, 0x7FFFFFFF, 0},
  };
  for (const Row& row : rows) {
    SearchRecord record;
    std::memset(&record, 0xAA, sizeof record);
    dos().SetTransferArea(&record);
    ASSERT_EQ(dos().FindFirst(Name(row.pattern).c_str(), kEverything), kOk) << row.label;
    // Copies: the packed record's fields are not aligned for a reference.
    const int32_t size = record.size;
    const uint32_t date_time = record.date_time;
    EXPECT_EQ(record.attribute, row.attribute) << row.label;
    EXPECT_EQ(size, row.size) << row.label;
    if (row.date_time != 0) {
      EXPECT_EQ(date_time, row.date_time) << row.label;
    }
    EXPECT_STREQ(record.name, row.pattern) << row.label;
  }
}

TEST_P(FindFirstTest, ChangesByTheServicesAreSeenAtOnce) {
  SearchRecord record;
  dos().SetTransferArea(&record);
  ASSERT_EQ(dos().FindFirst(Name("*.TXT").c_str(), kFilesOnly), kNoMoreFiles);
  Handle handle;
  ASSERT_EQ(dos().Create(Name("FRESH.TXT").c_str(), 0, &handle), kOk);
  dos().Close(handle);
  ASSERT_EQ(dos().FindFirst(Name("*.TXT").c_str(), kFilesOnly), kOk);
  EXPECT_STREQ(record.name, "FRESH.TXT");
  ASSERT_EQ(dos().Rename(Name("FRESH.TXT").c_str(), Name("MOVED.TXT").c_str()), kOk);
  ASSERT_EQ(dos().FindFirst(Name("*.TXT").c_str(), kFilesOnly), kOk);
  EXPECT_STREQ(record.name, "MOVED.TXT");
  ASSERT_EQ(dos().Delete(Name("MOVED.TXT").c_str()), kOk);
  EXPECT_EQ(dos().FindFirst(Name("*.TXT").c_str(), kFilesOnly), kNoMoreFiles);
}

TEST_P(FindFirstTest, AFailedSearchLeavesTheTransferAreaAlone) {
  SearchRecord record;
  std::memset(&record, 0x5A, sizeof record);
  dos().SetTransferArea(&record);
  ASSERT_EQ(dos().FindFirst(Name("*.XYZ").c_str(), kEverything), kNoMoreFiles);
  EXPECT_EQ(record.attribute, 0x5A);
  EXPECT_EQ(record.name[0], 0x5A);
}

TEST_P(FindFirstTest, TheLongNameFindTakesADosNameAsItStands) {
  WriteFile("notes.txt", "12345");
  MakeDirectory("folder");
  struct Row {
    const char* name;
    uint16_t mask;
    uint16_t error;
  } rows[] = {
      {"NOTES.TXT", kFilesOnly, kOk},
      {"notes.txt", kFilesOnly, kOk},
      {"NOTES.TX?", kFilesOnly, kFileNotFound},
      {"*.TXT", kFilesOnly, kFileNotFound},
      {"FOLDER", kFilesOnly, kFileNotFound},
      {"FOLDER", kEverything, kOk},
      {"MISSING.TXT", kFilesOnly, kFileNotFound},
  };
  for (const Row& row : rows) {
    LongSearchRecord record;
    record.size = 99;
    EXPECT_EQ(dos().FindFirstLong(Name(row.name).c_str(), row.mask, &record), row.error)
        << row.name;
    if (row.error != kOk) {
      EXPECT_EQ(record.size, 99u) << row.name;  // written only on success
      continue;
    }
    EXPECT_STREQ(record.short_name, UpperAscii(row.name).c_str()) << row.name;
  }
  LongSearchRecord record;
  ASSERT_EQ(dos().FindFirstLong(Name("NOTES.TXT").c_str(), kFilesOnly, &record), kOk);
  EXPECT_EQ(record.size, 5u);
  EXPECT_EQ(record.attribute, kArchive);
  EXPECT_EQ(dos().FindFirstLong(Name("NO\\SUCH.TXT").c_str(), kFilesOnly, &record), kPathNotFound);
  EXPECT_EQ(dos().FindFirstLong(Name(std::string(260, 'n')).c_str(), kFilesOnly, &record),
            kPathNotFound);
}

TEST_P(FindFirstTest, TheLongNameFindFindsHostNamesInFull) {
  SKIP_ON_MEMORY("the memory drive holds 8.3 names only");
  WriteFile("TOTALCMD.EXE", std::string(1000, 'x'));
  WriteFile("TOTALCMD.EXE.MANIFEST", std::string(20, 'm'));
  WriteFile("Starfield_Vol1.zip", "12345");
  WriteFile("video-base.s", "vb");
  WriteFile("Same Name.txt", "upper");
  WriteFile("same name.txt", "lower!");
  // A sparse file of 5 GiB: its size is given in full.
  int fd = open((dir_ / "big image.iso").c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_EQ(ftruncate(fd, int64_t{5} << 30), 0);
  close(fd);
  struct Row {
    std::string name;
    uint16_t error;
    uint64_t size;
    const char* long_name;
  } rows[] = {
      {"TOTALCMD.EXE.MANIFEST", kOk, 20, "TOTALCMD.EXE.MANIFEST"},
      {"totalcmd.exe.manifest", kOk, 20, "TOTALCMD.EXE.MANIFEST"},
      {"TOTALCMD.EXE.DIS", kFileNotFound, 0, ""},
      {"TOTALCMD.EXE", kOk, 1000, "TOTALCMD.EXE"},
      {"STARFIELD_VOL1.ZIP", kOk, 5, "Starfield_Vol1.zip"},
      {"Starfield_Vol1", kFileNotFound, 0, ""},
      {"Star*", kFileNotFound, 0, ""},
      {"VIDEO-BASE.S", kOk, 2, "video-base.s"},
      {"same name.txt", kOk, 6, "same name.txt"},
      {"SAME NAME.TXT", kOk, 5, "Same Name.txt"},
      {"BIG IMAGE.ISO", kOk, uint64_t{5} << 30, "big image.iso"},
  };
  for (const Row& row : rows) {
    // The directory in its host spelling: the long name is appended as it stands.
    const std::string name = "C:" + dir_.path() + "/" + row.name;
    LongSearchRecord record;
    ASSERT_EQ(dos().FindFirstLong(name.c_str(), kFilesOnly, &record), row.error) << row.name;
    if (row.error != kOk) continue;
    EXPECT_EQ(record.size, row.size) << row.name;
    EXPECT_STREQ(record.long_name, row.long_name) << row.name;
    // The short name is the one find first answers to.
    SearchRecord area;
    dos().SetTransferArea(&area);
    ASSERT_EQ(dos().FindFirst(Name(record.short_name).c_str(), kFilesOnly), kOk) << row.name;
    EXPECT_STREQ(area.name, record.short_name) << row.name;
  }
}

DOS_INSTANTIATE_OVER_IMPLEMENTATIONS(FindFirstTest);

TEST_P(FindFirstTest, DevicesAreFoundInEveryDirectory) {
  MakeDirectory("sub");
  SearchRecord record = {};
  dos().SetTransferArea(&record);
  ASSERT_EQ(dos().FindFirst(Name("NUL").c_str(), kFilesOnly), kOk);
  EXPECT_STREQ(record.name, "NUL");
  EXPECT_EQ(record.attribute, 0x40);
  const int32_t size = record.size;  // the record is packed: read the field by value
  EXPECT_EQ(size, 0);
  ASSERT_EQ(dos().FindFirst(Name("sub\\con.txt").c_str(), kFilesOnly), kOk);
  EXPECT_STREQ(record.name, "CON");
  EXPECT_EQ(dos().FindFirst(Name("NU?").c_str(), kEverything), kNoMoreFiles)
      << "a pattern matches directory entries only";
  EXPECT_EQ(dos().FindFirst(Name("missing\\NUL").c_str(), kEverything), kPathNotFound);
  WriteFile("plain.txt", "x");
  EXPECT_EQ(dos().FindFirst(Name("plain.txt\\NUL").c_str(), kEverything), kPathNotFound)
      << "a file is no directory to find a device in";
  EXPECT_EQ(dos().FindFirst(Name("sub\\.").c_str(), kEverything), kOk);
  EXPECT_EQ(dos().FindFirst(Name("missing\\.").c_str(), kEverything), kPathNotFound);
}

}  // namespace
}  // namespace dos
