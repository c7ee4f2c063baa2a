#include "platform/dos/directory_cache.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <new>
#include <numeric>
#include <optional>
#include <unordered_set>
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

// The order of NameFields (as FieldsBefore has it, character by character): below zero when A
// comes first.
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

// Whether Name is a valid 8.3 name, as IsValidShortName tells; when it is, *Fields receives
// the fields of its upper case (UpperFields) and *Lower whether it has lower-case letters. One
// pass over the name.
bool UpperFieldsOfShortName(std::string_view name, NameFields* fields, bool* lower) {
  constexpr size_t kBaseChars = 8;
  constexpr size_t kExtensionChars = 3;
  const size_t size = name.size();
  if (size == 0 || size > kMaxDosNameChars) return false;
  *fields = kBlankFields;
  bool any_lower = false;
  auto put = [&](size_t at, char c) {
    const char upper = UpperChar(c);
    any_lower |= upper != c;
    (*fields)[at] = upper;
  };
  size_t base = 0;
  for (; base < size && name[base] != '.'; ++base) {
    if (base == kBaseChars || !IsNameChar(name[base])) return false;
    put(base, name[base]);
  }
  if (base == 0) return false;
  *lower = any_lower;
  if (base == size) return true;
  const size_t extension = size - base - 1;  // the characters after the dot
  if (extension == 0 || extension > kExtensionChars) return false;
  for (size_t i = 0; i < extension; ++i) {
    const char c = name[base + 1 + i];
    if (!IsNameChar(c)) return false;
    put(kBaseChars + i, c);
  }
  *lower = any_lower;
  return true;
}

// A valid 8.3 host name while a listing is built: the fields of its upper case as NameKey and
// ExtensionKey, with its type and whether it has lower-case letters, and its record's offset
// in the store.
struct ShortNameRecord {
  uint64_t name_key;
  uint32_t word;  // ExtensionKey << 8, kLowerCaseBit, the type (below kLowerCaseBit)
  uint32_t offset;

  static constexpr uint32_t kLowerCaseBit = 0x80;
  uint32_t extension_key() const { return word >> 8; }
  bool SameFields(const ShortNameRecord& other) const {
    return name_key == other.name_key && extension_key() == other.extension_key();
  }
  NameFields fields() const {
    NameFields fields;
    const uint64_t name = name_key ^ 0x8080808080808080ULL;
    for (size_t i = 0; i < 8; ++i) fields[i] = static_cast<char>(name >> (56 - 8 * i));
    const uint32_t extension = extension_key() ^ 0x808080U;
    fields[8] = static_cast<char>(extension >> 16);
    fields[9] = static_cast<char>(extension >> 8);
    fields[10] = static_cast<char>(extension);
    return fields;
  }
};

// Records in memory of their own for one build: the pages already read can go back to the
// host while the listing's entries are made from them, so that the two are not held in full
// at once.
class ScratchRecords {
 public:
  explicit ScratchRecords(size_t capacity)
      : mapped_(PageRound(capacity * sizeof(ShortNameRecord))) {
    if (mapped_ == 0) return;
    void* memory =
        mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) throw std::bad_alloc();  // as a container's allocation would
    records_ = static_cast<ShortNameRecord*>(memory);
  }
  ~ScratchRecords() {
    if (mapped_ > released_)
      munmap(reinterpret_cast<char*>(records_) + released_, mapped_ - released_);
  }
  ScratchRecords(const ScratchRecords&) = delete;
  ScratchRecords& operator=(const ScratchRecords&) = delete;

  ShortNameRecord* data() { return records_; }
  ShortNameRecord& operator[](size_t i) { return records_[i]; }
  // Gives the whole pages before record End back to the host: they are not read again.
  void ReleaseBefore(size_t end) {
    const size_t page = PageBytes();
    const size_t bytes = end * sizeof(ShortNameRecord) / page * page;
    if (bytes <= released_) return;
    munmap(reinterpret_cast<char*>(records_) + released_, bytes - released_);
    released_ = bytes;
  }
  friend void swap(ScratchRecords& a, ScratchRecords& b) {
    std::swap(a.records_, b.records_);
    std::swap(a.mapped_, b.mapped_);
    std::swap(a.released_, b.released_);
  }

 private:
  // The host's page size: what is given back must start on a page.
  static size_t PageBytes() {
    static const size_t page = [] {
      const long bytes = sysconf(_SC_PAGESIZE);
      return bytes > 0 ? static_cast<size_t>(bytes) : size_t{4096};
    }();
    return page;
  }
  static size_t PageRound(size_t bytes) {
    const size_t page = PageBytes();
    return (bytes + page - 1) / page * page;
  }

  ShortNameRecord* records_ = nullptr;
  size_t mapped_;
  size_t released_ = 0;
};

