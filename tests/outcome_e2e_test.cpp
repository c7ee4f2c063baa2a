// End-to-end tests of what a run tells besides its lists: the exit status, the message lines
// on the screen and the reason lines on standard error for every kind of failure, and the run
// report in both of its forms.

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "e2e_support.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

const std::string kSource = "GAME.ZIP     A fine game\r\n";
constexpr uid_t kNobody = 65534;

// Runs listupd as an unprivileged user (root reads every file whatever its mode), with the
// scratch directory handed to that user.
RunResult RunAsNobody(const ScratchDir& dir, const std::vector<std::string>& args) {
  for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
    if (lchown(entry.path().c_str(), kNobody, kNobody) != 0) ADD_FAILURE() << entry.path();
  }
  if (chown(dir.path().c_str(), kNobody, kNobody) != 0) ADD_FAILURE() << dir.path();
  std::vector<std::string> all = {"--reuid=65534", "--regid=65534", "--clear-groups",
                                  ListupdPath()};
  all.insert(all.end(), args.begin(), args.end());
  Process process("/usr/bin/setpriv", all, dir.path());
  process.Finish();
  return RunResult{process.exit_status, process.killed_by, process.out_bytes, process.err_bytes};
}

void Chmod(const fs::path& path, fs::perms perms) {
  fs::permissions(path, perms, fs::perm_options::replace);
}

// ---------------------------------------------------------------------------------------------
// Every kind of failure: its status, its message line on the screen and its one reason line.
// Each row starts from SRC.BBS and the files area FILES holding GAME.ZIP.

struct FailureRow {
  const char* label;
  std::function<void(const ScratchDir&)> setup;
  std::vector<std::string> args;
  std::vector<std::string> console;  // the screen's message lines
  std::vector<std::string> reasons;
  bool unprivileged = false;  // run as an unprivileged user (for modes root passes over)
  int status = 1;
};

class FailureTest : public testing::TestWithParam<FailureRow> {};

TEST_P(FailureTest, TellsItsReasonOnce) {
  const FailureRow& row = GetParam();
  if (row.unprivileged && (getuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0)) {
    GTEST_SKIP() << "needs root and setpriv to run as another user";
  }
  ScratchDir dir;
  MakeFile(dir / "files" / "game.zip", 123);
  WriteBytes(dir / "src.bbs", kSource);
  if (row.setup) row.setup(dir);

  RunResult run = row.unprivileged ? RunAsNobody(dir, row.args) : RunListupd(dir.path(), row.args);

  EXPECT_EQ(run.exit_status, row.status);
  std::vector<std::string> messages = ConsoleLines(run);
  std::erase_if(messages, [](const std::string& line) { return line[0] != '\xFE'; });
  EXPECT_EQ(messages, row.console);
  EXPECT_EQ(ReasonLines(run), row.reasons);
  EXPECT_EQ(run.out_bytes, "");
  EXPECT_TRUE(TemporaryFilesIn(dir.path()).empty());
}

const std::string kLongTarget = "c:\\" + std::string(85, 'x') + ".bbs";  // 92 characters
// The first screen row of its message: the prefix and the first 60 characters of the name.
const std::string kLongTargetShown = "\xFE Could not create: C:\\" + std::string(57, 'X');

