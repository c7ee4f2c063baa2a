#include "app/program_driver.h"

#include "app/entry_conversion.h"
#include "app/list_job.h"
#include "app/program_state.h"
#include "platform/rtl/system.h"
#include "textutil/string_util.h"

namespace {

constexpr uint16_t kControlBufferBytes = 8192;
constexpr uint16_t kLookupMask = 63;
constexpr unsigned char kCommentMark = ';';
constexpr const char* kBackspace = "\b";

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
  if (control.LastStatus != 0) {
    control.Done();
    return;
  }
  while (control.Pos() < control.Size()) {
    const int32_t before = control.Pos();
    s.ControlLine = control.ReadLine();
    // A control file that cannot be read on ends the batch as if it ended there.
    if (control.LastStatus != 0 || control.Pos() == before) break;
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

}  // namespace

void ReadControlArgument() {
  ProgramState& s = Program();
  if (FileExists(Argument(1))) s.ControlFileName = UpperCase(Argument(1));
}

void RunProgram() {
  ProgramState& s = Program();
  s.ControlFileName.Clear();
  switch (rtl::ParamCount()) {
    case 1:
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
  s.Lookup.Init(kLookupMask);
  if (s.ControlFileName.Empty()) {
    RunJob();
  } else {
    RunBatch(s);
  }
}
