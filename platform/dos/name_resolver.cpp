#include "platform/dos/name_resolver.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/dos/dos_services.h"

namespace dos {

namespace {

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

// The host's working directory, or "" when it cannot be read.
std::string HostWorkingDirectory() {
  std::unique_ptr<char, decltype(&std::free)> cwd(getcwd(nullptr, 0), &std::free);
  return cwd ? std::string(cwd.get()) : std::string();
}

// Whether an errno of a look at an entry says only that it is not there (or not on that path).
bool NotThere(int host_errno) {
  return host_errno == ENOENT || host_errno == ENOTDIR;
}

// Whether the entry is a directory (symbolic links followed): 0 when it is, ENOENT when it is
// not (or is gone, or a link that leads nowhere), or the errno of a look at it that failed.
int DirectoryEntryError(const std::string& directory, const Match& match) {
  if (match.host_type == DT_DIR) return 0;
  if (match.host_type != DT_UNKNOWN && match.host_type != DT_LNK) return ENOENT;
  struct stat st;
  if (stat(JoinHostPath(directory, match.host_name).c_str(), &st) != 0) {
    return NotThere(errno) ? ENOENT : errno;
  }
  return S_ISDIR(st.st_mode) ? 0 : ENOENT;
}

// The entry that Component names in the listing of Directory: 0 when one does, ENOENT when none
// does, or the errno of a failure that leaves it unknown. When the directory could not be
// listed (Listing is nullptr, host_errno why), only the exact host name is found; a directory
// that may be searched but not listed then has no other, while a directory that could not be
// listed for any other reason (no handle, no memory) may have it under another spelling.
int MatchIn(const DirectoryListing* listing, int host_errno, const std::string& directory,
            std::string_view component, Match* out) {
  if (listing != nullptr) {
    const DirectoryListing::EntryId id = listing->Lookup(component);
    if (id == DirectoryListing::kNoEntry) return ENOENT;
    const DirectoryEntry entry = listing->At(id);
    *out = {entry.host_name, entry.dos_name, entry.host_type};
    return 0;
  }
  struct stat st;
  if (NotThere(host_errno)) return ENOENT;
  if (lstat(JoinHostPath(directory, component).c_str(), &st) != 0) {
    if (!NotThere(errno)) return errno;
    return host_errno == EACCES ? ENOENT : host_errno;
  }
  std::string dos_name = IsValidShortName(component) ? UpperAscii(component) : std::string();
  uint8_t type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
  *out = {std::string(component), dos_name, type};
  return 0;
}

}  // namespace

Device DeviceOf(std::string_view component) {
  std::string base = UpperAscii(component.substr(0, component.find('.')));
  if (base == "NUL") return Device::kNul;
  if (base == "CON") return Device::kCon;
  return Device::kNone;
}

std::string ResolvedName::HostPath() const {
  return JoinHostPath(directory, host_name);
}

std::string JoinHostPath(const std::string& directory, std::string_view name) {
  std::string path;
  AssignHostPath(&path, directory, name);
  return path;
}

void AssignHostPath(std::string* path, const std::string& directory, std::string_view name) {
  path->reserve(directory.size() + 1 + name.size());
  path->assign(directory);
  if (path->empty() || path->back() != '/') path->push_back('/');
  path->append(name);
}

std::string HostParent(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return path.substr(0, slash);
}

DosPath ParseDosPath(const char* name) {
  std::string_view text(name);
  DosPath path;
  path.too_long = text.size() > static_cast<size_t>(kMaxNameChars);
  if (text.size() >= 2 && text[1] == ':') {
    char letter = UpperAscii(text.substr(0, 1))[0];
    path.drive = (letter >= 'A' && letter <= 'Z') ? static_cast<uint8_t>(letter - 'A') : 0xFF;
    text.remove_prefix(2);
  }
  path.absolute = !text.empty() && IsSeparator(text[0]);
  path.ends_in_separator = !text.empty() && IsSeparator(text.back());
  path.components.reserve(
      static_cast<size_t>(std::count_if(text.begin(), text.end(), IsSeparator)) + 1);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = start;
    while (end < text.size() && !IsSeparator(text[end])) ++end;
    if (end > start) path.components.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return path;
}

bool NameResolver::LookUp(const std::string& host_directory, std::string_view component,
                          Match* out) {
  int error = 0;
  const DirectoryListing* listing = cache_->Get(host_directory, &error);
  return MatchIn(listing, error, host_directory, component, out) == 0;
}

int NameResolver::StepInto(const std::string& directory, const std::string& component, bool recent,
                           Match* out, bool* unchecked, int64_t* oldest_check_ns) {
  int error = 0;
  bool step_unchecked = false;
  int64_t checked_ns = cache_->clock().MonotonicNs();
  const DirectoryListing* listing =
      recent ? cache_->GetRecent(directory, &error, &step_unchecked, &checked_ns)
             : cache_->Get(directory, &error);
  int outcome = MatchIn(listing, error, directory, component, out);
  if (outcome == 0) outcome = DirectoryEntryError(directory, *out);
  if (outcome == 0) {
    *unchecked = *unchecked || step_unchecked;
    *oldest_check_ns = std::min(*oldest_check_ns, checked_ns);
    return 0;
  }
  if (!step_unchecked) return outcome;
  // What a moment-old listing did not show may be there now.
  error = 0;
  listing = cache_->Get(directory, &error);
  outcome = MatchIn(listing, error, directory, component, out);
  return outcome == 0 ? DirectoryEntryError(directory, *out) : outcome;
}

bool NameResolver::IsCurrent(const Remembered& remembered, int64_t now_ns) const {
  return remembered.valid && remembered.generation == cache_->generation() &&
         now_ns < remembered.expires_ns;
}

const NameResolver::FoundEntry* NameResolver::RecallFound(std::string_view name) const {
  if (!IsCurrent(found_, cache_->clock().MonotonicNs()) || found_.entry.name != name) {
    return nullptr;
  }
  return &found_.entry;
}

void NameResolver::RememberFound(std::string_view name, const std::string& directory,
                                 std::string_view host_name, std::string_view dos_name,
                                 const DirectoryListing* listing) {
  found_.valid = false;
  // Only an entry reached by the walk remembered last, from the root.
  if (!walk_.valid || !walk_.absolute || walk_.host_directory != directory) return;
  int64_t oldest_check_ns = walk_.oldest_check_ns;
  if (listing != nullptr) {
    const std::optional<int64_t> checked_ns = cache_->CheckedNs(directory);
    if (!checked_ns) return;
    oldest_check_ns = std::min(oldest_check_ns, *checked_ns);
  }
  Remember(&found_, oldest_check_ns);
  found_.generation = walk_.generation;
  found_.entry.name.assign(name);
  found_.entry.directory.assign(directory);
  found_.entry.host_name.assign(host_name);
  found_.entry.dos_name.assign(dos_name);
  found_.entry.directory_fd = listing != nullptr ? listing->directory_fd() : -1;
}

NameResolver::~NameResolver() {
  if (known_.own_fd >= 0) close(known_.own_fd);
}

const NameResolver::KnownDirectory* NameResolver::RecallDirectory(std::string_view name,
                                                                  std::string_view* last,
                                                                  bool long_name) const {
  const std::string& prefix = known_.known.prefix;
  const size_t max_chars = static_cast<size_t>(long_name ? kMaxLongNameChars : kMaxNameChars);
  if (!known_.valid || name.size() <= prefix.size() || name.size() > max_chars ||
      name.compare(0, prefix.size(), prefix) != 0) {
    return nullptr;
  }
  const std::string_view rest = name.substr(prefix.size());
  if (std::any_of(rest.begin(), rest.end(), IsSeparator)) return nullptr;
  // The expanded name must fit DOS: with its last component for a DOS name, with one character
  // standing for it for a long one (as its directory is walked to).
  const size_t dos_chars = known_.known.dos_chars;
  const size_t last_chars = long_name ? 1 : rest.size();
  if (2 + dos_chars + (dos_chars > 1 ? 1 : 0) + last_chars > static_cast<size_t>(kMaxNameChars)) {
    return nullptr;
  }
  if (!IsCurrent(known_, cache_->clock().MonotonicNs())) return nullptr;
  *last = rest;
  return &known_.known;
}

void NameResolver::RememberDirectory(std::string_view name, const std::string& directory,
                                     const DirectoryListing* listing) {
  // Only a directory reached by the walk remembered last, from the root.
  if (!walk_.valid || !walk_.absolute || walk_.host_directory != directory) {
    known_.valid = false;
    return;
  }
  const size_t separator = name.find_last_of("\\/");
  if (separator == std::string_view::npos) {
    known_.valid = false;
    return;
  }
  int64_t oldest_check_ns = walk_.oldest_check_ns;
  if (listing != nullptr) {
    const std::optional<int64_t> checked_ns = cache_->CheckedNs(directory);
    if (!checked_ns) {
      known_.valid = false;
      return;
    }
    oldest_check_ns = std::min(oldest_check_ns, *checked_ns);
  }
  KnownDirectory& known = known_.known;
  const std::string_view prefix = name.substr(0, separator + 1);
  known_.valid = false;
  if (known_.own_fd >= 0) {
    close(known_.own_fd);
    known_.own_fd = -1;
  }
  if (listing != nullptr) {
    known.directory_fd = listing->directory_fd();
  } else {
    // The directory just walked to, opened for looking at names only: it takes no handle of
    // DOS's, and reads nothing.
    known_.own_fd = open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    known.directory_fd = known_.own_fd;
  }
  if (known.directory_fd < 0) return;
  Remember(&known_, oldest_check_ns);
  known_.generation = walk_.generation;
  known.prefix.assign(prefix);
  known.directory.assign(directory);
  known.listing = listing;
  known.dos_chars = walk_.dos_chars;
}

void NameResolver::Remember(Remembered* remembered, int64_t oldest_check_ns) {
  remembered->valid = true;
  remembered->generation = cache_->generation();
  remembered->oldest_check_ns = oldest_check_ns;
  remembered->expires_ns = oldest_check_ns + DirectoryCache::kRecentCheckMs * 1'000'000;
}

uint16_t NameResolver::WalkDirectories(const DosPath& path, bool recent,
                                       std::string* host_directory, bool* unchecked,
                                       size_t* dos_chars, int* failure_errno) {
  *unchecked = false;
  if (path.drive != kHostDrive || path.too_long) return kPathNotFound;
  const int64_t now_ns = cache_->clock().MonotonicNs();
  std::string directory = "/";
  if (!path.absolute) {
    directory = HostWorkingDirectory();
    if (directory.empty()) return kPathNotFound;
  }
  size_t directories = path.components.size();
  if (!path.ends_in_separator && directories > 0) --directories;
  // The components walked, each followed by a 0: the key a walk is remembered under.
  auto matches_key = [&](std::string_view key) {
    for (size_t i = 0; i < directories; ++i) {
      const std::string& component = path.components[i];
      if (key.size() <= component.size() || key.compare(0, component.size(), component) != 0 ||
          key[component.size()] != '\0') {
        return false;
      }
      key.remove_prefix(component.size() + 1);
    }
    return key.empty();
  };
  if (!recent) {
    walk_.valid = false;
  } else if (IsCurrent(walk_, now_ns) && walk_.absolute == path.absolute &&
             matches_key(walk_.key) && (path.absolute || walk_.cwd == directory)) {
    *unchecked = true;
    *dos_chars = walk_.dos_chars;
    *host_directory = walk_.host_directory;
    return kOk;
  }

  int64_t oldest_check_ns = now_ns;
  // The lengths of the DOS names of the directories from the root, for DOS's path limit.
  std::vector<size_t> dos_lengths;
  if (!path.absolute) {
    const WorkingDirectoryForms& forms = FormsOf(directory, &oldest_check_ns);
    if (forms.error != kOk) return kPathNotFound;
    dos_lengths = forms.lengths;
  }
  const std::string cwd = path.absolute ? std::string() : directory;
  for (size_t i = 0; i < directories; ++i) {
    const std::string& component = path.components[i];
    if (component == ".") continue;
    if (component == "..") {
      directory = HostParent(directory);
      if (!dos_lengths.empty()) dos_lengths.pop_back();
      continue;
    }
    if (HasWildcards(component)) return kPathNotFound;
    Match match;
    if (int step = StepInto(directory, component, recent, &match, unchecked, &oldest_check_ns)) {
      if (step != ENOENT && failure_errno != nullptr) *failure_errno = step;
      return kPathNotFound;
    }
    directory = JoinHostPath(directory, match.host_name);
    dos_lengths.push_back(match.dos_name.empty() ? match.host_name.size() : match.dos_name.size());
  }
  size_t chars = dos_lengths.empty() ? 1 : 0;  // "\" alone at the root
  for (size_t length : dos_lengths) chars += 1 + length;
  if (chars > kMaxPathChars) return kPathNotFound;
  if (recent) {
    Remember(&walk_, oldest_check_ns);
    walk_.absolute = path.absolute;
    walk_.cwd = cwd;
    walk_.key.clear();
    for (size_t i = 0; i < directories; ++i) walk_.key.append(path.components[i]).push_back('\0');
    walk_.host_directory = directory;
    walk_.dos_chars = chars;
  }
  *dos_chars = chars;
  *host_directory = std::move(directory);
  return kOk;
}

uint16_t NameResolver::ResolveDirectory(const DosPath& path, std::string* host_directory) {
  bool unchecked = false;
  size_t dos_chars = 0;
  return WalkDirectories(path, false, host_directory, &unchecked, &dos_chars);
}

uint16_t NameResolver::ResolveListing(const DosPath& path, std::string* host_directory,
                                      const DirectoryListing** listing, int* host_errno,
                                      bool* unchecked_listing) {
  bool unchecked = false;
  size_t dos_chars = 0;
  if (host_errno != nullptr) *host_errno = 0;
  if (uint16_t error =
          WalkDirectories(path, true, host_directory, &unchecked, &dos_chars, host_errno)) {
    return error;
  }
  // The whole name as DOS expands it: drive, directory part, separator and last component.
  if (!path.ends_in_separator && !path.components.empty()) {
    const size_t separator = dos_chars > 1 ? 1 : 0;
    if (2 + dos_chars + separator + path.components.back().size() >
        static_cast<size_t>(kMaxNameChars)) {
      return kFileNotFound;
    }
  }
  if (listing == nullptr) return kOk;  // the directory only
  *host_errno = 0;
  if (unchecked_listing != nullptr) {
    *listing = cache_->GetRecent(*host_directory, host_errno, unchecked_listing);
  } else {
    *listing = cache_->Get(*host_directory, host_errno);
  }
  if (*listing == nullptr && unchecked && (*host_errno == ENOENT || *host_errno == ENOTDIR)) {
    // A directory on the way was renamed, removed or replaced since its listing was checked.
    *host_errno = 0;
    if (uint16_t error =
            WalkDirectories(path, false, host_directory, &unchecked, &dos_chars, host_errno)) {
      return error;
    }
    *host_errno = 0;
    *listing = cache_->Get(*host_directory, host_errno);
    if (unchecked_listing != nullptr) *unchecked_listing = false;
  }
  return kOk;
}

bool NameResolver::FindExactSpelling(const DosPath& path, bool follow, std::string* host_directory,
                                     struct stat* st) {
  if (path.ends_in_separator || path.components.empty()) return false;
  const std::string& last = path.components.back();
  if (!IsUpperAscii(last) || !IsValidShortName(last) || HasWildcards(last) ||
      DeviceOf(last) != Device::kNone) {
    return false;
  }
  bool unchecked = false;
  size_t dos_chars = 0;
  std::string directory;
  if (WalkDirectories(path, true, &directory, &unchecked, &dos_chars) != kOk) return false;
  // A directory whose listing is kept is answered by that listing once its stamp is checked,
  // which takes no more host calls than a look for the exact spelling that may fail.
  if (cache_->Holds(directory)) return false;
  if (2 + dos_chars + (dos_chars > 1 ? 1 : 0) + last.size() > static_cast<size_t>(kMaxNameChars)) {
    return false;
  }
  const std::string entry = JoinHostPath(directory, last);
  if ((follow ? stat(entry.c_str(), st) : lstat(entry.c_str(), st)) != 0) return false;
  *host_directory = std::move(directory);
  return true;
}

uint16_t NameResolver::Resolve(const char* name, ResolvedName* out) {
  DosPath path = ParseDosPath(name);
  ResolvedName result;
  struct stat st;
  if (FindExactSpelling(path, false, &result.directory, &st)) {
    result.last = path.components.back();
    result.found = true;
    result.host_name = result.last;
    result.dos_name = result.last;
    result.host_type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
    *out = std::move(result);
    return kOk;
  }
  const DirectoryListing* listing = nullptr;
  int listing_error = 0;
  if (uint16_t error = ResolveListing(path, &result.directory, &listing, &listing_error)) {
    return error;
  }
  result.empty_name = path.components.empty() && !path.absolute;
  if (!path.ends_in_separator && !path.components.empty()) result.last = path.components.back();
  const std::string& last = result.last;
  if (last.empty()) {
    // The name stops at a directory: there is no entry to name.
  } else if (last == "." || last == "..") {
    result.found = true;
    result.host_name = last;
    result.dos_name = last;
    result.host_type = DT_DIR;
  } else if ((result.device = DeviceOf(last)) != Device::kNone) {
    result.dos_name = UpperAscii(last);
  } else if (!HasWildcards(last)) {
    Match match;
    if (MatchIn(listing, listing_error, result.directory, last, &match) == 0) {
      result.found = true;
      result.host_name = std::move(match.host_name);
      result.dos_name = std::move(match.dos_name);
      result.host_type = match.host_type;
    } else {
      result.host_name = LowerAscii(last);
    }
  }
  *out = std::move(result);
  return kOk;
}

uint16_t NameResolver::CurrentDirectory(std::string* dos_directory, std::string* short_form_out) {
  std::string cwd = HostWorkingDirectory();
  int64_t oldest_check_ns = 0;
  const WorkingDirectoryForms& forms = FormsOf(cwd, &oldest_check_ns);
  if (forms.error != kOk) return forms.error;
  if (short_form_out != nullptr) *short_form_out = forms.short_form;
  if (forms.plain.size() <= kMaxDirChars) {
    *dos_directory = forms.plain;
  } else {
    *dos_directory = forms.short_form;
  }
  return kOk;
}

const NameResolver::WorkingDirectoryForms& NameResolver::FormsOf(const std::string& cwd,
                                                                 int64_t* oldest_check_ns) {
  const int64_t now_ns = cache_->clock().MonotonicNs();
  if (IsCurrent(forms_, now_ns) && forms_.cwd == cwd) {
    *oldest_check_ns = std::min(*oldest_check_ns, forms_.oldest_check_ns);
    return forms_.forms;
  }
  forms_.valid = false;
  forms_.cwd = cwd;
  WorkingDirectoryForms& forms = forms_.forms;
  forms = WorkingDirectoryForms{};
  int64_t oldest_ns = now_ns;
  if (cwd.empty() || cwd[0] != '/') {
    forms.error = kPathNotFound;
    return forms;
  }
  // Each component in its plain form (upper case) when that form names it again, else by its
  // DOS name; the short form writes every component that is no valid 8.3 name by its DOS name.
  std::string plain, short_form;
  std::string parent = "/";
  size_t start = 1;
  while (start < cwd.size()) {
    size_t end = cwd.find('/', start);
    if (end == std::string::npos) end = cwd.size();
    std::string component = cwd.substr(start, end - start);
    start = end + 1;
    if (component.empty()) continue;
    std::string upper = UpperAscii(component);
    std::string dos_name = upper;
    int error = 0;
    bool unchecked = false;
    int64_t checked_ns = now_ns;
    const DirectoryListing* listing = cache_->GetRecent(parent, &error, &unchecked, &checked_ns);
    if (listing != nullptr && unchecked &&
        listing->LookupHostName(component) == DirectoryListing::kNoEntry) {
      listing = cache_->Get(parent, &error);  // a directory made since the listing was checked
      checked_ns = now_ns;
    }
    oldest_ns = std::min(oldest_ns, checked_ns);
    if (listing != nullptr) {
      const DirectoryListing::EntryId own = listing->LookupHostName(component);
      const DirectoryListing::EntryId named = listing->Lookup(upper);
      if (own != DirectoryListing::kNoEntry && !listing->At(own).dos_name.empty()) {
        dos_name = listing->At(own).dos_name;
        bool breaks_path = upper.find('\\') != std::string::npos || HasWildcards(upper);
        if (named != own || breaks_path) upper = dos_name;
      }
    }
    const std::string& short_name = IsValidShortName(component) ? upper : dos_name;
    if (!plain.empty()) plain += '\\';
    if (!short_form.empty()) short_form += '\\';
    plain += upper;
    short_form += short_name;
    forms.lengths.push_back(short_name.size());
    parent = JoinHostPath(parent, component);
  }
  if (short_form.size() > kMaxDirChars) {
    forms.error = kPathNotFound;
  } else {
    forms.plain = std::move(plain);
    forms.short_form = std::move(short_form);
  }
  Remember(&forms_, oldest_ns);
  *oldest_check_ns = std::min(*oldest_check_ns, oldest_ns);
  return forms;
}

}  // namespace dos
