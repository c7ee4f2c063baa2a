#include "platform/dos/directory_cache.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <numeric>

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

int64_t Nanoseconds(const timespec& t) {
  return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

class HostClock final : public CacheClock {
 public:
  int64_t RealtimeNs() override { return Read(CLOCK_REALTIME); }
  int64_t MonotonicNs() override { return Read(CLOCK_MONOTONIC); }

 private:
  static int64_t Read(clockid_t clock) {
    timespec now;
    clock_gettime(clock, &now);
    return Nanoseconds(now);
  }
};

// The key a component is looked up under among DOS names: upper case, and "NAME." is "NAME".
std::string DosKey(std::string_view component) {
  std::string key = UpperAscii(component);
  size_t end = key.find_last_not_of('.');
  if (end != std::string::npos && end + 1 < key.size() && key.find('.') > end) key.resize(end + 1);
  return key;
}

}  // namespace

CacheClock& HostCacheClock() {
  static HostClock clock;
  return clock;
}

DirectoryListing::DirectoryListing(std::vector<HostEntry> host_entries) {
  std::sort(host_entries.begin(), host_entries.end(),
            [](const HostEntry& a, const HostEntry& b) { return a.name < b.name; });
  const size_t count = host_entries.size();
  std::vector<std::string> dos_names(count);
  std::unordered_map<std::string, uint32_t> taken;  // DOS name -> index in host order
  taken.reserve(count);

  // Valid 8.3 names first, so that no alias takes the name of a later host entry.
  for (size_t i = 0; i < count; ++i) {
    if (!IsValidShortName(host_entries[i].name)) continue;
    std::string upper = UpperAscii(host_entries[i].name);
    if (taken.emplace(upper, static_cast<uint32_t>(i)).second) dos_names[i] = std::move(upper);
  }
  std::unordered_map<std::string, unsigned> next_number;
  for (size_t i = 0; i < count; ++i) {
    if (!dos_names[i].empty()) continue;
    AliasStem stem = AliasStemOf(host_entries[i].name);
    unsigned& number =
        next_number.try_emplace(stem.base.substr(0, kAliasPrefixChars) + "." + stem.extension, 1)
            .first->second;
    for (;; ++number) {
      std::string alias = AliasName(stem, number);
      if (alias.empty()) break;  // no number left: the entry is reachable by its host name only
      if (taken.emplace(alias, static_cast<uint32_t>(i)).second) {
        dos_names[i] = std::move(alias);
        ++number;
        break;
      }
    }
  }

  entries_.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    DirectoryEntry entry;
    entry.host_name = std::move(host_entries[i].name);
    entry.fields = FieldsOf(dos_names[i]);
    entry.dos_name = std::move(dos_names[i]);
    entry.host_type = host_entries[i].type;
    entries_.push_back(std::move(entry));
  }
  // Host order is kept among equal fields (entries without a DOS name), which go last.
  std::stable_sort(entries_.begin(), entries_.end(),
                   [](const DirectoryEntry& a, const DirectoryEntry& b) {
                     if (a.dos_name.empty() != b.dos_name.empty()) return b.dos_name.empty();
                     return a.fields < b.fields;
                   });

  by_host_name_.reserve(count);
  by_key_.reserve(count * 2);
  for (uint32_t i = 0; i < entries_.size(); ++i) {
    by_host_name_.emplace(entries_[i].host_name, i);
    if (!entries_[i].dos_name.empty()) by_key_.emplace(entries_[i].dos_name, i);
  }
  // Host names case aside, after every DOS name, and the first in byte order winning.
  std::vector<uint32_t> host_order(entries_.size());
  std::iota(host_order.begin(), host_order.end(), 0);
  std::sort(host_order.begin(), host_order.end(), [this](uint32_t a, uint32_t b) {
    return entries_[a].host_name < entries_[b].host_name;
  });
  for (uint32_t i : host_order) by_key_.emplace(UpperAscii(entries_[i].host_name), i);
}