INSTANTIATE_TEST_SUITE_P(
    Failures, FailureTest,
    testing::Values(
        FailureRow{"MissingSource",
                   nullptr,
                   {"nothere.bbs", "new.bbs", "files"},
                   {"\xFE Could not Access: NOTHERE.BBS"},
                   {"listupd: cannot open nothere.bbs: No such file or directory"}},
        FailureRow{"UnreadableSource",
                   [](const ScratchDir& dir) { Chmod(dir / "src.bbs", fs::perms::none); },
                   {"src.bbs", "new.bbs", "files"},
                   {"\xFE Could not Access: SRC.BBS"},
                   {"listupd: cannot open src.bbs: Permission denied"},
                   true},
        FailureRow{"SourceIsADirectory",
                   [](const ScratchDir& dir) { fs::create_directory(dir / "lists"); },
                   {"lists", "new.bbs", "files"},
                   {"\xFE Could not Access: LISTS"},
                   {"listupd: cannot open lists: Is a directory"}},
        // DOS file positions are 32-bit: a list of 2 GiB or more cannot be read.
        FailureRow{"SourceOf3GiB",
                   [](const ScratchDir& dir) {
                     WriteBytes(dir / "big.bbs", "");
                     fs::resize_file(dir / "big.bbs", 3ull << 30);
                   },
                   {"big.bbs", "new.bbs", "files"},
                   {"\xFE Could not Access: BIG.BBS"},
                   {"listupd: cannot open big.bbs: File too large"}},
        FailureRow{"MissingControlFile",
                   nullptr,
                   {"Jobs.ctl"},
                   {"\xFE Could not Access: JOBS.CTL"},
                   {"listupd: cannot open control file Jobs.ctl: No such file or directory"}},
        FailureRow{"UnreadableControlFile",
                   [](const ScratchDir& dir) {
                     WriteBytes(dir / "jobs.ctl", "src.bbs new.bbs files\r\n");
                     Chmod(dir / "jobs.ctl", fs::perms::none);
                   },
                   {"jobs.ctl"},
                   {"\xFE Could not Access: JOBS.CTL"},
                   {"listupd: cannot open control file jobs.ctl: Permission denied"},
                   true},
        FailureRow{"ControlFileIsADirectory",
                   [](const ScratchDir& dir) { fs::create_directory(dir / "jobs.ctl"); },
                   {"jobs.ctl"},
                   {"\xFE Could not Access: JOBS.CTL"},
                   {"listupd: cannot open control file jobs.ctl: Is a directory"}},
        FailureRow{"MissingFilesDir",
                   nullptr,
                   {"src.bbs", "new.bbs", "gmaes"},
                   {"\xFE Could not Access: GMAES\\"},
                   {"listupd: files directory 'gmaes': No such file or directory"}},
        FailureRow{"UnreadableFilesDir",
                   [](const ScratchDir& dir) { Chmod(dir / "files", fs::perms::none); },
                   {"src.bbs", "new.bbs", "files"},
                   {"\xFE Could not Access: FILES\\"},
                   {"listupd: files directory 'files': Permission denied"},
                   true},
        FailureRow{"FilesDirIsAFile",
                   nullptr,
                   {"src.bbs", "new.bbs", "src.bbs"},
                   {"\xFE Could not Access: SRC.BBS\\"},
                   {"listupd: files directory 'src.bbs': Not a directory"}},
        // The list itself may be written, but no file can be made beside it.
        FailureRow{"UnwritableDirectoryWithAWritableList",
                   [](const ScratchDir& dir) {
                     WriteBytes(dir / "out" / "new.bbs", "OLD.ZIP  old\r\n");
                     Chmod(dir / "out", fs::perms::owner_read | fs::perms::owner_exec |
                                            fs::perms::group_read | fs::perms::group_exec |
                                            fs::perms::others_read | fs::perms::others_exec);
                   },
                   {"src.bbs", "out/new.bbs", "files"},
                   {"\xFE Could not create: OUT/NEW.BBS"},
                   {"listupd: cannot create out/new.bbs: the directory is not writable "
                    "(Permission denied)"}},
        FailureRow{"ReadOnlyList",
                   [](const ScratchDir& dir) {
                     WriteBytes(dir / "new.bbs", "OLD.ZIP  old\r\n");
                     Chmod(dir / "new.bbs", fs::perms::owner_read);
                   },
                   {"src.bbs", "new.bbs", "files"},
                   {"\xFE Could not create: NEW.BBS"},
                   {"listupd: cannot create new.bbs: the list is read-only (Permission denied)"}},
        FailureRow{"TargetIsADirectory",
                   [](const ScratchDir& dir) { fs::create_directory(dir / "new.bbs"); },
                   {"src.bbs", "new.bbs", "files"},
                   {"\xFE Could not create: NEW.BBS"},
                   {"listupd: cannot create new.bbs: Is a directory"}},
        FailureRow{"MissingTargetDirectory",
                   nullptr,
                   {"src.bbs", "nodir/new.bbs", "files"},
                   {"\xFE Could not create: NODIR/NEW.BBS"},
                   {"listupd: cannot create nodir/new.bbs: No such file or directory"}},
        FailureRow{"LongName",
                   nullptr,
                   {"src.bbs", kLongTarget, "files"},
                   {kLongTargetShown},
                   {"listupd: cannot create " + kLongTarget +
                    ": name longer than DOS allows (92 > 79 characters)"}},
        // A failed middle job is told where it happens; the batch goes on.
        FailureRow{"FailingMiddleJob",
                   [](const ScratchDir& dir) {
                     WriteBytes(dir / "jobs.ctl",
                                "src.bbs one.bbs files\r\n  \t\r\nsrc.bbs two.bbs Gmaes\r\n"
                                "src.bbs three.bbs files\r\n");
                   },
                   {"jobs.ctl"},
                   {"\xFE Could not Access: GMAES\\"},
                   {"listupd: files directory 'Gmaes': No such file or directory"}},
        FailureRow{"ReportFormatUnknown",
                   nullptr,
                   {"--report-format=xml", "src.bbs", "new.bbs", "files"},
                   {},
                   {"listupd: unknown report format 'xml' (text or json)"},
                   false,
                   2}),
    [](const testing::TestParamInfo<FailureRow>& info) { return info.param.label; });

