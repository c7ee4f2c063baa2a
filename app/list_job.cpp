#include "app/list_job.h"

#include <string>

#include "app/program_state.h"
#include "platform/dos/dos_services.h"
#include "platform/rtl/system.h"
#include "platform/rtl/text_file.h"
#include "textutil/string_util.h"

namespace {

constexpr uint16_t kListBufferBytes = 8192;
constexpr uint8_t kReadDenyNone = 0x40;
constexpr uint8_t kReadWriteDenyNone = 0x42;
constexpr uint16_t kLookupMask = 63;
constexpr uint8_t kUnwritable = dos::kReadOnly | dos::kDirectory;
constexpr uint8_t kDeviceEntry = 0x40;  // the attribute of a character device's entry

// Temporary names are 8.3 names that no list uses: "LU", six hexadecimal digits and ".$$$".
constexpr const char* kTemporaryPrefix = "LU";
constexpr const char* kTemporaryExtension = ".$$$";
constexpr int kTemporaryDigits = 6;
constexpr uint32_t kTemporaryTries = 4096;  // stale temporary files are skipped

// How the new target list of the current job reaches its place.
struct Replacement {
  bool named = false;        // false: the list goes to standard output
  Str255 target;             // the name the new list takes at the end
  Str255 temporary;          // where the new list is written meanwhile
  bool placeholder = false;  // the target did not exist: an empty file made for it holds it
  bool pending = false;      // the temporary file holds an unfinished list
  bool incomplete = false;   // a line was not written, or the source was not read to its end
};

Replacement job;
bool exit_handler_installed = false;
rtl::ExitProc previous_exit_proc = nullptr;

uint16_t DeleteFile(const Str255& name) {
  char z[dos::kMaxNameChars + 1];
  name.CopyZ(z);
  return dos::Current().Delete(z);
}

// Closes the temporary file without writing out what its window still holds, and deletes it;
// removes the placeholder too, so that the target is left as the job found it.
void DiscardNewList() {
  BufferedFile& target = Program().TargetFile;
  target.Dirty = 0;
  target.Erase();
  if (job.placeholder) DeleteFile(job.target);
}

// Runs at the end of the run: a job that did not complete leaves no temporary file behind.
void RemoveUnfinishedList() {
  rtl::SetExitProc(previous_exit_proc);
  if (!job.pending) return;
  job.pending = false;
  DiscardNewList();
}

void InstallExitHandler() {
  if (exit_handler_installed) return;
  exit_handler_installed = true;
  previous_exit_proc = rtl::GetExitProc();
  rtl::SetExitProc(RemoveUnfinishedList);
}

[[noreturn]] void StopWith(const char* prefix, const Str255& name) {
  std::string line(prefix);
  line.append(name.View());
  rtl::WriteLine(rtl::Output(), line.data(), line.size());
  rtl::Halt(0);
}

Str255 Hex(uint32_t value, int digits) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  Str255 text = Str255::Repeat('0', digits);
  for (int i = digits; i >= 1; --i, value >>= 4) text.Set(i, kDigits[value & 0xF]);
  return text;
}

// The first temporary name in Dir that names nothing there yet.
Str255 FreeTemporaryName(const Str255& dir) {
  Str255 name;
  for (uint32_t n = 0; n < kTemporaryTries; ++n) {
    name = dir + kTemporaryPrefix + Hex(n, kTemporaryDigits) + kTemporaryExtension;
    if (!FileExists(name)) break;
  }
  return name;
}

bool HasWildcards(const Str255& name) {
  return name.Pos("*") != 0 || name.Pos("?") != 0;
}

