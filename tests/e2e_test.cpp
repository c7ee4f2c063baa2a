// End-to-end tests of listupd: the built program run as a separate process in a scratch
// directory, looked at through its exit status, the lists it leaves and what its console showed.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "e2e_support.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

constexpr char kMissing[] = "<missing>";  // what ReadBytes gives for a file that is not there

// The worked example: GAME.ZIP, 123456 bytes, last written on 15 January 1995.
const std::string kGameSource =
    "GAME.ZIP     A fine game with many levels, two players and a map editor that saves to "
    "disk\r\n";
const std::string kGameFirstRun =
    "GAME.ZIP       123456  01-15-95  A fine game with many levels, two players \r\n"
    "                               | and a map editor that saves to disk\r\n";
const std::string kGameSecondRun =
    "GAME.ZIP       123456  01-15-95  A fine game with many levels, two players\r\n"
    "GAME.ZIP       123456  01-15-95  | and a map editor that saves to disk\r\n";

std::vector<std::string> Concat(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// ---------------------------------------------------------------------------------------------
// Conversion of one list: SRC.BBS against the files area FILES into NEW.BBS.

struct AreaFile {
  std::string name;  // as the host holds it, relative to the files area
  int64_t size;      // 64-bit also where long is 32-bit
  Date date = kJan15_1995;
};

struct ConversionRow {
  const char* label;
  std::vector<AreaFile> files;
  std::string source;
  std::string expected;
};

class ConversionTest : public testing::TestWithParam<ConversionRow> {};

TEST_P(ConversionTest, WritesTheListAndShowsIt) {
  const ConversionRow& row = GetParam();
  ScratchDir dir;
  fs::create_directories(dir / "files");
  for (const AreaFile& file : row.files) MakeFile(dir / "files" / file.name, file.size, file.date);
  WriteBytes(dir / "src.bbs", row.source);

  RunResult run = RunListupd(dir.path(), {"src.bbs", "new.bbs", "files"});

  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(ReadBytes(dir / "new.bbs"), row.expected);
  EXPECT_EQ(ConsoleLines(run), ShownLines(row.expected));
  EXPECT_EQ(ReadBytes(dir / "src.bbs"), row.source);
  EXPECT_TRUE(TemporaryFilesIn(dir.path()).empty());
}

const std::vector<AreaFile> kGameArea = {{"game.zip", 123456}};

const std::vector<AreaFile> kLongNameArea = {{"TOTALCMD.EXE", 4073304},
                                             {"TOTALCMD.EXE.MANIFEST", 1234},
                                             {"Starfield_Vol1.zip", 202627, {1994, 3, 14}},
                                             {"video-base.s", 77}};
const std::vector<AreaFile> kBigArea = {{"huge.iso", 2147483648},
                                        {"dvd.iso", 1234567890},
                                        {"Backup_of_the_whole_area.tar", 5368709120},
                                        {"maxed.bin", 2147483647}};

// Text followed by blanks up to Width characters.
std::string PaddedTo(std::string text, size_t width) {
  text.resize(width, ' ');
  return text;
}

INSTANTIATE_TEST_SUITE_P(
    Lists, ConversionTest,
    testing::Values(
        ConversionRow{"WorkedExample", kGameArea, kGameSource, kGameFirstRun},
        ConversionRow{"WorkedExampleSecondRun", kGameArea, kGameFirstRun, kGameSecondRun},
        ConversionRow{"WorkedExampleThirdRunSettles", kGameArea, kGameSecondRun, kGameSecondRun},
        ConversionRow{"NamesMatchedWithoutCase", kGameArea, "Game.Zip     Fun\r\n",
                      "GAME.ZIP       123456  01-15-95  Fun\r\n"},
        ConversionRow{"EmptySource", kGameArea, "", ""},
        ConversionRow{"EmptyLinesOnly", kGameArea, "\r\n\r\n\n\r", ""},
        ConversionRow{"LineEndsCrLfCrAndLf",
                      {{"A.ZIP", 5}},
                      "A.ZIP  one\rA.ZIP  two\nA.ZIP  three",
                      "A.ZIP               5  01-15-95  one\r\n"
                      "A.ZIP               5  01-15-95  two\r\n"
                      "A.ZIP               5  01-15-95  three\r\n"},
        ConversionRow{"MissingFile", kGameArea, "NOTHERE.ZIP  Gone\r\n",
                      "NOTHERE.ZIP         0  00-00-80  Gone\r\n"},
        ConversionRow{"SizeOfNineDigitsInFull",
                      {{"BIG.ISO", 123456789}},
                      "BIG.ISO      Disc image\r\n",
                      "BIG.ISO      123456789  01-15-95  Disc image\r\n"},
        ConversionRow{"DateOfTheFile",
                      {{"NEW.ZIP", 7, {2024, 12, 31, 23, 59}}},
                      "NEW.ZIP      Latest\r\n",
                      "NEW.ZIP             7  12-31-24  Latest\r\n"},
        ConversionRow{"Descriptions45_46And0",
                      {{"E45.TXT", 1}, {"E46.TXT", 1}, {"E0.TXT", 1}},
                      "E45.TXT      " + std::string(45, 'x') + "\r\nE46.TXT      " +
                          std::string(46, 'y') + "\r\nE0.TXT\r\n",
                      "E45.TXT             1  01-15-95  " + std::string(45, 'x') +
                          "\r\n"
                          "E46.TXT             1  01-15-95  " +
                          std::string(25, 'y') + "\r\n                               | " +
                          std::string(21, 'y') +
                          "\r\n"
                          "E0.TXT              1  01-15-95  \r\n"},
        ConversionRow{"WildcardsShowFirstMatch",
                      {{"GOLF.ZIP", 999}, {"GAME.ZIP", 123456}},
                      "G*.ZIP       Games\r\n",
                      "G*.ZIP         123456  01-15-95  Games\r\n"},
        // Each line without a name shows the file of its own entry, found or missing, and an
        // entry line that repeats a name is looked up again.
        ConversionRow{"ContinuationsShowTheFileOfTheirOwnEntry",
                      {{"A.ZIP", 5}, {"B.ZIP", 7, {2001, 2, 3}}},
                      "A.ZIP  one\r\n  a more\r\nNOTHERE.ZIP gone\r\n  still gone\r\n"
                      "B.ZIP  two\r\n  b more\r\nB.ZIP  three\r\n",
                      "A.ZIP               5  01-15-95  one\r\n"
                      "A.ZIP               5  01-15-95  a more\r\n"
                      "NOTHERE.ZIP         0  00-00-80  gone\r\n"
                      "NOTHERE.ZIP         0  00-00-80  still gone\r\n"
                      "B.ZIP               7  02-03-01  two\r\n"
                      "B.ZIP               7  02-03-01  b more\r\n"
                      "B.ZIP               7  02-03-01  three\r\n"},
        ConversionRow{"LinesWithoutNameSpeakOfTheLastEntry",
                      {{"A.ZIP", 5}},
                      "A.ZIP        First\r\n             second\r\n     \r\n",
                      "A.ZIP               5  01-15-95  First\r\n"
                      "A.ZIP               5  01-15-95  second\r\n"
                      "A.ZIP               5  01-15-95  \r\n"},
        // Two short numbers begin a fresh description; they are no size and date.
        ConversionRow{"ShortNumbersStay",
                      {{"MAZE.ZIP", 81}},
                      "MAZE.ZIP     3 12 levels of fast action\r\n",
                      "MAZE.ZIP           81  01-15-95  3 12 levels of fast action\r\n"},
        // What a run wrote for a missing file, and for lines before the first entry, is
        // recognised again.
        ConversionRow{"MissingFileColumnsSettle", kGameArea,
                      "OLD.ZIP             0  00-00-80  Gone\r\n",
                      "OLD.ZIP             0  00-00-80  Gone\r\n"},
        ConversionRow{"LinesBeforeFirstEntryUseTheEmptyName", kGameArea,
                      "  Files of the week\r\nGAME.ZIP     Fun\r\n",
                      "                    0  00-00-80  Files of the week\r\n"
                      "GAME.ZIP       123456  01-15-95  Fun\r\n"},
        ConversionRow{"BlankNameColumnsSettle", kGameArea,
                      "                    0  00-00-80  Files of the week\r\n",
                      "                    0  00-00-80  Files of the week\r\n"},
        // The cut takes the date as written and one character after it.
        ConversionRow{"SixCharacterDateKeepsDescription", kGameArea,
                      "GAME.ZIP       123456  011595  A fine game\r\n",
                      "GAME.ZIP       123456  01-15-95  A fine game\r\n"},
        // The cut starts at the date word itself, also when the name holds the same text: a
        // file named after its date keeps its description, run after run.
        ConversionRow{"DateTextInTheName",
                      {{"01-15-95", 100}, {"03-14-94.ZIP", 2, {1994, 3, 14}}},
                      "01-15-95          100  01-15-95  desc\r\n"
                      "03-14-94.ZIP        2  03-14-94  daily news\r\n",
                      "01-15-95          100  01-15-95  desc\r\n"
                      "03-14-94.ZIP        2  03-14-94  daily news\r\n"},
        // A description that starts before column 13 is kept whole.
        ConversionRow{"EarlyDescriptions",
                      {{"A.ZIP", 5}},
                      "A.ZIP Text here\r\n more text\r\n;comment line\r\n"
                      "VERYLONGFILENAME.TXT desc\r\n\t\t  musical sound\r\n",
                      "A.ZIP               5  01-15-95  Text here\r\n"
                      "A.ZIP               5  01-15-95  more text\r\n"
                      ";COMMENT            0  00-00-80  line\r\n"
                      "VERYLONGFILENAME.TXT        0  00-00-80  desc\r\n"
                      "VERYLONGFILENAME.TXT        0  00-00-80  musical sound\r\n"},
        // Compact columns of other lists: the description is what follows the date.
        ConversionRow{"CompactColumnsOfOtherLists",
                      {{"BEEP.ZIP", 1208}},
                      "BEEP.ZIP 1208 12-16-10 Makes a beep\r\n"
                      "ACD305.ZIP 73180 12/15/10 Advanced change dir\r\n"
                      "BEEP.ZIP\t1,208\t121610\tTabbed\r\n",
                      "BEEP.ZIP         1208  01-15-95  Makes a beep\r\n"
                      "ACD305.ZIP          0  00-00-80  Advanced change dir\r\n"
                      "BEEP.ZIP         1208  01-15-95  Tabbed\r\n"},
        ConversionRow{"TabsGoFromBothEnds",
                      {{"OUTOFGAS.WAV", 4410}},
                      "OUTOFGAS.WAV\t(Sound effects file)\t\r\n\t\tsecond\tline \t\r\n",
                      "OUTOFGAS.WAV     4410  01-15-95  (Sound effects file)\r\n"
                      "OUTOFGAS.WAV     4410  01-15-95  second\tline\r\n"},
        ConversionRow{"ByteOrderMarkBeforeTheFirstName",
                      {{"4DECOMP.ZIP", 20}},
                      "\xEF\xBB\xBF"
                      "4DECOMP.ZIP  Decompiler\r\n  for DOS\r\n",
                      "4DECOMP.ZIP        20  01-15-95  Decompiler\r\n"
                      "4DECOMP.ZIP        20  01-15-95  for DOS\r\n"},
        ConversionRow{"ByteOrderMarkBeforeALineWithoutName", kGameArea,
                      "\xEF\xBB\xBF  Files of the week\r\nGAME.ZIP Fun\r\n",
                      "                    0  00-00-80  Files of the week\r\n"
                      "GAME.ZIP       123456  01-15-95  Fun\r\n"},
        // The further pieces of a line longer than 255 characters stay with its entry,
        // whatever they start with.
        ConversionRow{"PiecesOfLongLinesStayWithTheirEntry",
                      {{"A.ZIP", 5}, {"OLE", 9}},
                      // Lines of 255, 256, 264 and 600 characters.
                      PaddedTo("A.ZIP  cons", 255) + "\r\n" + PaddedTo("A.ZIP  one", 255) +
                          "Z\r\n" + PaddedTo("A.ZIP  two", 255) + "OLE open.\r\n" +
                          PaddedTo("A.ZIP  three", 510) + PaddedTo("OLE  0  00-00-80  end", 90) +
                          "\r\nOLE  own\r\n",
                      "A.ZIP               5  01-15-95  cons\r\n"
                      "A.ZIP               5  01-15-95  one\r\n"
                      "A.ZIP               5  01-15-95  Z\r\n"
                      "A.ZIP               5  01-15-95  two\r\n"
                      "A.ZIP               5  01-15-95  OLE open.\r\n"
                      "A.ZIP               5  01-15-95  three\r\n"
                      "A.ZIP               5  01-15-95  \r\n"
                      "A.ZIP               5  01-15-95  OLE  0  00-00-80  end\r\n"
                      "OLE                 9  01-15-95  own\r\n"},
        // Names that are no DOS names are looked up by their full spelling, case aside, and
        // written in full; one file's size never stands under another file's name.
        ConversionRow{"LongNamesFoundAndMissing", kLongNameArea,
                      "TOTALCMD.EXE.MANIFEST Enables visual styles\r\n"
                      "TOTALCMD.EXE.DIS  Disassembly\r\n"
                      "Starfield_Vol1.zip Stars\r\n"
                      "video-base.s Sources\r\n"
                      "TOTALCMD.EXE  Commander\r\n",
                      "TOTALCMD.EXE.MANIFEST     1234  01-15-95  Enables visual styles\r\n"
                      "TOTALCMD.EXE.DIS        0  00-00-80  Disassembly\r\n"
                      "Starfield_Vol1.zip   202627  03-14-94  Stars\r\n"
                      "VIDEO-BASE.S       77  01-15-95  Sources\r\n"
                      "TOTALCMD.EXE  4073304  01-15-95  Commander\r\n"},
        ConversionRow{"LongNamesSettle", kLongNameArea,
                      "TOTALCMD.EXE.MANIFEST     1234  01-15-95  Enables visual styles\r\n"
                      "TOTALCMD.EXE.DIS        0  00-00-80  Disassembly\r\n"
                      "Starfield_Vol1.zip   202627  03-14-94  Stars\r\n"
                      "VIDEO-BASE.S       77  01-15-95  Sources\r\n"
                      "TOTALCMD.EXE  4073304  01-15-95  Commander\r\n",
                      "TOTALCMD.EXE.MANIFEST     1234  01-15-95  Enables visual styles\r\n"
                      "TOTALCMD.EXE.DIS        0  00-00-80  Disassembly\r\n"
                      "Starfield_Vol1.zip   202627  03-14-94  Stars\r\n"
                      "VIDEO-BASE.S       77  01-15-95  Sources\r\n"
                      "TOTALCMD.EXE  4073304  01-15-95  Commander\r\n"},
        // Sizes beyond 8 digits and 32 bits are written in full, from sparse files.
        ConversionRow{"TrueSizes", kBigArea,
                      "HUGE.ISO Two GiB\r\nDVD.ISO Ten digits\r\n"
                      "Backup_of_the_whole_area.tar Five GiB\r\n"
                      "MAXED.BIN The largest 32-bit size\r\n",
                      "HUGE.ISO     2147483648  01-15-95  Two GiB\r\n"
                      "DVD.ISO      1234567890  01-15-95  Ten digits\r\n"
                      "Backup_of_the_whole_area.tar 5368709120  01-15-95  Five GiB\r\n"
                      "MAXED.BIN    2147483647  01-15-95  The largest 32-bit size\r\n"},
        ConversionRow{"TrueSizesSettle", kBigArea,
                      "HUGE.ISO     2147483648  01-15-95  Two GiB\r\n"
                      "DVD.ISO      1234567890  01-15-95  Ten digits\r\n"
                      "Backup_of_the_whole_area.tar 5368709120  01-15-95  Five GiB\r\n"
                      "MAXED.BIN    2147483647  01-15-95  The largest 32-bit size\r\n",
                      "HUGE.ISO     2147483648  01-15-95  Two GiB\r\n"
                      "DVD.ISO      1234567890  01-15-95  Ten digits\r\n"
                      "Backup_of_the_whole_area.tar 5368709120  01-15-95  Five GiB\r\n"
                      "MAXED.BIN    2147483647  01-15-95  The largest 32-bit size\r\n"},
        // Names with a path do not reach outside the files area, even where a file is there.
        ConversionRow{"NamesWithPathsAreNotLookedUp",
                      {{"SUB/X.ZIP", 5}, {"../outside.txt", 77}, {"A.ZIP", 5}},
                      "SUB\\X.ZIP    d\r\nSUB/X.ZIP    d\r\n..\\OUTSIDE.TXT d\r\n"
                      "C:OUTSIDE.TX d\r\n..           d\r\n",
                      "SUB\\X.ZIP           0  00-00-80  d\r\n"
                      "SUB/X.ZIP           0  00-00-80  d\r\n"
                      "..\\OUTSIDE.TXT        0  00-00-80  d\r\n"
                      "C:OUTSIDE.TX        0  00-00-80  d\r\n"
                      "..                  0  00-00-80  d\r\n"}),
    [](const testing::TestParamInfo<ConversionRow>& info) { return info.param.label; });

// ---------------------------------------------------------------------------------------------
// One job given on the command line: the target list, the messages and the argument count.
// Every row starts from SRC.BBS holding the worked example and the files area FILES.

struct JobRow {
  const char* label;
  std::function<void(const ScratchDir&)> setup;
  std::vector<std::string> args;
  std::vector<std::string> console;
  std::map<std::string, std::string> after;  // file: its bytes after the run
  int status = 0;                            // 1: the run reported a failure
};

class JobTest : public testing::TestWithParam<JobRow> {};

TEST_P(JobTest, EndsWithItsStatus) {
  const JobRow& row = GetParam();
  ScratchDir dir;
  MakeFile(dir / "files" / "game.zip", 123456);
  WriteBytes(dir / "src.bbs", kGameSource);
  if (row.setup) row.setup(dir);

  RunResult run = RunListupd(dir.path(), row.args);

  EXPECT_EQ(run.exit_status, row.status);
  EXPECT_EQ(ConsoleLines(run), row.console);
  for (const auto& [name, bytes] : row.after) EXPECT_EQ(ReadBytes(dir / name), bytes) << name;
  EXPECT_TRUE(TemporaryFilesIn(dir.path()).empty());
  if (fs::is_directory(dir / "out")) {
    EXPECT_TRUE(TemporaryFilesIn(dir / "out").empty());
  }
}

const std::string kOldList =
    "OLD.ZIP      an old list, longer than the new one\r\n"
    "OLD.ZIP      an old list, longer than the new one\r\n"
    "OLD.ZIP      an old list, longer than the new one\r\n";

void WriteOldList(const ScratchDir& dir) {
  WriteBytes(dir / "new.bbs", kOldList);
}

const std::vector<std::string> kGameShown = ShownLines(kGameFirstRun);
const std::vector<std::string> kNothing = {};

INSTANTIATE_TEST_SUITE_P(
    Jobs, JobTest,
    testing::Values(JobRow{"ExistingTargetIsReplaced",
                           WriteOldList,
                           {"src.bbs", "new.bbs", "files"},
                           kGameShown,
                           {{"new.bbs", kGameFirstRun}}},
                    JobRow{"TargetIsTheSource",
                           nullptr,
                           {"src.bbs", "src.bbs", "files"},
                           kGameShown,
                           {{"src.bbs", kGameFirstRun}}},
                    JobRow{"TargetIsTheSourceSpelledOtherwise",
                           nullptr,
                           {"src.bbs", ".\\SRC.BBS", "files"},
                           kGameShown,
                           {{"src.bbs", kGameFirstRun}}},
                    JobRow{"TargetPatternNamesTheFileItFinds",
                           WriteOldList,
                           {"src.bbs", "n*.bbs", "files"},
                           kGameShown,
                           {{"new.bbs", kGameFirstRun}}},
                    JobRow{"TargetInAnotherDirectory",
                           [](const ScratchDir& dir) { fs::create_directory(dir / "out"); },
                           {"src.bbs", "out\\new.bbs", "files"},
                           kGameShown,
                           {{"out/new.bbs", kGameFirstRun}}},
                    JobRow{"FilesDirWithBackslash",
                           nullptr,
                           {"src.bbs", "new.bbs", "files\\"},
                           kGameShown,
                           {{"new.bbs", kGameFirstRun}}},
                    JobRow{"MissingSource",
                           WriteOldList,
                           {"c:\\lists\\new.txt", "new.bbs", "files"},
                           {"\xFE Could not Access: C:\\LISTS\\NEW.TXT"},
                           {{"new.bbs", kOldList}},
                           1},
                    JobRow{"MissingSourceCreatesNoTarget",
                           nullptr,
                           {"nothere.bbs", "new.bbs", "files"},
                           {"\xFE Could not Access: NOTHERE.BBS"},
                           {{"new.bbs", kMissing}},
                           1},
                    JobRow{"MissingTargetDirectory",
                           nullptr,
                           {"src.bbs", "nodir\\new.bbs", "files"},
                           {"\xFE Could not create: NODIR\\NEW.BBS"},
                           {{"src.bbs", kGameSource}},
                           1},
                    JobRow{"ReadOnlyTarget",
                           [](const ScratchDir& dir) {
                             WriteOldList(dir);
                             fs::permissions(dir / "new.bbs", fs::perms::owner_write,
                                             fs::perm_options::remove);
                           },
                           {"src.bbs", "new.bbs", "files"},
                           {"\xFE Could not create: NEW.BBS"},
                           {{"new.bbs", kOldList}},
                           1},
                    JobRow{"TargetIsADirectory",
                           [](const ScratchDir& dir) { fs::create_directory(dir / "new.bbs"); },
                           {"src.bbs", "new.bbs", "files"},
                           {"\xFE Could not create: NEW.BBS"},
                           {},
                           1},
                    JobRow{"TargetPatternMatchingNothing",
                           nullptr,
                           {"src.bbs", "n*.bbs", "files"},
                           {"\xFE Could not create: N*.BBS"},
                           {},
                           1},
                    // A files directory that is not there would give every file size 0 and no date:
                    // the job stops before anything of the target is touched.
                    JobRow{"MissingFilesDir",
                           WriteOldList,
                           {"src.bbs", "new.bbs", "nosuchdir"},
                           {"\xFE Could not Access: NOSUCHDIR\\"},
                           {{"new.bbs", kOldList}, {"src.bbs", kGameSource}},
                           1},
                    JobRow{"FilesDirIsAFile",
                           WriteOldList,
                           {"src.bbs", "new.bbs", "src.bbs"},
                           {"\xFE Could not Access: SRC.BBS\\"},
                           {{"new.bbs", kOldList}},
                           1},
                    JobRow{"MissingFilesDirCreatesNoTarget",
                           nullptr,
                           {"src.bbs", "new.bbs", "c:\\no\\such\\dir"},
                           {"\xFE Could not Access: C:\\NO\\SUCH\\DIR\\"},
                           {{"new.bbs", kMissing}},
                           1},
                    // One argument that names no file is a control file that is not there.
                    JobRow{"OneArgumentNamingNothing",
                           nullptr,
                           {"nothing.ctl"},
                           {"\xFE Could not Access: NOTHING.CTL"},
                           {},
                           1}),
    [](const testing::TestParamInfo<JobRow>& info) { return info.param.label; });

// ---------------------------------------------------------------------------------------------
// Batches: JOBS.CTL names the jobs; A.TXT holds the worked example.

struct BatchRow {
  const char* label;
  std::function<void(const ScratchDir&)> setup;
  std::string control;
  std::vector<std::string> console;
  std::map<std::string, std::string> after;
  int status = 0;  // 1: the run reported a failure
};

class BatchTest : public testing::TestWithParam<BatchRow> {};

TEST_P(BatchTest, RunsTheJobLines) {
  const BatchRow& row = GetParam();
  ScratchDir dir;
  MakeFile(dir / "files" / "game.zip", 123456);
  WriteBytes(dir / "a.txt", kGameSource);
  WriteBytes(dir / "jobs.ctl", row.control);
  if (row.setup) row.setup(dir);

  RunResult run = RunListupd(dir.path(), {"jobs.ctl"});

  EXPECT_EQ(run.exit_status, row.status);
  EXPECT_EQ(ConsoleLines(run), row.console);
  for (const auto& [name, bytes] : row.after) EXPECT_EQ(ReadBytes(dir / name), bytes) << name;
  EXPECT_TRUE(TemporaryFilesIn(dir.path()).empty());
}

const std::string kGameNotFound =
    "GAME.ZIP            0  00-00-80  A fine game with many levels, two players \r\n"
    "                               | and a map editor that saves to disk\r\n";

INSTANTIATE_TEST_SUITE_P(
    Batches, BatchTest,
    testing::Values(
        // A failed job is reported where it happens; the jobs after it still run.
        BatchRow{
            "ThirdJobFailsAndTheBatchGoesOn",
            nullptr,
            "a.txt one.bbs files\r\na.txt two.bbs files\r\nmissing.txt three.bbs files\r\n"
            "a.txt four.bbs files\r\n",
            Concat({kGameShown, kGameShown, {"\xFE Could not Access: MISSING.TXT"}, kGameShown}),
            {{"one.bbs", kGameFirstRun},
             {"two.bbs", kGameFirstRun},
             {"three.bbs", kMissing},
             {"four.bbs", kGameFirstRun}},
            1},
        // A byte-order mark before the first job line is no part of its source list's name.
        BatchRow{"ByteOrderMarkBeforeTheFirstJob",
                 nullptr,
                 "\xEF\xBB\xBF"
                 "a.txt one.bbs files\r\n",
                 kGameShown,
                 {{"one.bbs", kGameFirstRun}}},
        BatchRow{"ByteOrderMarkBeforeAComment",
                 nullptr,
                 "\xEF\xBB\xBF;a.txt one.bbs files\r\n",
                 kNothing,
                 {{"one.bbs", kMissing}}},
        BatchRow{"OnlyCommentsAndEmptyLines",
                 nullptr,
                 ";a.txt one.bbs files\r\n\r\n;\r\n\r\n",
                 kNothing,
                 {{"one.bbs", kMissing}}},
        BatchRow{"CommentsAroundAJob",
                 nullptr,
                 "; the weekly lists\r\n\r\na.txt one.bbs files\r\n;a.txt two.bbs files\r\n",
                 kGameShown,
                 {{"one.bbs", kGameFirstRun}, {"two.bbs", kMissing}}},
        BatchRow{"BlankFirstMakesAJobLine",
                 nullptr,
                 " ;x y z\r\n",
                 {"\xFE Could not Access: ;X"},
                 {},
                 1},
        // The files directory ';C:\FILES\' is no directory: the job ends before its target.
        BatchRow{"SemicolonStartsTheFilesDir",
                 nullptr,
                 "a.txt b.lst;c:\\files\r\n",
                 {"\xFE Could not Access: ;C:\\FILES\\"},
                 {{"b.lst", kMissing}},
                 1},
        BatchRow{"TwoFieldsLookUpBareNames",
                 [](const ScratchDir& dir) { MakeFile(dir / "GAME.ZIP", 123456); },
                 "a.txt b.lst\r\n",
                 kGameShown,
                 {{"b.lst", kGameFirstRun}}},
        BatchRow{"BackspacesSeparateFields",
                 nullptr,
                 "a.txt\bb.lst\bfiles\r\n",
                 kGameShown,
                 {{"b.lst", kGameFirstRun}}},
        BatchRow{"LastLineWithoutLineEnd",
                 nullptr,
                 "a.txt one.bbs files\r\na.txt two.bbs files",
                 Concat({kGameShown, kGameShown}),
                 {{"one.bbs", kGameFirstRun}, {"two.bbs", kGameFirstRun}}},
        // Lines without a field (blanks, TABs, backspaces) name no job, as empty lines.
        BatchRow{"LinesWithoutFieldsAreSkipped",
                 nullptr,
                 "   \r\n\t \b\t\r\n\b\r\na.txt one.bbs files\r\n",
                 kGameShown,
                 {{"one.bbs", kGameFirstRun}}},
        BatchRow{"SameTargetTwice",
                 nullptr,
                 "a.txt one.bbs files\r\na.txt one.bbs files\r\n",
                 Concat({kGameShown, kGameShown}),
                 {{"one.bbs", kGameFirstRun}}}),
    [](const testing::TestParamInfo<BatchRow>& info) { return info.param.label; });

// A job line with the source list alone writes the new list to standard output, besides the
// console echo.
TEST(BatchOutputTest, OneFieldWritesTheListToStandardOutput) {
  ScratchDir dir;
  MakeFile(dir / "files" / "game.zip", 123456);
  WriteBytes(dir / "a.txt", kGameSource);
  WriteBytes(dir / "jobs.ctl", "a.txt\r\n");

  RunResult run = RunListupd(dir.path(), {"jobs.ctl"});

  EXPECT_EQ(run.exit_status, 0);
  // The files directory is empty too, so GAME.ZIP is looked up in the current directory.
  ASSERT_GE(run.out_bytes.size(), kGameNotFound.size());
  EXPECT_EQ(run.out_bytes.substr(run.out_bytes.size() - kGameNotFound.size()), kGameNotFound);
  std::vector<std::string> shown = ConsoleLines(run);
  shown.resize(2);
  EXPECT_EQ(shown, ShownLines(kGameNotFound));
  EXPECT_EQ(EntriesOf(dir.path()), (std::vector<std::string>{"a.txt", "files", "jobs.ctl"}));
}

// A job without a target writes its list to standard output as a stream: after whatever the
// file there holds already, for every job of a batch, without moving or reading the handle.
struct StreamRow {
  const char* label;
  std::string shell;  // run by /bin/sh in the scratch directory; LISTUPD is the program
  std::string control;
  std::string out_txt;  // OUT.TXT afterwards
};

class StreamTest : public testing::TestWithParam<StreamRow> {};

TEST_P(StreamTest, AppendsToWhatStandardOutputHolds) {
  const StreamRow& row = GetParam();
  ScratchDir dir;
  MakeFile(dir / "GAME.ZIP", 123456);
  WriteBytes(dir / "a.txt", kGameSource);
  WriteBytes(dir / "jobs.ctl", row.control);
  Process shell("/bin/sh", {"-c", row.shell, "sh", ListupdPath()}, dir.path());
  shell.Finish();

  EXPECT_EQ(shell.exit_status, 0) << shell.err_bytes;
  EXPECT_EQ(ReadBytes(dir / "out.txt"), row.out_txt);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, StreamTest,
    testing::Values(StreamRow{"AfterEarlierOutput", "{ echo header; \"$1\" jobs.ctl; } > out.txt",
                              "a.txt\r\n", "header\n" + kGameFirstRun},
                    StreamRow{"Appended", "echo header > out.txt; \"$1\" jobs.ctl >> out.txt",
                              "a.txt\r\n", "header\n" + kGameFirstRun},
                    StreamRow{"EveryJobOfABatch", "\"$1\" jobs.ctl > out.txt", "a.txt\r\na.txt\r\n",
                              kGameFirstRun + kGameFirstRun}),
    [](const testing::TestParamInfo<StreamRow>& info) { return info.param.label; });

// The console transcript shares its file with the list when both go to one file: neither
// overwrites the other.
TEST(SharedOutputTest, ListAndTranscriptInOneFileBothArrive) {
  ScratchDir dir;
  MakeFile(dir / "GAME.ZIP", 123456);
  WriteBytes(dir / "a.txt", kGameSource);
  WriteBytes(dir / "jobs.ctl", "a.txt\r\n");
  Process shell("/bin/sh", {"-c", "\"$1\" jobs.ctl > out.txt 2>&1", "sh", ListupdPath()},
                dir.path());
  shell.Finish();

  const std::string out = ReadBytes(dir / "out.txt");
  EXPECT_NE(out.find(kGameFirstRun), std::string::npos) << out;
  EXPECT_NE(out.find("GAME.ZIP       123456  01-15-95  A fine game with many levels, two "
                     "players\n"),
            std::string::npos)
      << out;
}

// ---------------------------------------------------------------------------------------------
// What a single argument may be besides a control file, and how a control file can fail.

struct RequestRow {
  const char* label;
  std::string argument;
  std::vector<std::string> expected_texts;  // each stands in standard output
};

class RequestTest : public testing::TestWithParam<RequestRow> {};

TEST_P(RequestTest, AnswersOnStandardOutput) {
  const RequestRow& row = GetParam();
  ScratchDir dir;
  RunResult run = RunListupd(dir.path(), {row.argument});
  EXPECT_EQ(run.exit_status, 0);
  for (const std::string& text : row.expected_texts) {
    EXPECT_NE(run.out_bytes.find(text), std::string::npos) << text << " in " << run.out_bytes;
  }
  EXPECT_TRUE(EntriesOf(dir.path()).empty());
}

const std::vector<std::string> kUsageTexts = {"SOURCE TARGET FILESDIR",
                                              "CONTROLFILE",
                                              "one job per line",
                                              "NUL is a dry run",
                                              "--quiet",
                                              "--report",
                                              "listupd(1)"};

INSTANTIATE_TEST_SUITE_P(
    Requests, RequestTest,
    testing::Values(RequestRow{"LongHelp", "--help", kUsageTexts},
                    RequestRow{"ShortHelp", "-h", kUsageTexts},
                    RequestRow{"DosHelp", "/?", kUsageTexts},
                    RequestRow{"DashQuestion", "-?", kUsageTexts},
                    RequestRow{"Version", "--version", {"listupd " LISTUPD_VERSION "\r\n"}}),
    [](const testing::TestParamInfo<RequestRow>& info) { return info.param.label; });

// The bundled example is a list as a sysop writes it: its first run shows the entries of its
// files and nothing else, each under its own name, and only the file that is gone without one.
TEST(ExampleTest, TheFirstRunShowsOnlyRealEntries) {
  ScratchDir dir;
  fs::copy(LISTUPD_EXAMPLES_DIR, dir.path(), fs::copy_options::recursive);
  RunResult run = RunListupd(dir.path(), {"FILES.BBS", "NEW.BBS", "files"});
  EXPECT_EQ(run.exit_status, 0);
  std::vector<std::string> names, missing;
  for (const std::string& line : ShownLines(ReadBytes(dir / "new.bbs"))) {
    if (line.starts_with(std::string(31, ' ') + "| ")) continue;
    ASSERT_FALSE(line.empty() || line[0] == ' ') << "an entry without a name: " << line;
    const std::string name = line.substr(0, line.find(' '));
    if (names.empty() || names.back() != name) names.push_back(name);
    if (line.find("       0  00-00-80  ") != std::string::npos) missing.push_back(name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"BEEP.ZIP", "MAZERUN.ZIP", "QEDIT.ZIP", "README.TXT",
                                             "STARS.ARJ", "Starfield_Vol1.zip", "OLDGAME.ZIP"}));
  EXPECT_EQ(missing, std::vector<std::string>{"OLDGAME.ZIP"});
}

