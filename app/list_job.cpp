#include "app/list_job.h"

#include <string>

#include "app/failure_reason.h"
#include "app/program_state.h"
#include "platform/dos/dos_services.h"
#include "platform/rtl/system.h"
#include "platform/rtl/text_file.h"
#include "textutil/string_util.h"

namespace app {

using fileio::FileLookup;
using textutil::Str255;
using textutil::ZString;

namespace {

constexpr uint16_t kListBufferBytes = 8192;

bool exit_handler_installed = false;
// A lookup of the current job failed (NoteLookupFailed), and what DOS said of it.
bool lookup_failed = false;
dos::ExtendedError lookup_error = {};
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

// The step of the job that a failure of the new list's owner stands for.
FailedStep StepOf(fileio::TargetReplacement::Failure failure) {
  using Failure = fileio::TargetReplacement::Failure;
  switch (failure) {
    case Failure::kOldTarget:
      return FailedStep::kOldTarget;
    case Failure::kNewEntry:
      return FailedStep::kNewEntry;
    case Failure::kTargetName:
      return FailedStep::kTargetName;
    case Failure::kSourceChanged:
      return FailedStep::kSourceChanged;
    case Failure::kReplace:
      return FailedStep::kReplace;
    case Failure::kWriteList:
    case Failure::kNone:
      break;
  }
  return IncompleteStep(FailedStep::kWriteList);
}

// The files directory must be there, and be one whose entries can be read, before anything of
// the target is touched: a mistyped one, or one this user may not list or search, would
// otherwise give every file size 0 and no date. The empty one is the current directory.
bool CheckFilesDir() {
  ProgramState& s = Program();
  bool usable = true;
  if (!s.FilesDir.Empty()) {
    // The device NUL is found in every directory that exists, without reading its entries.
    const FileLookup dir = FileLookup::Of(s.FilesDir + "NUL");
    usable = dir.Fits() && dir.Error != dos::kPathNotFound && !dir.Failed();
  }
  if (usable) {
    // The directory must let its files be listed and looked at, as every search of an entry
    // will; it is read only as far as its first file, not listed whole.
    const Str255 dir = FileLookup::ExpandedDirectory(s.FilesDir + "X");
    const uint16_t error = dir.Empty() ? static_cast<uint16_t>(dos::kPathNotFound)
                                       : dos::Current().ProbeDirectory(ZString(dir).z);
    usable = error == dos::kOk || error == dos::kFileNotFound || error == dos::kPathNotFound;
  }
  if (usable) return true;
  s.SourceReader.Close();
  FailJob(kCouldNotAccess, s.FilesDir, FailedStep::kFilesDir);
  return false;
}

void ReleaseLists() {
  ProgramState& s = Program();
  s.TargetFile.Done();
  s.SourceReader.Done();
}

}  // namespace

void FailJob(const char* prefix, const Str255& name, FailedStep step) {
  std::string line(prefix);
  line.append(name.View());
  rtl::WriteLine(rtl::Output(), line.data(), line.size());
  NoteFailure(step, name);
}

bool OpenLists() {
  ProgramState& s = Program();
  lookup_failed = false;
  s.Replacement = fileio::TargetReplacement{};
  s.Outcome = JobOutcome{};
  // What a failure meets from here on is this job's.
  dos::Current().SetExtendedError({});
  s.SourceReader.Init(kListBufferBytes);
  s.SourceReader.Open(s.SourceListName);
  bool open = s.SourceReader.LastStatus == 0 && s.Replacement.NoteSourceOpened(s.SourceReader.File);
  if (!open) FailJob(kCouldNotAccess, s.SourceListName, FailedStep::kOpenSource);
  if (open) open = CheckFilesDir();
  if (open) {
    s.TargetFile.Init(kListBufferBytes);
    InstallExitHandler();
    open = s.Replacement.SetUp(s.TargetFile, s.TargetListName);
    if (!open) FailJob(kCouldNotCreate, s.TargetListName, StepOf(s.Replacement.failure()));
  }
  if (!open) {
    // Nothing of this job's stays open for the next job.
    s.TargetFile.Done();
    s.SourceReader.Done();
    s.Replacement = fileio::TargetReplacement{};
  }
  return open;
}

void NoteLookupFailed() {
  if (lookup_failed) return;
  lookup_failed = true;
  lookup_error = dos::Current().GetExtendedError();
}

bool LookupFailed() {
  return lookup_failed;
}

void NoteNewListIncomplete() {
  ProgramState& s = Program();
  // The first failure is the one that counts: what it met on the host is kept for its reason.
  if (!s.Replacement.Incomplete()) NoteIncompleteCause(s.TargetFile.Status != 0);
  s.Replacement.NoteIncomplete();
}

bool NewListIncomplete() {
  return Program().Replacement.Incomplete();
}

void CloseLists() {
  ProgramState& s = Program();
  if (lookup_failed) {
    // The list was cut short where the files directory could not be read on: the old target
    // stays, and the job fails by its files directory, for the reason the lookup met.
    lookup_failed = false;
    s.SourceReader.Close();
    s.Replacement.Discard(s.TargetFile);
    ReleaseLists();
    s.Replacement = fileio::TargetReplacement{};
    dos::Current().SetExtendedError(lookup_error);
    FailJob(kCouldNotAccess, s.FilesDir, FailedStep::kFilesDir);
    return;
  }
  s.Replacement.NoteSourceAtEnd(s.SourceReader.File, s.SourceReader.Pos());
  s.SourceReader.Close();
  const bool complete = s.Replacement.Finish(s.TargetFile);
  if (!complete && s.Replacement.failure() == fileio::TargetReplacement::Failure::kWriteList) {
    NoteIncompleteCause(true);
  }
  const FailedStep step = StepOf(s.Replacement.failure());
  ReleaseLists();
  s.Replacement = fileio::TargetReplacement{};
  if (!complete) FailJob(kCouldNotCreate, s.TargetListName, step);
}

}  // namespace app
