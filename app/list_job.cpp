#include "app/list_job.h"

#include <string>
#include <vector>

#include "app/program_state.h"
#include "platform/dos/dos_services.h"
#include "platform/rtl/console_library.h"
#include "platform/rtl/system.h"
#include "platform/rtl/text_file.h"
#include "textutil/string_util.h"

namespace app {

using fileio::BufferedFile;
using fileio::FileLookup;
using textutil::Str255;
using textutil::ZString;

namespace {

constexpr uint16_t kListBufferBytes = 8192;
constexpr uint8_t kReadWriteDenyNone = 0x42;
constexpr uint8_t kUnwritable = dos::kReadOnly | dos::kDirectory;

// Temporary names are 8.3 names that no list uses: "LU", six hexadecimal digits and ".$$$".
constexpr const char* kTemporaryPrefix = "LU";
constexpr const char* kTemporaryExtension = ".$$$";
constexpr const char* kTemporaryPattern = "LU??????.$$$";
constexpr int kTemporaryDigits = 6;
constexpr uint32_t kTemporaryTries = 4096;  // names that other runs hold are passed over
constexpr uint16_t kOrdinaryFiles = 0;      // find first's mask: no directories

bool exit_handler_installed = false;
rtl::ExitProc previous_exit_proc = nullptr;

TargetReplacement& Job() {
  return Program().Replacement;
}

// Closes the temporary file without writing out what its window still holds and deletes it,
// but only while its name still names this run's own file.
void DiscardNewList() {
  BufferedFile& target = Program().TargetFile;
  dos::Services& services = dos::Current();
  const ZString temporary(Job().temporary);
  target.Dirty = 0;
  if (services.CloseAndDelete(target.File.Handle, temporary.z) == dos::kInvalidFunction) {
    services.Close(target.File.Handle);
    services.Delete(temporary.z);
  }
  target.IsOpen = 0;
}

// Runs at the end of the run: a job that did not complete leaves no temporary file behind.
void RemoveUnfinishedList() {
  rtl::SetExitProc(previous_exit_proc);
  if (!Job().pending) return;
  Job().pending = false;
  DiscardNewList();
}

void InstallExitHandler() {
  if (exit_handler_installed) return;
  exit_handler_installed = true;
  previous_exit_proc = rtl::GetExitProc();
  rtl::SetExitProc(RemoveUnfinishedList);
}

Str255 Hex(uint32_t value, int digits) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  Str255 text = Str255::Repeat('0', digits);
  for (int i = digits; i >= 1; --i, value >>= 4) text.Set(i, kDigits[value & 0xF]);
  return text;
}

bool HasWildcards(const Str255& name) {
  return name.Pos("*") != 0 || name.Pos("?") != 0;
}

// Whether an entry name found by find first is a temporary name as this program makes them.
bool IsTemporaryName(const char* name) {
  const std::string_view text(name);
  if (text.size() != 12 || text.substr(0, 2) != kTemporaryPrefix) return false;
  if (text.substr(8) != kTemporaryExtension) return false;
  for (char c : text.substr(2, kTemporaryDigits)) {
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

// Removes the temporary files in Dir that runs cut short left behind (a killed process, a
// power loss). A temporary file that a running program holds cannot be deleted (DOS answers
// 5) and stays.
void RemoveStaleTemporaryFiles(const Str255& dir) {
  dos::Services& services = dos::Current();
  const ZString pattern(dir + kTemporaryPattern);
  dos::SearchRecord found = {};
  services.SetTransferArea(&found);
  std::vector<Str255> stale;
  for (uint16_t status = services.FindFirst(pattern.z, kOrdinaryFiles); status == dos::kOk;
       status = services.FindNext()) {
    if (IsTemporaryName(found.name)) stale.push_back(dir + found.name);
  }
  for (const Str255& name : stale) services.Delete(ZString(name).z);
}

// The target names a device such as NUL or CON, which takes the list as it is written and has
// nothing to replace.
void TakeDeviceTarget() {
  ProgramState& s = Program();
  s.TargetFile.Create(s.TargetListName, kReadWriteDenyNone);
  if (s.TargetFile.Status != 0) StopWith(kCouldNotCreate, s.TargetListName);
}

// What a check of the target found.
enum class TargetCheck { kUsable, kUnusable, kChanged };

// An existing target is replaced at the end; a file that cannot be written now (read-only, a
// directory, kept from writing by another program) could not be replaced then either.
TargetCheck CheckOldTarget(const FileLookup& probe) {
  ProgramState& s = Program();
  if (probe.Entry.attribute & kUnwritable) return TargetCheck::kUnusable;
  s.TargetFile.Open(probe.FullName(), kReadWriteDenyNone);
  // Gone since it was found: another run's list of a moment ago.
  if (s.TargetFile.Status == dos::kFileNotFound || s.TargetFile.Status == dos::kNoMoreFiles) {
    return TargetCheck::kChanged;
  }
  if (s.TargetFile.Status != 0) return TargetCheck::kUnusable;
  s.TargetFile.Close();
  // A pattern names the file it found; a plain name keeps its spelling on the host.
  Job().target = HasWildcards(s.TargetListName) ? probe.FullName() : s.TargetListName;
  return TargetCheck::kUsable;
}

// A target that does not exist yet: creating it and removing it again at once shows that its
// name can be used. Only this run's own empty file is removed; should another run have put
// its list under the name meanwhile, that list stays.
TargetCheck CheckNewTarget() {
  ProgramState& s = Program();
  BufferedFile& target = s.TargetFile;
  target.CreateNew(s.TargetListName);
  if (target.Status == dos::kOk) {
    const ZString name(target.File.Name);
    if (dos::Current().CloseAndDelete(target.File.Handle, name.z) == dos::kInvalidFunction) {
      target.Erase();
    }
    target.IsOpen = 0;
    Job().target = s.TargetListName;
    return TargetCheck::kUsable;
  }
  // The name is taken after all: by a list or a check of another run of a moment ago, or by an
  // entry that is no list (a directory), which the checks that follow meet again and again.
  return target.Status == dos::kFileExists ? TargetCheck::kChanged : TargetCheck::kUnusable;
}

// Creates this run's temporary file in Dir under the first free temporary name. The handle
// that creates it is the one that writes it, so no other run can take it in between.
void CreateTemporaryFile(const Str255& dir) {
  ProgramState& s = Program();
  BufferedFile& target = s.TargetFile;
  InstallExitHandler();
  for (uint32_t n = 0; n < kTemporaryTries; ++n) {
    const Str255 name = dir + kTemporaryPrefix + Hex(n, kTemporaryDigits) + kTemporaryExtension;
    target.CreateNew(name);
    if (target.Status == dos::kOk) {
      Job().temporary = name;
      Job().pending = true;
      return;
    }
    if (target.Status != dos::kFileExists) break;
  }
  StopWith(kCouldNotCreate, s.TargetListName);
}

// Sets up a named target list: the new list goes to a temporary file beside it.
void SetUpNamedTarget() {
  ProgramState& s = Program();
  // Other runs that write the same list at the same moment may make and replace it while it
  // is checked: the check starts again on what is there then.
  constexpr int kChecks = 8;
  for (int check = 0; check < kChecks; ++check) {
    const FileLookup probe = FileLookup::Of(s.TargetListName);
    if (!probe.Fits()) break;
    if (probe.Found() && (probe.Entry.attribute & dos::kDevice) != 0) {
      TakeDeviceTarget();
      return;
    }
    const TargetCheck found = probe.Found() ? CheckOldTarget(probe) : CheckNewTarget();
    if (found == TargetCheck::kUnusable) break;
    if (found == TargetCheck::kChanged) continue;
    Job().named = true;
    RemoveStaleTemporaryFiles(probe.Dir);
    CreateTemporaryFile(probe.Dir);
    return;
  }
  StopWith(kCouldNotCreate, s.TargetListName);
}

// The files directory must be there, and be one whose entries can be read, before anything of
// the target is touched: a mistyped one, or one this user may not list or search, would
// otherwise give every file size 0 and no date. The empty one is the current directory.
void CheckFilesDir() {
  ProgramState& s = Program();
  bool usable = true;
  if (!s.FilesDir.Empty()) {
    // The device NUL is found in every directory that exists, without reading its entries.
    const FileLookup dir = FileLookup::Of(s.FilesDir + "NUL");
    usable = dir.Fits() && dir.Error != dos::kPathNotFound && !dir.Failed();
  }
  if (usable) {
    // A search of its files lists the directory and looks at the first file in it.
    const FileLookup files = FileLookup::Of(s.FilesDir + "*.*");
    usable = !files.Failed();
  }
  if (usable) return;
  s.SourceReader.Close();
  StopWith(kCouldNotAccess, s.FilesDir);
}

bool SameFile(const dos::Services::FileIdentity& a, const dos::Services::FileIdentity& b) {
  return a.device == b.device && a.inode == b.inode;
}

// Notes the source list as it stands now that it has been read to its end.
void NoteSourceAtEnd() {
  ProgramState& s = Program();
  TargetReplacement& job = Job();
  job.source_known = dos::Current().HandleIdentity(s.SourceReader.File.File.Handle,
                                                   &job.source_at_end) == dos::kOk;
  // Bytes beyond what was read came after the end was reached.
  if (job.source_known && job.source_at_end.size != s.SourceReader.Pos()) job.incomplete = true;
}

// Whether the target names the source list itself, as it stood when it was read to its end
// (a list refreshed in place).
bool TargetIsSource() {
  const TargetReplacement& job = Job();
  dos::Services::FileIdentity target_now;
  return job.source_known &&
         dos::Current().NameIdentity(ZString(job.target).z, &target_now) == dos::kOk &&
         SameFile(target_now, job.source_at_end);
}

// For a list refreshed in place: whether another program wrote to it since it was read to its
// end. The new list would lose what that program wrote.
bool SourceChangedUnderTarget() {
  ProgramState& s = Program();
  const TargetReplacement& job = Job();
  dos::Services::FileIdentity source_now;
  if (dos::Current().HandleIdentity(s.SourceReader.File.File.Handle, &source_now) != dos::kOk) {
    return true;
  }
  return !SameFile(source_now, job.source_at_end) || source_now.size != job.source_at_end.size ||
         source_now.change_time_ns != job.source_at_end.change_time_ns;
}

// Puts the complete temporary file, committed to the disk and still held, in the target's
// place in one step where the DOS services offer it: the target then names the old list or
// the new one at every moment. Otherwise DOS renames only onto a free name, so the old target
// goes first. False when the new list could not take the place; the old target then stays.
// In_place: the target is the source list (TargetIsSource).
bool PutNewListInPlace(bool in_place) {
  BufferedFile& target = Program().TargetFile;
  dos::Services& services = dos::Current();
  const ZString temporary_z(Job().temporary);
  const ZString final_z(Job().target);
  const char* temporary = temporary_z.z;
  const char* final_name = final_z.z;
  // Another program that has the old target open at this moment keeps it from being replaced
  // (5); that is retried as every blocked DOS call is. A target that another run made and
  // removed again while it was looked at (2) is tried again at once. A list refreshed in place
  // is replaced only while it is still as it was read to its end, checked at the last moment.
  const TargetReplacement& job = Job();
  uint16_t replaced = dos::kAccessDenied;
  for (int attempt = 0; attempt < BufferedFile::kRetryAttempts; ++attempt) {
    replaced = in_place ? services.ReplaceFileIfUnchanged(temporary, final_name, job.source_at_end)
                        : services.ReplaceFile(temporary, final_name);
    if (replaced == dos::kFileNotFound) continue;
    if (replaced != dos::kAccessDenied) break;
    auto wait_ms = rtl::ConsoleTable().WaitMs;
    if (wait_ms != nullptr) wait_ms(BufferedFile::kRetryPauseMs);
  }
  if (replaced == dos::kOk) {
    services.Close(target.File.Handle);
    target.IsOpen = 0;
    return true;
  }
  if (replaced != dos::kInvalidFunction) return false;
  // Services without the one-step replace know no file identities either: the temporary file
  // is closed and handled by name.
  target.Close();
  bool moved = target.Status == dos::kOk;
  if (moved) {
    const uint16_t removed = services.Delete(final_name);
    moved = (removed == dos::kOk || removed == dos::kFileNotFound) &&
            services.Rename(temporary, final_name) == dos::kOk;
  }
  if (!moved) {
    target.IsOpen = 0;
    services.Delete(temporary);
  }
  return moved;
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
  s.Replacement = TargetReplacement{};
  s.SourceReader.Init(kListBufferBytes);
  s.SourceReader.Open(s.SourceListName);
  if (s.SourceReader.LastStatus != 0) StopWith(kCouldNotAccess, s.SourceListName);
  CheckFilesDir();

  s.TargetFile.Init(kListBufferBytes);
  if (s.TargetListName.Empty()) {
    // The empty name takes the process's standard output.
    s.TargetFile.Create(s.TargetListName, kReadWriteDenyNone);
    if (s.TargetFile.Status != 0) StopWith(kCouldNotCreate, s.TargetListName);
    return;
  }
  SetUpNamedTarget();
}

void StopOnLookupFailure() {
  // The exit handler of the halt discards the unfinished new list; the old target stays.
  StopWith(kCouldNotAccess, Program().FilesDir);
}

void NoteNewListIncomplete() {
  Job().incomplete = true;
}

bool NewListIncomplete() {
  return Job().incomplete;
}

void CloseLists() {
  ProgramState& s = Program();
  TargetReplacement& job = Job();
  if (!job.named) {
    s.TargetFile.Close();
    const bool complete = s.TargetFile.Status == 0 && !job.incomplete;
    s.SourceReader.Close();
    ReleaseLists();
    job = TargetReplacement{};
    if (!complete) StopWith(kCouldNotCreate, s.TargetListName);
    return;
  }
  NoteSourceAtEnd();
  s.TargetFile.Commit();
  bool complete = s.TargetFile.Status == 0 && !job.incomplete;
  const bool in_place = complete && TargetIsSource();
  if (in_place && SourceChangedUnderTarget()) complete = false;
  s.SourceReader.Close();
  job.pending = false;
  if (complete) complete = PutNewListInPlace(in_place);
  if (!complete && s.TargetFile.IsOpen) DiscardNewList();
  ReleaseLists();
  job = TargetReplacement{};
  if (!complete) StopWith(kCouldNotCreate, s.TargetListName);
}

}  // namespace app