// An alias that a list names keeps naming its file while other files come and go around it, in
// whatever order: files with the same start, an 8.3 name that an alias numbered in host order
// once was, the same name in another case, and more.
TEST(AliasStabilityTest, AListedAliasKeepsItsFileAsFilesComeAndGo) {
  const std::string source = "ST0E59~1.ZIP Stars, volume one\r\n";
  const std::string expected = "ST0E59~1.ZIP   202627  03-14-94  Stars, volume one\r\n";
  const std::vector<std::string> others = {"Starfield_Aliens.zip", "STARFI~1.ZIP",
                                           "Starfield_Vol0.zip", "starfield_vol1.zip",
                                           "Starfield_Vol1.zip.bak"};
  const std::vector<std::vector<size_t>> orders = {
      {0, 1, 2, 3, 4}, {4, 3, 2, 1, 0}, {2, 0, 4, 1, 3}};
  for (const std::vector<size_t>& order : orders) {
    ScratchDir dir;
    fs::create_directories(dir / "files");
    MakeFile(dir / "files" / "Starfield_Vol1.zip", 202627, {1994, 3, 14});
    WriteBytes(dir / "src.bbs", source);
    auto check = [&](const std::string& step) {
      RunResult run = RunListupd(dir.path(), {"src.bbs", "new.bbs", "files"});
      EXPECT_EQ(run.exit_status, 0) << step;
      EXPECT_EQ(ReadBytes(dir / "new.bbs"), expected) << step;
    };
    check("alone");
    for (size_t i : order) {
      MakeFile(dir / "files" / others[i], 5000, {2026, 12, 25});
      check("after adding " + others[i]);
    }
    for (size_t i : order) {
      fs::remove(dir / "files" / others[i]);
      check("after removing " + others[i]);
    }
  }
}

