#include "platform/dos/sharing.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>

#include "platform/dos/dos_services.h"

namespace dos {

namespace {

constexpr int kSharingModes = 5;
constexpr int kAccessCodes = 3;
constexpr int kClasses = kSharingModes * kAccessCodes;
constexpr off_t kShareRecordBase = off_t{1} << 62;
constexpr off_t kClassSlots = off_t{1} << 20;

// Whether an open (row: sharing mode, access) is allowed beside one already there (column:
// the class index sharing * 3 + access, i.e. C/R C/W C/RW DA/R ... DN/RW). "." allowed.
constexpr const char* kGrid[kSharingModes][kAccessCodes] = {
    {"...XXXXXXXXXXXX", "...XXXXXXXXXXXX", "...XXXXXXXXXXXX"},  // compatibility
    {"XXXXXXXXXXXXXXX", "XXXXXXXXXXXXXXX", "XXXXXXXXXXXXXXX"},  // deny all
    {"XXXXXX.XXXXX.XX", "XXXXXXXXX.XX.XX", "XXXXXXXXXXXX.XX"},  // deny write
    {"XXXXXXX.XXXXX.X", "XXXXXXXXXX.XX.X", "XXXXXXXXXXXXX.X"},  // deny read
    {"XXXXXX...XXX...", "XXXXXXXXX......", "XXXXXXXXXXXX..."},  // deny none
};

int ClassOf(uint8_t sharing, uint8_t access) {
  return sharing * kAccessCodes + access;
}

int LockCall(int fd, int command, struct flock* lock) {
  int result;
  do {
    result = fcntl(fd, command, lock);
  } while (result != 0 && errno == EINTR);
  return result;
}

struct flock Range(short type, off_t start, off_t length) {
  struct flock lock = {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = start;
  lock.l_len = length;
  lock.l_pid = 0;  // required for open file description locks
  return lock;
}

// The locks of this layer are open file description locks, which a query reports with l_pid
// -1. A lock with a process id was taken by a program that does not use this layer (a plain
// fcntl or lockf lock): it is no open of DOS's and shares nothing with its sharing records.
bool IsForeign(const struct flock& lock) {
  return lock.l_pid != -1;
}

enum class Foreign { kIgnored, kWriteLocksCount, kCount };

// True when a lock of another description in [Start, End) counts (a failed query counts as
// none). Foreign locks count as Rule says; where one is passed over, the ranges beside it are
// searched on, since a query reports one lock only.
bool LockIn(int fd, off_t start, off_t end, Foreign rule) {
  if (start >= end) return false;
  struct flock probe = Range(F_WRLCK, start, end - start);
  if (LockCall(fd, F_OFD_GETLK, &probe) != 0 || probe.l_type == F_UNLCK) return false;
  if (!IsForeign(probe) || rule == Foreign::kCount ||
      (rule == Foreign::kWriteLocksCount && probe.l_type == F_WRLCK)) {
    return true;
  }
  const off_t lock_start = std::max(probe.l_start, start);
  const off_t lock_end = probe.l_len == 0 ? end : std::min(end, probe.l_start + probe.l_len);
  return LockIn(fd, start, lock_start, rule) || LockIn(fd, lock_end, end, rule);
}

// True when a lock of another description overlaps the range.
bool OtherLockIn(int fd, off_t start, off_t length, Foreign rule = Foreign::kIgnored) {
  return LockIn(fd, start, start + length, rule);
}

// True when what keeps Fd from taking Lock is only a foreign lock.
bool BlockedByForeignLock(int fd, struct flock lock) {
  if (LockCall(fd, F_OFD_GETLK, &lock) != 0 || lock.l_type == F_UNLCK) return false;
  return IsForeign(lock);
}

bool LocksUnsupported(int error) {
  return error == EINVAL || error == ENOLCK || error == EOPNOTSUPP;
}

}  // namespace

bool SharingAllows(uint8_t new_sharing, uint8_t new_access, uint8_t old_sharing,
                   uint8_t old_access) {
  return kGrid[new_sharing][new_access][ClassOf(old_sharing, old_access)] == '.';
}

uint16_t RecordOpen(int fd, bool fd_readable, uint8_t sharing, uint8_t access) {
  const off_t class_start = kShareRecordBase + ClassOf(sharing, access) * kClassSlots;
  struct flock record;
  if (fd_readable) {
    record = Range(F_RDLCK, class_start, 1);
    if (LockCall(fd, F_OFD_SETLK, &record) != 0) {
      // A plain program's lock over the whole file holds the record's place: the open is
      // admitted unrecorded, as other programs' opens are.
      if (LocksUnsupported(errno) || BlockedByForeignLock(fd, record)) return kOk;
      return kAccessDenied;
    }
  } else {
    // A write-only description cannot hold a shared lock: it takes a byte of its own.
    off_t slot = 1;
    for (;; ++slot) {
      if (slot == kClassSlots) return kAccessDenied;
      record = Range(F_WRLCK, class_start + slot, 1);
      if (LockCall(fd, F_OFD_SETLK, &record) == 0) break;
      if (LocksUnsupported(errno) || BlockedByForeignLock(fd, record)) return kOk;
      if (errno != EAGAIN && errno != EACCES) return kAccessDenied;
    }
  }

  // One query per run of conflicting classes.
  const char* row = kGrid[sharing][access];
  bool conflict = false;
  for (int first = 0; first < kClasses && !conflict;) {
    if (row[first] == '.') {
      ++first;
      continue;
    }
    int end = first;
    while (end < kClasses && row[end] == 'X') ++end;
    conflict = OtherLockIn(fd, kShareRecordBase + first * kClassSlots, (end - first) * kClassSlots);
    first = end;
  }
  if (conflict) {
    record.l_type = F_UNLCK;
    LockCall(fd, F_OFD_SETLK, &record);
    return kAccessDenied;
  }
  return kOk;
}

namespace {

// True when a foreign lock in [Start, End) counts: any, or with Writes_only only write locks.
bool ForeignLockIn(int fd, off_t start, off_t end, bool writes_only) {
  if (start >= end) return false;
  struct flock probe = Range(F_WRLCK, start, end - start);
  if (LockCall(fd, F_OFD_GETLK, &probe) != 0 || probe.l_type == F_UNLCK) return false;
  if (IsForeign(probe) && (!writes_only || probe.l_type == F_WRLCK)) return true;
  const off_t lock_start = std::max(probe.l_start, start);
  const off_t lock_end = probe.l_len == 0 ? end : std::min(end, probe.l_start + probe.l_len);
  return ForeignLockIn(fd, start, lock_start, writes_only) ||
         ForeignLockIn(fd, lock_end, end, writes_only);
}

}  // namespace

bool HeldByPlainProgram(int fd, uint8_t access) {
  return ForeignLockIn(fd, 0, kShareRecordBase, access == kReadAccess);
}

bool HasOtherOpens(int fd) {
  return OtherLockIn(fd, kShareRecordBase, kClasses * kClassSlots);
}

uint16_t LockBytes(int fd, bool fd_writable, uint64_t offset, uint64_t length) {
  const off_t start = static_cast<off_t>(offset);
  const off_t count = static_cast<off_t>(length);
  struct flock lock = Range(fd_writable ? F_WRLCK : F_RDLCK, start, count);
  if (LockCall(fd, F_OFD_SETLK, &lock) != 0) {
    return LocksUnsupported(errno) ? uint16_t{kInvalidFunction} : uint16_t{kLockViolation};
  }
  if (!fd_writable && OtherLockIn(fd, start, count, Foreign::kCount)) {
    UnlockBytes(fd, offset, length);
    return kLockViolation;
  }
  return kOk;
}

void UnlockBytes(int fd, uint64_t offset, uint64_t length) {
  struct flock lock = Range(F_UNLCK, static_cast<off_t>(offset), static_cast<off_t>(length));
  LockCall(fd, F_OFD_SETLK, &lock);
}

bool LockedElsewhere(int fd, uint64_t offset, uint64_t length, bool writing) {
  // Another program's read lock keeps no one from reading.
  return length != 0 && OtherLockIn(fd, static_cast<off_t>(offset), static_cast<off_t>(length),
                                    writing ? Foreign::kCount : Foreign::kWriteLocksCount);
}

}  // namespace dos
