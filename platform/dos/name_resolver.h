#ifndef LISTUPD_PLATFORM_DOS_NAME_RESOLVER_H_
#define LISTUPD_PLATFORM_DOS_NAME_RESOLVER_H_

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/directory_cache.h"

namespace dos {

// The one drive there is: C:, the host's root.
constexpr uint8_t kHostDrive = 2;  // 0 = A:

// A DOS name taken apart: drive, whether it starts at the root, and its components ("\" and "/"
// both separate; a run of separators counts as one).
struct DosPath {
  uint8_t drive = kHostDrive;
  bool absolute = false;
  std::vector<std::string> components;
  bool ends_in_separator = false;
  bool too_long = false;  // more than kMaxNameChars characters: no name DOS can take
};
// All of Name is read; names are never cut.
DosPath ParseDosPath(const char* name);

// The longest directory part of a name once expanded to a full path from the root, with its
// leading backslash and without the drive ("\FILES\NEW"), as DOS keeps it in 64 bytes.
constexpr size_t kMaxPathChars = 64;

enum class Device : uint8_t { kNone, kNul, kCon };
// The device a path component names ("NUL" and "CON", with any extension, in any case).
Device DeviceOf(std::string_view component);

// What a DOS name stands for on the host.
struct ResolvedName {
  std::string directory;    // host path of the directory that holds the last component
  std::string last;         // the last component as given; empty when the name has none
  bool empty_name = false;  // the whole name was empty
  bool found = false;       // an entry matched Last ("." and ".." are entries too)
  std::string host_name;    // the entry's host name; Last in lower case when nothing matched
  std::string dos_name;     // the entry's DOS name (empty when not found)
  uint8_t host_type = 0;    // DT_* of the entry
  Device device = Device::kNone;

  std::string HostPath() const;
};

// An entry a component matched.
struct Match {
  std::string host_name;
  std::string dos_name;
  uint8_t host_type;
};

// Turns DOS names into host paths through the directory cache.
class NameResolver {
 public:
  explicit NameResolver(DirectoryCache* cache) : cache_(cache) {}
  ~NameResolver();
  NameResolver(const NameResolver&) = delete;
  NameResolver& operator=(const NameResolver&) = delete;

  // Resolves Name for the file functions: every directory of it must exist (else 3; 3 also
  // for another drive than C: and for wildcards in a directory); the last component is looked
  // up but need not exist. Names DOS cannot take are refused, never cut: 3 for a name of more
  // than kMaxNameChars characters or one whose directory part, expanded from the root by the
  // DOS names of its directories, exceeds kMaxPathChars; 2 when the directory part fits but the
  // whole expanded name ("C:" and all) exceeds kMaxNameChars.
  uint16_t Resolve(const char* name, ResolvedName* out);
  // Resolves every component of Path but the last one to a host directory (Errors: 3), each
  // step through a listing whose stamp is checked.
  uint16_t ResolveDirectory(const DosPath& path, std::string* host_directory);
  // As ResolveDirectory (and refusing names as Resolve does), and reads the listing of the
  // directory reached, its stamp checked; *Listing is nullptr with *host_errno set when that
  // directory cannot be listed. The steps above it may take listings checked a moment ago
  // (DirectoryCache::GetRecent): a step that fails on such a listing is taken again on a checked
  // one, and when the directory reached is gone or no directory, the whole path is resolved again
  // with every step checked. What a moment-old listing can still hide is a new entry that takes
  // over a name on the way (an exact host name, or a renumbered alias) while the old path still
  // leads to a directory. With unchecked_listing given, the listing of the directory reached
  // may be one checked a moment ago too, and *unchecked_listing tells whether it is: for a
  // caller that looks for an entry in it and checks the listing again (DirectoryCache::Get)
  // only when the entry is not there. With Listing nullptr, the directory is only walked to.
  // When the walk fails (3) because a directory on the way is there but could not be read or
  // looked at (no handle, no memory, no permission, a loop of links), *host_errno (when given)
  // receives that failure's errno; it is 0 when a directory on the way is simply not there.
  uint16_t ResolveListing(const DosPath& path, std::string* host_directory,
                          const DirectoryListing** listing, int* host_errno,
                          bool* unchecked_listing = nullptr);
  // The quick way to an entry that exists under exactly its DOS spelling (a valid 8.3 name in
  // upper case, which is always the DOS name of a host entry of that spelling): true, with
  // *host_directory and *st (lstat, or stat with follow) of the entry, after one host call
  // beyond the steps through the directories above it; no listing of its directory is read.
  // False when the quick way does not apply; the caller then resolves path the full way, which
  // also gives every error.
  bool FindExactSpelling(const DosPath& path, bool follow, std::string* host_directory,
                         struct stat* st);
  // The entry that Component names in host_directory. When the directory cannot be listed,
  // only the exact host name is found.
  bool LookUp(const std::string& host_directory, std::string_view component, Match* out);
  // The host's working directory as DOS writes it (see CurrentDirectory of the services).
  // Errors: 3 when it has no form within kMaxDirChars or cannot be read. The listings of the
  // directories above it may be ones checked a moment ago, as for the steps of ResolveListing.
  // *short_form, when given, receives the form that writes every component by its DOS name.
  uint16_t CurrentDirectory(std::string* dos_directory, std::string* short_form = nullptr);

  DirectoryCache& cache() { return *cache_; }

