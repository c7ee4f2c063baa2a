#include "platform/dos/directory_cache.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

namespace dos {

namespace {

// The most a NameStore holds: a listing keeps the offsets of its records in 32 bits.
constexpr size_t kMaxStoreBytes = UINT32_MAX;

// The most that is set aside for a directory's names before they are read.
constexpr off_t kMaxReservedBytes = 64 << 20;

int64_t Nanoseconds(const timespec& t) {
  return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

class HostClock final : public CacheClock {
 public:
  int64_t MonotonicNs() override {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return Nanoseconds(now);
  }
  int64_t RealtimeNs() override {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return Nanoseconds(now);
  }
  bool StampsByOwnClock(int directory_fd) override {
    struct statfs fs;
    if (fstatfs(directory_fd, &fs) != 0) return false;
    // The kinds whose times the kernel sets from its own clock, as statfs(2) names them.
    constexpr uint64_t kOwnClockKinds[] = {
        0xEF53,      // ext2, ext3, ext4
        0x58465342,  // XFS
        0x9123683E,  // Btrfs
        0x01021994,  // tmpfs
        0xF2F52010,  // F2FS
        0x2FC12FC1,  // ZFS
        0x794C7630,  // overlay
    };
    const auto kind = static_cast<uint64_t>(static_cast<uint32_t>(fs.f_type));
    return std::find(std::begin(kOwnClockKinds), std::end(kOwnClockKinds), kind) !=
           std::end(kOwnClockKinds);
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

constexpr NameFields kBlankFields = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};

// The name and the extension of Fields as numbers that order as their characters do (each a
// signed byte, as FieldsBefore compares them), the first character the highest byte on any host.
uint64_t NameKey(const NameFields& fields) {
  uint64_t key = 0;
  for (size_t i = 0; i < 8; ++i) key = key << 8 | static_cast<uint8_t>(fields[i]);
  return key ^ 0x8080808080808080ULL;
}
uint32_t ExtensionKey(const NameFields& fields) {
  return ((static_cast<uint32_t>(static_cast<uint8_t>(fields[8])) << 16) |
          (static_cast<uint32_t>(static_cast<uint8_t>(fields[9])) << 8) |
          static_cast<uint8_t>(fields[10])) ^
         0x808080U;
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

// Writes the record of one host name as a NameStore holds it (Name.size() + 3 bytes) at Out.
void WriteStoredName(char* out, std::string_view name, uint8_t type) {
  out[0] = static_cast<char>(type);
  out[1] = static_cast<char>(name.size());
  std::memcpy(out + 2, name.data(), name.size());
  out[2 + name.size()] = '\0';
}

// The hash of a key of the table: the name's bytes with their ASCII letters upper-cased
// (NameHash), mixed so that its upper bits, which choose the slot, depend on every byte.
uint64_t KeyHash(std::string_view name) {
  uint64_t hash = NameHash(name, true);
  hash ^= hash >> 31;
  hash *= 0x9E3779B97F4A7C15ULL;
  hash ^= hash >> 29;
  return hash;
}

// The tag of a key in its slot: the lower half of its hash, the lowest bit telling the kind.
uint32_t TagOf(uint64_t hash, uint32_t kind) {
  return (static_cast<uint32_t>(hash) & ~1U) | kind;
}

// Whether Upper (upper case already) is Name with its ASCII letters upper-cased.
bool SameUpper(std::string_view name, std::string_view upper) {
  if (name.size() != upper.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    if (UpperChar(name[i]) != upper[i]) return false;
  }
  return true;
}

// A DOS name's fields as the numbers NameKey and ExtensionKey give, with its entry: what the DOS
// order is sorted by.
struct OrderRecord {
  uint64_t name_key;
  uint32_t extension_key;
  uint32_t entry;
};

}  // namespace

CacheClock& HostCacheClock() {
  static HostClock clock;
  return clock;
}

ShortName::ShortName(std::string_view name) {
  assert(name.size() <= kMaxChars);
  size_ = static_cast<uint8_t>(std::min(name.size(), kMaxChars));
  std::memcpy(chars_, name.data(), size_);
  chars_[size_] = '\0';
}

void DirectoryListing::NameStore::Add(std::string_view name, uint8_t type) {
  if (name.size() > kMaxListedNameChars) return;  // no host name is longer
  const size_t at = bytes.size();
  bytes.resize(at + name.size() + 3);
  WriteStoredName(bytes.data() + at, name, type);
  ++count;
}

DirectoryListing::DirectoryListing(std::vector<HostEntry> host_entries) {
  NameStore names;
  for (const HostEntry& entry : host_entries) names.Add(entry.name, entry.type);
  host_names_ = std::move(names.bytes);
  count_ = names.count;
  Build();
}

DirectoryListing::DirectoryListing(NameStore names, int directory_fd)
    : host_names_(std::move(names.bytes)), count_(names.count), directory_fd_(directory_fd) {
  Build();
}

DirectoryListing::~DirectoryListing() {
  if (directory_fd_ >= 0) close(directory_fd_);
}

void DirectoryListing::MakeTable(size_t keys) {
  // At most four keys in five slots; at least 16 slots.
  int bits = 4;
  while ((size_t{1} << bits) * 4 < keys * 5) ++bits;
  slot_mask_ = (size_t{1} << bits) - 1;
  slot_shift_ = 64 - bits;
  slots_ = std::make_unique<Slot[]>(slot_mask_ + 1);
  for (size_t i = 0; i <= slot_mask_; ++i) slots_[i] = {0, kEmpty};
  used_ = 0;
}

void DirectoryListing::Insert(uint64_t hash, uint32_t tag_kind, uint32_t at) {
  size_t i = static_cast<size_t>(hash >> slot_shift_);
  while (slots_[i].at != kEmpty) i = (i + 1) & slot_mask_;
  slots_[i] = {TagOf(hash, tag_kind), at};
  ++used_;
}

void DirectoryListing::Build() {
  // The names that are no valid 8.3 names need an alias key beside their own: a first pass
  // marks them and counts them, so that the table is sized for both from the start.
  size_t long_names = 0;
  for (size_t at = 0, i = 0; i < count_; ++i) {
    const ListedName name = HostNameAt(static_cast<uint32_t>(at));
    assert(TypeByteAt(static_cast<uint32_t>(at)) < kAliasedBit);  // d_type values stay below it
    if (!IsValidShortName(name)) {
      host_names_[at] = static_cast<char>(host_names_[at] | kAliasedBit);
      ++long_names;
    }
    at += 2 + name.size() + 1;
  }
  MakeTable(count_ + long_names);
  // One pass over the store: each name goes in under its upper case. Of the valid 8.3 names
  // that share a DOS name, the first in byte order claims it; the others, like the names that
  // are no 8.3 names, are marked and set aside for aliases.
  std::vector<uint32_t> aliased;
  aliased.reserve(long_names);
  for (size_t offset = 0, n = 0; n < count_; ++n) {
    assert(offset <= kMaxStoreBytes);
    const uint32_t at = static_cast<uint32_t>(offset);
    const ListedName name = HostNameAt(at);
    offset += 2 + name.size() + 1;
    const uint64_t hash = KeyHash(name);
    const uint32_t tag = TagOf(hash, 0);
    size_t i = static_cast<size_t>(hash >> slot_shift_);
    if ((TypeByteAt(at) & kAliasedBit) != 0) {
      aliased.push_back(at);
    } else {
      // The owner of the DOS name so far, if any: the one valid 8.3 name of the same upper
      // case that is not marked.
      for (size_t j = i; slots_[j].at != kEmpty; j = (j + 1) & slot_mask_) {
        const uint32_t other = slots_[j].at;
        if (slots_[j].tag != tag || (TypeByteAt(other) & kAliasedBit) != 0 ||
            CompareUpper(HostNameAt(other), name) != 0) {
          continue;
        }
        const uint32_t loser = HostNameAt(other).view() < name.view() ? at : other;
        host_names_[loser] = static_cast<char>(TypeByteAt(loser) | kAliasedBit);
        aliased.push_back(loser);
        break;
      }
    }
    while (slots_[i].at != kEmpty) i = (i + 1) & slot_mask_;
    slots_[i] = {tag, at};
    ++used_;
  }
  GiveAliases(std::move(aliased));
}

DirectoryListing::EntryId DirectoryListing::DosNameEntry(std::string_view dos_name,
                                                         uint64_t hash) const {
  const uint32_t host_tag = TagOf(hash, 0);
  const uint32_t alias_tag = TagOf(hash, kAliasTag);
  for (size_t i = static_cast<size_t>(hash >> slot_shift_); slots_[i].at != kEmpty;
       i = (i + 1) & slot_mask_) {
    const Slot& slot = slots_[i];
    if (slot.tag == host_tag) {
      if ((TypeByteAt(slot.at) & kAliasedBit) == 0 && SameUpper(HostNameAt(slot.at), dos_name)) {
        return slot.at;
      }
    } else if (slot.tag == alias_tag && AliasAt(slot.at) == dos_name) {
      return AliasEntryAt(slot.at);
    }
  }
  return kNoEntry;
}

void DirectoryListing::GiveAliases(std::vector<uint32_t> aliased) {
  // An alias is made of its host name alone (HashedAliasStem) with the lowest number that is
  // neither a DOS name claimed above nor an alias given before, in ascending order of host
  // names: names only meet there when their hashes do, so adding or removing other files leaves
  // an alias as it was.
  std::sort(aliased.begin(), aliased.end(),
            [this](uint32_t a, uint32_t b) { return HostNameAt(a).view() < HostNameAt(b).view(); });
  // A table that case duplicates filled beyond its room is made again, larger.
  if ((used_ + aliased.size()) * 5 > (slot_mask_ + 1) * 4) {
    std::unique_ptr<Slot[]> old = std::move(slots_);
    const size_t old_slots = slot_mask_ + 1;
    MakeTable(used_ + aliased.size());
    for (size_t i = 0; i < old_slots; ++i) {
      if (old[i].at != kEmpty) Insert(KeyHash(HostNameAt(old[i].at)), 0, old[i].at);
    }
  }
  aliased_.reserve(aliased.size());
  for (uint32_t at : aliased) {
    uint32_t alias_at = kEmpty;
    const AliasStem stem = HashedAliasStem(HostNameAt(at));
    for (unsigned number = 1;; ++number) {
      const std::string alias = AliasName(stem, number);
      if (alias.empty()) break;  // no number left: the entry is reachable by its host name only
      const uint64_t hash = KeyHash(alias);
      if (DosNameEntry(alias, hash) != kNoEntry) continue;
      assert(aliases_.size() + 4 + 1 + alias.size() + 1 <= kMaxStoreBytes);
      alias_at = static_cast<uint32_t>(aliases_.size());
      aliases_.append(reinterpret_cast<const char*>(&at), 4);
      aliases_.push_back(static_cast<char>(alias.size()));
      aliases_.append(alias);
      aliases_.push_back('\0');
      Insert(hash, kAliasTag, alias_at);
      break;
    }
    aliased_.push_back({at, alias_at});
  }
  std::sort(aliased_.begin(), aliased_.end(),
            [](const AliasedEntry& a, const AliasedEntry& b) { return a.entry < b.entry; });
  aliases_.shrink_to_fit();
}

std::string_view DirectoryListing::AliasAt(uint32_t at) const {
  return {aliases_.data() + at + 5, static_cast<unsigned char>(aliases_[at + 4])};
}

DirectoryListing::EntryId DirectoryListing::AliasEntryAt(uint32_t at) const {
  uint32_t entry;
  std::memcpy(&entry, aliases_.data() + at, 4);
  return entry;
}

uint32_t DirectoryListing::AliasOf(EntryId id) const {
  auto found = std::lower_bound(aliased_.begin(), aliased_.end(), id,
                                [](const AliasedEntry& e, uint32_t i) { return e.entry < i; });
  return found != aliased_.end() && found->entry == id ? found->alias : kEmpty;
}

DirectoryEntry DirectoryListing::At(EntryId id) const {
  DirectoryEntry entry;
  const uint8_t type = TypeByteAt(id);
  entry.host_name = HostNameAt(id);
  entry.host_type = type & static_cast<uint8_t>(kAliasedBit - 1);
  if ((type & kAliasedBit) == 0) {
    // A valid 8.3 name that owns the DOS name of its upper case.
    char upper[kMaxDosNameChars];
    const std::string_view host = entry.host_name;
    std::transform(host.begin(), host.end(), upper, UpperChar);
    entry.dos_name = ShortName(std::string_view(upper, host.size()));
  } else if (const uint32_t alias = AliasOf(id); alias != kEmpty) {
    entry.dos_name = ShortName(AliasAt(alias));
  }
  entry.fields = entry.dos_name.empty() ? kBlankFields : FieldsOf(entry.dos_name);
  return entry;
}

DirectoryListing::EntryId DirectoryListing::LookupHostName(std::string_view host_name) const {
  if (host_name.empty() || host_name.size() > kMaxListedNameChars) return kNoEntry;
  const uint64_t hash = KeyHash(host_name);
  const uint32_t tag = TagOf(hash, 0);
  for (size_t i = static_cast<size_t>(hash >> slot_shift_); slots_[i].at != kEmpty;
       i = (i + 1) & slot_mask_) {
    if (slots_[i].tag == tag && HostNameAt(slots_[i].at) == host_name) return slots_[i].at;
  }
  return kNoEntry;
}

DirectoryListing::EntryId DirectoryListing::LookupDosName(std::string_view dos_name) const {
  if (!IsValidShortName(dos_name)) return kNoEntry;
  return DosNameEntry(dos_name, KeyHash(dos_name));
}

DirectoryListing::EntryId DirectoryListing::Lookup(std::string_view component) const {
  if (component.empty() || component.size() > kMaxListedNameChars) return kNoEntry;
  char key_chars[kMaxListedNameChars];
  if (IsValidShortName(component)) {
    // The exact host name and the DOS name of the component's upper case are both under that
    // key: one pass over its slots finds either, the exact name first.
    const std::string_view key = DosKey(component, key_chars);
    const uint64_t hash = KeyHash(key);
    const uint32_t host_tag = TagOf(hash, 0);
    const uint32_t alias_tag = TagOf(hash, kAliasTag);
    EntryId named = kNoEntry;
    for (size_t i = static_cast<size_t>(hash >> slot_shift_); slots_[i].at != kEmpty;
         i = (i + 1) & slot_mask_) {
      const Slot& slot = slots_[i];
      if (slot.tag == host_tag) {
        const ListedName host = HostNameAt(slot.at);
        if (host == component) return slot.at;
        if ((TypeByteAt(slot.at) & kAliasedBit) == 0 && SameUpper(host, key)) named = slot.at;
      } else if (slot.tag == alias_tag && AliasAt(slot.at) == key) {
        named = AliasEntryAt(slot.at);
      }
    }
    return named;
  }
  if (const EntryId exact = LookupHostName(component); exact != kNoEntry) return exact;
  const std::string_view key = DosKey(component, key_chars);
  if (IsValidShortName(key)) return LookupDosName(key);
  // A host name that is no valid 8.3 name, case aside: the first in byte order.
  const uint64_t hash = KeyHash(key);
  const uint32_t tag = TagOf(hash, 0);
  EntryId first = kNoEntry;
  for (size_t i = static_cast<size_t>(hash >> slot_shift_); slots_[i].at != kEmpty;
       i = (i + 1) & slot_mask_) {
    if (slots_[i].tag != tag) continue;
    const ListedName host = HostNameAt(slots_[i].at);
    if (SameUpper(host, key) && (first == kNoEntry || host.view() < HostNameAt(first).view())) {
      first = slots_[i].at;
    }
  }
  return first;
}

const std::vector<DirectoryListing::EntryId>& DirectoryListing::DosOrder() const {
  if (dos_order_made_) return dos_order_;
  // By fields, as NameKey and ExtensionKey order them; those without a DOS name last, in host
  // order.
  std::vector<OrderRecord> named;
  std::vector<EntryId> unnamed;
  named.reserve(count_);
  for (size_t offset = 0, n = 0; n < count_; ++n) {
    const EntryId id = static_cast<EntryId>(offset);
    offset += 2 + HostNameAt(id).size() + 1;
    const DirectoryEntry entry = At(id);
    if (entry.dos_name.empty()) {
      unnamed.push_back(id);
    } else {
      named.push_back({NameKey(entry.fields), ExtensionKey(entry.fields), id});
    }
  }
  std::sort(named.begin(), named.end(), [](const OrderRecord& a, const OrderRecord& b) {
    return a.name_key != b.name_key ? a.name_key < b.name_key : a.extension_key < b.extension_key;
  });
  std::sort(unnamed.begin(), unnamed.end(),
            [this](EntryId a, EntryId b) { return HostNameAt(a).view() < HostNameAt(b).view(); });
  dos_order_.reserve(count_);
  for (const OrderRecord& record : named) dos_order_.push_back(record.entry);
  dos_order_.insert(dos_order_.end(), unnamed.begin(), unnamed.end());
  dos_order_made_ = true;
  return dos_order_;
}

const std::vector<DirectoryEntry>& DirectoryListing::entries() const {
  if (records_.size() != count_ || count_ == 0) {
    records_.clear();
    record_of_.clear();
    for (EntryId id : DosOrder()) {
      record_of_[id] = records_.size();
      records_.push_back(At(id));
    }
  }
  return records_;
}

const DirectoryEntry* DirectoryListing::RecordOf(EntryId id) const {
  if (id == kNoEntry) return nullptr;
  entries();
  return &records_[record_of_.at(id)];
}

const DirectoryEntry* DirectoryListing::Find(std::string_view component) const {
  return RecordOf(Lookup(component));
}

const DirectoryEntry* DirectoryListing::FindDosName(std::string_view dos_name) const {
  return RecordOf(LookupDosName(dos_name));
}

const DirectoryEntry* DirectoryListing::FindHostName(std::string_view host_name) const {
  return RecordOf(LookupHostName(host_name));
}

bool DirectoryCache::Stamp::operator==(const Stamp& other) const {
  return device == other.device && inode == other.inode &&
         Nanoseconds(modified) == Nanoseconds(other.modified) &&
         Nanoseconds(changed) == Nanoseconds(other.changed);
}

int64_t DirectoryCache::Stamp::SettleWindowNs() const {
  return SettleWindowOf(modified, changed);
}

int64_t DirectoryCache::SettleWindowOf(const timespec& modified, const timespec& changed) {
  const bool whole_seconds = modified.tv_nsec == 0 && changed.tv_nsec == 0;
  return whole_seconds ? kCoarseSettleWindowNs : kSettleWindowNs;
}

bool DirectoryCache::SettlesAtRead(int64_t stood_ns, int64_t read_wall_ns, const timespec& modified,
                                   const timespec& changed, bool own_clock) {
  const int64_t window_ns = SettleWindowOf(modified, changed);
  return stood_ns >= window_ns || (own_clock && read_wall_ns - Nanoseconds(changed) >= window_ns);
}

namespace {

// Reads the names of the directory open on Fd (without "." and "..", and without the names
// this layer gives files it is making), a part at a time through Buffer (kReadBufferBytes). 0,
// or the host's errno.
int ReadNames(int fd, char* buffer, DirectoryListing::NameStore* names) {
  constexpr size_t kGrowBytes = 16 * 1024;
  std::string& bytes = names->bytes;
  for (;;) {
    const ssize_t n = getdents64(fd, buffer, DirectoryCache::kReadBufferBytes);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return 0;
    // The store grows a little at a time, so that no more of it is written than its names take.
    size_t end = bytes.size();
    for (ssize_t at = 0; at < n;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
      at += entry->d_reclen;
      std::string_view name = entry->d_name;
      if (name == "." || name == ".." || name.starts_with(kHiddenHostPrefix)) continue;
      if (name.size() > kMaxListedNameChars) continue;  // no host name is longer
      const size_t record_bytes = name.size() + 3;
      if (end + record_bytes > kMaxStoreBytes) return EOVERFLOW;
      if (bytes.size() - end < record_bytes) bytes.resize(end + std::max(kGrowBytes, record_bytes));
      WriteStoredName(bytes.data() + end, name, entry->d_type);
      end += record_bytes;
      ++names->count;
    }
    bytes.resize(end);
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
  if (slot != slots_.end() && slot->second.listing != nullptr) {
    Slot& kept = slot->second;
    if (!(kept.seen == stamp)) {
      kept.seen = stamp;
      kept.seen_ns = checked_ns;
    }
    // A listing not settled yet whose stamp stays is kept until the settling window has passed
    // since the stamp was first seen: a read before that could not settle it.
    const bool unchanged = kept.stamp == stamp;
    const bool current =
        unchanged && (kept.settled || checked_ns - kept.seen_ns < stamp.SettleWindowNs());
    // A directory that changed again within the period keeps the listing read last, unless it
    // is another directory now.
    const bool same_directory =
        kept.stamp.device == stamp.device && kept.stamp.inode == stamp.inode;
    if (current || (same_directory && checked_ns - kept.read_ns < kept.reread_spacing_ns)) {
      // A stamp found as it was read is checked, settled or not: GetRecent takes the listing
      // as it is for a moment, and a listing not settled yet is read again when its time comes.
      if (kept.stamp == stamp) kept.checked_ns = checked_ns;
      kept.last_use = ++use_counter_;
      return kept.listing.get();
    }
  }

  if (slot != slots_.end() && slot->second.listing != nullptr) {
    // The listing read before goes first, with its descriptor: a read again takes no more
    // handles than the first read did.
    slot->second.listing.reset();
    ++generation_;
  }
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 || fstat(fd, &st) != 0) {
    *host_errno = errno;
    if (fd >= 0) close(fd);
    Forget(path);
    return nullptr;
  }
  // The stamp of the directory that is read, which is the one the descriptor holds.
  stamp = Stamp{st.st_dev, st.st_ino, st.st_mtim, st.st_ctim};
  // The wall clock before the names are read: a change that the read does not see gets a
  // status-change time after this, less the kernel clock's lag of at most a tick.
  const int64_t read_wall_ns = clock_.RealtimeNs();
  DirectoryListing::NameStore names;
  // A directory's size is as a rule more than its names take here: no growing as they come.
  names.bytes.reserve(static_cast<size_t>(std::clamp<off_t>(st.st_size, 0, kMaxReservedBytes)));
  // One buffer serves every read: none is mapped and given back, nor its pages touched anew.
  if (read_buffer_ == nullptr) {
    read_buffer_ = std::make_unique_for_overwrite<char[]>(kReadBufferBytes);
  }
  if (int read_error = ReadNames(fd, read_buffer_.get(), &names)) {
    close(fd);
    *host_errno = read_error;
    Forget(path);
    return nullptr;
  }

  if (slot == slots_.end()) {
    if (slots_.size() >= kMaxListings) EvictLeastRecentlyUsed();
    slot = slots_.emplace(path, Slot{}).first;
    slot->second.seen = stamp;
    slot->second.seen_ns = checked_ns;
  } else if (!(slot->second.seen == stamp)) {
    slot->second.seen = stamp;
    slot->second.seen_ns = checked_ns;
  }
  Slot& kept = slot->second;
  kept.settled = SettlesAtRead(checked_ns - kept.seen_ns, read_wall_ns, stamp.modified,
                               stamp.changed, StampsByOwnClock(stamp.device, fd));
  const size_t count = names.count;
  kept.listing = std::make_unique<DirectoryListing>(std::move(names), fd);
  kept.stamp = stamp;
  kept.read_ns = checked_ns;
  // The time the read took, the clock read again: the next read of a directory that keeps
  // changing waits kRereadSpacing times as long, so that reading it takes at most a share of
  // 1 / (kRereadSpacing + 1) of the lookups' time. A small directory costs less to read than
  // the lookups around it and is read whenever it changed.
  kept.reread_spacing_ns =
      count < kCheapListingNames ? 0 : (clock_.MonotonicNs() - checked_ns) * kRereadSpacing;
  kept.checked_ns = checked_ns;
  kept.last_use = ++use_counter_;
  return kept.listing.get();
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

bool DirectoryCache::StampsByOwnClock(dev_t device, int fd) {
  for (const auto& [known, own_clock] : file_systems_) {
    if (known == device) return own_clock;
  }
  const bool own_clock = clock_.StampsByOwnClock(fd);
  file_systems_.emplace_back(device, own_clock);
  return own_clock;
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