// A file that happens to be called like a request is a control file all the same.
TEST(RequestFileTest, AnExistingFileIsAControlFile) {
  ScratchDir dir;
  WriteBytes(dir / "-h", "; nothing to do\r\n");
  RunResult run = RunListupd(dir.path(), {"-h"});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.out_bytes, "");
  EXPECT_EQ(ConsoleLines(run), kNothing);
}

struct ControlFailureRow {
  const char* label;
  std::function<void(const ScratchDir&)> setup;
  std::string message;
};

class ControlFailureTest : public testing::TestWithParam<ControlFailureRow> {};

TEST_P(ControlFailureTest, IsReportedWithStatus1) {
  const ControlFailureRow& row = GetParam();
  ScratchDir dir;
  MakeFile(dir / "files" / "game.zip", 123456);
  WriteBytes(dir / "a.txt", kGameSource);
  row.setup(dir);
  RunResult run = RunListupd(dir.path(), {"jobs.ctl"});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(ConsoleLines(run), std::vector<std::string>{row.message});
}

INSTANTIATE_TEST_SUITE_P(
    Controls, ControlFailureTest,
    testing::Values(
        ControlFailureRow{"ADirectory",
                          [](const ScratchDir& dir) { fs::create_directory(dir / "jobs.ctl"); },
                          "\xFE Could not Access: JOBS.CTL"},
        // Another program keeps it from being read through every retry.
        ControlFailureRow{"HeldByAnotherProgram",
                          [](const ScratchDir& dir) {
                            WriteBytes(dir / "jobs.ctl", "a.txt one.bbs files\r\n");
                            static std::unique_ptr<Process> holder;
                            holder = std::make_unique<Process>(
                                BuildDir() + "/holdfile",
                                std::vector<std::string>{"jobs.ctl", "12", "--hold-ms", "3000"},
                                dir.path());
                            EXPECT_EQ(holder->ReadStdoutLine(), "ready\n");
                          },
                          "\xFE Could not Access: JOBS.CTL"}),
    [](const testing::TestParamInfo<ControlFailureRow>& info) { return info.param.label; });

