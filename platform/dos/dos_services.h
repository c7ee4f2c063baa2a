#ifndef LISTUPD_PLATFORM_DOS_DOS_SERVICES_H_
#define LISTUPD_PLATFORM_DOS_DOS_SERVICES_H_

#include <cstdint>

#include "platform/pc/machine.h"

namespace dos {

// DOS error numbers, as the caller of INT 21h sees them in AX with the carry set.
enum Error : uint16_t {
  kOk = 0,
  kInvalidFunction = 1,  // also: file sharing support is not loaded (lock/unlock)
  kFileNotFound = 2,
  kPathNotFound = 3,
  kTooManyOpenFiles = 4,
  kAccessDenied = 5,  // also a sharing conflict, and a read/write over another open's lock
  kInvalidHandle = 6,
  kInsufficientMemory = 8,  // find first: the host had no memory to read the directory with
  kInvalidAccessCode = 12,
  kNotSameDevice = 17,
  kNoMoreFiles = 18,
  kSharingViolation = 32,  // replace file if unchanged: another program wrote to the target
  kLockViolation = 33,     // the lock call itself, on an overlapping region
  kFileExists = 80,        // create new (5Bh): an entry of that name exists already
};

using Handle = uint16_t;
constexpr Handle kStdIn = 0, kStdOut = 1, kStdErr = 2, kStdAux = 3, kStdPrn = 4;
constexpr int kMaxHandles = 20;
constexpr int kMaxNameChars = 79;  // names reach DOS as at most this many characters
constexpr int kMaxDirChars = 63;   // the current directory, without drive and leading "\"
                                   // (DOS hands it over in 64 bytes with its zero)

// Attribute bits of a directory entry and of a search mask.
enum Attribute : uint8_t {
  kReadOnly = 0x01,
  kHidden = 0x02,
  kSystem = 0x04,
  kVolumeLabel = 0x08,
  kDirectory = 0x10,
  kArchive = 0x20,
  kDevice = 0x40,  // a character device's entry (NUL, CON), as find first reports it
};

// Origins of the file-pointer move (42h, AL).
enum SeekOrigin : uint8_t { kFromStart = 0, kFromCurrent = 1, kFromEnd = 2 };

// The data transfer area that find first (4Eh) fills, in DOS's layout.
#pragma pack(push, 1)
struct SearchRecord {
  uint8_t reserved[21];  // DOS's own state for a continued search
  uint8_t attribute;
  uint32_t date_time;  // packed: time in the low 16 bits, date in the high 16 bits
  int32_t size;
  char name[13];  // 8.3 name in upper case, "." only when there is an extension, zero-ended
};
#pragma pack(pop)
static_assert(sizeof(SearchRecord) == 43);

// The DOS services the system uses, named after the INT 21h functions they stand for. Every
// function returns DOS's own error number (0 on success); outputs are written only on success.
// Names are zero-terminated and never cut: a name of more than kMaxNameChars characters, or one
// whose full path does not fit DOS's limits, gives 3 (2 where only the last part is too long).
class Services {
 public:
  virtual ~Services() = default;

