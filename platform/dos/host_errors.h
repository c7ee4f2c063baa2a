#ifndef LISTUPD_PLATFORM_DOS_HOST_ERRORS_H_
#define LISTUPD_PLATFORM_DOS_HOST_ERRORS_H_

#include <cstdint>

namespace dos {

// Where a host call failed, which decides the DOS code for the same errno: ENOENT is "path not
// found" on a directory of the path and "file not found" on its last component.
enum class HostPlace {
  kDirectory,      // resolving or listing a directory of the path
  kLastComponent,  // opening, creating, deleting or renaming the named entry itself
  kHandle,         // reading, writing, seeking or locking an open handle
  kCreateNew,      // creating a new entry where none may exist: EEXIST is 80, ENOENT is 3
};

// The DOS error number for a host errno: the one table of the layer.
uint16_t DosErrorFor(int host_errno, HostPlace place);

// True for the errno of a disk (or quota, or size limit) that takes no more bytes.
bool IsDiskFull(int host_errno);

}  // namespace dos

#endif  // LISTUPD_PLATFORM_DOS_HOST_ERRORS_H_