// DOS takes a name of at most 79 characters: a control file named by exactly that many is read,
// and a name of 80 is reported as it was given instead of being cut to one that might exist.
TEST(ControlArgumentTest, ANameOf79CharactersIsReadAndOneOf80IsReported) {
  testkit::ScratchDir dir({.prefix = "lu", .short_name = true});
  ASSERT_TRUE(dir.ok());
  // The scratch directory's full DOS name, which must be its host path as it stands.
  std::string base = "C:";
  for (const auto& part : dir.path().relative_path()) {
    const std::string name = part.string();
    const size_t dot = name.find('.');
    if (name.size() > 12 || (dot == std::string::npos ? name.size() > 8 : dot > 8)) {
      GTEST_SKIP() << "the temporary directory is no DOS name: " << dir.str();
    }
    base += "\\" + name;
  }
  for (char& c : base) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  base += "\\";
  // Directories of 8.3 names up to the longest directory part DOS takes (67), and a name of 12.
  std::string control = base;
  fs::path host = dir.path();
  for (int n = 0; control.size() < 67; ++n) {
    const size_t room = 67 - control.size();
    // Each part takes its length and a backslash; no room of 1 is left for the next.
    const size_t length = room > 10 ? 8 : room == 10 ? 4 : room - 1;
    const std::string part = std::string(length, static_cast<char>('D' + n));
    control += part + "\\";
    host /= part;
  }
  ASSERT_EQ(control.size(), 67u);
  control += "JOBSJOBS.CTL";
  ASSERT_EQ(control.size(), 79u);
  MakeFile(dir / "files" / "game.zip", 123456);
  WriteBytes(dir / "src.bbs", kGameSource);
  WriteBytes(host / "JOBSJOBS.CTL", "src.bbs new.bbs files\r\n");

  RunResult run = RunListupd(dir.path(), {control});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(ReadBytes(dir / "new.bbs"), kGameFirstRun);

  const std::string too_long = control + "X";
  run = RunListupd(dir.path(), {too_long});
  EXPECT_EQ(run.exit_status, 1);
  // The message takes two rows of the 80-column screen.
  const std::string message = "\xFE Could not Access: " + too_long;
  EXPECT_EQ(ConsoleLines(run),
            (std::vector<std::string>{message.substr(0, 80), message.substr(80)}));
}

