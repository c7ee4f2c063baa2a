#include "app/list_job.h"

#include <string>

#include "app/program_state.h"
#include "platform/dos/dos_services.h"
#include "platform/rtl/system.h"
#include "platform/rtl/text_file.h"
#include "textutil/string_util.h"

namespace app {

using fileio::FileLookup;
using textutil::Str255;

namespace {

constexpr uint16_t kListBufferBytes = 8192;

bool exit_handler_installed = false;
rtl::ExitProc previous_exit_proc = nullptr;

// Runs at the end of the run: a job that did not complete leaves no temporary file behind.
void RemoveUnfinishedList() {
  rtl::SetExitProc(previous_exit_proc);
  ProgramState& s = Program();
  s.Replacement.Discard(s.TargetFile);
}

void InstallExitHandler() {
  if (exit_handler_installed) return;
  exit_handler_installed = true;
  previous_exit_proc = rtl::GetExitProc();
  rtl::SetExitProc(RemoveUnfinishedList);
}

// The files directory must be there before anything of the target is touched: a mistyped
// one would otherwise give every file size 0 and no date.
void CheckFilesDir() {
  ProgramState& s = Program();
  if (s.FilesDir.Empty()) return;
  // The device NUL is found in every directory that exists, without reading its entries.
  const FileLookup dir = FileLookup::Of(s.FilesDir + "NUL");
  if (dir.Fits() && dir.Error != dos::kPathNotFound) return;
  s.SourceReader.Close();
  StopWith(kCouldNotAccess, s.FilesDir);
}

void ReleaseLists() {
  ProgramState& s = Program();
  s.TargetFile.Done();
  s.SourceReader.Done();
}

}  // namespace

void StopWith(const char* prefix, const Str255& name) {
  std::string line(prefix);
  line.append(name.View());
  rtl::WriteLine(rtl::Output(), line.data(), line.size());
  rtl::Halt(kReportedFailureExitCode);
}

void OpenLists() {
  ProgramState& s = Program();
  s.Replacement = fileio::TargetReplacement{};
  s.SourceReader.Init(kListBufferBytes);
  s.SourceReader.Open(s.SourceListName);
  if (s.SourceReader.LastStatus != 0 || !s.Replacement.NoteSourceOpened(s.SourceReader.File)) {
    StopWith(kCouldNotAccess, s.SourceListName);
  }
  CheckFilesDir();

  s.TargetFile.Init(kListBufferBytes);
  InstallExitHandler();
  if (!s.Replacement.SetUp(s.TargetFile, s.TargetListName)) {
    StopWith(kCouldNotCreate, s.TargetListName);
  }
}

void NoteNewListIncomplete() {
  Program().Replacement.NoteIncomplete();
}

bool NewListIncomplete() {
  return Program().Replacement.Incomplete();
}

void CloseLists() {
  ProgramState& s = Program();
  s.Replacement.NoteSourceAtEnd(s.SourceReader.File, s.SourceReader.Pos());
  s.SourceReader.Close();
  const bool complete = s.Replacement.Finish(s.TargetFile);
  ReleaseLists();
  s.Replacement = fileio::TargetReplacement{};
  if (!complete) StopWith(kCouldNotCreate, s.TargetListName);
}

}  // namespace app
