#ifndef LISTUPD_PLATFORM_DOS_DIRECTORY_CACHE_H_
#define LISTUPD_PLATFORM_DOS_DIRECTORY_CACHE_H_

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/dos/dos_name.h"

namespace dos {

// The start of the host names this layer gives files while it makes them (a new file before it
// takes its name, a copy before it takes a list's place). Listings leave such entries out, so
// that DOS never sees them.
constexpr std::string_view kHiddenHostPrefix = ".listupd-";

// A name held by a listing: its bytes live in the listing's own store, zero-terminated and
// preceded by their length, for as long as the listing. Reads as a std::string_view, and
// converts to a std::string where one is wanted.
class ListedName {
 public:
  ListedName() : data_(kEmpty + 1) {}
  // REQUIRES: Data[-1] holds the length, Data[length] is 0, and they outlive the name.
  explicit ListedName(const char* data) : data_(data) {}

  size_t size() const { return static_cast<unsigned char>(data_[-1]); }
  bool empty() const { return size() == 0; }
  const char* c_str() const { return data_; }
  std::string_view view() const { return {data_, size()}; }
  operator std::string_view() const { return view(); }
  operator std::string() const { return std::string(view()); }

  friend bool operator==(const ListedName& a, const ListedName& b) { return a.view() == b.view(); }
  friend bool operator==(const ListedName& a, std::string_view b) { return a.view() == b; }
  friend std::ostream& operator<<(std::ostream& out, const ListedName& name) {
    return out << name.view();
  }

 private:
  static constexpr char kEmpty[2] = {0, 0};
  const char* data_;
};

// One host entry as DOS sees it: a small record of fixed size, its names in the listing's store.
struct DirectoryEntry {
  ListedName host_name;
  ListedName dos_name;  // the 8.3 name in upper case or the alias; empty when none is left
  NameFields fields;    // dos_name as DOS compares it
  uint8_t host_type;    // d_type of the listing (DT_UNKNOWN when the file system gave none)
};

// The entries of one host directory with their DOS names. A host name that is a valid 8.3
// name is seen as itself in upper case, unless an earlier host name (in ascending byte order)
// has that DOS name already; every other host name gets an alias that depends on that name
// alone (HashedAliasStem: two characters of its base, four hexadecimal digits of a hash of the
// name, ~N and its extension), so that an alias keeps naming its file when other files come
// and go. N is 1 unless another entry of the directory has that name already: a valid 8.3 host
// name, or the alias of a name earlier in ascending order of host names whose hash is the same.
//
// The listing is one store of names (host names, DOS names and aliases, each zero-terminated
// behind its length) and one table of fixed-size records sorted by DOS name, searched by
// binary search; the few entries that a DOS name does not reach (long host names, host names
// that differ from another only in case) have small sorted tables of record numbers of their
// own. Building it costs a sort of the names; no entry has a heap block of its own.
class DirectoryListing {
 public:
  struct HostEntry {
    std::string name;
    uint8_t type;
  };
  // Host names as the cache reads them: each entry is its d_type byte, its length byte, the
  // name and a 0, one after the other. Names longer than 255 bytes are not held; the store
  // holds at most 4 GiB (the cache refuses a directory with more, EOVERFLOW), and d_type
  // values are below 80h.
  struct NameStore {
    std::string bytes;
    size_t count = 0;
    // Adds one host name.
    void Add(std::string_view name, uint8_t type);
  };
  explicit DirectoryListing(std::vector<HostEntry> host_entries);
  // directory_fd, when not -1, is a descriptor of the directory listed; the listing owns it.
  explicit DirectoryListing(NameStore names, int directory_fd = -1);
  ~DirectoryListing();
  DirectoryListing(const DirectoryListing&) = delete;
  DirectoryListing& operator=(const DirectoryListing&) = delete;

