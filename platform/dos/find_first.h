#ifndef LISTUPD_PLATFORM_DOS_FIND_FIRST_H_
#define LISTUPD_PLATFORM_DOS_FIND_FIRST_H_

#include <cstdint>
#include <string>

#include "platform/dos/dos_services.h"
#include "platform/dos/name_resolver.h"

namespace dos {

// Find first (4Eh): the first entry of the directory of Name that matches its last component
// under the attribute mask, into *Record (written only on success).
//
// A last component without wildcards is looked up directly (one hash look-up, as any name;
// failing that, as the DOS name its search template stands for, so that "README.TXTX" finds
// README.TXT as DOS's own matching does). A pattern is matched against every entry's 11
// characters in ascending order of DOS names, after "." and ".." in a subdirectory. Entries
// that are neither regular files nor directories (pipes, sockets, devices) are not shown.
// Errors: 3 (missing directory, invalid drive), 18 (nothing matches); a directory of the path or
// an entry found that is there but cannot be read fails the search with 4, 8 or 5 (see
// Services::FindFirst), never as a name that is not there.
//
// *Search receives where the search stands, for FindNextEntry; a search that cannot go on (a
// name without wildcards, a device, a failure) leaves it finished.
struct SearchState {
  bool active = false;    // false: find next has no more entries
  std::string directory;  // host path of the directory searched
  NameFields search_template{};
  bool directories_wanted = false;
  int stage = 0;            // 0: "." is next, 1: ".." is next, 2: the directory's entries
  bool after_last = false;  // among the entries: Last holds the fields of the last one returned
  NameFields last{};
};
uint16_t FindFirstEntry(NameResolver& resolver, const char* name, uint16_t attributes,
                        SearchRecord* record, SearchState* search);
// Long-name find first (714Eh), as Services::FindFirstLong describes it.
uint16_t FindLongEntry(NameResolver& resolver, const char* name, uint16_t attributes,
                       LongSearchRecord* record);
// Whether the directory Name can be searched, as Services::ProbeDirectory describes it: the
// directory walked to as for a search of a pattern in it, then read from its start only as far
// as its first entry that is no directory (by the type the listing gives), and that entry
// looked at as a search would look at it.
uint16_t ProbeDirectoryEntries(NameResolver& resolver, const char* name);
// Find next (4Fh): the entry after the last one Search returned, in the same order, from the
// directory's listing as it is now (entries made or removed since are seen). Error: 18.
uint16_t FindNextEntry(NameResolver& resolver, SearchState* search, SearchRecord* record);

}  // namespace dos

#endif  // LISTUPD_PLATFORM_DOS_FIND_FIRST_H_
