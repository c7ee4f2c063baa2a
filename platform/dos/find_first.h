#ifndef LISTUPD_PLATFORM_DOS_FIND_FIRST_H_
#define LISTUPD_PLATFORM_DOS_FIND_FIRST_H_

#include <cstdint>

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
// Errors: 3 (missing directory, invalid drive), 18 (nothing matches).
uint16_t FindFirstEntry(NameResolver& resolver, const char* name, uint16_t attributes,
                        SearchRecord* record);

}  // namespace dos

#endif  // LISTUPD_PLATFORM_DOS_FIND_FIRST_H_
