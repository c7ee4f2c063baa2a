#include "platform/dos/directory_cache.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <numeric>
#include <unordered_set>

namespace dos {

namespace {

// Characters of an alias base that stay beside a one-digit number; aliases that share them
// share one counter, so that each directory scan numbers them in one pass.
constexpr size_t kAliasPrefixChars = 6;

// Stamps younger than this at the time of a scan may still move without a visible change.
// File systems that keep whole seconds only (their stamps have no nanoseconds) get the longer
// window, since their clock ticks once a second or every two.
constexpr int64_t kSettleWindowNs = 20'000'000;
constexpr int64_t kCoarseSettleWindowNs = 2'000'000'000;

// The most that is set aside for a directory's names before they are read.
constexpr off_t kMaxReservedBytes = 64 << 20;

int64_t Nanoseconds(const timespec& t) {
  return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

class HostClock final : public CacheClock {
 public:
  int64_t RealtimeNs() override { return Read(CLOCK_REALTIME); }
  int64_t MonotonicNs() override { return Read(CLOCK_MONOTONIC_COARSE); }

 private:
  static int64_t Read(clockid_t clock) {
    timespec now;
    clock_gettime(clock, &now);
    return Nanoseconds(now);
  }
};

// The longest name a listing holds (the host's own limit) and the longest DOS name.
constexpr size_t kMaxListedNameChars = 255;
constexpr size_t kMaxDosNameChars = 12;

char UpperChar(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// The key a component is looked up under among DOS names: upper case, and "NAME." is "NAME".
// Key (room for kMaxListedNameChars characters) receives it; the key is returned.
std::string_view DosKey(std::string_view component, char* key) {
  const size_t size = std::min(component.size(), kMaxListedNameChars);
  std::transform(component.begin(), component.begin() + static_cast<ptrdiff_t>(size), key,
                 UpperChar);
  std::string_view upper(key, size);
  size_t end = upper.find_last_not_of('.');
  if (end != std::string_view::npos && end + 1 < upper.size() && upper.find('.') > end) {
    upper = upper.substr(0, end + 1);
  }
  return upper;
}

// The fields of a valid 8.3 name in upper case, without making the upper-case name.
NameFields UpperFields(std::string_view name) {
  NameFields fields = FieldsOf(name);
  for (char& c : fields) c = UpperChar(c);
  return fields;
}

constexpr NameFields kBlankFields = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};

// Marks, in an entry's type byte while a listing is built, the entries that need an alias
// (d_type values stay below it).
constexpr uint8_t kNeedsAliasMark = 0x80;

// The name and the extension of Fields as numbers that order as their characters do (char is
// signed, as operator< of NameFields compares them).
uint64_t NameKey(const NameFields& fields) {
  uint64_t key;
  std::memcpy(&key, fields.data(), sizeof key);
  return __builtin_bswap64(key) ^ 0x8080808080808080ULL;
}
uint32_t ExtensionKey(const NameFields& fields) {
  return ((static_cast<uint32_t>(static_cast<uint8_t>(fields[8])) << 16) |
          (static_cast<uint32_t>(static_cast<uint8_t>(fields[9])) << 8) |
          static_cast<uint8_t>(fields[10])) ^
         0x808080U;
}

// The order of NameFields (as their operator< has it, character by character): below zero
// when A comes first.
int CompareFields(const NameFields& a, const NameFields& b) {
  const uint64_t x = NameKey(a), y = NameKey(b);
  if (x != y) return x < y ? -1 : 1;
  const uint32_t u = ExtensionKey(a), v = ExtensionKey(b);
  return u == v ? 0 : u < v ? -1 : 1;
}

// A hash of Name's bytes (FNV-1a), with its ASCII letters upper-cased when Upper.
uint64_t NameHash(std::string_view name, bool upper) {
  uint64_t hash = 14695981039346656037ULL;
  for (char c : name) {
    hash = (hash ^ static_cast<unsigned char>(upper ? UpperChar(c) : c)) * 1099511628211ULL;
  }
  return hash;
}

// Byte order of two names with their ASCII letters upper-cased.
int CompareUpper(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const unsigned char x = static_cast<unsigned char>(UpperChar(a[i]));
    const unsigned char y = static_cast<unsigned char>(UpperChar(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

}  // namespace

CacheClock& HostCacheClock() {
  static HostClock clock;
  return clock;
}

void DirectoryListing::NameStore::Add(std::string_view name, uint8_t type) {
  if (name.size() > kMaxListedNameChars) return;  // no host name is longer
  bytes.push_back(static_cast<char>(type));
  bytes.push_back(static_cast<char>(name.size()));
  bytes.append(name);
  bytes.push_back('\0');
  ++count;
}

DirectoryListing::DirectoryListing(std::vector<HostEntry> host_entries) {
  NameStore names;
  for (const HostEntry& entry : host_entries) names.Add(entry.name, entry.type);
  host_names_ = std::move(names.bytes);
  entries_.resize(names.count);
  Build();
}

DirectoryListing::DirectoryListing(NameStore names, int directory_fd)
    : host_names_(std::move(names.bytes)), directory_fd_(directory_fd) {
  entries_.resize(names.count);
  Build();
}

DirectoryListing::~DirectoryListing() {
  if (directory_fd_ >= 0) close(directory_fd_);
}

void DirectoryListing::Build() {
  // The records, in the order the host listed them, with the fields of the upper-case host name
  // for the valid 8.3 names (the DOS name they claim) gathered at the front.
  const size_t count = entries_.size();
  // Room for every DOS name that is not its host name's own bytes, so that none moves: the
  // upper case of each valid 8.3 name, and an alias for each entry (a case duplicate has
  // both). What is not written is never touched.
  dos_names_.reserve(2 * count * (1 + kMaxDosNameChars + 1));
  // Keeps Name (upper-cased with Upper) in the store.
  auto keep = [this](std::string_view name, bool upper = false) {
    assert(dos_names_.size() + name.size() + 2 <= dos_names_.capacity());
    dos_names_.push_back(static_cast<char>(name.size()));
    const size_t at = dos_names_.size();
    for (char c : name) dos_names_.push_back(upper ? UpperChar(c) : c);
    dos_names_.push_back('\0');
    return ListedName(dos_names_.data() + at);
  };
  // The upper-case form of each valid 8.3 name is made here, in the order of the names (a case
  // duplicate's is not used).
  size_t valid = 0;
  for (size_t at = 0, i = 0; i < count; ++i) {
    DirectoryEntry& entry = entries_[i];
    entry.host_type = static_cast<uint8_t>(host_names_[at]);
    entry.host_name = ListedName(host_names_.data() + at + 2);
    at += 2 + entry.host_name.size() + 1;
    entry.fields = kBlankFields;
    if (IsValidShortName(entry.host_name)) {
      entry.fields = UpperFields(entry.host_name);
      entry.dos_name =
          IsUpperAscii(entry.host_name) ? entry.host_name : keep(entry.host_name, true);
      if (valid != i) std::swap(entries_[valid], entry);
      ++valid;
    }
  }

  // Valid 8.3 names claim their DOS names, the first in host order of those that share one;
  // the others are case duplicates and need aliases, as do the host names that are no valid
  // 8.3 names. Those are marked in their type byte while the listing is built.
  const auto valid_end = entries_.begin() + static_cast<ptrdiff_t>(valid);
  std::sort(entries_.begin(), valid_end, [](const DirectoryEntry& a, const DirectoryEntry& b) {
    int order = CompareFields(a.fields, b.fields);
    return order != 0 ? order < 0 : a.host_name.view() < b.host_name.view();
  });
  std::vector<uint32_t> need_alias;
  for (size_t i = 0; i < valid; ++i) {
    DirectoryEntry& entry = entries_[i];
    if (i > 0 && entries_[i - 1].fields == entry.fields) {
      entry.dos_name = ListedName();
      need_alias.push_back(static_cast<uint32_t>(i));
    }
  }
  for (size_t i = valid; i < count; ++i) need_alias.push_back(static_cast<uint32_t>(i));
  auto by_host_name = [this](uint32_t a, uint32_t b) {
    return entries_[a].host_name.view() < entries_[b].host_name.view();
  };
  std::sort(need_alias.begin(), need_alias.end(), by_host_name);

  // Aliases, numbered in ascending order of the host names, never a name another entry has.
  auto claimed = [&](const NameFields& fields) {
    auto found = std::lower_bound(entries_.begin(), valid_end, fields,
                                  [](const DirectoryEntry& e, const NameFields& f) {
                                    return CompareFields(e.fields, f) < 0;
                                  });
    return found != valid_end && found->fields == fields;
  };
  std::unordered_set<std::string> aliases;
  std::unordered_map<std::string, unsigned> next_number;
  for (uint32_t i : need_alias) {
    DirectoryEntry& entry = entries_[i];
    entry.host_type |= kNeedsAliasMark;
    entry.fields = kBlankFields;
    AliasStem stem = AliasStemOf(entry.host_name);
    unsigned& number =
        next_number.try_emplace(stem.base.substr(0, kAliasPrefixChars) + "." + stem.extension, 1)
            .first->second;
    for (;; ++number) {
      std::string alias = AliasName(stem, number);
      if (alias.empty()) break;  // no number left: the entry is reachable by its host name only
      const NameFields fields = FieldsOf(alias);
      if (!claimed(fields) && aliases.insert(alias).second) {
        entry.dos_name = keep(alias);
        entry.fields = fields;
        ++number;
        break;
      }
    }
  }

  // DOS order: by fields; the entries without a DOS name last, in host order. The names that
  // claimed their DOS names are in that order already; the marked entries (few, as a rule)
  // are sorted apart and merged in.
  std::vector<DirectoryEntry> marked;
  marked.reserve(need_alias.size());
  size_t kept = 0;
  for (size_t i = 0; i < count; ++i) {
    if ((entries_[i].host_type & kNeedsAliasMark) != 0) {
      marked.push_back(entries_[i]);
    } else {
      entries_[kept++] = entries_[i];
    }
  }
  std::sort(marked.begin(), marked.end(), [](const DirectoryEntry& a, const DirectoryEntry& b) {
    if (a.dos_name.empty() != b.dos_name.empty()) return b.dos_name.empty();
    if (a.dos_name.empty()) return a.host_name.view() < b.host_name.view();
    return CompareFields(a.fields, b.fields) < 0;
  });
  const size_t aliased = static_cast<size_t>(
      std::partition_point(marked.begin(), marked.end(),
                           [](const DirectoryEntry& e) { return !e.dos_name.empty(); }) -
      marked.begin());
  dos_count_ = kept + aliased;
  std::copy(marked.begin() + static_cast<ptrdiff_t>(aliased), marked.end(),
            entries_.begin() + static_cast<ptrdiff_t>(dos_count_));
  // The merge goes from the back, so that no entry is overwritten before it has moved.
  for (size_t out = dos_count_, a = kept, b = aliased; b > 0;) {
    if (a > 0 && CompareFields(marked[b - 1].fields, entries_[a - 1].fields) < 0) {
      entries_[--out] = entries_[--a];
    } else {
      entries_[--out] = marked[--b];
    }
  }

  // The entries a DOS name does not find by their host names.
  for (uint32_t i = 0; i < entries_.size(); ++i) {
    DirectoryEntry& entry = entries_[i];
    if ((entry.host_type & kNeedsAliasMark) == 0) continue;
    entry.host_type &= static_cast<uint8_t>(~kNeedsAliasMark);
    if (IsValidShortName(entry.host_name)) {
      case_duplicates_.push_back(i);
    } else {
      long_names_.push_back({NameHash(entry.host_name, false), i});
      long_names_upper_.push_back({NameHash(entry.host_name, true), i});
    }
  }
  std::sort(case_duplicates_.begin(), case_duplicates_.end(), by_host_name);
  auto by_hash = [this](const HashedEntry& a, const HashedEntry& b) {
    if (a.hash != b.hash) return a.hash < b.hash;
    return entries_[a.entry].host_name.view() < entries_[b.entry].host_name.view();
  };
  std::sort(long_names_.begin(), long_names_.end(), by_hash);
  std::sort(long_names_upper_.begin(), long_names_upper_.end(), by_hash);
}

const DirectoryEntry* DirectoryListing::WithFields(const NameFields& fields) const {
  const auto end = entries_.begin() + static_cast<ptrdiff_t>(dos_count_);
  auto found = std::lower_bound(
      entries_.begin(), end, fields,
      [](const DirectoryEntry& e, const NameFields& f) { return CompareFields(e.fields, f) < 0; });
  return found != end && found->fields == fields ? &*found : nullptr;
}

const DirectoryEntry* DirectoryListing::InHostOrder(const std::vector<uint32_t>& table,
                                                    std::string_view host_name) const {
  auto found = std::lower_bound(
      table.begin(), table.end(), host_name,
      [this](uint32_t i, std::string_view name) { return entries_[i].host_name.view() < name; });
  if (found == table.end() || entries_[*found].host_name != host_name) return nullptr;
  return &entries_[*found];
}

const DirectoryEntry* DirectoryListing::Find(std::string_view component) const {
  if (IsValidShortName(component)) {
    // The exact host name and the DOS name (the component in upper case, which has no
    // trailing dot to ignore) are both in the group of the component's fields, or the exact
    // host name is a case duplicate; no host name case aside is left that a DOS name would
    // not find first.
    const DirectoryEntry* owner = WithFields(UpperFields(component));
    if (owner != nullptr && owner->host_name == component) return owner;
    if (const DirectoryEntry* duplicate = InHostOrder(case_duplicates_, component)) {
      return duplicate;
    }
    return owner != nullptr && owner->dos_name == UpperAscii(component) ? owner : nullptr;
  }
  if (const DirectoryEntry* exact = FindHostName(component)) return exact;
  if (component.size() > kMaxListedNameChars) return nullptr;  // no entry has so long a name
  char key_chars[kMaxListedNameChars];
  const std::string_view key = DosKey(component, key_chars);
  if (IsValidShortName(key)) return FindDosName(key);
  // A host name that is no valid 8.3 name, case aside: the first in byte order.
  const uint64_t hash = NameHash(key, true);
  for (auto it = std::lower_bound(long_names_upper_.begin(), long_names_upper_.end(), hash,
                                  [](const HashedEntry&e, uint64_t h) { return e.hash < h; });
       it != long_names_upper_.end() && it->hash == hash; ++it) {
    if (CompareUpper(entries_[it->entry].host_name, key) == 0) return &entries_[it->entry];
  }
  return nullptr;
}

const DirectoryEntry* DirectoryListing::FindDosName(std::string_view dos_name) const {
  if (!IsValidShortName(dos_name)) return nullptr;
  const DirectoryEntry* found = WithFields(FieldsOf(dos_name));
  return found != nullptr && found->dos_name == dos_name ? found : nullptr;
}

const DirectoryEntry* DirectoryListing::FindHostName(std::string_view host_name) const {
  if (!IsValidShortName(host_name)) {
    const uint64_t hash = NameHash(host_name, false);
    for (auto it = std::lower_bound(long_names_.begin(), long_names_.end(), hash,
                                    [](const HashedEntry&e, uint64_t h) { return e.hash < h; });
         it != long_names_.end() && it->hash == hash; ++it) {
      if (entries_[it->entry].host_name == host_name) return &entries_[it->entry];
    }
    return nullptr;
  }
  // A valid 8.3 host name has the DOS name of its upper case, unless an earlier host name took
  // that: then it is one of the case duplicates.
  const DirectoryEntry* owner = WithFields(UpperFields(host_name));
  if (owner != nullptr && owner->host_name == host_name) return owner;
  return InHostOrder(case_duplicates_, host_name);
}

bool DirectoryCache::Stamp::operator==(const Stamp& other) const {
  return device == other.device && inode == other.inode &&
         Nanoseconds(modified) == Nanoseconds(other.modified) &&
         Nanoseconds(changed) == Nanoseconds(other.changed);
}

namespace {

// Reads the names of the directory open on Fd (without "." and "..", and without the names
// this layer gives files it is making). 0, or the host's errno.
int ReadNames(int fd, DirectoryListing::NameStore* names) {
  constexpr size_t kBufferBytes = 256 * 1024;
  std::unique_ptr<char[]> buffer(new char[kBufferBytes]);
  for (;;) {
    const ssize_t n = getdents64(fd, buffer.get(), kBufferBytes);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return 0;
    for (ssize_t at = 0; at < n;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer.get() + at);
      at += entry->d_reclen;
      std::string_view name = entry->d_name;
      if (name == "." || name == ".." || name.starts_with(kHiddenHostPrefix)) continue;
      names->Add(name, entry->d_type);
    }
  }
}

}  // namespace

const DirectoryListing* DirectoryCache::Get(const std::string& path, int* host_errno) {
  // Taken before the stat, so that a change the stat may have missed counts as younger.
  const int64_t checked_ns = clock_.MonotonicNs();
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    *host_errno = errno;
    Forget(path);
    return nullptr;
  }
  if (!S_ISDIR(st.st_mode)) {
    *host_errno = ENOTDIR;
    Forget(path);
    return nullptr;
  }
  Stamp stamp{st.st_dev, st.st_ino, st.st_mtim, st.st_ctim};
  auto slot = slots_.find(path);
  if (slot != slots_.end() && slot->second.settled && slot->second.stamp == stamp) {
    slot->second.checked_ns = checked_ns;
    slot->second.last_use = ++use_counter_;
    return slot->second.listing.get();
  }

  const int64_t now_ns = clock_.RealtimeNs();
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 || fstat(fd, &st) != 0) {
    *host_errno = errno;
    if (fd >= 0) close(fd);
    Forget(path);
    return nullptr;
  }
  // The stamp of the directory that is read, which is the one the descriptor holds.
  stamp = Stamp{st.st_dev, st.st_ino, st.st_mtim, st.st_ctim};
  DirectoryListing::NameStore names;
  // A directory's size is as a rule more than its names take here: no growing as they come.
  names.bytes.reserve(static_cast<size_t>(std::clamp<off_t>(st.st_size, 0, kMaxReservedBytes)));
  if (int read_error = ReadNames(fd, &names)) {
    close(fd);
    *host_errno = read_error;
    Forget(path);
    return nullptr;
  }

  bool whole_seconds = st.st_mtim.tv_nsec == 0 && st.st_ctim.tv_nsec == 0;
  int64_t youngest = std::max(Nanoseconds(st.st_mtim), Nanoseconds(st.st_ctim));
  bool settled = now_ns - youngest >= (whole_seconds ? kCoarseSettleWindowNs : kSettleWindowNs);
  if (slot == slots_.end()) {
    if (slots_.size() >= kMaxListings) EvictLeastRecentlyUsed();
    slot = slots_.emplace(path, Slot{}).first;
  }
  if (slot->second.listing != nullptr) ++generation_;  // a kept listing is read again
  slot->second.listing.reset();  // the old listing's memory goes before the new one is built
  slot->second.listing = std::make_unique<DirectoryListing>(std::move(names), fd);
  slot->second.stamp = stamp;
  slot->second.settled = settled;
  slot->second.checked_ns = checked_ns;
  slot->second.last_use = ++use_counter_;
  return slot->second.listing.get();
}

const DirectoryListing* DirectoryCache::GetRecent(const std::string& path, int* host_errno,
                                                  bool* unchecked, int64_t* checked_ns) {
  auto slot = slots_.find(path);
  if (slot != slots_.end() &&
      clock_.MonotonicNs() - slot->second.checked_ns < kRecentCheckMs * 1'000'000) {
    *unchecked = true;
    slot->second.last_use = ++use_counter_;
    if (checked_ns != nullptr) *checked_ns = slot->second.checked_ns;
    return slot->second.listing.get();
  }
  *unchecked = false;
  const DirectoryListing* listing = Get(path, host_errno);
  if (listing != nullptr && checked_ns != nullptr) *checked_ns = slots_.at(path).checked_ns;
  return listing;
}

std::optional<int64_t> DirectoryCache::CheckedNs(const std::string& path) const {
  auto slot = slots_.find(path);
  if (slot == slots_.end()) return std::nullopt;
  return slot->second.checked_ns;
}

void DirectoryCache::Invalidate(const std::string& path) {
  Forget(path);
}

void DirectoryCache::Forget(const std::string& path) {
  if (slots_.erase(path) != 0) ++generation_;
}

void DirectoryCache::EvictLeastRecentlyUsed() {
  auto oldest = slots_.begin();
  for (auto it = slots_.begin(); it != slots_.end(); ++it) {
    if (it->second.last_use < oldest->second.last_use) oldest = it;
  }
  if (oldest != slots_.end()) {
    slots_.erase(oldest);
    ++generation_;
  }
}

}  // namespace dos
