#ifndef LISTUPD_PLATFORM_DOS_SHARING_H_
#define LISTUPD_PLATFORM_DOS_SHARING_H_

#include <cstdint>

namespace dos {

// DOS's file sharing across the processes of this machine, kept in host open file description
// locks (F_OFD_SETLK), which every process using this layer honours and which the host drops
// by itself when a description is closed or its process ends.
//
// Each open records its (sharing, access) class as a lock on one byte of the file far beyond
// any real data (from kShareRecordBase on, one range of kClassSlots bytes per class). An open
// whose host descriptor can read takes a shared (read) lock on the first byte of its class's
// range, so that any number of opens of one class coexist; one that can only write takes an
// exclusive lock on a byte of its own further in the range. Whether another open of a class
// is there is asked with F_OFD_GETLK over the class's whole range, which sees the locks of
// every other description, of this process too, but not those of the asking one.
//
// A new open first records itself and only then looks for the classes it conflicts with; on a
// conflict it removes its record. Two opens that race thus cannot both be admitted against the
// grid: at worst both are refused, and DOS's callers try again.

// Sharing modes (bits 4-6 of the open mode) and access codes (bits 0-2).
enum SharingMode : uint8_t {
  kCompatibility = 0,
  kDenyAll = 1,
  kDenyWrite = 2,
  kDenyRead = 3,
  kDenyNone = 4
};
enum AccessCode : uint8_t { kReadAccess = 0, kWriteAccess = 1, kReadWriteAccess = 2 };

// True when DOS allows an open with (new_sharing, new_access) while one with (old_sharing,
// old_access) is there.
bool SharingAllows(uint8_t new_sharing, uint8_t new_access, uint8_t old_sharing,
                   uint8_t old_access);

// Records the open of host descriptor Fd with Sharing and Access and checks it against the
// opens already there. fd_readable tells whether Fd was opened for reading. Returns 0, or 5
// on a conflict (nothing is left recorded then). A file system without these locks records
// nothing and admits the open, as DOS does without its sharing support.
uint16_t RecordOpen(int fd, bool fd_readable, uint8_t sharing, uint8_t access);

// True when another open of the file (any process) is recorded. Fd is any host descriptor of
// the file, one that holds no record itself.
bool HasOtherOpens(int fd);

// True when a record lock that a program outside this layer holds on the file (a plain fcntl
// or lockf lock, anywhere in the file's data) keeps an open with Access from it: such a program
// holds the file as a DOS program would. A write lock keeps every open away, a read lock the
// opens that write.
bool HeldByPlainProgram(int fd, uint8_t access);

// Region locks: real host byte-range locks of Fd's description on [Offset, Offset + Length).
// LockBytes gives 0, or 33 when the range overlaps a lock of another description.
// fd_writable tells whether Fd was opened for writing (a read-only description takes a shared
// host lock and checks afterwards that no other lock overlaps it).
uint16_t LockBytes(int fd, bool fd_writable, uint64_t offset, uint64_t length);
void UnlockBytes(int fd, uint64_t offset, uint64_t length);
// True when a lock of another description overlaps [Offset, Offset + Length), for a read or
// (Writing) a write. Locks of programs that do not use this layer count too, but their read
// locks only against writes; they never count as opens in the sharing records.
bool LockedElsewhere(int fd, uint64_t offset, uint64_t length, bool writing);

}  // namespace dos

#endif  // LISTUPD_PLATFORM_DOS_SHARING_H_
