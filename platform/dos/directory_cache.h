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
#include <utility>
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

// The DOS name of an entry (an 8.3 name or an alias, at most 12 characters), held in place, so
// that an entry can be handed about as a value. Reads as ListedName does.
class ShortName {
 public:
  static constexpr size_t kMaxChars = 12;
  ShortName() = default;
  // REQUIRES: Name has at most kMaxChars characters.
  explicit ShortName(std::string_view name);

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const char* c_str() const { return chars_; }
  std::string_view view() const { return {chars_, size_}; }
  operator std::string_view() const { return view(); }
  operator std::string() const { return std::string(view()); }

  friend bool operator==(const ShortName& a, const ShortName& b) { return a.view() == b.view(); }
  friend bool operator==(const ShortName& a, std::string_view b) { return a.view() == b; }
  friend std::ostream& operator<<(std::ostream& out, const ShortName& name) {
    return out << name.view();
  }

 private:
  char chars_[kMaxChars + 1] = {};
  uint8_t size_ = 0;
};

// One host entry as DOS sees it, made from the listing when it is asked for.
struct DirectoryEntry {
  ListedName host_name;  // in the listing's store
  ShortName dos_name;    // the 8.3 name in upper case or the alias; empty when none is left
  NameFields fields;     // dos_name as DOS compares it
  uint8_t host_type;     // d_type of the listing (DT_UNKNOWN when the file system gave none)
};

