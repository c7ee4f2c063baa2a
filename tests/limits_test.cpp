// End-to-end tests at the edges of a 32-bit host's own types: a 32-bit time_t ends on
// 19 January 2038 at 03:14:07 UTC and an unsigned one in February 2106; a 32-bit file offset
// ends just before 2 GiB and wraps at 4 GiB. The program takes its dates and sizes from the
// host in 64 bits on every host, so these hold on a 32-bit system as on a 64-bit one.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e_support.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

const std::string kSource = "GAME.ZIP     A fine game\r\n";
const std::string kOldList = "OLD.ZIP      an old list\r\n";

// The new list of kSource with GAME.ZIP (123456 bytes) written on Date.
std::string ListOfGameDated(const Date& date) {
  ScratchDir dir;
  MakeFile(dir / "files" / "game.zip", 123456, date);
  WriteBytes(dir / "src.bbs", kSource);
  const RunResult run = RunListupd(dir.path(), {"src.bbs", "new.bbs", "files"});
  EXPECT_EQ(run.exit_status, 0) << run.err_bytes;
  return ReadBytes(dir / "new.bbs");
}

TEST(DateLimitTest, FilesDatedAfter2038ShowTheirDates) {
  struct Row {
    const char* label;
    Date date;
    const char* shown;  // MM-DD-YY
  };
  const Row rows[] = {
      {"the minute after a 32-bit time_t ends", {2038, 1, 19, 3, 15}, "01-19-38"},
      {"a date in 2040", {2040, 3, 1}, "03-01-40"},
      {"after an unsigned 32-bit time_t ends", {2106, 12, 31}, "12-31-06"},
  };
  // The list as it is for the worked example's date, with the date column changed.
  const std::string reference = ListOfGameDated(kJan15_1995);
  const size_t at = reference.find("01-15-95");
  ASSERT_NE(at, std::string::npos) << reference;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    std::string expected = reference;
    expected.replace(at, 8, row.shown);
    EXPECT_EQ(ListOfGameDated(row.date), expected);
  }
}

// Lists of 2 GiB and more are refused as lists DOS cannot hold, also where a size or position
// cut to 32 bits would be negative (2 GiB) or small (4 GiB and 16 bytes: 16). They are sparse
// files, so that they cost no disk space.
TEST(SizeLimitTest, ListsOf2GiBAndBeyondAreRefusedAndLeftAlone) {
  struct Row {
    const char* label;
    off_t size;
  };
  const Row rows[] = {
      {"2 GiB exactly", off_t{1} << 31},
      {"4 GiB and 16 bytes", (off_t{1} << 32) + 16},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    ScratchDir dir;
    MakeFile(dir / "files" / "game.zip", 123456);
    {
      const int fd = open((dir / "big.bbs").c_str(), O_CREAT | O_WRONLY, 0644);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(pwrite(fd, kSource.data(), kSource.size(), 0),
                static_cast<ssize_t>(kSource.size()));
      ASSERT_EQ(ftruncate(fd, row.size), 0);
      close(fd);
    }
    WriteBytes(dir / "new.bbs", kOldList);
    WriteBytes(dir / "jobs.ctl", "big.bbs new.bbs files\r\n");
    ASSERT_EQ(truncate((dir / "jobs.ctl").c_str(), row.size), 0);

    const RunResult list = RunListupd(dir.path(), {"big.bbs", "new.bbs", "files"});
    EXPECT_EQ(list.exit_status, 1);
    EXPECT_EQ(ConsoleLines(list), std::vector<std::string>{"\xFE Could not Access: BIG.BBS"});
    const RunResult batch = RunListupd(dir.path(), {"jobs.ctl"});
    EXPECT_EQ(batch.exit_status, 1);
    EXPECT_EQ(ConsoleLines(batch), std::vector<std::string>{"\xFE Could not Access: JOBS.CTL"});

    EXPECT_EQ(ReadBytes(dir / "new.bbs"), kOldList);
    EXPECT_EQ(fs::file_size(dir / "big.bbs"), static_cast<uintmax_t>(row.size));
    EXPECT_TRUE(TemporaryFilesIn(dir.path()).empty());
  }
}

}  // namespace
}  // namespace e2e
