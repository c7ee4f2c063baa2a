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
                   X = kNotSameDevice, E = kFileExists, D = kAccessDenied, N = kNoMoreFiles;

// Only errors DOS itself knows an answer for are listed; every other errno is DOS's code for
// any other failure of the call: "access denied", or "no more files" for a search. A full disk
// is not here: see IsDiskFull.
// clang-format off
constexpr ErrnoRow kErrnoTable[] = {
    //                resolve open create create-new find rename write
    {ENOENT,       {P,      F,   P,     P,         P,   F,     D}},
    {ENOTDIR,      {P,      P,   P,     P,         P,   P,     D}},
    {ENAMETOOLONG, {P,      P,   P,     P,         P,   P,     D}},
    {ELOOP,        {P,      P,   P,     P,         P,   P,     D}},
    {EMFILE,       {M,      M,   M,     M,         N,   M,     M}},
    {ENFILE,       {M,      M,   M,     M,         N,   M,     M}},
    {EBADF,        {H,      H,   H,     H,         N,   H,     H}},
    {EXDEV,        {X,      X,   X,     X,         N,   X,     X}},
    {EEXIST,       {D,      D,   D,     E,         N,   D,     D}},
    {0,            {D,      D,   D,     D,         N,   D,     D}},  // every other errno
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
