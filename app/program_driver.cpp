#include "app/program_driver.h"

#include <chrono>
#include <string>

#include "app/entry_conversion.h"
#include "app/failure_reason.h"
#include "app/job_findings.h"
#include "app/list_job.h"
#include "app/program_state.h"
#include "app/run_options.h"
#include "app/run_report.h"
#include "platform/dos/dos_services.h"
#include "platform/rtl/system.h"
#include "textutil/string_util.h"

#ifndef LISTUPD_VERSION
#define LISTUPD_VERSION "unknown"
#endif

namespace app {

using fileio::FileLookup;
using fileio::LineReader;
using textutil::ExtractWords;
using textutil::FileExists;
using textutil::ReplaceAll;
using textutil::Str255;
using textutil::UpperCase;
using textutil::WithBackslash;

namespace {

constexpr uint16_t kControlBufferBytes = 8192;
constexpr unsigned char kCommentMark = ';';
constexpr const char* kBackspace = "\b";
constexpr const char* kHostNullDevice = "/dev/null";
constexpr const char* kNullDevice = "NUL";

// What a single argument that names no file may ask for instead.
constexpr const char* kHelpWords[] = {"/?", "-?", "-h", "--help"};
constexpr const char* kVersionWord = "--version";
constexpr const char kUsage[] =
    "Usage: listupd [OPTION]... SOURCE TARGET FILESDIR\r\n"
    "       listupd [OPTION]... CONTROLFILE\r\n"
    "\r\n"
    "Refreshes the description list SOURCE into TARGET: every entry gets the size\r\n"
    "and date of its file in FILESDIR and its description wrapped into a 45-column\r\n"
    "block. TARGET may be SOURCE itself; it is replaced only by a complete new list.\r\n"
    "The target NUL is a dry run: the new list is shown and written nowhere.\r\n"
    "\r\n"
    "A CONTROLFILE holds one job per line: SOURCE TARGET FILESDIR, separated by\r\n"
    "blanks, TABs or semicolons (a field after a semicolon keeps it). A line\r\n"
    "starting with ';' is a comment. A job without TARGET writes the new list to\r\n"
    "standard output. A single argument that names a file is always a CONTROLFILE.\r\n"
    "\r\n"
    "Options (before the arguments; -- ends them):\r\n"
    "  -q, --quiet           show no screen; failures are still told on stderr\r\n"
    "  --report[=FILE]       after the run, tell what each job found (missing\r\n"
    "                        files, files no entry names, totals, time) on stderr\r\n"
    "                        or in FILE\r\n"
    "  --report-format=FMT   text (the default) or json (one object per line)\r\n"
    "\r\n"
    "Exit status: 0 done, 1 a failure was reported (the batch goes on), 2 a wrong\r\n"
    "command line, 255 interrupted. See the manual page listupd(1).\r\n";
constexpr const char kVersion[] = "listupd " LISTUPD_VERSION "\r\n";

// Runs one job with the parameters as they stand; false when it failed. With a report wanted,
// what it found is added to the run report.
bool RunJob(ProgramState& s) {
  const bool report = Options().report;
  JobFindings findings;
  if (report) s.Observer = &findings;
  const auto start = std::chrono::steady_clock::now();
  const bool open = OpenLists();
  if (open) {
    ConvertList();
    CloseLists();
  }
  s.Observer = nullptr;
  if (report) {
    JobReport job;
    job.source = s.SourceGiven;
    job.target = s.TargetGiven;
    job.files_dir = s.FilesDirGiven;
    // A job that did not get to its entries has nothing to tell of its files directory.
    if (open) findings.FillIn(s.FilesDir, s.SourceListName, s.TargetListName, job);
    job.failed = s.Outcome.failed;
    job.reason = s.Outcome.reason;
    job.elapsed_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::steady_clock::now() - start)
                         .count();
    Report().jobs.push_back(std::move(job));
  }
  return !s.Outcome.failed;
}

// The target list's name as the job takes it: in upper case, and the host's null device taken
// as DOS's, so that "/dev/null" is the dry run NUL is.
Str255 TargetName(const Str255& given) {
  if (given == Str255(kHostNullDevice)) return Str255(kNullDevice);
  return UpperCase(given);
}

// The job line's fields: source list, target list and files directory, in upper case.
void TakeJobLine(ProgramState& s) {
  ReplaceAll(s.ControlLine, kBackspace, " ");
  const Str255 source = ExtractWords(1, 1, s.ControlLine);
  const Str255 target = ExtractWords(2, 1, s.ControlLine);
  const Str255 files_dir = ExtractWords(3, 1, s.ControlLine);
  s.SourceGiven = source.ToString();
  s.TargetGiven = target.ToString();
  s.FilesDirGiven = files_dir.ToString();
  s.SourceListName = UpperCase(source);
  s.TargetListName = TargetName(target);
  s.FilesDir = WithBackslash(UpperCase(files_dir));
}

// A line that holds no field (blanks, TABs and backspaces only) names no job.
bool HasNoField(const Str255& line) {
  Str255 fields = line;
  ReplaceAll(fields, kBackspace, " ");
  return ExtractWords(1, 1, fields).Empty();
}

// Runs the jobs of the control file; false when any of them, or the control file itself,
// failed. A failed job does not stop the batch: the next line is run all the same, unless it
// was the first job. A description list given alone by mistake fails at its first line (its
// third word is no directory), and its other lines must not be run as jobs: a line of two
// words names a source and a target in the current directory, and the target would be
// replaced.
bool RunBatch(ProgramState& s) {
  LineReader& control = s.ControlReader;
  control.Init(kControlBufferBytes);
  dos::Current().SetExtendedError({});
  control.Open(s.ControlFileName);
  if (control.LastStatus != 0) {
    FailJob(kCouldNotAccess, s.ControlFileName, FailedStep::kOpenControl);
    control.Done();
    return false;
  }
  bool all_done = true;
  bool first_job = true;
  while (control.Pos() < control.Size()) {
    const int32_t before = control.Pos();
    s.ControlLine = control.ReadLine();
    // A control file that cannot be read on is reported, and the batch ends there; the jobs
    // before stay complete.
    if (control.LastStatus != 0 || control.Pos() == before) {
      FailJob(kCouldNotAccess, s.ControlFileName, FailedStep::kReadControl);
      control.Done();
      return false;
    }
    if (s.ControlLine.Empty() || s.ControlLine.First() == kCommentMark) continue;
    if (HasNoField(s.ControlLine)) continue;
    TakeJobLine(s);
    if (!RunJob(s)) {
      all_done = false;
      if (first_job) {
        AddErrorLine("listupd: " + s.ControlGiven +
                     ": its first job failed, so no other line is run (is it a control file?)");
        break;
      }
    }
    first_job = false;
  }
  control.Close();
  control.Done();
  return all_done;
}

Str255 Argument(int n) {
  return Str255(rtl::ParamStr(n));
}

// Writes Text to DOS standard output, where a pager or a file can take it.
void WriteToStandardOutput(std::string_view text) {
  uint16_t written = 0;
  dos::Current().Write(dos::kStdOut, text.data(), static_cast<uint16_t>(text.size()), &written);
}

// A single argument that names no file but asks for the usage text or the version: writes it
// and answers true.
bool AnsweredRequest(const Str255& argument) {
  if (FileExists(argument)) return false;
  for (const char* word : kHelpWords) {
    if (argument == Str255(word)) {
      WriteToStandardOutput(kUsage);
      return true;
    }
  }
  if (argument == Str255(kVersionWord)) {
    WriteToStandardOutput(kVersion);
    return true;
  }
  return false;
}

}  // namespace