// Sorts the first N records by their fields, ascending, keeping the given order among equal
// fields: a radix sort, one byte a pass from the last character of the extension to the first
// of the name, that skips the bytes all records share.
void SortByFields(ScratchRecords* records, size_t n) {
  if (n < 2) return;
  constexpr int kExtensionDigits = 3;
  constexpr int kDigits = kExtensionDigits + 8;
  auto digit = [](const ShortNameRecord& r, int d) -> uint8_t {
    return static_cast<uint8_t>(d < kExtensionDigits ? r.word >> (8 * (d + 1))
                                                     : r.name_key >> (8 * (d - kExtensionDigits)));
  };
  std::vector<std::array<size_t, 256>> counts(kDigits);
  for (size_t i = 0; i < n; ++i) {
    const ShortNameRecord& r = (*records)[i];
    for (int d = 0; d < kDigits; ++d) ++counts[d][digit(r, d)];
  }
  std::optional<ScratchRecords> sorted;
  for (int d = 0; d < kDigits; ++d) {
    std::array<size_t, 256>& at = counts[d];
    if (std::find(at.begin(), at.end(), n) != at.end()) continue;  // one value: nothing moves
    if (!sorted) sorted.emplace(n);
    size_t start = 0;
    for (size_t& count : at) start += std::exchange(count, start);
    ShortNameRecord* from = records->data();
    ShortNameRecord* to = sorted->data();
    for (size_t i = 0; i < n; ++i) to[at[digit(from[i], d)]++] = from[i];
    swap(*records, *sorted);
  }
}

// Writes the record of one host name as a NameStore holds it (Name.size() + 3 bytes) at Out.
void WriteStoredName(char* out, std::string_view name, uint8_t type) {
  out[0] = static_cast<char>(type);
  out[1] = static_cast<char>(name.size());
  std::memcpy(out + 2, name.data(), name.size());
  out[2 + name.size()] = '\0';
}

// A host name that needs an alias, while a listing is built: its store offset, and the alias
// it was given with its fields (an empty alias when no number was left).
struct AliasedName {
  NameFields fields;
  size_t offset;
  ListedName alias;
};

}  // namespace

CacheClock& HostCacheClock() {
  static HostClock clock;
  return clock;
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
  Build(names.count);
}

DirectoryListing::DirectoryListing(NameStore names, int directory_fd)
    : host_names_(std::move(names.bytes)), directory_fd_(directory_fd) {
  Build(names.count);
}

DirectoryListing::~DirectoryListing() {
  if (directory_fd_ >= 0) close(directory_fd_);
}

// What one build of a listing works on, from step to step.
struct DirectoryListing::BuildState {
  explicit BuildState(size_t count) : records(count) {}

  // The valid 8.3 host names as records of the DOS names they claim, sorted by fields; the
  // first Owners of them hold their DOS names, one record per DOS name.
  ScratchRecords records;
  size_t valid = 0;
  size_t owners = 0;
  // Bytes of the upper-case DOS names of valid 8.3 host names with lower-case letters.
  size_t upper_bytes = 0;
  // Store offsets of the host names that need aliases, in ascending order of host names.
  std::vector<size_t> need_alias;
  // Their entries: those with an alias first, sorted by fields, then those without, in host
  // order.
  std::vector<AliasedName> aliased;
  size_t with_alias = 0;
  // The numbers of their entries in the listing.
  std::vector<uint32_t> aliased_entries;
  // Of dos_names_: the bytes written so far.
  size_t dos_end = 0;
};

ListedName DirectoryListing::HostNameAt(size_t offset) const {
  return ListedName(host_names_.data() + offset + 2);
}

ListedName DirectoryListing::KeepDosName(BuildState& state, std::string_view name) {
  assert(state.dos_end + name.size() + 2 <= dos_names_.size());
  char* out = dos_names_.data() + state.dos_end;
  state.dos_end += name.size() + 2;
  out[0] = static_cast<char>(name.size());
  std::memcpy(out + 1, name.data(), name.size());
  out[1 + name.size()] = '\0';
  return ListedName(out + 1);
}

void DirectoryListing::Build(size_t count) {
  BuildState state(count);
  ClaimShortNames(count, state);
  GiveAliases(state);
  OrderAsDos(count, state);
  IndexLongNames(state);
}

