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
  SKIP_ON_MEMORY("host names and their aliases");
  WriteFile("report.txt", "lower");
  WriteFile("REPORT.TXT", "upper");
  WriteFile("Long File Name.text", "long");
  WriteFile("readme-second.txt", "second");
  WriteFile("readme-first.txt", "first");
  MakeDirectory("Sub Dir/Inner");
  WriteFile("Sub Dir/Inner/Deep.txt", "deep");
  WriteFile("plain.txt", "plain");
  WriteFile("makefile", "rules");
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
      {"the duplicate by its alias", Name("RE154F~1.TXT"), "lower"},
      {"alias of a long name", Name("LO8674~1.TEX"), "long"},
      {"long name in another case", Name("LONG FILE NAME.TEXT"), "long"},
      {"an alias of its own name", Name("RE8BED~1.TXT"), "first"},
      {"another of its own", Name("RE7EA9~1.TXT"), "second"},
      {"directories case aside", Name("SUB DIR\\INNER\\DEEP.TXT"), "deep"},
      {"directory by its alias", Name("SUE389~1\\INNER\\DEEP.TXT"), "deep"},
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

// Every call that takes a name, each giving its code for Name (Second for the second name of
// rename and replace), as "call=code" words.
std::string CodesForName(Services& dos, const std::string& name, const std::string& second) {
  Handle handle;
  Services::FileIdentity identity;
  SearchRecord record;
  dos.SetTransferArea(&record);
  std::string codes;
  auto note = [&](const char* call, uint16_t error) {
    codes += std::string(codes.empty() ? "" : " ") + call + "=" + std::to_string(error);
    if (error == kOk && (call[0] == 'o' || call[0] == 'c')) dos.Close(handle);
  };
  note("open", dos.Open(name.c_str(), 0x40, &handle));
  note("create", dos.Create(name.c_str(), 0, &handle));
  note("createnew", dos.CreateNew(name.c_str(), 0, &handle));
  note("delete", dos.Delete(name.c_str()));
  note("rename", dos.Rename(second.c_str(), name.c_str()));
  note("replace", dos.ReplaceFile(second.c_str(), name.c_str()));
  note("find", dos.FindFirst(name.c_str(), 0));
  note("identity", dos.NameIdentity(name.c_str(), &identity));
  return codes;
}

// A name DOS cannot take is refused by every call, never cut to one it can: no other file is
// read, made, emptied or removed.
TEST_P(NameResolutionTest, NamesBeyondDosLimitsAreRefusedNeverCut) {
  SKIP_ON_MEMORY("host names beyond 8.3 and their aliases");
  // Five levels of eight characters below the test directory ("\TMP\DOS_TE~1.XYZ" for DOS):
  // a directory part of 62 characters, the most that still leaves room for "\F.TXT".
  const std::string deep = "aaaaaaaa/aaaaaaaa/aaaaaaaa/aaaaaaaa/aaaaaaaa";
  MakeDirectory(deep + "/bb");
  WriteFile(deep + "/f.txt", "deep");
  WriteFile("second.$$$", "second");
  const std::string fits = Name("");
  std::string cut_to(kMaxNameChars - fits.size(), 'n');
  WriteFile(LowerAscii(cut_to), "what a cut name would reach");
  const std::string all =
      "open=3 create=3 createnew=3 delete=3 rename=3 replace=3 find=3 identity=3";
  const std::string last =
      "open=2 create=2 createnew=2 delete=2 rename=2 replace=2 find=2 identity=2";
  struct Row {
    const char* label;
    std::string cwd;  // below the test directory
    std::string name;
    std::string codes;
  };
  const Row rows[] = {
      {"more than 79 characters", "", fits + cut_to + "X", all},
      {"a directory part beyond 64 characters", "", Name(deep + "/BB/F.TXT"), all},
      {"the same, relative to the working directory", deep, "BB\\F.TXT", all},
      {"a last part beyond the whole name's 79 characters", deep, "a-long-host-name.txt", last},
  };
  const std::string second = Name("SECOND.$$$");
  for (const Row& row : rows) {
    ASSERT_EQ(chdir((dir_.path() + "/" + row.cwd).c_str()), 0);
    EXPECT_EQ(CodesForName(dos(), row.name, second), row.codes) << row.label;
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  }
  EXPECT_EQ(ReadFile(LowerAscii(cut_to)), "what a cut name would reach");
  EXPECT_EQ(ReadFile("second.$$$"), "second");
  EXPECT_EQ(ReadFile(deep + "/f.txt"), "deep");
  EXPECT_FALSE(Exists(deep + "/a-long-host-name.txt"));
  // At the limits themselves names work.
  EXPECT_EQ(ReadThrough(Name(deep + "/F.TXT")), "deep");
  EXPECT_EQ(ReadThrough(fits + cut_to), "what a cut name would reach");
  ASSERT_EQ(chdir((dir_ / deep).c_str()), 0);
  EXPECT_EQ(ReadThrough("F.TXT"), "deep");
  ASSERT_EQ(chdir(dir_.path().c_str()), 0);
}

