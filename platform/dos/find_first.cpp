#include "platform/dos/find_first.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <limits>
#include <optional>
#include <string>

#include "platform/dos/dos_time.h"
#include "platform/dos/host_errors.h"

namespace dos {

namespace {

// The fields of the "." and ".." entries, which hold their dots in the name field.
NameFields DotFields(std::string_view dots) {
  NameFields fields;
  fields.fill(' ');
  std::memcpy(fields.data(), dots.data(), dots.size());
  return fields;
}

// Fills *Record for the host entry at Path, seen by DOS as dos_name. False when the entry is
// gone, is a directory the mask does not allow, or is no regular file or directory.
bool DescribeStat(const struct stat& st, std::string_view dos_name, bool directories_wanted,
                  SearchRecord* record) {
  bool directory = S_ISDIR(st.st_mode);
  if (directory ? !directories_wanted : !S_ISREG(st.st_mode)) return false;
  SearchRecord found = {};
  if (directory) {
    found.attribute = kDirectory;
  } else {
    found.attribute = kArchive | ((st.st_mode & S_IWUSR) == 0 ? kReadOnly : 0);
    // Sizes beyond the signed 32-bit field are shown as its largest value.
    found.size = st.st_size > std::numeric_limits<int32_t>::max()
                     ? std::numeric_limits<int32_t>::max()
                     : static_cast<int32_t>(st.st_size);
  }
  found.date_time = PackedLocalTime(st.st_mtim.tv_sec);
  std::memcpy(found.name, dos_name.data(), std::min(dos_name.size(), sizeof found.name - 1));
  *record = found;
  return true;
}

// What a stat of an entry that a search met says: 0, or the host's errno. An entry that went
// away meanwhile (or a symbolic link that leads nowhere) is not there; any other failure is one
// of the search.
bool EntryGone(int host_errno) {
  return host_errno == ENOENT || host_errno == ENOTDIR;
}

// The code a search ends with when its directory could not be listed, or an entry of it looked
// at: what went away meanwhile has nothing to match; any other failure is the search's.
uint16_t ListingFailure(int host_errno) {
  if (EntryGone(host_errno)) return kNoMoreFiles;
  return DosErrorFor(host_errno, HostCall::kFind);
}

// The outcome of looking at one entry: 0 with *Record filled, 18 when it is not there or not of
// the kind wanted, or the failure of the search.
uint16_t DescribeOutcome(int stat_errno, const struct stat& st, std::string_view dos_name,
                         bool directories_wanted, SearchRecord* record) {
  if (stat_errno != 0) return ListingFailure(stat_errno);
  return DescribeStat(st, dos_name, directories_wanted, record) ? kOk : kNoMoreFiles;
}

uint16_t Describe(const std::string& path, std::string_view dos_name, bool directories_wanted,
                  SearchRecord* record) {
  struct stat st;
  const int stat_errno = stat(path.c_str(), &st) == 0 ? 0 : errno;
  return DescribeOutcome(stat_errno, st, dos_name, directories_wanted, record);
}

// The stat of the entry named host_name in Directory: relative to Directory_fd, a descriptor of
// the directory, where there is one (-1: none), else by its path. 0, or the host's errno.
int StatEntry(int directory_fd, const std::string& directory, const char* host_name,
              struct stat* st) {
  if (directory_fd >= 0) return fstatat(directory_fd, host_name, st, 0) == 0 ? 0 : errno;
  // The path is composed in room kept from one lookup to the next.
  thread_local std::string path;
  AssignHostPath(&path, directory, host_name);
  return stat(path.c_str(), st) == 0 ? 0 : errno;
}

// Describe for an entry of Listing, the listing of Directory: one stat, relative to the
// listing's descriptor of the directory where it has one. That is the directory whose names
// the listing holds: one that has taken its place on the path since is looked in once the
// listing is checked again, within the moment the cache trusts a listing, as for the
// directories on the way.
uint16_t DescribeEntry(const DirectoryListing& listing, const std::string& directory,
                       const DirectoryEntry& entry, bool directories_wanted, SearchRecord* record) {
  struct stat st;
  const int stat_errno = StatEntry(listing.directory_fd(), directory, entry.host_name.c_str(), &st);
  return DescribeOutcome(stat_errno, st, entry.dos_name, directories_wanted, record);
}

// The entry of Listing that a search of Name (no pattern) finds: the one Name names, if it has a
// DOS name, else the one with the DOS name that Name's search template stands for (so that
// "README.TXTX" finds README.TXT as DOS's own matching does).
std::optional<DirectoryEntry> FindWithDosName(const DirectoryListing& listing,
                                              std::string_view name) {
  DirectoryListing::EntryId id = listing.Lookup(name);
  if (id != DirectoryListing::kNoEntry) {
    DirectoryEntry entry = listing.At(id);
    if (!entry.dos_name.empty()) return entry;
  }
  id = listing.LookupDosName(NameOfFields(SearchTemplate(name)));
  if (id == DirectoryListing::kNoEntry) return std::nullopt;
  return listing.At(id);
}

// The code of a search whose walk to its directory failed with Error: a directory on the way
// that is there but could not be read (host_errno, 0 when none was) is a failure of the search.
uint16_t WalkFailure(uint16_t error, int host_errno) {
  return host_errno != 0 ? DosErrorFor(host_errno, HostCall::kFind) : error;
}

// The next entry of Search that matches, from the stage it stands at; moves Search past it.
uint16_t ContinueSearch(NameResolver& resolver, SearchState* search, SearchRecord* record) {
  if (!search->active) return kNoMoreFiles;
  const bool subdirectory = search->directory != "/";
  for (; search->stage < 2; ++search->stage) {
    std::string_view dots = search->stage == 0 ? "." : "..";
    if (!subdirectory || !search->directories_wanted ||
        !TemplateMatches(search->search_template, DotFields(dots))) {
      continue;
    }
    std::string target = search->stage == 0 ? search->directory : HostParent(search->directory);
    const uint16_t described = Describe(target, dots, true, record);
    if (described == kOk) {
      ++search->stage;
      return kOk;
    }
    if (described != kNoMoreFiles) {
      search->active = false;
      return described;
    }
  }
  int host_error = 0;
  const DirectoryListing* listing = resolver.cache().Get(search->directory, &host_error);
  if (listing == nullptr) {
    search->active = false;
    return ListingFailure(host_error);
  }
  // The entries are in ascending order of their fields, those without a DOS name last: the
  // search goes on after the last one returned, wherever it stands in the listing now.
  const std::vector<DirectoryListing::EntryId>& order = listing->DosOrder();
  auto next = order.begin();
  if (search->after_last) {
    next = std::partition_point(order.begin(), order.end(), [&](DirectoryListing::EntryId id) {
      const DirectoryEntry e = listing->At(id);
      return !e.dos_name.empty() && !FieldsBefore(search->last, e.fields);
    });
  }
  for (; next != order.end(); ++next) {
    const DirectoryEntry entry = listing->At(*next);
    if (entry.dos_name.empty()) break;  // those without a DOS name come last
    if (entry.host_type == DT_DIR && !search->directories_wanted) continue;
    if (!TemplateMatches(search->search_template, entry.fields)) continue;
    const uint16_t described =
        DescribeEntry(*listing, search->directory, entry, search->directories_wanted, record);
    if (described == kOk) {
      search->after_last = true;
      search->last = entry.fields;
      return kOk;
    }
    if (described != kNoMoreFiles) {
      search->active = false;
      return described;
    }
  }
  search->active = false;
  return kNoMoreFiles;
}

// The quick way to an entry of the known directory: Last, a name without wildcards, looked up
// in the directory that Known says it is in, without a parse or a walk. Where the directory has
// a kept listing, the listing answers (a search in memory, then one look at the entry); where it
// has none, a name in its exact DOS spelling (a valid 8.3 name in upper case, which is always
// the DOS name of a host entry of that spelling, as no other spelling of it sorts before it) is
// looked at relative to the directory's descriptor. Answered: 0 with *Record filled, or a
// failure of the search; nullopt when the quick way does not answer (nothing found, or not the
// kind of entry wanted): the search then goes the full way, which looks again with every
// listing checked.
std::optional<uint16_t> FindInKnownDirectory(const NameResolver::KnownDirectory& known,
                                             const char* last, bool directories_wanted,
                                             SearchRecord* record) {
  const std::string_view name(last);
  if (HasWildcards(name) || name == "." || name == ".." || DeviceOf(name) != Device::kNone) {
    return std::nullopt;
  }
  if (const DirectoryListing* listing = known.listing) {
    std::optional<DirectoryEntry> entry = FindWithDosName(*listing, name);
    if (!entry) return std::nullopt;
    const uint16_t described =
        DescribeEntry(*listing, known.directory, *entry, directories_wanted, record);
    if (described == kNoMoreFiles) return std::nullopt;
    return described;
  }
  if (!IsUpperAscii(name) || !IsValidShortName(name)) return std::nullopt;
  struct stat st;
  if (fstatat(known.directory_fd, last, &st, 0) != 0 ||
      !DescribeStat(st, name, directories_wanted, record)) {
    return std::nullopt;
  }
  return kOk;
}

}  // namespace

namespace {

// Fills *Record for Entry of Listing (the listing of Directory) as the long-name find reports it:
// 0, 2 when the entry went away or is not of a kind the mask allows, or the failure of a look at
// it that could not be made.
uint16_t DescribeLongEntry(const DirectoryListing& listing, const std::string& directory,
                           const DirectoryEntry& entry, uint16_t attributes,
                           LongSearchRecord* record) {
  struct stat st;
  if (const int stat_errno =
          StatEntry(listing.directory_fd(), directory, entry.host_name.c_str(), &st)) {
    // An entry that went away is not there; one that cannot be looked at fails the search.
    if (EntryGone(stat_errno)) return kFileNotFound;
    return DosErrorFor(stat_errno, HostCall::kFind);
  }
  const bool is_directory = S_ISDIR(st.st_mode);
  if (is_directory ? (attributes & kDirectory) == 0 : !S_ISREG(st.st_mode)) return kFileNotFound;
  LongSearchRecord found;
  found.attribute =
      is_directory ? kDirectory : kArchive | ((st.st_mode & S_IWUSR) == 0 ? kReadOnly : 0);
  found.date_time = PackedLocalTime(st.st_mtim.tv_sec);
  found.size = is_directory ? 0 : static_cast<uint64_t>(st.st_size);
  std::memcpy(found.long_name, entry.host_name.c_str(),
              std::min(entry.host_name.size(), sizeof found.long_name - 1));
  std::memcpy(found.short_name, entry.dos_name.c_str(),
              std::min(entry.dos_name.size(), sizeof found.short_name - 1));
  *record = found;
  return kOk;
}

}  // namespace

uint16_t FindLongEntry(NameResolver& resolver, const char* name, uint16_t attributes,
                       LongSearchRecord* record) {
  const std::string_view text(name);
  if (text.size() > static_cast<size_t>(kMaxLongNameChars)) return kPathNotFound;
  // In the directory known from the search before, through its kept listing: what that does not
  // find (or finds gone) is looked for the full way, with the listing checked.
  std::string_view known_last;
  if (const NameResolver::KnownDirectory* known =
          resolver.RecallDirectory(text, &known_last, true)) {
    if (known->listing != nullptr) {
      if (const DirectoryListing::EntryId id = known->listing->Lookup(known_last);
          id != DirectoryListing::kNoEntry) {
        const uint16_t described = DescribeLongEntry(*known->listing, known->directory,
                                                     known->listing->At(id), attributes, record);
        if (described != kFileNotFound) return described;
      }
    }
  }
  // The directory part is resolved as for any name: it is walked to by a name of its own, with
  // a last component that stands for the long one.
  const size_t last_at = text.find_last_of("\\/:") + 1;  // 0 when there is no separator
  const std::string_view last = text.substr(last_at);
  std::string directory_name(text.substr(0, last_at));
  directory_name += 'X';
  const DosPath path = ParseDosPath(directory_name.c_str());
  std::string directory;
  const DirectoryListing* listing = nullptr;
  int host_error = 0;
  if (uint16_t error = resolver.ResolveListing(path, &directory, &listing, &host_error)) {
    return WalkFailure(error, host_error);
  }
  if (listing == nullptr) return DosErrorFor(host_error, HostCall::kFind);
  if (last.empty()) return kFileNotFound;
  const DirectoryListing::EntryId id = listing->Lookup(last);
  if (id == DirectoryListing::kNoEntry) return kFileNotFound;
  const uint16_t described =
      DescribeLongEntry(*listing, directory, listing->At(id), attributes, record);
  if (described == kOk) resolver.RememberDirectory(text, directory, listing);
  return described;
}

uint16_t FindFirstEntry(NameResolver& resolver, const char* name, uint16_t attributes,
                        SearchRecord* record, SearchState* search) {
  *search = SearchState{};
  const bool directories_wanted = (attributes & kDirectory) != 0;
  std::string_view known_last;
  if (const NameResolver::KnownDirectory* known = resolver.RecallDirectory(name, &known_last)) {
    if (std::optional<uint16_t> answered =
            FindInKnownDirectory(*known, known_last.data(), directories_wanted, record)) {
      resolver.ForgetFound();
      return *answered;
    }
  }
  struct stat st;
  if (const NameResolver::FoundEntry* found = resolver.RecallFound(name)) {
    // The entry this name found a moment ago, looked at again: in the listed directory it was
    // found in, or by its path.
    if (StatEntry(found->directory_fd, found->directory, found->host_name.c_str(), &st) == 0 &&
        DescribeStat(st, found->dos_name, directories_wanted, record)) {
      return kOk;
    }
  }
  resolver.ForgetFound();
  DosPath path = ParseDosPath(name);
  std::string directory;
  if (resolver.FindExactSpelling(path, true, &directory, &st) &&
      DescribeStat(st, path.components.back(), directories_wanted, record)) {
    resolver.RememberFound(name, directory, path.components.back(), path.components.back(),
                           nullptr);
    resolver.RememberDirectory(name, directory, nullptr);
    return kOk;
  }
  const DirectoryListing* listing = nullptr;
  int host_error = 0;
  // A name without wildcards is looked up in a listing checked a moment ago, as the
  // directories on its way are; only when that does not find it is the name resolved again with
  // every listing checked (a file made since, a directory that took a name on the way). What
  // such a listing still hides for that moment is an entry made since that takes the name over
  // from the one it finds (the exact spelling made beside another case), and a directory that
  // took the place of the one listed while that one still exists elsewhere (its entries are
  // looked at in the directory listed). A search with wildcards lists the directory as it
  // stands.
  const bool single_entry =
      !path.ends_in_separator && !path.components.empty() && !HasWildcards(path.components.back());
  const std::string_view last = single_entry ? std::string_view(path.components.back()) : "";
  if (single_entry && (last == "." || last == ".." || DeviceOf(last) != Device::kNone)) {
    // No entry of the directory's listing: the directory is walked to, and not listed.
    if (uint16_t error = resolver.ResolveListing(path, &directory, nullptr, &host_error)) {
      return WalkFailure(error, host_error);
    }
    if (Device device = DeviceOf(last); device != Device::kNone) {
      // A device is found in every directory, under its own name, as DOS finds it.
      SearchRecord found = {};
      found.attribute = kDevice;
      found.date_time = PackedLocalTime(std::time(nullptr));
      std::strncpy(found.name, device == Device::kNul ? "NUL" : "CON", sizeof found.name - 1);
      *record = found;
      return kOk;
    }
    const std::string target = last == "." ? directory : HostParent(directory);
    if (directory == "/") return kNoMoreFiles;
    return Describe(target, last, directories_wanted, record);
  }
  bool unchecked_listing = false;
  if (uint16_t error = resolver.ResolveListing(path, &directory, &listing, &host_error,
                                               single_entry ? &unchecked_listing : nullptr)) {
    return WalkFailure(error, host_error);
  }
  std::string pattern =
      path.ends_in_separator || path.components.empty() ? "" : path.components.back();

  if (listing == nullptr) return DosErrorFor(host_error, HostCall::kFind);

  if (!HasWildcards(pattern)) {
    auto find_in = [&](const DirectoryListing& in) -> uint16_t {
      const std::optional<DirectoryEntry> entry = FindWithDosName(in, pattern);
      if (!entry) return kNoMoreFiles;
      const uint16_t described = DescribeEntry(in, directory, *entry, directories_wanted, record);
      if (described == kOk) {
        resolver.RememberFound(name, directory, entry->host_name, entry->dos_name, &in);
        resolver.RememberDirectory(name, directory, &in);
      }
      return described;
    };
    const uint16_t found = find_in(*listing);
    if (found != kNoMoreFiles || !unchecked_listing) return found;
    if (uint16_t error = resolver.ResolveListing(path, &directory, &listing, &host_error)) {
      return WalkFailure(error, host_error);
    }
    if (listing == nullptr) return DosErrorFor(host_error, HostCall::kFind);
    return find_in(*listing);
  }

  search->active = true;
  search->directory = std::move(directory);
  search->search_template = SearchTemplate(pattern);
  search->directories_wanted = directories_wanted;
  return ContinueSearch(resolver, search, record);
}

uint16_t ProbeDirectoryEntries(NameResolver& resolver, const char* name) {
  // The directory is walked to by a name of its own in it, as for a search of a pattern there.
  std::string directory_name(name);
  directory_name += 'X';
  const DosPath path = ParseDosPath(directory_name.c_str());
  std::string directory;
  int host_error = 0;
  if (uint16_t error = resolver.ResolveListing(path, &directory, nullptr, &host_error)) {
    return WalkFailure(error, host_error);
  }
  const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A directory that cannot be opened or read fails as a search's listing of it would.
  if (fd < 0) return DosErrorFor(errno, HostCall::kFind);
  // Entries are read a few at a time: the first file of a directory is as a rule among them.
  alignas(dirent64) char buffer[4096];
  uint16_t outcome = kOk;
  for (bool looking = true; looking;) {
    const ssize_t n = getdents64(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n < 0) outcome = DosErrorFor(errno, HostCall::kFind);
      break;
    }
    for (ssize_t at = 0; at < n && looking;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
      at += entry->d_reclen;
      const std::string_view entry_name = entry->d_name;
      // What a search passes by without a look: the dots, the layer's own files in the making
      // and directories (a search of files never looks at them).
      if (entry_name == "." || entry_name == ".." || entry_name.starts_with(kHiddenHostPrefix) ||
          entry->d_type == DT_DIR) {
        continue;
      }
      struct stat st;
      if (fstatat(fd, entry->d_name, &st, 0) == 0) {
        // A file answers; anything else (a directory behind a link, a pipe) is passed by.
        looking = !S_ISREG(st.st_mode);
      } else if (!EntryGone(errno)) {
        outcome = DosErrorFor(errno, HostCall::kFind);
        looking = false;
      }
    }
  }
  close(fd);
  return outcome;
}

uint16_t FindNextEntry(NameResolver& resolver, SearchState* search, SearchRecord* record) {
  // Find next knows no failure of its own: a search that cannot go on has no more entries.
  return ContinueSearch(resolver, search, record) == kOk ? kOk : kNoMoreFiles;
}

}  // namespace dos