void DirectoryListing::ClaimShortNames(size_t count, BuildState& state) {
  auto host_order = [this](size_t a, size_t b) {
    return HostNameAt(a).view() < HostNameAt(b).view();
  };
  // The valid 8.3 names become records in one pass over the store; the offsets of the other
  // names go to the names that need aliases. The records are sorted, and the entries made from
  // them in their final order without reading the store again: a store read in DOS order
  // would be a read at a random place for every name.
  ScratchRecords& records = state.records;
  for (size_t at = 0, i = 0; i < count; ++i) {
    assert(at <= kMaxStoreBytes);
    const ListedName name = HostNameAt(at);
    const uint8_t type = static_cast<uint8_t>(host_names_[at]);
    assert(type < ShortNameRecord::kLowerCaseBit);  // d_type values stay below it
    NameFields fields;
    bool lower;
    if (UpperFieldsOfShortName(name, &fields, &lower)) {
      if (lower) state.upper_bytes += 1 + name.size() + 1;
      records[state.valid++] = {
          NameKey(fields),
          ExtensionKey(fields) << 8 | (lower ? ShortNameRecord::kLowerCaseBit : 0) | type,
          static_cast<uint32_t>(at)};
    } else {
      state.need_alias.push_back(at);
    }
    at += 2 + name.size() + 1;
  }
  SortByFields(&records, state.valid);

  // Of the names that share a DOS name, the first in host order claims it; the others are case
  // duplicates and need aliases. The sort kept the store's order among equal fields.
  for (size_t i = 0; i < state.valid;) {
    size_t end = i + 1;
    while (end < state.valid && records[end].SameFields(records[i])) ++end;
    if (end - i > 1) {
      std::sort(records.data() + i, records.data() + end,
                [&](const ShortNameRecord& a, const ShortNameRecord& b) {
                  return host_order(a.offset, b.offset);
                });
      for (size_t j = i + 1; j < end; ++j) state.need_alias.push_back(records[j].offset);
    }
    records[state.owners++] = records[i];
    i = end;
  }
  std::sort(state.need_alias.begin(), state.need_alias.end(), host_order);
}

void DirectoryListing::GiveAliases(BuildState& state) {
  // Room for every DOS name that is not its host name's own bytes, so that none moves: the
  // upper case of the valid 8.3 names with lower-case letters, and the aliases (and a few bytes
  // that a DOS name made from fields writes beyond its end). The store is cut to what was
  // written once the entries are made.
  constexpr size_t kSlackBytes = 16;
  dos_names_.resize(state.upper_bytes + state.need_alias.size() * (1 + kMaxDosNameChars + 1) +
                    kSlackBytes);
  // Whether a valid 8.3 host name claimed the DOS name of Fields.
  auto claimed = [&](const NameFields& fields) {
    const ShortNameRecord key{NameKey(fields), ExtensionKey(fields) << 8, 0};
    const ShortNameRecord* begin = state.records.data();
    const ShortNameRecord* end = begin + state.owners;
    const ShortNameRecord* found =
        std::lower_bound(begin, end, key, [](const ShortNameRecord& a, const ShortNameRecord& b) {
          return a.name_key != b.name_key ? a.name_key < b.name_key
                                          : a.extension_key() < b.extension_key();
        });
    return found != end && found->SameFields(key);
  };
  // An alias is made of its host name alone (HashedAliasStem) with the lowest number that is
  // neither a DOS name claimed above nor an alias given before, in ascending order of host
  // names: names only meet there when their hashes do, so adding or removing other files leaves
  // an alias as it was.
  state.aliased.reserve(state.need_alias.size());
  std::unordered_set<std::string> aliases;
  for (size_t at : state.need_alias) {
    AliasedName entry{kBlankFields, at, ListedName()};
    const AliasStem stem = HashedAliasStem(HostNameAt(at));
    for (unsigned number = 1;; ++number) {
      std::string alias = AliasName(stem, number);
      if (alias.empty()) break;  // no number left: the entry is reachable by its host name only
      const NameFields fields = FieldsOf(alias);
      if (!claimed(fields) && aliases.insert(alias).second) {
        entry.alias = KeepDosName(state, alias);
        entry.fields = fields;
        break;
      }
    }
    state.aliased.push_back(entry);
  }
  // Those with an alias in the order of their fields; the others last, in host order (the
  // order they are in already).
  auto has_alias = [](const AliasedName& e) { return !e.alias.empty(); };
  std::stable_partition(state.aliased.begin(), state.aliased.end(), has_alias);
  const auto end_of_aliased =
      std::partition_point(state.aliased.begin(), state.aliased.end(), has_alias);
  state.with_alias = static_cast<size_t>(end_of_aliased - state.aliased.begin());
  std::sort(state.aliased.begin(), end_of_aliased, [](const AliasedName& a, const AliasedName& b) {
    return CompareFields(a.fields, b.fields) < 0;
  });
}