// A description list given as the only argument is run as a control file. Its entry lines name
// a files directory that is almost never there, so the slip ends at once and changes nothing.
TEST(ListAsControlFileTest, AListTakenForAControlFileTouchesNoFile) {
  ScratchDir dir;
  WriteBytes(dir / "PATCH.ZIP", "patch bytes");
  WriteBytes(dir / "GAME.ZIP", "game bytes");
  const std::string list = "PATCH.ZIP    GAME.ZIP patch for the game\r\nGAME.ZIP     the game\r\n";
  WriteBytes(dir / "FILES.BBS", list);

  RunResult run = RunListupd(dir.path(), {"FILES.BBS"});

  EXPECT_EQ(run.exit_status, 1);
  // The first line fails, and no other line is run as a job.
  EXPECT_EQ(ConsoleLines(run), (std::vector<std::string>{"\xFE Could not Access: PATCH\\"}));
  EXPECT_EQ(ReadBytes(dir / "GAME.ZIP"), "game bytes");
  EXPECT_EQ(ReadBytes(dir / "PATCH.ZIP"), "patch bytes");
  EXPECT_EQ(ReadBytes(dir / "FILES.BBS"), list);
  EXPECT_EQ(EntriesOf(dir.path()),
            (std::vector<std::string>{"FILES.BBS", "GAME.ZIP", "PATCH.ZIP"}));
}