// The entries of one host directory with their DOS names. A host name that is a valid 8.3
// name is seen as itself in upper case, unless an earlier host name (in ascending byte order)
// has that DOS name already; every other host name gets an alias that depends on that name
// alone (HashedAliasStem: two characters of its base, four hexadecimal digits of a hash of the
// name, ~N and its extension), so that an alias keeps naming its file when other files come
// and go. N is 1 unless another entry of the directory has that name already: a valid 8.3 host
// name, or the alias of a name earlier in ascending order of host names whose hash is the same.
//
// The listing is one store of host names as they were read (each behind its type and length
// bytes, zero-terminated) and one open-addressing table of 8 bytes a slot over the names in
// upper case: every host name under its upper case (which, for a valid 8.3 name, is the DOS
// name it claims), and every alias under itself. An entry is named by the place of its record
// in the store (EntryId); a host name that does not own the DOS name of its upper case is marked
// in its type byte, and its alias kept in a small store of its own. An entry is made as a record
// (At) only when asked for; the DOS order, which only a search of a pattern needs, is made when
// first asked for. Building it costs two passes over the names, and a sort of those that need
// aliases; no entry has a heap block of its own.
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

  // An entry of the listing: the place of its record in the store.
  using EntryId = uint32_t;
  static constexpr EntryId kNoEntry = UINT32_MAX;

  // The entry a path component names: the host name exactly, else a DOS name or alias (case
  // aside, a trailing dot ignored), else a host name case aside (the first in byte order).
  // kNoEntry when none matches. A look in the table, two for a name that no 8.3 name is.
  EntryId Lookup(std::string_view component) const;
  // The entry whose DOS name is dos_name (upper case), or kNoEntry.
  EntryId LookupDosName(std::string_view dos_name) const;
  // The entry whose host name is exactly host_name, or kNoEntry.
  EntryId LookupHostName(std::string_view host_name) const;
  // The entry Id as a record. REQUIRES: Id is an entry of this listing.
  DirectoryEntry At(EntryId id) const;
  // All entries in ascending order of their DOS names (fields); entries without a DOS name
  // last, in ascending order of host names. Made at the first call.
  const std::vector<EntryId>& DosOrder() const;
  size_t size() const { return count_; }
  // A descriptor of the directory listed (for host calls relative to it), or -1.
  int directory_fd() const { return directory_fd_; }

  // The same as records held for the listing's lifetime, for checks that walk the whole listing
  // and compare entries by address: entries() in DOS order, and the look-ups as pointers into
  // it (nullptr for none). Made at the first call of any of them.
  const DirectoryEntry* Find(std::string_view component) const;
  const DirectoryEntry* FindDosName(std::string_view dos_name) const;
  const DirectoryEntry* FindHostName(std::string_view host_name) const;
  const std::vector<DirectoryEntry>& entries() const;

 private:
  // One slot of the table: the upper half of the key's hash with its lowest bit telling an
  // alias (in aliases_) from a host name (in host_names_), and the place of its record.
  struct Slot {
    uint32_t tag;
    uint32_t at;
  };
  static constexpr uint32_t kEmpty = UINT32_MAX;
  static constexpr uint32_t kAliasTag = 1;
  // The type byte of a host name that does not own the DOS name of its upper case (no valid
  // 8.3 name, or one whose DOS name an earlier host name has): it has an alias, or none.
  static constexpr uint8_t kAliasedBit = 0x80;

  void Build();
  // The table sized for Keys keys (room left over), emptied.
  void MakeTable(size_t keys);
  // Puts a key with Hash whose record is At into the table (which has room).
  void Insert(uint64_t hash, uint32_t tag_kind, uint32_t at);
  // Every name set aside (Aliased, store places) gets an alias made of that name alone,
  // numbered on only where aliases meet (see HashedAliasStem).
  void GiveAliases(std::vector<uint32_t> aliased);
  // The entry whose DOS name is dos_name (upper case, its key hash given): a valid 8.3 host name
  // that claimed it, or an entry given it as alias; kNoEntry when the name is not taken.
  EntryId DosNameEntry(std::string_view dos_name, uint64_t hash) const;
  // The alias record of Id (an entry marked aliased), or kEmpty when it has no alias.
  uint32_t AliasOf(EntryId id) const;
  ListedName HostNameAt(uint32_t at) const { return ListedName(host_names_.data() + at + 2); }
  uint8_t TypeByteAt(uint32_t at) const { return static_cast<uint8_t>(host_names_[at]); }
  std::string_view AliasAt(uint32_t at) const;
  EntryId AliasEntryAt(uint32_t at) const;
  // The record the test entries hold of Id, or nullptr for kNoEntry.
  const DirectoryEntry* RecordOf(EntryId id) const;

  std::string host_names_;  // the NameStore the listing was made from, its types marked
  size_t count_ = 0;
  std::unique_ptr<Slot[]> slots_;
  size_t slot_mask_ = 0;
  int slot_shift_ = 64;
  size_t used_ = 0;
  // Aliases: each its entry's place (4 bytes), its length, the alias and a 0.
  std::string aliases_;
  // Of the aliased entries, in ascending order of their places: the entry and its alias record
  // (kEmpty when it has none).
  struct AliasedEntry {
    uint32_t entry;
    uint32_t alias;
  };
  std::vector<AliasedEntry> aliased_;
  mutable std::vector<EntryId> dos_order_;
  mutable bool dos_order_made_ = false;
  mutable std::vector<DirectoryEntry> records_;
  mutable std::unordered_map<EntryId, size_t> record_of_;
  int directory_fd_ = -1;
};

