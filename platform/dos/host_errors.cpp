#include "platform/dos/host_errors.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/dos/dos_services.h"

namespace dos {

namespace {

constexpr int kCalls = static_cast<int>(HostCall::kWrite) + 1;

struct ErrnoRow {
  int host_errno;         // 0: the row for every errno not listed
  uint16_t code[kCalls];  // by HostCall: resolve, open, create, create new, find, rename, write
};

// The codes, short, so that the table reads as a grid.
constexpr uint16_t F = kFileNotFound, P = kPathNotFound, M = kTooManyOpenFiles, H = kInvalidHandle,
                   X = kNotSameDevice, E = kFileExists, D = kAccessDenied, R = kInsufficientMemory;

// Only errors DOS itself knows an answer for are listed; every other errno is DOS's code for
// any other failure of the call: "access denied". A search says "path not found" only where a
// directory of the path is not there; a directory that is there but cannot be read (no handle
// left, no memory, no permission, a loop of symbolic links, a failing disk) is a failure of the
// search, never "no more files", so that a caller never takes it for a missing file. A full
// disk is not here: see IsDiskFull.
// clang-format off
constexpr ErrnoRow kErrnoTable[] = {
    //                resolve open create create-new find rename write
    {ENOENT,       {P,      F,   P,     P,         P,   F,     D}},
    {ENOTDIR,      {P,      P,   P,     P,         P,   P,     D}},
    {ENAMETOOLONG, {P,      P,   P,     P,         P,   P,     D}},
    {ELOOP,        {P,      P,   P,     P,         D,   P,     D}},
    {EMFILE,       {M,      M,   M,     M,         M,   M,     M}},
    {ENFILE,       {M,      M,   M,     M,         M,   M,     M}},
    {ENOMEM,       {D,      D,   D,     D,         R,   D,     D}},
    {EBADF,        {H,      H,   H,     H,         D,   H,     H}},
    {EXDEV,        {X,      X,   X,     X,         D,   X,     X}},
    {EEXIST,       {D,      D,   D,     E,         D,   D,     D}},
    {0,            {D,      D,   D,     D,         D,   D,     D}},  // every other errno
};
// clang-format on

// The failure noted last. DOS calls come from the program's one thread.
ExtendedError& LastError() {
  static ExtendedError* last = new ExtendedError();
  return *last;
}

}  // namespace

uint16_t DosErrorFor(int host_errno, HostCall call) {
  const int column = static_cast<int>(call);
  uint16_t code = kAccessDenied;
  for (const ErrnoRow& row : kErrnoTable) {
    if (row.host_errno == host_errno || row.host_errno == 0) {
      code = row.code[column];
      break;
    }
  }
  NoteHostError(code, host_errno);
  return code;
}

void NoteHostError(uint16_t code, int host_errno, std::string_view host_path) {
  ExtendedError& last = LastError();
  last.code = code;
  last.host_errno = host_errno;
  last.host_text = host_errno != 0 ? std::strerror(host_errno) : "";
  last.host_path.assign(host_path);
}

ExtendedError LastHostError() {
  return LastError();
}

void SetLastHostError(const ExtendedError& error) {
  LastError() = error;
}

bool IsDiskFull(int host_errno) {
  return host_errno == ENOSPC || host_errno == EDQUOT || host_errno == EFBIG;
}

}  // namespace dos