// ---------------------------------------------------------------------------------------------
// Lists with header lines, counters and indented continuation lines, as real lists have them:
// converting the output again and again stops changing.

TEST(SettleTest, RefreshingAgainStopsChanging) {
  ScratchDir dir;
  MakeFile(dir / "files" / "WOLF3D.ZIP", 702116, {1993, 5, 5});
  MakeFile(dir / "files" / "adr11a.zip", 91021, {1992, 11, 30});
  MakeFile(dir / "files" / "ZONE66G.ZIP", 1523007, {1994, 2, 1});
  WriteBytes(dir / "src.bbs",
             "  ========================================\r\n"
             "     Games and utilities, uploaded this month\r\n"
             "  ========================================\r\n"
             "\r\n"
             "WOLF3D.ZIP   [0]  Wolfenstein 3-D - Shareware demo version\r\n"
             "                               | game.  Has 3-D \"fast\" game play\r\n"
             "ADR11A.ZIP   [0]  Address book for Win 3.0. From WilsonWinWare.\r\n"
             "ZONE66G.ZIP  [00] **ZONE 66**  Add-on Gravis Ultrasound\r\n"
             "\t\t  musical sound track for Zone 66.  Requires\r\n"
             "\t\t  Zone 66.\r\n"
             " \r\n"
             "GONE.ZIP     12 3 Removed from the area long ago\r\n");
  std::vector<std::string> outputs;
  std::string source = "src.bbs";
  for (int run_number = 1; run_number <= 4; ++run_number) {
    std::string target = "run" + std::to_string(run_number) + ".bbs";
    RunResult run = RunListupd(dir.path(), {source, target, "files"});
    ASSERT_EQ(run.exit_status, 0);
    outputs.push_back(ReadBytes(dir / target));
    source = target;
  }
  EXPECT_NE(outputs[0], outputs[1]);  // the first continuation lines become entries
  EXPECT_EQ(outputs[2], outputs[1]);
  EXPECT_EQ(outputs[3], outputs[1]);
  EXPECT_EQ(ShownLines(outputs[1]).front(),
            "                    0  00-00-80  ========================================");
}

