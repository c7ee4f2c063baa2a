/*
 * Gathers what one job did with its entries and turns that into the counts and name lists of the
 * run report. Entries are noted one at a time while the list is written, and this only updates the
 * object's own sets and totals. Filling in the report comes last, since it searches the files
 * directory and takes the files no noted entry found as unnamed.
 */
#include "app/job_findings.h"

#include "fileio/file_lookup.h"
#include "platform/dos/dos_services.h"
#include "platform/dos/transfer_area.h"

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
  // An empty result for the source or target excludes no file in FillIn, where the names compared
  // start with a non-empty directory.
  return lookup.Found() ? lookup.FullName().ToString() : std::string();
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
    if (upper(a[i]) != upper(b[i])) return false;
  }
  return true;
}

}  // namespace

bool IsListJobTemporaryName(std::string_view name) {
  // Two letters, six upper-case hex digits and a four-character ending make 12: "LU00A1FF.$$$"
  // passes, "LU00a1ff.$$$" does not.
  if (name.size() != 12 || name.substr(0, 2) != "LU" || name.substr(8) != ".$$$") return false;
  for (char c : name.substr(2, 6)) {
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

void JobFindings::EntryWritten(const Str255& name, const FileLookup* found) {
  ++entries_;
  if (found != nullptr) {
    // Two entries that find the same file add its size once, though both count as entries.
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
  // The "X" stands in for a file name, so an empty files_dir still gives a directory to expand.
  const Str255 dir = FileLookup::ExpandedDirectory(files_dir + "X");
  // The counts and missing names are already set here; only the unnamed files are left out.
  if (dir.Empty()) return;
  dos::Services& services = dos::Current();
  dos::ScopedTransferArea area(services);
  const dos::SearchRecord& entry = area.record();
  const ZString pattern(dir + "*.*");
  for (uint16_t status = services.FindFirst(pattern.z, kOrdinaryFiles); status == dos::kOk;
       status = services.FindNext()) {
    const std::string name(entry.name);
    if (found_.count(name) != 0 || IsListJobTemporaryName(name)) continue;
    const std::string full = dir.ToString() + name;
    if (full == source_full || full == target_full) continue;
    report.unnamed.push_back(UnnamedFile{name, std::string()});
  }
  // A file whose host name is no 8.3 name is listed by its alias; its long name is told too.
  for (UnnamedFile& file : report.unnamed) {
    dos::LongSearchRecord found;
    const ZString name(dir + Str255(file.name));
    if (services.FindFirstLong(name.z, kOrdinaryFiles, &found) != dos::kOk) continue;
    // A long name "readme.txt" for README.TXT differs only in case and is not reported.
    if (!SameIgnoringCase(found.long_name, file.name)) file.long_name = found.long_name;
  }
}

}  // namespace app
