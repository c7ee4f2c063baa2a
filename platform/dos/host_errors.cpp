#include "platform/dos/host_errors.h"

#include <cerrno>
#include <iterator>

#include "platform/dos/dos_services.h"

namespace dos {

namespace {

struct ErrnoRow {
  int host_errno;
  uint16_t on_directory;
  uint16_t on_last_component;
  uint16_t on_handle;
  uint16_t on_create_new;
};

// Only errors DOS itself knows an answer for are listed; every other errno is "access denied",
// DOS's code for any other failure of these functions. A full disk is not here: a write that
// meets it comes back short, as DOS's does.
constexpr ErrnoRow kErrnoTable[] = {
    {ENOENT, kPathNotFound, kFileNotFound, kAccessDenied, kPathNotFound},
    {ENOTDIR, kPathNotFound, kPathNotFound, kAccessDenied, kPathNotFound},
    {ENAMETOOLONG, kPathNotFound, kPathNotFound, kAccessDenied, kPathNotFound},
    {ELOOP, kPathNotFound, kPathNotFound, kAccessDenied, kPathNotFound},
    {EMFILE, kTooManyOpenFiles, kTooManyOpenFiles, kTooManyOpenFiles, kTooManyOpenFiles},
    {ENFILE, kTooManyOpenFiles, kTooManyOpenFiles, kTooManyOpenFiles, kTooManyOpenFiles},
    {EBADF, kInvalidHandle, kInvalidHandle, kInvalidHandle, kInvalidHandle},
    {EXDEV, kNotSameDevice, kNotSameDevice, kNotSameDevice, kNotSameDevice},
    {EEXIST, kAccessDenied, kAccessDenied, kAccessDenied, kFileExists},
};

}  // namespace

uint16_t DosErrorFor(int host_errno, HostPlace place) {
  for (const ErrnoRow& row : kErrnoTable) {
    if (row.host_errno != host_errno) continue;
    switch (place) {
      case HostPlace::kDirectory:
        return row.on_directory;
      case HostPlace::kLastComponent:
        return row.on_last_component;
      case HostPlace::kHandle:
        return row.on_handle;
      case HostPlace::kCreateNew:
        return row.on_create_new;
    }
  }
  return kAccessDenied;
}

bool IsDiskFull(int host_errno) {
  return host_errno == ENOSPC || host_errno == EDQUOT || host_errno == EFBIG;
}

}  // namespace dos
