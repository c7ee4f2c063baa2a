// How DOS names reach host files: case aside, aliases, separators, drives, devices.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "platform/dos/dos_name.h"
#include "platform/dos/hold_process.h"
#include "platform/dos/services_test_fixture.h"

namespace dos {
namespace {

using NameResolutionTest = ServicesTest;

TEST_P(NameResolutionTest, NamesReachTheHostEntryTheyStandFor) {
  dir_.WriteFile("report.txt", "lower");
  dir_.WriteFile("REPORT.TXT", "upper");
  dir_.WriteFile("Long File Name.text", "long");
  dir_.WriteFile("readme-second.txt", "second");
  dir_.WriteFile("readme-first.txt", "first");
  dir_.MakeDirectory("Sub Dir/Inner");
  dir_.WriteFile("Sub Dir/Inner/Deep.txt", "deep");
  dir_.WriteFile("plain.txt", "plain");
  dir_.WriteFile("makefile", "rules");
  const std::string base = dir_.path();
  struct Row {
    const char* label;
    std::string name;
    std::string content;  // or "error N"
  };
  const Row rows[] = {
      {"exact match wins over the wrong-case duplicate", base + "/report.txt", "lower"},
      {"exact upper-case match", base + "/REPORT.TXT", "upper"},
      {"no exact match: the DOS name's owner", base + "/Report.Txt", "upper"},
      {"the duplicate by its alias", Name("REPORT~1.TXT"), "lower"},
      {"alias of a long name", Name("LONGFI~1.TEX"), "long"},
      {"long name in another case", Name("LONG FILE NAME.TEXT"), "long"},
      {"aliases numbered in host order", Name("README~1.TXT"), "first"},
      {"second alias", Name("README~2.TXT"), "second"},
      {"directories case aside", Name("SUB DIR\\INNER\\DEEP.TXT"), "deep"},
      {"directory by its alias", Name("SUBDIR~1\\INNER\\DEEP.TXT"), "deep"},
      {"forward slashes", base + "/sub dir/inner/deep.txt", "deep"},
      {"runs of separators", Name("SUB DIR\\\\/INNER//DEEP.TXT"), "deep"},
      {"dot and dot-dot", Name("SUB DIR\\.\\INNER\\..\\..\\PLAIN.TXT"), "plain"},
      {"relative to the working directory", "PLAIN.TXT", "plain"},
      {"relative with the drive", "c:sub dir\\inner\\deep.txt", "deep"},
      {"trailing dot of a name without extension", Name("MAKEFILE."), "rules"},
      {"missing file", Name("MISSING.TXT"), "error 2"},
      {"missing directory", Name("MISSING\\PLAIN.TXT"), "error 3"},
      {"file used as a directory", Name("PLAIN.TXT\\X.TXT"), "error 3"},
      {"wildcards in a directory", Name("SUB*\\INNER\\DEEP.TXT"), "error 3"},
      {"another drive", "D:\\PLAIN.TXT", "error 3"},
      {"a name that ends at a directory", Name("SUB DIR\\"), "error 3"},
      {"the empty name", "", "error 2"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(ReadThrough(row.name), row.content) << row.label << ": " << row.name;
  }
}

TEST_P(NameResolutionTest, OnlyTheFirst79CharactersOfANameAreUsed) {
  std::string name = Name("");
  std::string file(kMaxNameChars - name.size(), 'n');
  // A valid file name is at most 12 characters; longer ones are host names reached as such.
  dir_.WriteFile(LowerAscii(file), "kept");
  EXPECT_EQ(ReadThrough(name + file + "IGNORED"), "kept");
}

TEST_P(NameResolutionTest, AliasesStayTheSameAcrossCallsAndInstances) {
  dir_.WriteFile("quarterly report.txt", "q");
  dir_.WriteFile("quarterly summary.txt", "s");
  SearchRecord first, again, fresh;
  dos().SetTransferArea(&first);
  ASSERT_EQ(dos().FindFirst(Name("*.TXT").c_str(), 0), kOk);
  dos().SetTransferArea(&again);
  ASSERT_EQ(dos().FindFirst(Name("*.TXT").c_str(), 0), kOk);
  HostServices other;
  other.SetTransferArea(&fresh);
  ASSERT_EQ(other.FindFirst(Name("*.TXT").c_str(), 0), kOk);
  EXPECT_STREQ(first.name, "QUARTE~1.TXT");
  EXPECT_STREQ(again.name, first.name);
  EXPECT_STREQ(fresh.name, first.name);
  EXPECT_EQ(ReadThrough(Name(first.name)), "q");
}

TEST_P(NameResolutionTest, CreatedFilesGetLowerCaseHostNamesAndExistingOnesKeepTheirs) {
  dir_.WriteFile("Existing.TXT", "old content");
  Handle handle;
  ASSERT_EQ(dos().Create(Name("NEW FILE.TXT").c_str(), 0, &handle), kOk);
  dos().Close(handle);
  ASSERT_EQ(dos().Create(Name("EXISTING.TXT").c_str(), 0, &handle), kOk);
  dos().Close(handle);
  EXPECT_TRUE(dir_.Exists("new file.txt"));
  EXPECT_TRUE(dir_.Exists("Existing.TXT"));
  EXPECT_FALSE(dir_.Exists("existing.txt"));
  EXPECT_EQ(dir_.ReadFile("Existing.TXT"), "") << "create empties an existing file";
}

TEST_P(NameResolutionTest, NulAndConAreDevicesInEveryExistingDirectory) {
  dir_.MakeDirectory("sub");
  struct Row {
    const char* label;
    std::string name;
    uint16_t error;
  };
  const Row rows[] = {
      {"NUL", Name("NUL"), kOk},
      {"with an extension", Name("NUL.TXT"), kOk},
      {"lower case in a subdirectory", Name("sub\\nul.dat"), kOk},
      {"CON", Name("CON"), kOk},
      {"in a missing directory", Name("MISSING\\NUL"), kPathNotFound},
  };
  for (const Row& row : rows) {
    Handle handle;
    EXPECT_EQ(dos().Open(row.name.c_str(), 0x42, &handle), row.error) << row.label;
    if (row.error == kOk) dos().Close(handle);
  }
  Handle nul;
  ASSERT_EQ(dos().Create(Name("sub\\NUL").c_str(), 0, &nul), kOk);
  uint16_t done = 0;
  char buffer[4];
  EXPECT_EQ(dos().Write(nul, "gone", 4, &done), kOk);
  EXPECT_EQ(done, 4);
  EXPECT_EQ(dos().Read(nul, buffer, sizeof buffer, &done), kOk);
  EXPECT_EQ(done, 0) << "NUL reads as empty";
  dos().Close(nul);
  EXPECT_FALSE(dir_.Exists("sub/NUL") || dir_.Exists("sub/nul")) << "no host file is made";
}

// Waits until the directory's change stamp is older than the window within which the cache
// does not trust it, so that the next listing is kept and only a moving stamp shows a change.
void LetDirectorySettle() {
  const timespec pause = {0, 50'000'000};
  nanosleep(&pause, nullptr);
}

TEST_P(NameResolutionTest, ChangesByOtherProcessesAreSeenThroughTheCache) {
  // An old modification time, which another process can put back after its change.
  const timespec old_times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, dir_.path().c_str(), old_times, 0), 0);
  LetDirectorySettle();
  EXPECT_EQ(ReadThrough(Name("NEW.TXT")), "error 2");