  // The entry a path component names: the host name exactly, else a DOS name or alias (case
  // aside, a trailing dot ignored), else a host name case aside (the first in byte order).
  // nullptr when none matches. Each of the three is a binary search.
  const DirectoryEntry* Find(std::string_view component) const;
  // The entry whose DOS name is dos_name (upper case), or nullptr.
  const DirectoryEntry* FindDosName(std::string_view dos_name) const;
  // The entry whose host name is exactly host_name, or nullptr.
  const DirectoryEntry* FindHostName(std::string_view host_name) const;
  // All entries in ascending order of their DOS names (fields); entries without a DOS name last.
  const std::vector<DirectoryEntry>& entries() const { return entries_; }
  // A descriptor of the directory listed (for host calls relative to it), or -1.
  int directory_fd() const { return directory_fd_; }

 private:
  // Makes the entries of the Count names in host_names_, in four steps over one BuildState.
  struct BuildState;
  void Build(size_t count);
  // The valid 8.3 host names claim their DOS names (the first in host order among those that
  // share one); the other names, case duplicates included, are set aside for aliases.
  void ClaimShortNames(size_t count, BuildState& state);
  // Every name set aside gets an alias made of that name alone, numbered on only where aliases
  // meet (see HashedAliasStem).
  void GiveAliases(BuildState& state);
  // The entries in DOS order: by fields, those without a DOS name last, in host order.
  void OrderAsDos(size_t count, BuildState& state);
  // The tables of the entries a DOS name does not find by their host names.
  void IndexLongNames(const BuildState& state);
  // The host name whose record starts at Offset of the store.
  ListedName HostNameAt(size_t offset) const;
  // Keeps Name in dos_names_, and the upper-case DOS name of Fields.
  ListedName KeepDosName(BuildState& state, std::string_view name);
  ListedName KeepFieldsName(BuildState& state, const NameFields& fields);

  std::string host_names_;  // the NameStore the listing was made from
  std::string dos_names_;   // DOS names and aliases that are not a host name's own bytes
  std::vector<DirectoryEntry> entries_;
  size_t dos_count_ = 0;  // entries_[0, dos_count_) have DOS names
  // The entry with the DOS name whose fields are Fields, or nullptr.
  const DirectoryEntry* WithFields(const NameFields& fields) const;
  // The entry of Table (record numbers in order of host names) named exactly host_name.
  const DirectoryEntry* InHostOrder(const std::vector<uint32_t>& table,
                                    std::string_view host_name) const;

  // Record numbers of entries a DOS name does not find by their host names: valid 8.3 host
  // names that lost their DOS name to an earlier one (in order of host names), and the other
  // host names, in order of a hash of the host name and of the host name in upper case (the
  // name's own bytes deciding between equal hashes), so that a search compares numbers held
  // in the table and reads a name only where the hash matches.
  struct HashedEntry {
    uint64_t hash;
    uint32_t entry;
  };
  std::vector<uint32_t> case_duplicates_;
  std::vector<HashedEntry> long_names_;
  std::vector<HashedEntry> long_names_upper_;
  int directory_fd_ = -1;
};

// The clock the directory cache reads, handed in so that tests move the time instead of
// waiting for it.
class CacheClock {
 public:
  virtual ~CacheClock() = default;
  // A clock that only moves forward: ns. The host's change stamps are never compared with it
  // (nor with the wall clock), only with each other.
  virtual int64_t MonotonicNs() = 0;
};
// The host's monotonic clock (CLOCK_MONOTONIC).
CacheClock& HostCacheClock();

// Listings of host directories, kept while the directory's change stamp (device, inode,
// modification and status-change times in nanoseconds) stays as it was. Checking costs one
// stat of the directory; a listing is read again when the stamp moved or the layer itself
// changed the directory (Invalidate).
//
// A change stamp only moves when the file system's clock ticks, so a change made by another
// process within the same tick as the scan would leave the stamp as it was. A listing is
// settled when it was read a settling window (kSettleWindowNs, or kCoarseSettleWindowNs where
// the stamps keep whole seconds) after its stamp was first seen as it is, by this cache's own
// monotonic clock: a change after such a read moves the stamp. The host's times are compared
// only with each other, never with a clock, so a directory dated in the future settles as any
// other does.
//
// Re-reads are bounded: a directory whose stamp moved (or whose listing is not settled yet) is
// read again only when kRereadSpacing times as long as its last read took has passed since that
// read began; until then the listing it has is returned as it is (an entry it finds is still
// looked at as it is now). A directory that changes all the time so costs at most a fifth of
// the time of the lookups in it, instead of a read at every call. A directory of fewer than
// kCheapListingNames names is read whenever it changed, and a directory that is another one
// now (its device or inode changed) is always read again.
//
// A name resolution walks through the listings of every directory above the one it ends in;
// checking each of those on every call would cost a stat per level. GetRecent lets such a
// step take a listing whose stamp was checked a moment ago (kRecentCheckMs) as it is, settled
// or not (within that moment an unsettled stamp says no less than a settled one); the resolver
// checks again whenever a step taken that way fails.
//
// The clock is read once per call, and once more after a read.
class DirectoryCache {
 public:
  // REQUIRES: Clock outlives the cache.
  explicit DirectoryCache(CacheClock& clock = HostCacheClock()) : clock_(clock) {}
  DirectoryCache(const DirectoryCache&) = delete;
  DirectoryCache& operator=(const DirectoryCache&) = delete;

