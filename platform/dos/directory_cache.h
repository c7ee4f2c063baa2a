#ifndef LISTUPD_PLATFORM_DOS_DIRECTORY_CACHE_H_
#define LISTUPD_PLATFORM_DOS_DIRECTORY_CACHE_H_

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <memory>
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

// One host entry as DOS sees it.
struct DirectoryEntry {
  std::string host_name;
  std::string dos_name;  // the 8.3 name in upper case or the alias; empty when none is left
  NameFields fields;     // dos_name as DOS compares it
  uint8_t host_type;     // d_type of the listing (DT_UNKNOWN when the file system gave none)
};

// The entries of one host directory with their DOS names. A host name that is a valid 8.3
// name is seen as itself in upper case, unless an earlier host name (in ascending byte order)
// has that DOS name already; every other host name gets an alias BASE~N.EXT, numbered in
// ascending order of the host names, that no other entry of the directory has.
class DirectoryListing {
 public:
  struct HostEntry {
    std::string name;
    uint8_t type;
  };
  explicit DirectoryListing(std::vector<HostEntry> host_entries);
  DirectoryListing(const DirectoryListing&) = delete;
  DirectoryListing& operator=(const DirectoryListing&) = delete;

  // The entry a path component names: the host name exactly, else a DOS name or alias (case
  // aside, a trailing dot ignored), else a host name case aside (the first in byte order).
  // nullptr when none matches. Each of the three is one hash look-up.
  const DirectoryEntry* Find(std::string_view component) const;
  // The entry whose DOS name is dos_name (upper case), or nullptr.
  const DirectoryEntry* FindDosName(std::string_view dos_name) const;
  // The entry whose host name is exactly host_name, or nullptr.
  const DirectoryEntry* FindHostName(std::string_view host_name) const;
  // All entries in ascending order of their DOS names (fields); entries without a DOS name last.
  const std::vector<DirectoryEntry>& entries() const { return entries_; }

 private:
  std::vector<DirectoryEntry> entries_;
  std::unordered_map<std::string_view, uint32_t> by_host_name_;  // views into entries_
  std::unordered_map<std::string, uint32_t> by_key_;  // DOS names, then upper-cased host names
};

// The clocks the directory cache reads, handed in so that tests move the time instead of
// waiting for it.
class CacheClock {
 public:
  virtual ~CacheClock() = default;
  // The wall clock, which the host's change stamps are compared with: ns since the epoch.
  virtual int64_t RealtimeNs() = 0;
  // A clock that only moves forward, for how long ago a stamp was checked: ns.
  virtual int64_t MonotonicNs() = 0;
};
// The host's clocks (CLOCK_REALTIME and CLOCK_MONOTONIC).
CacheClock& HostCacheClock();

// Listings of host directories, kept while the directory's change stamp (device, inode,
// modification and status-change times in nanoseconds) stays as it was. Checking costs one
// stat of the directory; a listing is read again only when the stamp moved or the layer itself
// changed the directory (Invalidate).
//
// A change stamp only moves when the file system's clock ticks, so a change made by another
// process within the same tick as the scan would leave the stamp as it was. A listing read
// while its stamp was younger than a few clock ticks is therefore read again at its next use.
//
// A name resolution walks through the listings of every directory above the one it ends in;
// checking each of those on every call would cost a stat per level. GetRecent lets such a
// step take a listing whose stamp was checked a moment ago (kRecentCheckMs) as it is; the
// resolver checks again whenever a step taken that way fails.
class DirectoryCache {
 public:
  // REQUIRES: Clock outlives the cache.
  explicit DirectoryCache(CacheClock& clock = HostCacheClock()) : clock_(clock) {}
  DirectoryCache(const DirectoryCache&) = delete;
  DirectoryCache& operator=(const DirectoryCache&) = delete;

  // The listing of the host directory Path, current as of this call, or nullptr with
  // *host_errno set when Path cannot be listed (ENOTDIR when it is no directory). The listing
  // stays valid until the next call of Get, Invalidate or Clear.
  const DirectoryListing* Get(const std::string& path, int* host_errno);
  // As Get, but a settled listing whose stamp was checked less than kRecentCheckMs ago is
  // returned without checking it again; *Unchecked tells which of the two happened.
  const DirectoryListing* GetRecent(const std::string& path, int* host_errno, bool* unchecked);
  // Forgets the listing of Path, after the layer has changed that directory.
  void Invalidate(const std::string& path);
  void Clear() { slots_.clear(); }
  CacheClock& clock() { return clock_; }

  // How long a checked stamp is taken as current by GetRecent.
  static constexpr int64_t kRecentCheckMs = 50;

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
    Stamp stamp;
    bool settled;        // read when the stamp was older than kSettleWindow
    int64_t checked_ns;  // monotonic time of the last stat that found the stamp unchanged
    uint64_t last_use;
  };
  static constexpr size_t kMaxListings = 64;

  void EvictLeastRecentlyUsed();

  CacheClock& clock_;
  std::unordered_map<std::string, Slot> slots_;
  uint64_t use_counter_ = 0;
};

}  // namespace dos

#endif  // LISTUPD_PLATFORM_DOS_DIRECTORY_CACHE_H_