// The clocks the directory cache reads, handed in so that tests move the time instead of
// waiting for it, and what it asks of a directory's file system.
class CacheClock {
 public:
  virtual ~CacheClock() = default;
  // A clock that only moves forward: ns.
  virtual int64_t MonotonicNs() = 0;
  // The wall clock (CLOCK_REALTIME): ns since 1970. Read only to settle a listing sooner (see
  // DirectoryCache), never to keep one longer.
  virtual int64_t RealtimeNs() = 0;
  // Whether the file system of the directory open on Fd stamps its changes from this machine's
  // own clock (a local disk or memory file system whose kind is known), rather than from a
  // server's or one that a user may set. Asked once per device.
  virtual bool StampsByOwnClock(int directory_fd) = 0;
};
// The host's clocks (CLOCK_MONOTONIC, CLOCK_REALTIME) and its file systems (ext2/3/4, XFS,
// Btrfs, tmpfs, F2FS, ZFS and overlays stamp by this machine's clock; every other kind, NFS,
// CIFS, FUSE and FAT among them, is taken as one that does not).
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
// monotonic clock: a change after such a read moves the stamp. A listing read before that is
// kept while its stamp stays, until the window has passed; then it is read once more, and that
// read settles it (a read before it could not, and tells no more than the listing held).
//
// The host's times are compared with a clock in one case only, to settle a listing at its first
// read: when the directory's status-change time is older than the wall clock, read just before
// the read, by the settling window, and its file system stamps changes from this machine's own
// clock (CacheClock::StampsByOwnClock). No user can set a status-change time: every change of
// the directory's entries (and every change of its dates) sets it from the kernel's clock, which
// lags the wall clock by at most one of its ticks, far less than the window; so any change after
// such a read gives a status-change time at or after the read, and the stamp moves. A directory
// whose status-change time is recent or lies in the future (a clock set back), one on a file
// system of another kind, and one that keeps whole seconds but changed within the coarse window
// all settle by the monotonic clock alone, as above: the wall clock can make a listing settle
// sooner, never keep one longer, so a directory dated in the future settles as any other does.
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
  // The room a directory's entries are read into, a part at a time: a directory of a few
  // thousand names takes one call (on ext4, reading 2,000 names in parts of 32 KiB took 15 %
  // longer than in one).
  static constexpr size_t kReadBufferBytes = 256 * 1024;
  // The settling window of a directory with these times: the coarse one when both keep whole
  // seconds.
  static int64_t SettleWindowOf(const timespec& modified, const timespec& changed);
  // Whether a read settles a listing (see above): its stamp (the directory's Modified and
  // Changed times) had stood for Stood_ns by the monotonic clock when it was read, the wall
  // clock read Read_wall_ns just before, and own_clock tells whether its file system stamps by
  // this machine's clock.
  static bool SettlesAtRead(int64_t stood_ns, int64_t read_wall_ns, const timespec& modified,
                            const timespec& changed, bool own_clock);

 private:
  struct Stamp {
    dev_t device;
    ino_t inode;
    timespec modified;
    timespec changed;
    bool operator==(const Stamp& other) const;
    // The settling window of a directory with this stamp.
    int64_t SettleWindowNs() const;
  };
  struct Slot {
    std::unique_ptr<DirectoryListing> listing;
    Stamp stamp;                // the stamp of the directory as it was read
    bool settled;               // read a settling window after Seen was first seen, or
                                // its change time was that much older than the wall clock
    int64_t read_ns;            // monotonic time at which the read began
    int64_t reread_spacing_ns;  // how long after Read_ns the directory may be read again
    int64_t checked_ns;         // monotonic time of the last stat that found the stamp as read
    Stamp seen;                 // the stamp the last stat found
    int64_t seen_ns;            // when Seen was first found so (the monotonic clock)
    uint64_t last_use;
  };
  static constexpr size_t kMaxListings = 64;

  void EvictLeastRecentlyUsed();
  void Forget(const std::string& path);
  // Whether the file system of Device (the directory open on Fd) stamps by this machine's
  // clock: asked of the clock once per device, then remembered.
  bool StampsByOwnClock(dev_t device, int fd);

  CacheClock& clock_;
  std::unordered_map<std::string, Slot> slots_;
  std::unique_ptr<char[]> read_buffer_;  // kReadBufferBytes, made at the first read
  // The file systems asked about: device, and whether it stamps by this machine's clock.
  std::vector<std::pair<dev_t, bool>> file_systems_;
  uint64_t use_counter_ = 0;
  uint64_t generation_ = 0;
};

}  // namespace dos

#endif  // LISTUPD_PLATFORM_DOS_DIRECTORY_CACHE_H_