void ReadControlArgument() {
  ProgramState& s = Program();
  // A name that does not fit DOS is taken as the control file, so that it is reported by its
  // name instead of being cut to another one.
  if (FileExists(Argument(1)) || !FileLookup::FitsDos(Argument(1))) {
    s.ControlFileName = UpperCase(Argument(1));
  }
}

uint8_t RunProgram() {
  ProgramState& s = Program();
  s.ControlFileName.Clear();
  switch (rtl::ParamCount()) {
    case 1:
      if (AnsweredRequest(Argument(1))) return kDoneExitCode;
      ReadControlArgument();
      s.ControlGiven = std::string(rtl::ParamStr(1));
      if (s.ControlFileName.Empty()) {
        // A single argument that names nothing is a control file that is not there.
        dos::Current().SetExtendedError({});
        FailJob(kCouldNotAccess, UpperCase(Argument(1)), FailedStep::kOpenControl);
        return kReportedFailureExitCode;
      }
      break;
    case 3:
      s.SourceGiven = std::string(rtl::ParamStr(1));
      s.TargetGiven = std::string(rtl::ParamStr(2));
      s.FilesDirGiven = std::string(rtl::ParamStr(3));
      s.SourceListName = UpperCase(Argument(1));
      s.TargetListName = TargetName(Argument(2));
      s.FilesDir = WithBackslash(UpperCase(Argument(3)));
      break;
    default:
      ShowUsageOnStandardError();
      return kUsageExitCode;
  }
  s.Lookup.Init();
  const bool done = s.ControlFileName.Empty() ? RunJob(s) : RunBatch(s);
  return done ? kDoneExitCode : kReportedFailureExitCode;
}

void ShowUsageOnStandardError() {
  std::string usage;
  for (char c : std::string_view(kUsage)) {
    if (c != '\r') usage += c;
  }
  Report().error_lines += usage;
}

}  // namespace app