TEST_P(NameResolutionTest, AliasesStayTheSameAcrossCallsAndInstances) {
  SKIP_ON_MEMORY("host names and their aliases");
  WriteFile("quarterly report.txt", "q");
  WriteFile("quarterly summary.txt", "s");
  SearchRecord first, again, fresh;
  dos().SetTransferArea(&first);
  ASSERT_EQ(dos().FindFirst(Name("*.TXT").c_str(), 0), kOk);
  dos().SetTransferArea(&again);
  ASSERT_EQ(dos().FindFirst(Name("*.TXT").c_str(), 0), kOk);
  HostServices other;
  other.SetTransferArea(&fresh);
  ASSERT_EQ(other.FindFirst(Name("*.TXT").c_str(), 0), kOk);
  EXPECT_STREQ(first.name, "QU2B0F~1.TXT");
  EXPECT_STREQ(again.name, first.name);
  EXPECT_STREQ(fresh.name, first.name);
  EXPECT_EQ(ReadThrough(Name(first.name)), "q");
}

TEST_P(NameResolutionTest, CreatedFilesGetLowerCaseHostNamesAndExistingOnesKeepTheirs) {
  SKIP_ON_MEMORY("host names and their aliases");
  WriteFile("Existing.TXT", "old content");
  Handle handle;
  ASSERT_EQ(dos().Create(Name("NEW FILE.TXT").c_str(), 0, &handle), kOk);
  dos().Close(handle);
  ASSERT_EQ(dos().Create(Name("EXISTING.TXT").c_str(), 0, &handle), kOk);
  dos().Close(handle);
  EXPECT_TRUE(Exists("new file.txt"));
  EXPECT_TRUE(Exists("Existing.TXT"));
  EXPECT_FALSE(Exists("existing.txt"));
  EXPECT_EQ(ReadFile("Existing.TXT"), "") << "create empties an existing file";
}

TEST_P(NameResolutionTest, NulAndConAreDevicesInEveryExistingDirectory) {
  MakeDirectory("sub");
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
  EXPECT_FALSE(Exists("sub/NUL") || Exists("sub/nul")) << "no host file is made";
}

