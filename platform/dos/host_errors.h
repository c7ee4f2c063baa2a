#ifndef LISTUPD_PLATFORM_DOS_HOST_ERRORS_H_
#define LISTUPD_PLATFORM_DOS_HOST_ERRORS_H_

#include <cstdint>
#include <string_view>

#include "platform/dos/dos_services.h"

namespace dos {

// The kind of call a host failure belongs to, which decides the DOS code for the same errno:
// ENOENT is "path not found" when a directory is resolved or an entry made, and "file not
// found" when an existing entry is opened, deleted or renamed.
enum class HostCall {
  kResolve,    // resolving or listing a directory of the path
  kOpen,       // opening, looking at or deleting an existing entry
  kCreate,     // making an entry (3Ch, or a copy beside a list)
  kCreateNew,  // making an entry where none may be (5Bh): EEXIST is 80
  kFind,       // a search (4Eh): a directory or an entry that is there but cannot be read
  kRename,     // renaming an entry, or putting one in another's place
  kWrite,      // reading, writing, seeking, committing or locking an open handle
};

// The DOS error number for a host errno: the one table of the layer. The failure is kept for
// Get Extended Error (LastHostError).
uint16_t DosErrorFor(int host_errno, HostCall call);

// Keeps a failure the layer met for Get Extended Error: its DOS code, the host errno behind it
// (0: none) and the host path it was met on (empty: not known).
void NoteHostError(uint16_t code, int host_errno, std::string_view host_path = {});
// What the failure noted last was (the empty record when none since the last SetLastHostError).
ExtendedError LastHostError();
void SetLastHostError(const ExtendedError& error);

// True for the errno of a disk (or quota, or size limit) that takes no more bytes: a write that
// meets it comes back short, as DOS's does, instead of failing.
bool IsDiskFull(int host_errno);

}  // namespace dos

#endif  // LISTUPD_PLATFORM_DOS_HOST_ERRORS_H_