// Which jobs of a batch run after one failed: every later one after a failed middle job; none
// after a failed first job, so that a description list given alone by mistake, which fails at
// its first line, never has a line of two words (a source and a target in the current
// directory) run as a job that replaces a file.
TEST(BatchTest, GoesOnAfterAFailedJobButNotAfterAFailedFirstOne) {
  struct Row {
    const char* label;
    const char* control;
    std::vector<std::string> made;       // lists the run writes
    std::vector<std::string> untouched;  // files that must keep their bytes
  };
  const Row rows[] = {
      {"middle job fails",
       "src.bbs one.bbs files\r\nsrc.bbs two.bbs gmaes\r\nsrc.bbs three.bbs files\r\n",
       {"one.bbs", "three.bbs"},
       {}},
      {"first job fails", "src.bbs one.bbs gmaes\r\nsrc.bbs two.bbs files\r\n", {}, {}},
      {"a description list given alone",
       "GAME.ZIP     A fine game for two\r\nPATCH.ZIP GAME.ZIP\r\n",
       {},
       {"game.zip"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    ScratchDir dir;
    MakeFile(dir / "files" / "game.zip", 123);
    WriteBytes(dir / "src.bbs", kSource);
    WriteBytes(dir / "patch.zip", "PK\x03\x04 not a list");
    WriteBytes(dir / "game.zip", "PK\x03\x04 the game");
    WriteBytes(dir / "jobs.ctl", row.control);
    RunResult run = RunListupd(dir.path(), {"jobs.ctl"});
    EXPECT_EQ(run.exit_status, 1);
    std::vector<std::string> lists;
    for (const char* name : {"one.bbs", "two.bbs", "three.bbs"}) {
      if (fs::exists(dir / name)) lists.push_back(name);
    }
    EXPECT_EQ(lists, row.made);
    for (const std::string& name : row.untouched) {
      EXPECT_EQ(ReadBytes(dir / name), "PK\x03\x04 the game") << name;
    }
  }
}

// A wrong number of arguments, or wrong options, shows the usage on standard error and ends
// with status 2; nothing is opened or made.
TEST(UsageTest, WrongCountsShowTheUsageWithStatus2) {
  const std::vector<std::vector<std::string>> counts = {
      {}, {"src.bbs", "new.bbs"}, {"src.bbs", "new.bbs", "files", "x"}, {"--report="}};
  for (const auto& args : counts) {
    SCOPED_TRACE(args.size());
    ScratchDir dir;
    WriteBytes(dir / "src.bbs", kSource);
    RunResult run = RunListupd(dir.path(), args);
    EXPECT_EQ(run.exit_status, 2);
    EXPECT_EQ(run.out_bytes, "");
    EXPECT_TRUE(run.err_bytes.starts_with("Usage: listupd [OPTION]... SOURCE TARGET FILESDIR\n") ||
                run.err_bytes.starts_with("listupd: --report= needs a file name\nUsage: "))
        << run.err_bytes;
    EXPECT_EQ(EntriesOf(dir.path()), std::vector<std::string>{"src.bbs"});
  }
}

// The usage fits 80 columns.
TEST(UsageTest, HelpFitsEightyColumns) {
  ScratchDir dir;
  RunResult run = RunListupd(dir.path(), {"--help"});
  EXPECT_EQ(run.exit_status, 0);
  size_t start = 0;
  while (start < run.out_bytes.size()) {
    const size_t end = run.out_bytes.find("\r\n", start);
    ASSERT_NE(end, std::string::npos);
    EXPECT_LE(end - start, 79u) << run.out_bytes.substr(start, end - start);
    start = end + 2;
  }
}

// A disk that takes no more bytes: the old list stays and the reason says why.
TEST(FailureTest, FullDiskIsToldAsSuch) {
  ScratchDir dir;
  const fs::path disk = dir / "disk";
  fs::create_directories(dir / "files");
  fs::create_directory(disk);
  if (getuid() != 0 || mount("listupd-outcome", disk.c_str(), "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP() << "a small tmpfs needs root to be mounted";
  }
  struct Unmount {
    fs::path at;
    ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
  } unmount{disk};
  std::string source;
  for (int i = 0; i < 4000; ++i) source += "GAME.ZIP     entry " + std::to_string(i) + "\r\n";
  WriteBytes(dir / "src.bbs", source);
  WriteBytes(disk / "new.bbs", "OLD.ZIP  old\r\n");

  RunResult run = RunListupd(dir.path(), {"src.bbs", "disk/new.bbs", "files"});

  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(ConsoleLines(run).back(), "\xFE Could not create: DISK/NEW.BBS");
  EXPECT_EQ(ReasonLines(run), std::vector<std::string>{
                                  "listupd: cannot create disk/new.bbs: no space left on device"});
  EXPECT_EQ(ReadBytes(disk / "new.bbs"), "OLD.ZIP  old\r\n");
}

// ---------------------------------------------------------------------------------------------
// The run report over an area the test builds: entries whose file is missing, files no entry
// names (a long name among them), the list itself and a temporary file in the area.

// A small JSON reader, enough for the report's objects: values are numbers, strings, booleans,
// arrays and objects.
struct Json;
using JsonObject = std::map<std::string, Json>;
using JsonArray = std::vector<Json>;
struct Json {
  std::variant<std::nullptr_t, bool, double, std::string, JsonArray, JsonObject> value;
  const JsonObject& object() const { return std::get<JsonObject>(value); }
  const JsonArray& array() const { return std::get<JsonArray>(value); }
  const std::string& text() const { return std::get<std::string>(value); }
  double number() const { return std::get<double>(value); }
  const Json& operator[](const std::string& key) const { return object().at(key); }
};

class JsonReader {
 public:
  explicit JsonReader(std::string_view text) : text_(text) {}
  bool Read(Json& out) {
    if (!Value(out)) return false;
    Blanks();
    return at_ == text_.size();
  }

 private:
  void Blanks() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\n')) ++at_;
  }
  bool Take(char c) {
    Blanks();
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  bool String(std::string& out) {
    if (!Take('"')) return false;
    while (at_ < text_.size() && text_[at_] != '"') {
      char c = text_[at_++];
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c == '\\') {
        if (at_ >= text_.size()) return false;
        const char e = text_[at_++];
        if (e == 'u') {
          if (at_ + 4 > text_.size()) return false;
          const unsigned code = std::stoul(std::string(text_.substr(at_, 4)), nullptr, 16);
          at_ += 4;
          if (code >= 0x80) return false;  // enough for the report's escapes here
          c = static_cast<char>(code);
        } else {
          const std::string plain = "\"\\/bfnrt", meant = "\"\\/\b\f\n\r\t";
          const size_t k = plain.find(e);
          if (k == std::string::npos) return false;
          c = meant[k];
        }
      }
      out += c;
    }
    return Take('"');
  }
  bool Value(Json& out) {
    Blanks();
    if (at_ >= text_.size()) return false;
    const char c = text_[at_];
    if (c == '"') {
      std::string s;
      if (!String(s)) return false;
      out.value = s;
      return true;
    }
    if (c == '{') {
      ++at_;
      JsonObject object;
      if (!Take('}')) {
        do {
          std::string key;
          Json value;
          if (!String(key) || !Take(':') || !Value(value)) return false;
          object[key] = value;
        } while (Take(','));
        if (!Take('}')) return false;
      }
      out.value = object;
      return true;
    }
    if (c == '[') {
      ++at_;
      JsonArray array;
      if (!Take(']')) {
        do {
          Json value;
          if (!Value(value)) return false;
          array.push_back(value);
        } while (Take(','));
        if (!Take(']')) return false;
      }
      out.value = array;
      return true;
    }
    for (const auto& [word, value] : {std::pair{"true", true}, std::pair{"false", false}}) {
      if (text_.substr(at_).starts_with(word)) {
        at_ += std::string_view(word).size();
        out.value = value;
        return true;
      }
    }
    size_t end = at_;
    while (end < text_.size() && (std::isdigit(static_cast<unsigned char>(text_[end])) ||
                                  text_[end] == '-' || text_[end] == '.')) {
      ++end;
    }
    if (end == at_) return false;
    out.value = std::stod(std::string(text_.substr(at_, end - at_)));
    at_ = end;
    return true;
  }

  std::string_view text_;
  size_t at_ = 0;
};

// The area: three files the list names (one of them twice, one of them missing), two files it
// does not name (one with a long name), the list itself and a temporary file of a list job.
void BuildArea(const ScratchDir& dir) {
  MakeFile(dir / "area" / "game.zip", 1000);
  MakeFile(dir / "area" / "tool.arj", 234);
  MakeFile(dir / "area" / "upload.zip", 5);
  MakeFile(dir / "area" / "A long upload name.zip", 7);
  MakeFile(dir / "area" / "LU00002A.$$$", 1);
  fs::create_directory(dir / "area" / "subdir");
  WriteBytes(dir / "area" / "files.bbs",
             "GAME.ZIP     A fine game\r\n"
             "             second line\r\n"
             "TOOL.ARJ     A tool\r\n"
             "GONE.ZIP     Deleted long ago\r\n");
}

TEST(ReportTest, JsonLinesTellWhatEachJobFound) {
  ScratchDir dir;
  BuildArea(dir);
  WriteBytes(dir / "jobs.ctl", "area/files.bbs area/files.bbs area\r\nmissing.bbs x.bbs area\r\n");

  RunResult run =
      RunListupd(dir.path(), {"--report=report.json", "--report-format=json", "jobs.ctl"});

  EXPECT_EQ(run.exit_status, 1);
  const std::string report = ReadBytes(dir / "report.json");
  std::vector<Json> jobs;
  size_t start = 0;
  while (start < report.size()) {
    const size_t end = report.find('\n', start);
    ASSERT_NE(end, std::string::npos) << "every object ends its line";
    Json job;
    ASSERT_TRUE(JsonReader(std::string_view(report).substr(start, end - start)).Read(job))
        << report.substr(start, end - start);
    jobs.push_back(job);
    start = end + 1;
  }
  ASSERT_EQ(jobs.size(), 2u);
  const Json& first = jobs[0];
  EXPECT_EQ(first["source"].text(), "area/files.bbs");
  EXPECT_EQ(first["target"].text(), "area/files.bbs");
  EXPECT_EQ(first["files_dir"].text(), "area");
  EXPECT_TRUE(std::get<bool>(first["ok"].value));
  EXPECT_EQ(first["entries_written"].number(), 4);
  EXPECT_EQ(first["files_found"].number(), 2);
  EXPECT_EQ(first["found_bytes"].number(), 1234);
  ASSERT_EQ(first["missing"].array().size(), 1u);
  EXPECT_EQ(first["missing"].array()[0].text(), "GONE.ZIP");
  std::vector<std::string> unnamed;
  for (const Json& file : first["unnamed"].array()) {
    const JsonObject& fields = file.object();
    unnamed.push_back(file["name"].text() +
                      (fields.count("long_name") ? " " + file["long_name"].text() : ""));
  }
  // A long name is told with its alias; an 8.3 name in lower case is no long name.
  EXPECT_EQ(unnamed,
            (std::vector<std::string>{"AL7BE9~1.ZIP A long upload name.zip", "UPLOAD.ZIP"}));
  EXPECT_GE(first["elapsed_ms"].number(), 0);

  const Json& second = jobs[1];
  EXPECT_FALSE(std::get<bool>(second["ok"].value));
  EXPECT_EQ(second["reason"].text(), "No such file or directory");
  EXPECT_TRUE(second["unnamed"].array().empty());
}

TEST(ReportTest, TextOnStandardErrorAfterTheScreen) {
  ScratchDir dir;
  BuildArea(dir);
  RunResult run =
      RunListupd(dir.path(), {"--report", "--", "area/files.bbs", "area/new.bbs", "area"});

  EXPECT_EQ(run.exit_status, 0);
  const std::string expected_start =
      "job 1: 'area/files.bbs' -> 'area/new.bbs', files in 'area'\n"
      "  entries written: 4\n"
      "  files found: 2, 1234 bytes\n"
      "  missing: 1\n"
      "    GONE.ZIP\n"
      "  not in the list: 2\n"
      "    A long upload name.zip (AL7BE9~1.ZIP)\n"
      "    UPLOAD.ZIP\n"
      "  time: ";
  const size_t at = run.err_bytes.find("job 1: ");
  ASSERT_NE(at, std::string::npos) << run.err_bytes;
  EXPECT_EQ(run.err_bytes.substr(at, expected_start.size()), expected_start);
  EXPECT_TRUE(run.err_bytes.ends_with(" s\n")) << run.err_bytes;
}

// The options change nothing of the list or the screen.
TEST(ReportTest, OptionsChangeNeitherListNorScreen) {
  ScratchDir plain_dir, report_dir;
  BuildArea(plain_dir);
  BuildArea(report_dir);
  RunResult plain = RunListupd(plain_dir.path(), {"area/files.bbs", "area/new.bbs", "area"});
  RunResult reported =
      RunListupd(report_dir.path(), {"--report=r.txt", "area/files.bbs", "area/new.bbs", "area"});
  EXPECT_EQ(ReadBytes(plain_dir / "area" / "new.bbs"), ReadBytes(report_dir / "area" / "new.bbs"));
  EXPECT_EQ(plain.err_bytes, reported.err_bytes);
  EXPECT_EQ(plain.out_bytes, reported.out_bytes);
}

// The host's null device is the dry run the device NUL is.
TEST(DryRunTest, DevNullTakesTheListAsNulDoes) {
  for (const char* target : {"NUL", "/dev/null"}) {
    SCOPED_TRACE(target);
    ScratchDir dir;
    MakeFile(dir / "files" / "game.zip", 123);
    WriteBytes(dir / "src.bbs", kSource);
    RunResult run = RunListupd(dir.path(), {"src.bbs", target, "files"});
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(ConsoleLines(run),
              std::vector<std::string>{"GAME.ZIP          123  01-15-95  A fine game"});
    EXPECT_EQ(EntriesOf(dir.path()), (std::vector<std::string>{"files", "src.bbs"}));
  }
}

// In a locale whose character set is not UTF-8 the screen's text is written in that set (and
// as the nearest ASCII where it has no such glyph); without a locale, or in the C locale, it
// stays UTF-8. A locale that is not installed is known by the set its name gives.
TEST(LocaleTest, TheScreenIsWrittenInTheLocalesCharacterSet) {
  struct Row {
    const char* lang;
    std::string line;  // the screen's line for the entry, as standard error gets it
  };
  const std::string entry = "CAF\x82.ZIP     Caf\x82 \xC4\xC4 \xFE\r\n";
  const Row rows[] = {
      {"de_DE.ISO-8859-1", "CAF\xE9.ZIP            0  00-00-80  Caf\xE9 -- #"},
      {"en_US.ASCII", "CAFe.ZIP            0  00-00-80  Cafe -- #"},
      {"C",
       "CAF\xC3\xA9.ZIP            0  00-00-80  Caf\xC3\xA9 \xE2\x94\x80\xE2\x94\x80 \xE2\x96\xA0"},
      {"C.UTF-8",
       "CAF\xC3\xA9.ZIP            0  00-00-80  Caf\xC3\xA9 \xE2\x94\x80\xE2\x94\x80 \xE2\x96\xA0"},
      {"xx_YY.utf8@mod",
       "CAF\xC3\xA9.ZIP            0  00-00-80  Caf\xC3\xA9 \xE2\x94\x80\xE2\x94\x80 \xE2\x96\xA0"},
      {"xx_YY.ISO-8859-1@mod", "CAF\xE9.ZIP            0  00-00-80  Caf\xE9 -- #"},
      {"",
       "CAF\xC3\xA9.ZIP            0  00-00-80  Caf\xC3\xA9 \xE2\x94\x80\xE2\x94\x80 \xE2\x96\xA0"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.lang);
    ScratchDir dir;
    fs::create_directory(dir / "files");
    WriteBytes(dir / "src.bbs", entry);
    Process shell(
        "/bin/sh",
        {"-c", "LC_ALL= LC_CTYPE= LANG=\"$1\" \"$0\" src.bbs NUL files", ListupdPath(), row.lang},
        dir.path());
    shell.Finish();
    EXPECT_EQ(shell.exit_status, 0);
    EXPECT_EQ(shell.err_bytes, row.line + "\n");
  }
}

}  // namespace
}  // namespace e2e
