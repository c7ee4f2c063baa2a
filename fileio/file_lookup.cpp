#include "fileio/file_lookup.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/dos_name.h"

namespace fileio {

using textutil::PackedDateTime;
using textutil::Str255;

namespace {

// The only entries a lookup finds: ordinary, read-only and archive files. A directory, a
// volume label or a hidden or system file is never taken for a listed file or a list.
constexpr uint16_t kSearchMask = dos::kReadOnly | dos::kArchive;

constexpr int kDirChars = 67;
constexpr int kNameChars = 8;
constexpr int kExtChars = 4;

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

char UpperAscii(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Whether Name is a full name already as ExpandName writes it: an upper-case drive letter, ":\",
// and components in upper case separated by single backslashes, none of them "." or "..".
bool IsFullNameAlready(std::string_view name) {
  if (name.size() < 3 || name[0] < 'A' || name[0] > 'Z' || name[1] != ':' || name[2] != '\\') {
    return false;
  }
  size_t component_start = 3;
  for (size_t i = 3; i <= name.size(); ++i) {
    const char c = i < name.size() ? name[i] : '\\';
    if (c == '/' || (c >= 'a' && c <= 'z')) return false;
    if (c != '\\') continue;
    const std::string_view component = name.substr(component_start, i - component_start);
    const bool last = i == name.size();
    if ((component.empty() && !last) || component == "." || component == "..") {
      return false;
    }
    component_start = i + 1;
  }
  return true;
}

// The full upper-case path of Name: its drive (or the current drive), the drive's current
// directory in front of a name that does not start at the root, "." and ".." resolved without
// ever climbing above the root, "\" and "/" both separators and a run of them taken as one.
// A name that ends in a separator keeps one backslash at its end; a bare drive is its root.
std::string ExpandName(std::string_view name) {
  if (IsFullNameAlready(name)) return std::string(name);
  dos::Services& services = dos::Current();
  char drive;
  std::string_view rest;
  if (name.size() >= 2 && name[1] == ':') {
    drive = UpperAscii(name[0]);
    rest = name.substr(2);
  } else {
    drive = static_cast<char>('A' + services.CurrentDrive());
    rest = name;
  }

  std::string path;
  if (rest.empty() || !IsSeparator(rest.front())) {
    char directory[dos::kMaxDirChars + 1] = {};
    // A drive that is no letter has no current directory to ask for; the search then fails
    // on the drive itself.
    if (drive < 'A' || drive > 'Z' ||
        services.CurrentDirectory(static_cast<uint8_t>(drive - 'A' + 1), directory) != 0) {
      directory[0] = '\0';
    }
    path.push_back('\\');
    path += directory;
    if (directory[0] != '\0') path += '\\';
  }
  path.append(rest);
  for (char& c : path) c = UpperAscii(c);

  std::vector<std::string_view> components;
  components.reserve(static_cast<size_t>(std::count_if(path.begin(), path.end(), IsSeparator)) + 1);
  std::string_view remaining = path;
  while (!remaining.empty()) {
    size_t end = 0;
    while (end < remaining.size() && !IsSeparator(remaining[end])) ++end;
    std::string_view component = remaining.substr(0, end);
    remaining.remove_prefix(end < remaining.size() ? end + 1 : end);
    if (component.empty() || component == ".") continue;
    if (component == "..") {
      if (!components.empty()) components.pop_back();
      continue;
    }
    components.push_back(component);
  }

  std::string full;
  full.reserve(path.size() + 3);
  full.push_back(drive);
  full += ":\\";
  for (size_t i = 0; i < components.size(); ++i) {
    if (i > 0) full += '\\';
    full.append(components[i]);
  }
  if (!components.empty() && IsSeparator(path.back())) full += '\\';
  return full;
}

// The full name DOS is given for Name: expanded, and ending at its first 0, since DOS takes a
// name as a zero-terminated text.
std::string DosFullName(const Str255& name) {
  std::string full = ExpandName(name.View());
  full.resize(std::min(full.size(), full.find('\0')));
  return full;
}

// Name up to its first 0: what DOS takes of it.
std::string_view UpToZero(std::string_view name) {
  return name.substr(0, name.find('\0'));
}

// Whether a directory in full form ending in a backslash, followed by Name, is in full form
// still: Name is one component that is neither "." nor "..", without "/" or lower-case letters.
bool StaysInFullForm(std::string_view name) {
  if (name == "." || name == "..") return false;
  for (char c : name) {
    if (c == '\\' || c == '/' || (c >= 'a' && c <= 'z')) return false;
  }
  return true;
}

// Whether Name, after a directory in full form ending in a backslash, is the last component of
// a name in full form and nothing else: StaysInFullForm, and it holds no ":" or 0 either.
bool IsPlainComponent(std::string_view name) {
  if (name == "." || name == "..") return false;
  for (char c : name) {
    if (c == '\\' || c == '/' || c == ':' || c == '\0' || (c >= 'a' && c <= 'z')) return false;
  }
  return true;
}

// The length of a full name's directory part: drive and trailing backslash included.
size_t DirectoryChars(const std::string& full) {
  return full.find_last_of("\\:") + 1;
}

// Whether DOS takes a full name whole: at most 79 characters, in a directory of at most 67.
bool FullNameFits(const std::string& full) {
  return full.size() <= dos::kMaxNameChars && DirectoryChars(full) <= kDirChars;
}

}  // namespace

void FileLookup::Init(uint16_t /*attr_mask*/) {
  Error = 1;
  Attr = kSearchMask;
}

void FileLookup::Done() {}

Str255 FileLookup::ExpandedDirectory(const Str255& name) {
  const std::string full = DosFullName(name);
  if (!FullNameFits(full)) return Str255();
  return Str255(std::string_view(full).substr(0, DirectoryChars(full)));
}

bool FileLookup::FitsDos(const Str255& name) {
  return FullNameFits(DosFullName(name));
}

size_t FileLookup::ExpandedChars(const Str255& name) {
  return DosFullName(name).size();
}

FileLookup FileLookup::Of(const Str255& name) {
  FileLookup lookup;
  lookup.Init();
  lookup.Find(name);
  lookup.Done();
  // The search filled this function's own record: the transfer area must not stay on it.
  dos::Current().SetTransferArea(nullptr);
  return lookup;
}

void FileLookup::Find(const Str255& name) {
  // A name in full form already (the files directory and a listed name, mostly) is taken as it
  // stands, up to its first 0, without a copy; any other is expanded.
  if (IsFullNameAlready(name.View())) {
    SearchFullName(UpToZero(name.View()));
  } else {
    SearchFullName(DosFullName(name));
  }
}

void FileLookup::FindIn(const Str255& dir, const Str255& name) {
  if (!(known_dir_ == dir)) {
    known_dir_ = dir;
    known_dir_full_ = dir.Last() == '\\' && IsFullNameAlready(dir.View());
    known_dir_whole_ = dir.View().find('\0') == std::string_view::npos;
  }
  if (known_dir_full_ && dir.Length() + name.Length() <= Str255::kMaxLength) {
    if (known_dir_whole_ && IsPlainComponent(name.View())) {
      SearchInDirectory(dir.View(), name.View());
      return;
    }
    if (StaysInFullForm(name.View())) {
      SearchFullName(UpToZero((dir + name).View()));
      return;
    }
  }
  Find(dir + name);
}

void FileLookup::SearchInDirectory(std::string_view dir, std::string_view name) {
  // What SearchFullName does with Dir + Name, knowing where the name starts: after Dir's
  // backslash, since Name holds no separator, ":" or 0. Together they are at most 255
  // characters.
  Dir.Assign(dir.substr(0, std::min<size_t>(dir.size(), kDirChars)));
  fits_ = dir.size() + name.size() <= dos::kMaxNameChars && dir.size() <= kDirChars;
  SetNameParts(name);
  StartSearch(dir, name);
}

void FileLookup::SetNameParts(std::string_view file_name) {
  size_t dot = 0;
  while (dot < file_name.size() && file_name[dot] != '.') ++dot;
  NamePart.Assign(file_name.substr(0, std::min<size_t>(dot, kNameChars)));
  ExtPart.Assign(dot == file_name.size() ? std::string_view() : file_name.substr(dot, kExtChars));
}

void FileLookup::StartSearch(std::string_view dir, std::string_view name) {
  full_size_valid_ = false;
  if (!fits_) {
    Entry = {};
    Error = dos::kPathNotFound;
    return;
  }
  dos::Services& services = dos::Current();
  services.SetTransferArea(&Entry);
  char search_name[dos::kMaxNameChars + 1];
  std::memcpy(search_name, dir.data(), dir.size());
  if (!name.empty()) std::memcpy(search_name + dir.size(), name.data(), name.size());
  search_name[dir.size() + name.size()] = '\0';
  Error = services.FindFirst(search_name, Attr);
}

void FileLookup::SearchFullName(std::string_view expanded) {
  // The parts come from the first 255 characters, as a counted string holds them.
  const std::string_view full = expanded.substr(0, Str255::kMaxLength);

  // One past the last backslash or ":", 0 when there is neither.
  size_t split = full.size();
  while (split > 0 && full[split - 1] != '\\' && full[split - 1] != ':') --split;
  Dir.Assign(full.substr(0, std::min<size_t>(split, kDirChars)));
  fits_ = expanded.size() <= dos::kMaxNameChars && split <= kDirChars;
  SetNameParts(full.substr(split));
  StartSearch(full, {});
}

void FileLookup::FindLong(const Str255& dir, std::string_view name) {
  full_size_valid_ = false;
  // The name reaches DOS up to its first 0, as with Find.
  name = name.substr(0, name.find('\0'));
  char search_name[dos::kMaxLongNameChars + 1];
  const size_t length = static_cast<size_t>(dir.Length()) + name.size();
  if (length > static_cast<size_t>(dos::kMaxLongNameChars)) {
    Entry = {};
    Error = dos::kPathNotFound;
    return;
  }
  dir.View().copy(search_name, static_cast<size_t>(dir.Length()));
  name.copy(search_name + dir.Length(), name.size());
  search_name[length] = '\0';
  dos::LongSearchRecord found;
  Error = dos::Current().FindFirstLong(search_name, Attr, &found);
  if (Error != dos::kOk) return;
  Entry = {};
  Entry.attribute = found.attribute;
  Entry.date_time = found.date_time;
  Entry.size = static_cast<int32_t>(
      std::min<uint64_t>(found.size, static_cast<uint64_t>(std::numeric_limits<int32_t>::max())));
  std::memcpy(Entry.name, found.short_name, sizeof Entry.name);
  Entry.name[sizeof Entry.name - 1] = '\0';
  full_size_ = found.size;
  full_size_valid_ = true;
}

bool FileLookup::IsDosName(std::string_view name) {
  char plain[dos::kMaxNameChars + 1];
  if (name.size() > sizeof plain - 1) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    plain[i] = name[i] == '*' || name[i] == '?' ? 'A' : name[i];
  }
  return dos::IsValidShortName(std::string_view(plain, name.size()));
}

int64_t FileLookup::FullSize() const {
  if (!Found()) return 0;
  if (!full_size_valid_) return Entry.size;
  return static_cast<int64_t>(
      std::min<uint64_t>(full_size_, static_cast<uint64_t>(std::numeric_limits<int64_t>::max())));
}

Str255 FileLookup::FoundName() const {
  if (!Found()) return Str255();
  return Str255(std::string_view(Entry.name, strnlen(Entry.name, sizeof Entry.name)));
}

Str255 FileLookup::FullName() const {
  return Dir + FoundName();
}

int32_t FileLookup::FileSize() const {
  return Found() ? Entry.size : 0;
}

PackedDateTime FileLookup::FileTime() const {
  return Found() ? Entry.date_time : 0;
}

}  // namespace fileio
