#include "app/program_driver.h"

#include "app/entry_conversion.h"
#include "app/list_job.h"
#include "app/program_state.h"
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

// What a single argument that names no file may ask for instead.
constexpr const char* kHelpWords[] = {"/?", "-?", "-h", "--help"};
constexpr const char* kVersionWord = "--version";
constexpr const char kUsage[] =
    "Usage: listupd SOURCE TARGET FILESDIR\r\n"
    "       listupd CONTROLFILE\r\n"
    "\r\n"
    "Refreshes the description list SOURCE into TARGET: every entry gets the size and date of\r\n"
    "its file in FILESDIR and its description wrapped into a 45-column block. TARGET may be\r\n"
    "SOURCE itself; it is replaced only by a complete new list.\r\n"
    "\r\n"
    "A CONTROLFILE holds one job per line: SOURCE TARGET FILESDIR, separated by blanks, TABs\r\n"
    "or semicolons (a field after a semicolon keeps it). A line starting with ';' is a\r\n"
    "comment. A job without TARGET writes the new list to standard output.\r\n"
    "Careful: a single argument that names an existing file is always run as a CONTROLFILE.\r\n"
    "\r\n"
    "Exit status: 0 done, 1 a failure was reported, 255 interrupted.\r\n"
    "See the manual page listupd(1).\r\n";
constexpr const char kVersion[] = "listupd " LISTUPD_VERSION "\r\n";

void RunJob() {
  OpenLists();
  ConvertList();
  CloseLists();
}

// The job line's fields: source list, target list and files directory, in upper case.
void TakeJobLine(ProgramState& s) {
  ReplaceAll(s.ControlLine, kBackspace, " ");
  s.SourceListName = UpperCase(ExtractWords(1, 1, s.ControlLine));
  s.TargetListName = UpperCase(ExtractWords(2, 1, s.ControlLine));
  s.FilesDir = WithBackslash(UpperCase(ExtractWords(3, 1, s.ControlLine)));
}

void RunBatch(ProgramState& s) {
  LineReader& control = s.ControlReader;
  control.Init(kControlBufferBytes);
  control.Open(s.ControlFileName);
  if (control.LastStatus != 0) StopWith(kCouldNotAccess, s.ControlFileName);
  while (control.Pos() < control.Size()) {
    const int32_t before = control.Pos();
    s.ControlLine = control.ReadLine();
    // A control file that cannot be read on is reported; the jobs before stay complete.
    if (control.LastStatus != 0 || control.Pos() == before) {
      StopWith(kCouldNotAccess, s.ControlFileName);
    }
    if (s.ControlLine.Empty() || s.ControlLine.First() == kCommentMark) continue;
    TakeJobLine(s);
    RunJob();
  }
  control.Close();
  control.Done();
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

void RunProgram() {
  ProgramState& s = Program();
  s.ControlFileName.Clear();
  switch (rtl::ParamCount()) {
    case 1:
      if (AnsweredRequest(Argument(1))) return;
      ReadControlArgument();
      break;
    case 3:
      s.SourceListName = UpperCase(Argument(1));
      s.TargetListName = UpperCase(Argument(2));
      s.FilesDir = WithBackslash(UpperCase(Argument(3)));
      break;
    default:
      return;
  }
  s.Lookup.Init();
  if (s.ControlFileName.Empty()) {
    RunJob();
  } else {
    RunBatch(s);
  }
}

}  // namespace app