// ---------------------------------------------------------------------------------------------
// Runs that end early leave the old target as it was.

// A list whose echo cannot all fit into the pipe of standard output.
std::string LongList() {
  std::string list;
  for (int i = 0; i < 20000; ++i) list += "GAME.ZIP     Line " + std::to_string(i) + "\r\n";
  return list;
}

// What is left after a long job over an old target is ended by Signal once under way.
struct EarlyEnd {
  int exit_status;
  int killed_by;
  std::string target;
  std::vector<std::string> temporary_files;
};

EarlyEnd EndLongJobWith(int signal_number) {
  ScratchDir dir;
  MakeFile(dir / "files" / "game.zip", 123456);
  WriteBytes(dir / "src.bbs", LongList());
  WriteBytes(dir / "new.bbs", kOldList);

  Process process(ListupdPath(), {"src.bbs", "new.bbs", "files"}, dir.path());
  // The console's first text shows that the job is under way; as nobody reads on, it cannot
  // finish before the signal.
  char byte;
  EXPECT_EQ(read(ConsoleFd(process), &byte, 1), 1);
  process.Kill(signal_number);
  process.Finish();
  return {process.exit_status, process.killed_by, ReadBytes(dir / "new.bbs"),
          TemporaryFilesIn(dir.path())};
}