  // 3Ch: creates Name with normal attributes (an existing file is emptied) and opens it for
  // reading and writing in compatibility mode. Errors: 3 (missing directory, invalid drive),
  // 2, 4 (no free handle), 5 (read-only file, directory, a new entry in a read-only directory,
  // sharing conflict, other failure). A directory without its owner's write bit is read-only,
  // also for a privileged process.
  virtual uint16_t Create(const char* name, uint16_t attributes, Handle* handle) = 0;
  // 5Bh: creates Name as 3Ch does, but only where no entry of that name exists yet, the name
  // compared case aside as DOS compares names (a file, a directory, or a device, which is in
  // every directory): then 80 and nothing is touched. The new file appears in lower case, open
  // for reading and writing in compatibility mode, and is held by this process from the moment
  // its name appears: while its handle is open, delete and rename of it by any process give 5,
  // so another run can tell a file in use from one that a run left behind. Of processes that
  // create the same name at once, exactly one succeeds. Errors: 80, 3 (missing directory,
  // invalid drive, wildcards or characters DOS refuses in names), 2, 4, 5 (a read-only
  // directory, the directory attribute, other failure).
  virtual uint16_t CreateNew(const char* name, uint16_t attributes, Handle* handle) {
    (void)name;
    (void)attributes;
    (void)handle;
    return kInvalidFunction;
  }
  // 68h: commits the file open on Handle (the host's fsync): everything written to it is on
  // the disk when this returns. Devices and standard handles have nothing to commit. Errors: 6,
  // 5 (the disk could not take it).
  virtual uint16_t Commit(Handle handle) {
    (void)handle;
    return kInvalidFunction;
  }
  // 4Fh: the next entry of the search that the last FindFirst into the current transfer area
  // started, into that area, in the same order, from the directory as it is now (entries made
  // or removed since are seen). The area's reserved bytes name the search: an area that was
  // filled otherwise since, or a search of a name without wildcards, has no next entry. Errors:
  // 18 (no more entries).
  virtual uint16_t FindNext() { return kNoMoreFiles; }
  // 3Dh: opens Name with the access and sharing byte Mode (bits 0-2 access 0/1/2, bits 4-6
  // sharing 0 compatibility, 1 deny all, 2 deny write, 3 deny read, 4 deny none, bit 7 no
  // inheritance). Errors: 3, 2, 12 (bad access code), 4, 5 (directory, write access to a
  // read-only file, a file of 2 GiB or more, which DOS's positions cannot reach, sharing
  // conflict, other failure).
  virtual uint16_t Open(const char* name, uint8_t mode, Handle* handle) = 0;
  // 3Eh. Error: 6.
  virtual uint16_t Close(Handle handle) = 0;
  // 3Fh: reads up to Count bytes at the file pointer; *Done is the count read (0 at the end).
  // Errors: 6, 5 (not open for reading, a region another open has locked, other failure).
  virtual uint16_t Read(Handle handle, void* buffer, uint16_t count, uint16_t* done) = 0;
  // 40h: writes Count bytes at the file pointer; with Count 0 the file's size becomes the
  // file pointer. Errors: 6, 5.
  virtual uint16_t Write(Handle handle, const void* buffer, uint16_t count, uint16_t* done) = 0;
  // 42h: moves the file pointer; *Position is the new pointer from the start. The pointer is
  // a signed 32-bit number and never wraps. Errors: 6 (also for a bad origin, as 1 is for DOS
  // itself), 5 (a move to before the start or beyond 2^31 - 1; the pointer stays). Reads end
  // and writes come back short at position 2^31 - 1, as on a full disk.
  virtual uint16_t Seek(Handle handle, SeekOrigin origin, int32_t offset, int32_t* position) = 0;
  // 41h. Errors: 3, 2, 5 (read-only file or directory, a directory entry, open through this
  // layer by any process that is still there; once that process has ended, however it ended,
  // its opens are gone and the file may be deleted).
  virtual uint16_t Delete(const char* name) = 0;
  // 56h. Errors: 17 (another drive), 3, 2, 5 (target exists, source open, either directory
  // read-only...).
  virtual uint16_t Rename(const char* old_name, const char* new_name) = 0;
  // Not a DOS function but this layer's own: puts the file New in the place of Target in one
  // step, so that Target names the old file or the new one at every moment and never neither.
  // New may still be open by this process on one handle (the caller holds it through the
  // replace; the handle then stays open on the file that took Target's place); an open of it by
  // any other process gives 5. New is committed to the disk before it takes the place, and the
  // directory after it. An existing Target keeps its host spelling, owner, group and
  // permissions, and one reached through a symbolic link is replaced where the link leads; a
  // missing one is named as 3Ch names new files. Where the owner and group cannot both be kept
  // (only a privileged process may give a file away), or Target has more than one name (hard
  // links), New's content is written into Target's own file instead (its space claimed first,
  // then the content written, the file cut to New's length and committed) and New is deleted
  // once that is complete. Another program that still has the old Target open keeps reading
  // the old content where it was renamed over, and sees the new content where it was written
  // into. Errors: 17 (another drive), 3, 2 (New missing), 5 (a device, a directory, a read-only
  // Target or directory, New open by another process, New not committed, Target not writable
  // or open elsewhere in a mode that denies writing, a copy that could not be completed). On 5
  // New is left in place for the caller to remove, and Target is as it was, except when
  // writing into Target failed part way after its space was claimed (a failing disk): it then
  // holds part of the new content over the old. Services without it answer 1, and the caller
  // falls back to delete and rename.
  virtual uint16_t ReplaceFile(const char* new_name, const char* target_name) {
    (void)new_name;
    (void)target_name;
    return kInvalidFunction;
  }
  // Not DOS functions but this layer's own: what identifies a file and tells whether it
  // changed. Device and inode name the file itself, whatever names it has; Links counts its
  // names; a write or a change of attributes moves ChangeTime.
  struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = 0;
    int64_t change_time_ns = 0;
    uint32_t links = 0;
  };
  // The identity of the file open on Handle (from the host's fstat). Errors: 6 (also a device
  // or a standard handle).
  virtual uint16_t HandleIdentity(Handle handle, FileIdentity* identity) {
    (void)handle;
    (void)identity;
    return kInvalidFunction;
  }
  // The identity of the file (or directory) that Name names now (from the host's stat, a
  // symbolic link followed). Errors: 3, 2, 5 (a device).
  virtual uint16_t NameIdentity(const char* name, FileIdentity* identity) {
    (void)name;
    (void)identity;
    return kInvalidFunction;
  }
  // Closes Handle and deletes Name, but only while Name still names the file open on Handle
  // (the same device and inode, checked right before the entry goes, while the handle still
  // holds the file): another program's file that took the name meanwhile is never removed.
  // The handle is closed whatever the outcome. Errors: 6 (also a device handle, which is
  // closed), 3, 2 (Name gone), 5 (Name names another file; or, as for 41h, the file is
  // read-only, its directory is read-only or another open of it is recorded).
  // ReplaceFile for a Target that this process has read to its end and whose content New
  // carries on (a list refreshed in place): Target must still be the file As_read describes,
  // of that size and change time, right before New takes its name, else 32 and nothing is
  // replaced. Bytes that another program appends to the old Target in the moment of the replace
  // itself (it opened the old file before New took the name, and writes after) are carried
  // over to the end of New as they are, and committed. Services without file identities replace
  // as ReplaceFile does.
  virtual uint16_t ReplaceFileIfUnchanged(const char* new_name, const char* target_name,
                                          const FileIdentity& as_read) {
    (void)as_read;
    return ReplaceFile(new_name, target_name);
  }
  virtual uint16_t CloseAndDelete(Handle handle, const char* name) {
    (void)handle;
    (void)name;
    return kInvalidFunction;
  }
  // 5Ch: Function 0 locks, 1 unlocks Length bytes from Offset. Errors: 6, 1 (sharing support
  // not loaded, or a bad function), 33 (lock overlapping any lock of the file; unlock of a
  // region that is not exactly locked by this open).
  virtual uint16_t LockRegion(Handle handle, uint8_t function, uint32_t offset,
                              uint32_t length) = 0;
  // 1Ah: the area find first fills.
  virtual void SetTransferArea(SearchRecord* area) = 0;
  // 4Eh: the first entry matching Name (the last component a pattern) under the attribute
  // mask, into the transfer area. Errors: 3 (missing directory, invalid drive), 2, 18 (nothing
  // matches): the name is not there. A directory of the path, or the entry found, that is there
  // but cannot be read is a failure of the search instead, never 2, 3 or 18: 4 (no handle left
  // to read the directory with), 8 (no memory for it), 5 (no permission to list or search it,
  // a loop of symbolic links, a failing disk, any other failure).
  virtual uint16_t FindFirst(const char* name, uint16_t attributes) = 0;
  // 19h: the current drive, 0 = A:.
  virtual uint8_t CurrentDrive() = 0;
  // 47h: the current directory of Drive (0 default, 1 = A:, ...), without the drive and the
  // leading backslash ("" at the root). Errors: 15 for an invalid drive; 3 when the host's
  // working directory cannot be read or has no form within kMaxDirChars characters.
  virtual uint16_t CurrentDirectory(uint8_t drive, char (&directory)[kMaxDirChars + 1]) = 0;
  // 3300h / 3301h: the Ctrl-Break checking state (0 off, 1 on).
  virtual uint8_t GetBreakState() = 0;
  virtual void SetBreakState(uint8_t state) = 0;
  // 35h / 25h: interrupt vectors (those of the virtual PC).
  virtual pc::InterruptVector GetVector(uint8_t n) = 0;
  virtual void SetVector(uint8_t n, pc::InterruptVector vector) = 0;
  // INT 28h: the idle call; yields the processor briefly.
  virtual void Idle() = 0;
};

// Settings of the host implementation, for the whole process.
//
// File-sharing support (on by default). When it is off, as on a DOS without its sharing
// support, open and create neither enforce nor record sharing modes, LockRegion answers 1, and
// delete, rename, read and write do not look at other opens or their region locks.
void SetSharingLoaded(bool loaded);
bool SharingLoaded();
// Whether handle 1 and CON write to the screen (off by default). When on and a virtual PC is
// current, every byte written there goes through the video BIOS teletype (INT 10h, AH = 0Eh,
// BH the active page); otherwise the bytes go to the host's standard output unchanged.
void SetStdoutIsScreen(bool on);
bool StdoutIsScreen();

// The services of the process: the host implementation unless a test installed others.
Services& Current();
// Installs Services for the process (nullptr restores the host implementation); the caller
// keeps ownership.
void SetCurrent(Services* services);

}  // namespace dos

#endif  // LISTUPD_PLATFORM_DOS_DOS_SERVICES_H_