  // The entry that a search by a full name without wildcards found last. The same name searched
  // for again is looked at once (relative to the listed directory, or by its host path), while all
  // that led to the entry may still be taken as it was: the walk to its directory and the listing
  // it was found in (within the moment the cache trusts them, and none of them read again or
  // forgotten since). A name in its exact spelling whose directory has no listing kept needs none.
  struct FoundEntry {
    std::string name;       // the name as it was searched for
    std::string directory;  // the host directory it was in
    std::string host_name;  // its name there
    std::string dos_name;
    // The descriptor of the directory of the listing that found it (-1: none), for host calls
    // relative to it. While the entry is remembered, that listing is kept (the cache's
    // generation has not moved), and so is its descriptor.
    int directory_fd = -1;
  };
  // The remembered entry of Name, or nullptr.
  const FoundEntry* RecallFound(std::string_view name) const;
  // Remembers the entry named host_name in Directory that a search for Name found, right after
  // the walk to Directory; Listing: the kept listing of Directory that found it, or nullptr.
  void RememberFound(std::string_view name, const std::string& directory,
                     std::string_view host_name, std::string_view dos_name,
                     const DirectoryListing* listing);
  void ForgetFound() { found_.valid = false; }

  // The directory that a search by a full name without wildcards was last answered in, known
  // by the text of that name up to its last separator. A name with the same text up to its
  // last separator is in the same directory while all that led there may still be taken as it
  // was (as for the entry found last): no parse and no walk is needed to look in it again.
  struct KnownDirectory {
    std::string prefix;     // the name's text up to and including its last separator
    std::string directory;  // the host directory
    // The kept listing the entry was found in, or nullptr when none was read (the entry had
    // its exact spelling).
    const DirectoryListing* listing = nullptr;
    // A descriptor of the directory, for host calls relative to it: the listing's, or one of
    // the resolver's own where there is no listing (-1: none could be opened).
    int directory_fd = -1;
    size_t dos_chars = 0;  // the length of its directory part as DOS expands it (see Resolve)
  };
  // The known directory of Name, with *Last the component after the prefix, or nullptr when
  // Name is not in it, the directory is not known as of now, or Name does not fit DOS there (as
  // a DOS name, or with long_name as a name for the long-name functions, whose last component
  // is not held to DOS's lengths).
  const KnownDirectory* RecallDirectory(std::string_view name, std::string_view* last,
                                        bool long_name = false) const;
  // Remembers Directory as the directory of Name (an absolute name) right after the walk to it;
  // Listing: the kept listing of Directory that answered Name, or nullptr.
  void RememberDirectory(std::string_view name, const std::string& directory,
                         const DirectoryListing* listing);

 private:
  // Walks the directories of Path; with Recent, steps may use moment-old listings, and
  // *Unchecked tells whether one did. *dos_chars is the length of the directory part expanded
  // from the root (see Resolve); 3 when it exceeds kMaxPathChars. A walk taken with recent is
  // remembered: the next one through the same components (from the same working directory)
  // is answered from it while every listing it went through is still a moment old and none of
  // them was read again or forgotten (the cache's generation), as the steps themselves would.
  // *failure_errno (when given) receives the errno of a step that failed for another reason
  // than that the directory is not there.
  uint16_t WalkDirectories(const DosPath& path, bool recent, std::string* host_directory,
                           bool* unchecked, size_t* dos_chars, int* failure_errno = nullptr);
  // One step: the directory that Component names in Directory: 0, ENOENT when there is none,
  // or the errno of a failure. *oldest_check_ns is lowered to when the listing the step used
  // was checked.
  int StepInto(const std::string& directory, const std::string& component, bool recent, Match* out,
               bool* unchecked, int64_t* oldest_check_ns);

  // The DOS forms of the host working directory Cwd (see CurrentDirectory), and the lengths of
  // its components' DOS names, for DOS's path limit on relative names. Worked out again when
  // the working directory changed, a listing they came from was read again or forgotten, or
  // the oldest of those listings is no longer a moment old; *oldest_check_ns is lowered to
  // when it was checked.
  struct WorkingDirectoryForms {
    uint16_t error = 0;
    std::string plain;
    std::string short_form;
    std::vector<size_t> lengths;
  };
  const WorkingDirectoryForms& FormsOf(const std::string& cwd, int64_t* oldest_check_ns);

  DirectoryCache* cache_;

  struct Remembered {
    bool valid = false;
    uint64_t generation = 0;
    int64_t expires_ns = 0;  // the cache's monotonic clock
    int64_t oldest_check_ns = 0;
  };
  struct RememberedWalk : Remembered {
    bool absolute = false;
    std::string cwd;  // the working directory a relative walk started from
    std::string key;  // the components walked, each followed by a 0
    std::string host_directory;
    size_t dos_chars = 0;
  };
  RememberedWalk walk_;
  struct RememberedForms : Remembered {
    std::string cwd;
    WorkingDirectoryForms forms;
  };
  RememberedForms forms_;
  struct RememberedFound : Remembered {
    FoundEntry entry;
  };
  RememberedFound found_;
  struct RememberedDirectory : Remembered {
    KnownDirectory known;
    int own_fd = -1;  // the descriptor opened for a directory without a listing, or -1
  };
  RememberedDirectory known_;
  bool IsCurrent(const Remembered& remembered, int64_t now_ns) const;
  void Remember(Remembered* remembered, int64_t oldest_check_ns);
};

// Host path helpers: Directory joined with Name, and the parent of a host path.
std::string JoinHostPath(const std::string& directory, std::string_view name);
// JoinHostPath into *Path, whose room is used again.
void AssignHostPath(std::string* path, const std::string& directory, std::string_view name);
std::string HostParent(const std::string& path);

}  // namespace dos

#endif  // LISTUPD_PLATFORM_DOS_NAME_RESOLVER_H_