TEST(EarlyEndTest, KilledRunLeavesTheOldTarget) {
  EarlyEnd end = EndLongJobWith(SIGKILL);
  EXPECT_EQ(end.killed_by, SIGKILL);
  EXPECT_EQ(end.target, kOldList);
}

// Ctrl-Break (Ctrl-C, SIGINT) ends the run at the next console write with status 255; the exit
// handler removes the unfinished list, and the old target stays. A request to stop (SIGTERM,
// and SIGHUP when the terminal goes away) ends the run the same way.
TEST(EarlyEndTest, CtrlBreakAndStopRequestsRemoveTheUnfinishedList) {
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    EarlyEnd end = EndLongJobWith(signal_number);
    EXPECT_EQ(end.exit_status, 255) << strsignal(signal_number);
    EXPECT_EQ(end.target, kOldList) << strsignal(signal_number);
    EXPECT_TRUE(end.temporary_files.empty()) << strsignal(signal_number);
  }
}

// A request to stop is acted on at the next line read too: a list of empty lines, which write
// nothing, ends at once instead of at its first entry.
// Waits until process Pid has File open (up to 10 s); false if it never had. Lists are read at
// offsets, so the descriptor's own position tells nothing of how far.
bool WaitUntilOpen(pid_t pid, const fs::path& file) {
  const fs::path fds = "/proc/" + std::to_string(pid) + "/fd";
  for (int i = 0; i < 10000; ++i) {
    std::error_code error;
    for (const auto& fd : fs::directory_iterator(fds, error)) {
      if (fs::read_symlink(fd.path(), error) == file) return true;
    }
    usleep(1000);
  }
  return false;
}

TEST(EarlyEndTest, AStopRequestEndsAListOfEmptyLines) {
  ScratchDir dir;
  MakeFile(dir / "files" / "game.zip", 123456);
  // Long enough that even an optimised build is still reading when the request comes.
  WriteBytes(dir / "src.bbs", std::string(50000000, '\n') + kGameSource);
  WriteBytes(dir / "new.bbs", kOldList);

  Process process(ListupdPath(), {"src.bbs", "new.bbs", "files"}, dir.path());
  EXPECT_TRUE(WaitUntilOpen(process.pid(), fs::canonical(dir / "src.bbs")));
  process.Kill(SIGTERM);
  process.Finish();

  EXPECT_EQ(process.exit_status, 255);
  // No key was pressed: the request is named, not echoed as "^C".
  const RunResult run{0, 0, process.out_bytes, process.err_bytes};
  EXPECT_EQ(ConsoleLines(run), std::vector<std::string>{});
  EXPECT_EQ(ReasonLines(run), std::vector<std::string>{"listupd: stopped by SIGTERM"});
  EXPECT_EQ(ReadBytes(dir / "new.bbs"), kOldList);
  EXPECT_TRUE(TemporaryFilesIn(dir.path()).empty());
}

// A source list that cannot be read on (a region another program keeps locked) ends the job
// there: the run ends, and the part converted does not replace the old target.
TEST(EarlyEndTest, ReadFailureEndsTheListAndKeepsTheOldTarget) {
  ScratchDir dir;
  MakeFile(dir / "files" / "game.zip", 123456);
  constexpr int kLineBytes = 32;  // so that the first buffer window ends on a line end
  std::string source;
  for (int i = 0; i < 400; ++i) {
    std::string line = "GAME.ZIP     " + std::to_string(1000 + i);
    source += line + std::string(kLineBytes - 2 - line.size(), '.') + "\r\n";
  }
  WriteBytes(dir / "src.bbs", source);
  WriteBytes(dir / "new.bbs", kOldList);

  Process holder(BuildDir() + "/holdfile", {"src.bbs", "40", "--lock", "9000", "10"}, dir.path());
  ASSERT_EQ(holder.ReadStdoutLine(), "ready\n");
  RunResult run = RunListupd(dir.path(), {"src.bbs", "new.bbs", "files"});
  holder.Finish();

  EXPECT_EQ(run.exit_status, 1);
  std::vector<std::string> shown = ConsoleLines(run);
  ASSERT_EQ(shown.size(), 8192u / kLineBytes + 1);
  EXPECT_EQ(shown.back(), "\xFE Could not create: NEW.BBS");
  EXPECT_EQ(ReasonLines(run), std::vector<std::string>{"listupd: cannot read src.bbs: a part of "
                                                       "it is locked by another program"});
  EXPECT_EQ(ReadBytes(dir / "new.bbs"), kOldList);
  EXPECT_TRUE(TemporaryFilesIn(dir.path()).empty());
}

}  // namespace
}  // namespace e2e