void DirectoryListing::OrderAsDos(size_t count, BuildState& state) {
  // DOS order: by fields, the aliased entries merged into the records' order; the entries
  // without a DOS name last.
  dos_count_ = state.owners + state.with_alias;
  entries_.reserve(count);
  auto add_aliased = [&](const AliasedName& e) {
    state.aliased_entries.push_back(static_cast<uint32_t>(entries_.size()));
    entries_.push_back(
        {HostNameAt(e.offset), e.alias, e.fields, static_cast<uint8_t>(host_names_[e.offset])});
  };
  size_t next_alias = 0;
  // The records read are given back 64 KiB at a time.
  constexpr size_t kReleaseRecords = 4096;
  for (size_t i = 0; i < state.owners; ++i) {
    const ShortNameRecord record = state.records[i];
    if (i % kReleaseRecords == 0) state.records.ReleaseBefore(i);
    const NameFields fields = record.fields();
    while (next_alias < state.with_alias &&
           CompareFields(state.aliased[next_alias].fields, fields) < 0) {
      add_aliased(state.aliased[next_alias++]);
    }
    // The DOS name is the host name itself when it has no lower-case letter, else its upper
    // case, which the fields give.
    const ListedName name = HostNameAt(record.offset);
    ListedName dos = name;
    if ((record.word & ShortNameRecord::kLowerCaseBit) != 0) dos = KeepFieldsName(state, fields);
    DirectoryEntry& entry = entries_.emplace_back();
    entry.host_name = name;
    entry.dos_name = dos;
    entry.fields = fields;
    entry.host_type = static_cast<uint8_t>(record.word & (ShortNameRecord::kLowerCaseBit - 1));
  }
  while (next_alias < state.aliased.size()) add_aliased(state.aliased[next_alias++]);
  dos_names_.resize(state.dos_end);
}

ListedName DirectoryListing::KeepFieldsName(BuildState& state, const NameFields& fields) {
  // Length byte, the 8 characters of the name field, a dot and the 3 of the extension field,
  // each part written whole and the next one over its blanks; then the 0.
  size_t base = 0;
  while (base < 8 && fields[base] != ' ') ++base;
  size_t extension = 0;
  while (extension < 3 && fields[8 + extension] != ' ') ++extension;
  const size_t size = extension == 0 ? base : base + 1 + extension;
  assert(state.dos_end + 1 + 8 + 1 + 3 <= dos_names_.size());
  char* out = dos_names_.data() + state.dos_end;
  out[0] = static_cast<char>(size);
  std::memcpy(out + 1, fields.data(), 8);
  out[1 + base] = '.';
  std::memcpy(out + 2 + base, fields.data() + 8, 3);
  out[1 + size] = '\0';
  state.dos_end += 1 + size + 1;
  return ListedName(out + 1);
}

void DirectoryListing::IndexLongNames(const BuildState& state) {
  // The entries a DOS name does not find by their host names: valid 8.3 host names that lost
  // their DOS name to another (case duplicates), in host order, and the other host names, by
  // hashes of the name and of its upper case. All of them are among the aliased entries.
  for (uint32_t i : state.aliased_entries) {
    const ListedName name = entries_[i].host_name;
    if (IsValidShortName(name)) {
      case_duplicates_.push_back(i);
    } else {
      long_names_.push_back({NameHash(name, false), i});
      long_names_upper_.push_back({NameHash(name, true), i});
    }
  }
  auto by_host_name = [this](uint32_t a, uint32_t b) {
    return entries_[a].host_name.view() < entries_[b].host_name.view();
  };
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
  constexpr size_t kGrowBytes = 16 * 1024;
  std::unique_ptr<char[]> buffer(new char[kBufferBytes]);
  std::string& bytes = names->bytes;
  for (;;) {
    const ssize_t n = getdents64(fd, buffer.get(), kBufferBytes);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return 0;
    // The store grows a little at a time, so that no more of it is written than its names take.
    size_t end = bytes.size();
    for (ssize_t at = 0; at < n;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer.get() + at);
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
    const bool current = kept.settled && kept.stamp == stamp;
    // A directory that changed again within the period keeps the listing read last, unless it
    // is another directory now.
    const bool same_directory =
        kept.stamp.device == stamp.device && kept.stamp.inode == stamp.inode;
    if (current || (same_directory && checked_ns - kept.read_ns < kept.reread_spacing_ns)) {
      if (current) kept.checked_ns = checked_ns;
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
  DirectoryListing::NameStore names;
  // A directory's size is as a rule more than its names take here: no growing as they come.
  names.bytes.reserve(static_cast<size_t>(std::clamp<off_t>(st.st_size, 0, kMaxReservedBytes)));
  if (int read_error = ReadNames(fd, &names)) {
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
  const bool whole_seconds = st.st_mtim.tv_nsec == 0 && st.st_ctim.tv_nsec == 0;
  kept.settled =
      checked_ns - kept.seen_ns >= (whole_seconds ? kCoarseSettleWindowNs : kSettleWindowNs);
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
