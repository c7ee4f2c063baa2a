#include "app/job_findings.h"

#include "fileio/file_lookup.h"
#include "platform/dos/dos_services.h"

namespace app {

using fileio::FileLookup;
using textutil::Str255;
using textutil::ZString;

namespace {

constexpr uint16_t kOrdinaryFiles = 0;  // find first's mask: no directories

// The full DOS name of the file Name finds, or the empty name.
std::string FullNameOf(const Str255& name) {
  if (name.Empty()) return std::string();
  const FileLookup lookup = FileLookup::Of(name);
  return lookup.Found() ? lookup.FullName().ToString() : std::string();
}

}  // namespace

bool IsListJobTemporaryName(std::string_view name) {
  if (name.size() != 12 || name.substr(0, 2) != "LU" || name.substr(8) != ".$$$") return false;
  for (char c : name.substr(2, 6)) {
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

void JobFindings::EntryWritten(const Str255& name, const FileLookup* found) {
  ++entries_;
  if (found != nullptr) {
    if (found_.insert(found->FoundName().ToString()).second) found_bytes_ += found->FullSize();
    return;
  }
  // The lines before the first entry line name no file, so none is missing.
  if (name.Empty()) return;
  if (missing_seen_.insert(name.ToString()).second) missing_.push_back(name.ToString());
}

void JobFindings::FillIn(const Str255& files_dir, const Str255& source, const Str255& target,
                         JobReport& report) const {
  report.entries_written = entries_;
  report.files_found = static_cast<uint32_t>(found_.size());
  report.found_bytes = found_bytes_;
  report.missing = missing_;

  const std::string source_full = FullNameOf(source);
  const std::string target_full = FullNameOf(target);
  const Str255 dir = FileLookup::ExpandedDirectory(files_dir + "X");
  if (dir.Empty()) return;
  dos::Services& services = dos::Current();
  dos::SearchRecord entry = {};
  services.SetTransferArea(&entry);
  const ZString pattern(dir + "*.*");
  for (uint16_t status = services.FindFirst(pattern.z, kOrdinaryFiles); status == dos::kOk;
       status = services.FindNext()) {
    const std::string name(entry.name);
    if (found_.count(name) != 0 || IsListJobTemporaryName(name)) continue;
    const std::string full = dir.ToString() + name;
    if (full == source_full || full == target_full) continue;
    report.unnamed.push_back(UnnamedFile{name, std::string()});
  }
}

}  // namespace app
