#include "fileio/target_replacement.h"

#include <string_view>
#include <vector>

#include "fileio/file_lookup.h"
#include "platform/dos/transfer_area.h"
#include "platform/rtl/console_library.h"

namespace fileio {

using textutil::Str255;
using textutil::ZString;
using Identity = dos::Services::FileIdentity;
using Condition = dos::Services::ReplaceCondition;

namespace {

constexpr uint8_t kReadWriteDenyNone = 0x42;
constexpr uint8_t kUnwritable = dos::kReadOnly | dos::kDirectory;

// Temporary names are 8.3 names that no list uses: "LU", six hexadecimal digits and ".$$$".
constexpr const char* kTemporaryPrefix = "LU";
constexpr const char* kTemporaryExtension = ".$$$";
constexpr const char* kTemporaryPattern = "LU??????.$$$";
constexpr int kTemporaryDigits = 6;
constexpr uint32_t kTemporaryTries = 4096;  // names that other runs hold are passed over
constexpr uint16_t kOrdinaryFiles = 0;      // find first's mask: no directories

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

// Removes the temporary files in Dir that runs of this user cut short left behind (a killed
// process, a power loss). A temporary file that a running program holds cannot be deleted (DOS
// answers 5), nor can one of another user, which is no file of this program's to judge: both
// stay.
void RemoveStaleTemporaryFiles(const Str255& dir) {
  dos::Services& services = dos::Current();
  const ZString pattern(dir + kTemporaryPattern);
  dos::ScopedTransferArea area(services);
  const dos::SearchRecord& found = area.record();
  std::vector<Str255> stale;
  for (uint16_t status = services.FindFirst(pattern.z, kOrdinaryFiles); status == dos::kOk;
       status = services.FindNext()) {
    if (IsTemporaryName(found.name)) stale.push_back(dir + found.name);
  }
  for (const Str255& name : stale) services.DeleteOwnFile(ZString(name).z);
}

bool SameFile(const Identity& a, const Identity& b) {
  return a.device == b.device && a.inode == b.inode;
}

bool SameContent(const Identity& a, const Identity& b) {
  return SameFile(a, b) && a.size == b.size && a.change_time_ns == b.change_time_ns;
}

void Pause() {
  auto wait_ms = rtl::ConsoleTable().WaitMs;
  if (wait_ms != nullptr) wait_ms(BufferedFile::kRetryPauseMs);
}

}  // namespace

bool TargetReplacement::NoteSourceOpened(const BufferedFile& source) {
  dos::Services& services = dos::Current();
  source_name_ = source.File.Name;
  Identity by_handle, by_name;
  // A device has no identity: there is nothing of it to replace or to see change.
  if (services.HandleIdentity(source.File.Handle, &by_handle) != dos::kOk) return true;
  if (services.NameIdentity(ZString(source_name_).z, &by_name) != dos::kOk ||
      !SameContent(by_handle, by_name)) {
    return false;
  }
  source_ = by_name;
  source_known_ = true;
  return true;
}

void TargetReplacement::NoteSourceAtEnd(const BufferedFile& source, int32_t position) {
  if (!source_known_) return;
  dos::Services& services = dos::Current();
  Identity by_handle, by_name;
  // Bytes beyond what was read, or a name that names another file or the file changed: what
  // was read is not what the list is now.
  if (services.HandleIdentity(source.File.Handle, &by_handle) != dos::kOk) {
    incomplete_ = true;  // what was read cannot be told
    return;
  }
  const uint16_t named = services.NameIdentity(ZString(source_name_).z, &by_name);
  if (named != dos::kOk && named != dos::kFileNotFound && named != dos::kPathNotFound) {
    incomplete_ = true;
    return;
  }
  if (by_handle.size != position || named != dos::kOk || !SameContent(by_name, source_)) {
    source_changed_ = true;
  }
}

bool TargetReplacement::SetUp(BufferedFile& file, const Str255& target_name) {
  failure_ = Failure::kNone;
  if (target_name.Empty()) {
    // The empty name takes the process's standard output.
    file.Create(target_name, kReadWriteDenyNone);
    if (file.Status == kStatusOk) return true;
    failure_ = Failure::kOldTarget;
    return false;
  }
  return SetUpNamed(file, target_name);
}

// An existing target is replaced at the end; a file that cannot be written now (read-only, a
// directory, kept from writing by another program) could not be replaced then either.
TargetReplacement::Check TargetReplacement::CheckOldTarget(BufferedFile& file,
                                                           const Str255& target_name,
                                                           const Str255& found_name,
                                                           uint8_t attribute) {
  if (attribute & kUnwritable) return Check::kUnusable;
  // A pattern names the file it found; a plain name keeps its spelling on the host.
  const Str255 name = HasWildcards(target_name) ? found_name : target_name;
  Identity found;
  const uint16_t known = dos::Current().NameIdentity(ZString(name).z, &found);
  if (known == dos::kFileNotFound) return Check::kChanged;
  if (known != dos::kOk) return Check::kUnusable;
  file.Open(found_name, kReadWriteDenyNone);
  // Gone since it was found: another run's list of a moment ago.
  if (file.Status == dos::kFileNotFound || file.Status == dos::kNoMoreFiles) {
    return Check::kChanged;
  }
  if (file.Status != kStatusOk) return Check::kUnusable;
  file.Close();
  target_ = name;
  target_as_found_ = found;
  in_place_ = source_known_ && SameFile(found, source_);
  // Written to between the open of the source and now.
  if (in_place_ && !SameContent(found, source_)) source_changed_ = true;
  return Check::kUsable;
}

// A target that does not exist yet: creating it and removing it again at once shows that its
// name can be used. Only this run's own empty file is removed; should another run have put
// its list under the name meanwhile, that list stays.
TargetReplacement::Check TargetReplacement::CheckNewTarget(BufferedFile& file,
                                                           const Str255& target_name) {
  file.CreateNew(target_name);
  if (file.Status == kStatusOk) {
    file.CloseAndDelete();
    target_ = target_name;
    target_as_found_ = Identity{};
    return Check::kUsable;
  }
  // The name is taken after all: by a list or a check of another run of a moment ago, or by an
  // entry that is no list (a directory), which the checks that follow meet again and again.
  return file.Status == dos::kFileExists ? Check::kChanged : Check::kUnusable;
}

// Creates this run's temporary file in Dir under the first free temporary name. The handle
// that creates it is the one that writes it, so no other run can take it in between.
bool TargetReplacement::CreateTemporaryFile(BufferedFile& file, const Str255& dir) {
  for (uint32_t n = 0; n < kTemporaryTries; ++n) {
    const Str255 name = dir + kTemporaryPrefix + Hex(n, kTemporaryDigits) + kTemporaryExtension;
    file.CreateNew(name);
    if (file.Status == kStatusOk) {
      temporary_ = name;
      pending_ = true;
      return true;
    }
    if (file.Status != dos::kFileExists) break;
  }
  return false;
}

bool TargetReplacement::SetUpNamed(BufferedFile& file, const Str255& target_name) {
  // Other runs that write the same list at the same moment may make and replace it while it
  // is checked: the check starts again on what is there then.
  constexpr int kChecks = 8;
  failure_ = Failure::kTargetName;
  for (int check = 0; check < kChecks; ++check) {
    const FileLookup probe = FileLookup::Of(target_name);
    if (!probe.Fits()) break;
    if (probe.Found() && (probe.Entry.attribute & dos::kDevice) != 0) {
      // A device such as NUL or CON takes the list as it is written.
      file.Create(target_name, kReadWriteDenyNone);
      failure_ = file.Status == kStatusOk ? Failure::kNone : Failure::kOldTarget;
      return file.Status == kStatusOk;
    }
    failure_ = probe.Found() ? Failure::kOldTarget : Failure::kNewEntry;
    const Check found =
        probe.Found() ? CheckOldTarget(file, target_name, probe.FullName(), probe.Entry.attribute)
                      : CheckNewTarget(file, target_name);
    if (found == Check::kUnusable) break;
    if (found == Check::kChanged) continue;
    named_ = true;
    RemoveStaleTemporaryFiles(probe.Dir);
    failure_ = Failure::kNewEntry;
    if (!CreateTemporaryFile(file, probe.Dir)) return false;
    failure_ = Failure::kNone;
    return true;
  }
  return false;
}

// Puts the committed temporary file, still held, in the target's place in one step, while the
// target is as it must be. Another program that has the old target open at this moment keeps
// it from being replaced (5); that is retried as every blocked DOS call is. A name that another
// run made and removed again while it was looked at (2) is tried again at once.
uint16_t TargetReplacement::Replace() {
  dos::Services& services = dos::Current();
  const ZString temporary(temporary_);
  const ZString target(target_);
  const Condition condition = in_place_ ? Condition::kUnchanged : Condition::kSameWay;
  const Identity& expected = in_place_ ? source_ : target_as_found_;
  Identity required = expected;
  if (in_place_) {
    // The file read, reached by the target's name as it was found.
    required.link_inode = target_as_found_.link_inode;
    required.link_change_time_ns = target_as_found_.link_change_time_ns;
    required.directory_device = target_as_found_.directory_device;
    required.directory_inode = target_as_found_.directory_inode;
  }
  uint16_t replaced = dos::kAccessDenied;
  for (int attempt = 0; attempt < BufferedFile::kRetryAttempts; ++attempt) {
    replaced = services.ReplaceFileIf(temporary.z, target.z, required, condition);
    if (replaced == dos::kFileNotFound) continue;
    if (replaced != dos::kAccessDenied) break;
    Pause();
  }
  return replaced;
}

bool TargetReplacement::Finish(BufferedFile& file) {
  failure_ = Failure::kNone;
  if (!named_) {
    file.Close();
    if (file.Status == kStatusOk && !incomplete_ && !source_changed_) return true;
    failure_ = source_changed_ && file.Status == kStatusOk && !incomplete_ ? Failure::kSourceChanged
                                                                           : Failure::kWriteList;
    return false;
  }
  file.Commit();
  if (file.Status != kStatusOk || incomplete_) {
    failure_ = Failure::kWriteList;
  } else if (source_changed_) {
    failure_ = Failure::kSourceChanged;
  } else {
    const uint16_t replaced = Replace();
    if (replaced == dos::kOk) {
      // The handle stays open on the file that took the target's place until now.
      pending_ = false;
      file.Close();
      return true;
    }
    failure_ = replaced == dos::kSharingViolation ? Failure::kSourceChanged : Failure::kReplace;
  }
  Discard(file);
  return false;
}

void TargetReplacement::Discard(BufferedFile& file) {
  if (!pending_) return;
  pending_ = false;
  if (file.IsOpen) file.CloseAndDelete();
}

}  // namespace fileio