  HoldProcess creator({dir_ / "new.txt", "0", "--create", "--hold-ms", "0"});
  ASSERT_TRUE(creator.ready()) << creator.reply();
  creator.Release();
  EXPECT_EQ(ReadThrough(Name("NEW.TXT")), "") << "a new modification time";

  ASSERT_EQ(utimensat(AT_FDCWD, dir_.path().c_str(), old_times, 0), 0);
  LetDirectorySettle();
  EXPECT_EQ(ReadThrough(Name("OTHER.TXT")), "error 2");
  pid_t child = fork();
  if (child == 0) {
    int fd = creat((dir_ / "Other.Txt").c_str(), 0644);
    close(fd);
    utimensat(AT_FDCWD, dir_.path().c_str(), old_times, 0);
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(ReadThrough(Name("OTHER.TXT")), "") << "the same modification time, a new change time";
}

// The directories above the one a name ends in may be passed through listings checked a
// moment before; a change there that removes, replaces or adds a directory on the way must
// still be seen by the very next lookup, through find first and through open alike.
TEST_P(NameResolutionTest, ChangesOnTheWayToAFileAreSeenAtTheNextLookup) {
  namespace fs = std::filesystem;
  using Change = std::function<void(const std::string& area)>;  // Area: the row's host path
  struct Row {
    const char* label;
    Change change;
    std::string name;     // below the row's directory
    std::string content;  // read through the services afterwards, or "error N"
  };
  auto replace_directory = [](const std::string& path, const std::string& content) {
    fs::create_directories(path + ".new");
    std::ofstream(path + ".new/a.txt") << content;
    fs::rename(path, path + ".old");
    fs::rename(path + ".new", path);
  };
  const Row rows[] = {
      {"the files directory renamed away",
       [](const std::string& area) { fs::rename(area + "/files", area + "/moved"); },
       "FILES\\A.TXT", "error 3"},
      {"the files directory replaced by another",
       [&](const std::string& area) { replace_directory(area + "/files", "replaced"); },
       "FILES\\A.TXT", "replaced"},
      {"the files directory replaced by a file",
       [](const std::string& area) {
         fs::rename(area + "/files", area + "/moved");
         std::ofstream(area + "/files") << "now a file";
       },
       "FILES\\A.TXT", "error 3"},
      {"a file replaced inside the files directory",
       [](const std::string& area) {
         std::ofstream(area + "/files/new.txt") << "a new file";
         fs::rename(area + "/files/new.txt", area + "/files/a.txt");
       },
       "FILES\\A.TXT", "a new file"},
      {"the directory above renamed away",
       [](const std::string& area) { fs::rename(area, area + ".moved"); }, "FILES\\A.TXT",
       "error 3"},
      {"the directory above replaced by another",
       [](const std::string& area) {
         fs::create_directories(area + ".new/files");
         std::ofstream(area + ".new/files/a.txt") << "another area";
         fs::rename(area, area + ".old");
         fs::rename(area + ".new", area);
       },
       "FILES\\A.TXT", "another area"},
      {"a directory made beside the files directory",
       [](const std::string& area) {
         fs::create_directories(area + "/more");
         std::ofstream(area + "/more/b.txt") << "more";
       },
       "MORE\\B.TXT", "more"},
  };
  // Each row has an area of its own, settled so that its listings are kept between lookups.
  for (size_t i = 0; i < std::size(rows); ++i) {
    const std::string area = "row" + std::to_string(i) + "/area";
    dir_.MakeDirectory(area + "/files");
    dir_.WriteFile(area + "/files/a.txt", "old");
  }
  LetDirectorySettle();
  for (size_t i = 0; i < std::size(rows); ++i) {
    const Row& row = rows[i];
    const std::string area = "ROW" + std::to_string(i) + "\\AREA\\";
    SearchRecord record;
    dos().SetTransferArea(&record);
    ASSERT_EQ(ReadThrough(Name(area + "FILES\\A.TXT")), "old") << row.label;
    ASSERT_EQ(dos().FindFirst(Name(area + "FILES\\A.TXT").c_str(), 0), kOk) << row.label;
    ASSERT_EQ(dos().FindFirst(Name(area + "FILES\\NONE.TXT").c_str(), 0), kNoMoreFiles);

    row.change(dir_ / ("row" + std::to_string(i) + "/area"));
    const std::string name = Name(area + row.name);
    EXPECT_EQ(ReadThrough(name), row.content) << row.label;
    uint16_t error = dos().FindFirst(name.c_str(), 0);
    if (row.content.rfind("error ", 0) == 0) {
      EXPECT_EQ("error " + std::to_string(error), row.content) << row.label << ": find first";
    } else {
      EXPECT_EQ(error, kOk) << row.label << ": find first";
      const int32_t size = record.size;  // a field of the packed record
      EXPECT_EQ(size, static_cast<int32_t>(row.content.size())) << row.label;
    }
  }
}

DOS_INSTANTIATE_OVER_IMPLEMENTATIONS(NameResolutionTest);

}  // namespace
}  // namespace dos