TEST_P(NameResolutionTest, ChangesByOtherProcessesAreSeenThroughTheCache) {
  SKIP_ON_MEMORY("the host directory cache and other processes");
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
  SKIP_ON_MEMORY("the host directory cache and other processes");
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
    MakeDirectory(area + "/files");
    WriteFile(area + "/files/a.txt", "old");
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

// Find first of Name and an open of it for reading: "DOSNAME size content", or "find N open N".
std::string FindAndRead(Services& dos, const std::string& name) {
  SearchRecord record;
  dos.SetTransferArea(&record);
  const uint16_t found = dos.FindFirst(name.c_str(), 0);
  Handle handle;
  const uint16_t opened = dos.Open(name.c_str(), 0x40, &handle);
  if (found != kOk || opened != kOk) {
    if (opened == kOk) dos.Close(handle);
    return "find " + std::to_string(found) + " open " + std::to_string(opened);
  }
  std::string content;
  char buffer[64];
  uint16_t done = 0;
  while (dos.Read(handle, buffer, sizeof buffer, &done) == kOk && done > 0) {
    content.append(buffer, done);
  }
  dos.Close(handle);
  const int32_t size = record.size;  // a field of the packed record
  return std::string(record.name) + " " + std::to_string(size) + " " + content;
}

// A lookup in a directory whose listing is kept and whose path was walked a moment ago (the
// quick way: the walk remembered, the listing's stamp checked, one stat of the entry) finds
// what a lookup by services that have seen nothing yet finds (the exact spelling looked for,
// the listing read), before and after the host changes the directory.
TEST_P(NameResolutionTest, KeptListingsFindWhatAFirstLookupFinds) {
  SKIP_ON_MEMORY("the host's directory listings kept between lookups");
  namespace fs = std::filesystem;
  struct Row {
    const char* label;
    std::function<void(const std::string& area)> change;  // Area: the row's host path
    std::string name;                                     // below the row's area
    std::string expected;  // "DOSNAME size content", or "find N open N"
    bool later = false;    // looked up once the moment the listings on the way are trusted is over
  };
  auto nothing = [](const std::string&) {};
  const Row rows[] = {
      {"exact spelling", nothing, "FILES\\EXACT.TXT", "EXACT.TXT 5 exact"},
      {"another case", nothing, "FILES\\OTHER.TXT", "OTHER.TXT 5 other"},
      {"an alias", nothing, "FILES\\LOF576~1.TEX", "LOF576~1.TEX 4 long"},
      {"a file made during the run",
       [](const std::string& area) { std::ofstream(area + "/files/Made.Txt") << "made"; },
       "FILES\\MADE.TXT", "MADE.TXT 4 made"},
      {"a file deleted during the run",
       [](const std::string& area) { fs::remove(area + "/files/Other.Txt"); }, "FILES\\OTHER.TXT",
       "find 18 open 2"},
      // Within the moment a listing is trusted, the entry found before still answers for the
      // name, and the directory listed for the directory's name; the new ones take over once
      // the moment is over.
      {"an exact spelling made beside another case",
       [](const std::string& area) { std::ofstream(area + "/files/OTHER.TXT") << "upper case"; },
       "FILES\\OTHER.TXT", "OTHER.TXT 10 upper case", true},
      {"a directory that takes over the name on the path",
       [](const std::string& area) {
         fs::rename(area + "/files", area + "/old");
         fs::create_directories(area + "/Files");
         std::ofstream(area + "/Files/exact.txt") << "taken over";
       },
       "FILES\\EXACT.TXT", "EXACT.TXT 10 taken over", true},
      {"a directory in the exact spelling made beside the one on the path",
       [](const std::string& area) {
         fs::create_directories(area + "/FILES");
         std::ofstream(area + "/FILES/EXACT.TXT") << "exact dir";
       },
       "FILES\\EXACT.TXT", "EXACT.TXT 9 exact dir", true},
  };
  for (size_t i = 0; i < std::size(rows); ++i) {
    const std::string area = "row" + std::to_string(i);
    dir_.MakeDirectory(area + "/files");
    dir_.WriteFile(area + "/files/EXACT.TXT", "exact");
    dir_.WriteFile(area + "/files/Other.Txt", "other");
    dir_.WriteFile(area + "/files/long file name.text", "long");
  }
  LetDirectorySettle();
  for (size_t i = 0; i < std::size(rows); ++i) {
    const Row& row = rows[i];
    const std::string area = "ROW" + std::to_string(i) + "\\";
    // The listings on the way and of the files directory are kept, the walk remembered.
    ASSERT_EQ(FindAndRead(dos(), Name(area + "FILES\\EXACT.TXT")), "EXACT.TXT 5 exact")
        << row.label;
    ASSERT_EQ(FindAndRead(dos(), Name(area + "FILES\\OTHER.TXT")), "OTHER.TXT 5 other")
        << row.label;
    // The entry the name found last is remembered too.
    FindAndRead(dos(), Name(area + row.name));
    row.change(dir_ / ("row" + std::to_string(i)));
    if (row.later) LetDirectorySettle();
    HostServices first(clock_);
    EXPECT_EQ(FindAndRead(dos(), Name(area + row.name)), row.expected) << row.label << ": kept";
    EXPECT_EQ(FindAndRead(first, Name(area + row.name)), row.expected) << row.label << ": first";
  }
}

// The long-name find of Name and an open of it: "DOSNAME size content", or "find N open N".
std::string FindLongAndRead(Services& dos, const std::string& name) {
  LongSearchRecord record;
  const uint16_t found = dos.FindFirstLong(name.c_str(), 0, &record);
  if (found != kOk) return "find " + std::to_string(found);
  const std::string directory = name.substr(0, name.rfind('\\') + 1);
  return FindAndRead(dos, directory + record.short_name);
}

// Names looked up in a files directory that earlier lookups went to (its walk remembered; its
// entries looked at by their exact spelling while no listing of it is kept, through the listing
// once one is) find what a lookup by services that have seen nothing yet finds, before and after
// the host changes the directory. Every row runs twice: once where only exact spellings were
// looked up before (no listing read), once where another case was too (the listing kept).
TEST_P(NameResolutionTest, AKnownFilesDirectoryFindsWhatAFirstLookupFinds) {
  SKIP_ON_MEMORY("the host's directory listings kept between lookups");
  namespace fs = std::filesystem;
  struct Row {
    const char* label;
    std::function<void(const std::string& files)> change;  // Files: the host path
    std::string name;                                      // below the files directory
    std::string expected;  // "DOSNAME size content", or "find N open N"
    bool later = false;    // looked up once the moment the listings on the way are trusted is over
    bool long_find = false;  // looked up by the long-name find (and opened by the name it gives)
  };
  auto nothing = [](const std::string&) {};
  const std::string long_alias = AliasName(HashedAliasStem("long file name.text"), 1);
  const std::string lower_alias = AliasName(HashedAliasStem("file.zip"), 1);
  const Row rows[] = {
      {"exact spelling", nothing, "EXACT.TXT", "EXACT.TXT 5 exact"},
      {"the exact spelling of two host names that fold to it", nothing, "FILE.ZIP",
       "FILE.ZIP 5 upper"},
      {"the other of the two, by its alias", nothing, lower_alias, lower_alias + " 10 lower case"},
      {"the other of the two, by its host name", nothing, "file.zip",
       lower_alias + " 10 lower case"},
      {"the two in another case", nothing, "File.Zip", "FILE.ZIP 5 upper"},
      {"another case", nothing, "OTHER.TXT", "OTHER.TXT 5 other"},
      {"a search template's name (found, not opened)", nothing, "EXACT.TXTX", "find 0 open 2"},
      {"a directory of the files directory", nothing, "DOCS", "find 18 open 5"},
      {"a path through the directory above", nothing, "..\\FILES\\EXACT.TXT", "EXACT.TXT 5 exact"},
      {"a device", nothing, "NUL", "NUL 0 "},
      {"a file made during the run",
       [](const std::string& files) { std::ofstream(files + "/MADE.TXT") << "made"; }, "MADE.TXT",
       "MADE.TXT 4 made"},
      {"a file deleted during the run",
       [](const std::string& files) { fs::remove(files + "/EXACT.TXT"); }, "EXACT.TXT",
       "find 18 open 2"},
      {"a file replaced by a directory",
       [](const std::string& files) {
         fs::remove(files + "/EXACT.TXT");
         fs::create_directory(files + "/EXACT.TXT");
       },
       "EXACT.TXT", "find 18 open 5"},
      {"a file replaced by a link that leads nowhere",
       [](const std::string& files) {
         fs::remove(files + "/EXACT.TXT");
         fs::create_symlink("nowhere", files + "/EXACT.TXT");
       },
       "EXACT.TXT", "find 18 open 2"},
      {"a file replaced by a link that cannot be followed",
       [](const std::string& files) {
         fs::remove(files + "/EXACT.TXT");
         fs::create_symlink("EXACT.TXT", files + "/EXACT.TXT");
       },
       "EXACT.TXT", "find 5 open 3"},
      {"an exact spelling made beside another case",
       [](const std::string& files) { std::ofstream(files + "/OTHER.TXT") << "upper case"; },
       "OTHER.TXT", "OTHER.TXT 10 upper case", true},
      {"a directory that takes over the name on the path",
       [](const std::string& files) {
         fs::rename(files, files + ".old");
         fs::create_directories(files.substr(0, files.size() - 5) + "Files");
         std::ofstream(files.substr(0, files.size() - 5) + "Files/EXACT.TXT") << "taken over";
       },
       "EXACT.TXT", "EXACT.TXT 10 taken over", true},
      {"a long name", nothing, "long file name.text", long_alias + " 4 long", false, true},
      {"a long name in another case", nothing, "LONG FILE NAME.TEXT", long_alias + " 4 long", false,
       true},
      {"a long name made during the run",
       [](const std::string& files) { std::ofstream(files + "/Made Long.Text") << "made"; },
       "made long.text", AliasName(HashedAliasStem("Made Long.Text"), 1) + " 4 made", false, true},
      {"a long name deleted during the run",
       [](const std::string& files) { fs::remove(files + "/long file name.text"); },
       "long file name.text", "find 2", false, true},
      {"a long name that cannot be looked at",
       [](const std::string& files) {
         fs::remove(files + "/long file name.text");
         fs::create_symlink("long file name.text", files + "/long file name.text");
       },
       "long file name.text", "find 5", false, true},
  };
  for (const bool listed : {false, true}) {
    for (size_t i = 0; i < std::size(rows); ++i) {
      const std::string files =
          "known" + std::to_string(listed) + "/row" + std::to_string(i) + "/files";
      dir_.MakeDirectory(files + "/DOCS");
      dir_.WriteFile(files + "/EXACT.TXT", "exact");
      dir_.WriteFile(files + "/FILE.ZIP", "upper");
      dir_.WriteFile(files + "/file.zip", "lower case");
      dir_.WriteFile(files + "/Other.Txt", "other");
      dir_.WriteFile(files + "/long file name.text", "long");
    }
  }
  LetDirectorySettle();
  for (const bool listed : {false, true}) {
    for (size_t i = 0; i < std::size(rows); ++i) {
      const Row& row = rows[i];
      const std::string files =
          "known" + std::to_string(listed) + "/row" + std::to_string(i) + "/files";
      const std::string label = std::string(row.label) + (listed ? ", listed" : ", not listed");
      const std::string area =
          "KNOWN" + std::to_string(listed) + "\\ROW" + std::to_string(i) + "\\FILES\\";
      // The walk to the files directory is remembered, and its listing read or not.
      ASSERT_EQ(FindAndRead(dos(), Name(area + "FILE.ZIP")), "FILE.ZIP 5 upper") << label;
      if (listed) {
        ASSERT_EQ(FindAndRead(dos(), Name(area + "OTHER.TXT")), "OTHER.TXT 5 other") << label;
      }
      ASSERT_EQ(FindAndRead(dos(), Name(area + "EXACT.TXT")), "EXACT.TXT 5 exact") << label;
      row.change(dir_ / files);
      if (row.later) LetDirectorySettle();
      HostServices first(clock_);
      const auto look = row.long_find ? FindLongAndRead : FindAndRead;
      EXPECT_EQ(look(dos(), Name(area) + row.name), row.expected) << label << ": kept";
      EXPECT_EQ(look(first, Name(area) + row.name), row.expected) << label << ": first";
    }
  }
}

DOS_INSTANTIATE_OVER_IMPLEMENTATIONS(NameResolutionTest);

}  // namespace
}  // namespace dos