  // The listing of the host directory Path: current as of this call, or, when the directory
  // changed but was read a moment ago, the listing of that read (see above);
  // nullptr with *host_errno set when Path cannot be listed (ENOTDIR when it is no directory).
  // The listing stays valid until the next call of Get, Invalidate or Clear.
  const DirectoryListing* Get(const std::string& path, int* host_errno);
  // As Get, but a listing whose stamp was checked less than kRecentCheckMs ago is returned
  // without checking it again; *Unchecked tells which of the two happened. *checked_ns, when
  // given, receives when the listing's stamp was last checked (the monotonic clock).
  const DirectoryListing* GetRecent(const std::string& path, int* host_errno, bool* unchecked,
                                    int64_t* checked_ns = nullptr);
  // Whether a listing of Path is kept (current or not).
  bool Holds(const std::string& path) const { return slots_.count(path) != 0; }
  // When the stamp of the kept listing of Path was last found unchanged (the monotonic clock),
  // or nullopt when none is kept.
  std::optional<int64_t> CheckedNs(const std::string& path) const;
  // Forgets the listing of Path, after the layer has changed that directory.
  void Invalidate(const std::string& path);
  void Clear() {
    slots_.clear();
    ++generation_;
  }
  CacheClock& clock() { return clock_; }
  // Moves whenever a kept listing is read again, forgotten or dropped: what was worked out
  // from the listings of one generation holds as long as they do.
  uint64_t generation() const { return generation_; }

  // How long a checked stamp is taken as current by GetRecent.
  static constexpr int64_t kRecentCheckMs = 50;
  // The time between two reads of one directory that changes (or has not settled), in reads.
  static constexpr int64_t kRereadSpacing = 4;
  // Listings smaller than this are read again whenever they changed.
  static constexpr size_t kCheapListingNames = 256;
  // Stamps first seen less than this before a read may still move without a visible change.
  // File systems that keep whole seconds only (their stamps have no nanoseconds) get the longer
  // window, since their clock ticks once a second or every two.
  static constexpr int64_t kSettleWindowNs = 20'000'000;
  static constexpr int64_t kCoarseSettleWindowNs = 2'000'000'000;

 private:
  struct Stamp {
    dev_t device;
    ino_t inode;
    timespec modified;
    timespec changed;
    bool operator==(const Stamp& other) const;
  };
  struct Slot {
    std::unique_ptr<DirectoryListing> listing;
    Stamp stamp;                // the stamp of the directory as it was read
    bool settled;               // read a settling window after Seen was first seen
    int64_t read_ns;            // monotonic time at which the read began
    int64_t reread_spacing_ns;  // how long after Read_ns the directory may be read again
    int64_t checked_ns;         // monotonic time of the last stat that found the listing current
    Stamp seen;                 // the stamp the last stat found
    int64_t seen_ns;            // when Seen was first found so (the monotonic clock)
    uint64_t last_use;
  };
  static constexpr size_t kMaxListings = 64;

  void EvictLeastRecentlyUsed();
  void Forget(const std::string& path);

  CacheClock& clock_;
  std::unordered_map<std::string, Slot> slots_;
  uint64_t use_counter_ = 0;
  uint64_t generation_ = 0;
};

}  // namespace dos

#endif  // LISTUPD_PLATFORM_DOS_DIRECTORY_CACHE_H_