const DirectoryEntry* DirectoryListing::Find(std::string_view component) const {
  if (auto exact = by_host_name_.find(component); exact != by_host_name_.end()) {
    return &entries_[exact->second];
  }
  auto found = by_key_.find(DosKey(component));
  return found == by_key_.end() ? nullptr : &entries_[found->second];
}

const DirectoryEntry* DirectoryListing::FindDosName(std::string_view dos_name) const {
  auto found = by_key_.find(std::string(dos_name));
  if (found == by_key_.end() || entries_[found->second].dos_name != dos_name) return nullptr;
  return &entries_[found->second];
}

const DirectoryEntry* DirectoryListing::FindHostName(std::string_view host_name) const {
  auto found = by_host_name_.find(host_name);
  return found == by_host_name_.end() ? nullptr : &entries_[found->second];
}

bool DirectoryCache::Stamp::operator==(const Stamp& other) const {
  return device == other.device && inode == other.inode &&
         Nanoseconds(modified) == Nanoseconds(other.modified) &&
         Nanoseconds(changed) == Nanoseconds(other.changed);
}

const DirectoryListing* DirectoryCache::Get(const std::string& path, int* host_errno) {
  // Taken before the stat, so that a change the stat may have missed counts as younger.
  const int64_t checked_ns = clock_.MonotonicNs();
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    *host_errno = errno;
    slots_.erase(path);
    return nullptr;
  }
  if (!S_ISDIR(st.st_mode)) {
    *host_errno = ENOTDIR;
    slots_.erase(path);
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
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) {
    *host_errno = errno;
    slots_.erase(path);
    return nullptr;
  }
  std::vector<DirectoryListing::HostEntry> host_entries;
  errno = 0;
  while (dirent* entry = readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name == "." || name == ".." || name.starts_with(kHiddenHostPrefix)) continue;
    host_entries.push_back({std::string(name), entry->d_type});
  }
  int read_error = errno;
  closedir(dir);
  if (read_error != 0) {
    *host_errno = read_error;
    slots_.erase(path);
    return nullptr;
  }

  bool whole_seconds = st.st_mtim.tv_nsec == 0 && st.st_ctim.tv_nsec == 0;
  int64_t youngest = std::max(Nanoseconds(st.st_mtim), Nanoseconds(st.st_ctim));
  bool settled = now_ns - youngest >= (whole_seconds ? kCoarseSettleWindowNs : kSettleWindowNs);
  if (slot == slots_.end()) {
    if (slots_.size() >= kMaxListings) EvictLeastRecentlyUsed();
    slot = slots_.emplace(path, Slot{}).first;
  }
  slot->second.listing = std::make_unique<DirectoryListing>(std::move(host_entries));
  slot->second.stamp = stamp;
  slot->second.settled = settled;
  slot->second.checked_ns = checked_ns;
  slot->second.last_use = ++use_counter_;
  return slot->second.listing.get();
}

const DirectoryListing* DirectoryCache::GetRecent(const std::string& path, int* host_errno,
                                                  bool* unchecked) {
  auto slot = slots_.find(path);
  if (slot != slots_.end() && slot->second.settled &&
      clock_.MonotonicNs() - slot->second.checked_ns < kRecentCheckMs * 1'000'000) {
    *unchecked = true;
    slot->second.last_use = ++use_counter_;
    return slot->second.listing.get();
  }
  *unchecked = false;
  return Get(path, host_errno);
}

void DirectoryCache::Invalidate(const std::string& path) {
  slots_.erase(path);
}

void DirectoryCache::EvictLeastRecentlyUsed() {
  auto oldest = slots_.begin();
  for (auto it = slots_.begin(); it != slots_.end(); ++it) {
    if (it->second.last_use < oldest->second.last_use) oldest = it;
  }
  if (oldest != slots_.end()) slots_.erase(oldest);
}

}  // namespace dos