// Makes sure the target can take the new list, and creates the temporary file beside it.
void CreateTemporaryTarget() {
  ProgramState& s = Program();
  BufferedFile& target = s.TargetFile;
  FileLookup probe;
  probe.Init(kLookupMask);
  probe.Find(s.TargetListName);
  probe.Done();
  job = Replacement{};
  job.named = true;
  if (probe.Found() && (probe.Entry.attribute & kDeviceEntry) != 0) {
    // A device such as NUL or CON takes the list as it is written and has nothing to replace.
    target.Create(s.TargetListName, kReadWriteDenyNone);
    if (target.Status != 0) StopWith(kCouldNotCreate, s.TargetListName);
    job.named = false;
    return;
  }
  if (probe.Found()) {
    // The old target is replaced at the end; a file that cannot be written now (read-only, a
    // directory, kept from writing by another program) could not be replaced then either.
    if (probe.Entry.attribute & kUnwritable) StopWith(kCouldNotCreate, s.TargetListName);
    target.Open(probe.FullName(), kReadWriteDenyNone);
    if (target.Status != 0) StopWith(kCouldNotCreate, s.TargetListName);
    // A pattern names the file it found; a plain name keeps its spelling on the host.
    job.target = HasWildcards(s.TargetListName) ? probe.FullName() : s.TargetListName;
  } else {
    // Creating the target shows that its name and directory can be used; the empty file holds
    // the name until the new list takes its place.
    target.Create(s.TargetListName, kReadWriteDenyNone);
    if (target.Status != 0) StopWith(kCouldNotCreate, s.TargetListName);
    if (!FileExists(s.TargetListName)) {
      // What was created holds no directory entry: a device such as NUL or CON, which takes
      // the list as it is written and has nothing to replace.
      job.named = false;
      return;
    }
    job.target = s.TargetListName;
    job.placeholder = true;
  }
  target.Close();
  job.temporary = FreeTemporaryName(probe.Dir);
  InstallExitHandler();
  target.Create(job.temporary, kReadWriteDenyNone);
  if (target.Status != 0) {
    if (job.placeholder) DeleteFile(job.target);
    StopWith(kCouldNotCreate, s.TargetListName);
  }
  job.pending = true;
}

// Puts the closed, complete temporary file in the target's place, in one step where the DOS
// services offer it: the target then names the old list or the new one at every moment, and
// keeps its spelling on the host. Otherwise DOS renames only onto a free name, so the old
// target goes first; should the run end between the two steps, the new list is complete under
// the temporary name.
void PutNewListInPlace() {
  BufferedFile& target = Program().TargetFile;
  char temporary[dos::kMaxNameChars + 1];
  char final_name[dos::kMaxNameChars + 1];
  target.File.Name.CopyZ(temporary);
  job.target.CopyZ(final_name);
  uint16_t replaced = dos::Current().ReplaceFile(temporary, final_name);
  if (replaced == dos::kOk) return;
  if (replaced == dos::kInvalidFunction) {
    uint16_t removed = DeleteFile(job.target);
    if (removed == dos::kOk || removed == dos::kFileNotFound) {
      target.Rename(job.target);
      return;
    }
  }
  // The old target was made read-only or taken away meanwhile: it stays as it was.
  job.placeholder = false;
  DiscardNewList();
}

}  // namespace

void OpenLists() {
  ProgramState& s = Program();
  s.SourceReader.Init(kListBufferBytes);
  s.SourceReader.Open(s.SourceListName);
  if (s.SourceReader.LastStatus != 0) StopWith(kCouldNotAccess, s.SourceListName);

  s.TargetFile.Init(kListBufferBytes);
  if (s.TargetListName.Empty()) {
    // The empty name takes the process's standard output.
    job = Replacement{};
    s.TargetFile.Create(s.TargetListName, kReadWriteDenyNone);
    if (s.TargetFile.Status != 0) StopWith(kCouldNotCreate, s.TargetListName);
    return;
  }
  CreateTemporaryTarget();
}

void NoteNewListIncomplete() {
  job.incomplete = true;
}

bool NewListIncomplete() {
  return job.incomplete;
}

void CloseLists() {
  ProgramState& s = Program();
  s.TargetFile.Close();
  const bool complete = s.TargetFile.Status == 0 && !job.incomplete;
  s.SourceReader.Close();
  if (job.named) {
    job.pending = false;
    if (complete) {
      PutNewListInPlace();
    } else {
      DiscardNewList();
    }
  }
  job = Replacement{};
  s.TargetFile.Done();
  s.SourceReader.Done();
}
