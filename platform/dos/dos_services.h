#ifndef LISTUPD_PLATFORM_DOS_DOS_SERVICES_H_
#define LISTUPD_PLATFORM_DOS_DOS_SERVICES_H_

#include <cstdint>
#include <string>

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
  kSharingViolation = 32,  // replace file if: the target is not as the caller requires
  kLockViolation = 33,     // the lock call itself, on an overlapping region
  kFileExists = 80,        // create new (5Bh): an entry of that name exists already
  // Extended error only (59h): a write came back short because the disk takes no more bytes.
  kInsufficientDiskSpace = 39,
};

// What Get Extended Error (59h) tells of the last call that failed, with what the host said
// of it: the caller can then name the reason in the host's own words.
struct ExtendedError {
  uint16_t code = kOk;    // the DOS code of that failure (39: the disk was full)
  int host_errno = 0;     // the host's error number; 0 when DOS refused the call itself
  std::string host_text;  // the host's words for host_errno (empty when there is none)
  std::string host_path;  // the host path the failure was met on, when the host names one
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

// The longest name the long-name functions (71xxh) take, as later DOS versions have it: 259
// characters and the 0 in 260 bytes.
constexpr int kMaxLongNameChars = 259;

// What the long-name find first (714Eh) gives of an entry, with the date in DOS's packed form
// (as asked for with SI = 1) and the size in full, as the find data of later DOS versions
// carries it in two 32-bit halves.
struct LongSearchRecord {
  uint8_t attribute = 0;
  uint32_t date_time = 0;  // packed, as in SearchRecord
  uint64_t size = 0;
  char long_name[kMaxLongNameChars + 1] = {};  // the name as the host holds it, zero-ended
  char short_name[13] = {};  // its DOS name or alias in upper case; empty when it has none
};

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
  // so another run can tell a file in use from one that a run left behind. The handle keeps
  // the directory the file was made in: CloseAndDelete and ReplaceFile of the file act in that
  // directory, wherever it has been moved since. Of processes that create the same name at
  // once, exactly one succeeds. Errors: 80, 3 (missing directory, invalid drive, wildcards or
  // characters DOS refuses in names), 2, 4, 5 (a read-only directory, the directory attribute,
  // other failure).
  virtual uint16_t CreateNew(const char* name, uint16_t attributes, Handle* handle) = 0;
  // 68h: commits the file open on Handle (the host's fsync): everything written to it is on
  // the disk when this returns. Devices and standard handles have nothing to commit. Errors: 6,
  // 5 (the disk could not take it).
  virtual uint16_t Commit(Handle handle) = 0;
  // 4Fh: the next entry of the search that the last FindFirst into the current transfer area
  // started, into that area, in the same order, from the directory as it is now (entries made
  // or removed since are seen). The area's reserved bytes name the search: an area that was
  // filled otherwise since, or a search of a name without wildcards, has no next entry. Errors:
  // 18 (no more entries).
  virtual uint16_t FindNext() = 0;
  // 3Dh: opens Name with the access and sharing byte Mode (bits 0-2 access 0/1/2, bits 4-6
  // sharing 0 compatibility, 1 deny all, 2 deny write, 3 deny read, 4 deny none, bit 7 no
  // inheritance). A record lock that a program outside this layer holds on the file counts as
  // that program holding it: a write lock refuses every open, a read lock every open with write
  // access. Errors: 3, 2, 12 (bad access code), 4, 5 (directory, anything but a regular file,
  // write access to a read-only file, a file of 2 GiB or more, which DOS's positions cannot
  // reach, a file whose size reads 0 while it has content, sharing conflict, other failure).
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
  // Not a DOS function but this layer's own: deletes Name as 41h does, but only a regular file
  // that belongs to the running user (on a drive without owners every file does) and that no
  // program holds (an open through this layer, or a record lock of a program outside it): a
  // file of another user, a held one, or anything but a regular file, gives 5 and stays. For
  // removing what an earlier run of this user left behind in a directory that others share.
  virtual uint16_t DeleteOwnFile(const char* name) = 0;
  // 56h. Errors: 17 (another drive), 3, 2, 5 (target exists, source open, either directory
  // read-only...).
  virtual uint16_t Rename(const char* old_name, const char* new_name) = 0;

  // Not DOS functions but this layer's own: what identifies a file and tells whether it
  // changed. Device and inode name the file itself, whatever names it has; Links counts its
  // names; a write or a change of attributes moves ChangeTime. Where a name is a symbolic link,
  // Link_inode and Link_change_time_ns identify the link itself (0 where it is none), and
  // Directory_device and Directory_inode always identify the directory that holds the file the
  // name leads to.
  struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = 0;
    int64_t change_time_ns = 0;
    uint32_t links = 0;
    uint64_t link_inode = 0;
    int64_t link_change_time_ns = 0;
    uint64_t directory_device = 0;
    uint64_t directory_inode = 0;
  };
  // The identity of the file open on Handle (from the host's fstat; no link or directory
  // fields). Errors: 6 (also a device or a standard handle).
  virtual uint16_t HandleIdentity(Handle handle, FileIdentity* identity) = 0;
  // The identity of the file (or directory) that Name names now (a symbolic link followed, and
  // identified in the link fields). A symbolic link in a sticky directory that others may
  // write, owned by neither the running user nor the directory's owner, is not followed: 5.
  // Errors: 3, 2, 5 (a device, such a link).
  virtual uint16_t NameIdentity(const char* name, FileIdentity* identity) = 0;

  // What ReplaceFileIf requires of Target right before New takes its name, compared with
  // Expected (an identity NameIdentity gave for Target earlier; all zero where Target named
  // nothing then):
  enum class ReplaceCondition : uint8_t {
    // Nothing: Target is replaced as it is found.
    kAlways,
    // Target leads where it led: no symbolic link where there was none, the same link (not
    // changed or put back) where there was one, and the file it leads to in the same
    // directory. The file itself may have been replaced or deleted meanwhile.
    kSameWay,
    // As kSameWay, and the file is the very one Expected describes, of that size and change
    // time: a list this process has read to its end and whose content New carries on (a list
    // refreshed in place). Bytes that another program appends to the old Target in the moment
    // of the replace itself (it opened the old file before New took the name, and writes
    // after) are carried over to the end of New as they are, and committed.
    kUnchanged,
  };
  // Not a DOS function but this layer's own: puts the file New in the place of Target in one
  // step, so that Target names the old file or the new one at every moment and never neither,
  // where Target is as Condition requires, checked at the last moment (else 32 and nothing is
  // replaced). New may still be open by this process on one handle (the caller holds it
  // through the replace; the handle then stays open on the file that took Target's place); an
  // open of it by any other process gives 5. New is committed to the disk before it takes the
  // place, and the directory after it. An existing Target keeps its host spelling, owner,
  // group, permissions, access control lists and extended attributes, and one reached through
  // a symbolic link is replaced where the link leads; a missing one is named as 3Ch names new
  // files. Where the owner, group and attributes cannot all be kept (only a privileged process
  // may give a file away), or Target has more than one name (hard links), New's content is
  // written into Target's own file instead (its space claimed first, then the content written,
  // the file cut to New's length and committed) and New is deleted once that is complete.
  // Another program that still has the old Target open keeps reading the old content where it
  // was renamed over, and sees the new content where it was written into. Errors: 32, 17
  // (another drive), 3, 2 (New missing), 5 (a device, a directory, a read-only Target or
  // directory, New open by another process, New not committed, Target not writable, open
  // elsewhere in a mode that denies writing or record-locked by another program, a symbolic
  // link that NameIdentity does not follow, a copy that could not be completed). On 5 and 32
  // New is left in place for the caller to remove, and Target is as it was, except when
  // writing into Target failed part way after its space was claimed (a failing disk): it then
  // holds part of the new content over the old.
  virtual uint16_t ReplaceFileIf(const char* new_name, const char* target_name,
                                 const FileIdentity& expected, ReplaceCondition condition) = 0;
  // ReplaceFileIf without a condition.
  uint16_t ReplaceFile(const char* new_name, const char* target_name) {
    return ReplaceFileIf(new_name, target_name, FileIdentity{}, ReplaceCondition::kAlways);
  }
  // ReplaceFileIf for a list refreshed in place: Target must still be As_read.
  uint16_t ReplaceFileIfUnchanged(const char* new_name, const char* target_name,
                                  const FileIdentity& as_read) {
    return ReplaceFileIf(new_name, target_name, as_read, ReplaceCondition::kUnchanged);
  }
  // Closes Handle and deletes Name, but only while Name still names the file open on Handle
  // (the same device and inode, checked right before the entry goes, while the handle still
  // holds the file): another program's file that took the name meanwhile is never removed.
  // A file made by CreateNew is removed from the directory it was made in, also where that
  // directory has been moved or renamed since (Name then no longer leads there). The handle is
  // closed whatever the outcome. Errors: 6 (also a device handle, which is closed), 3, 2 (Name
  // gone), 5 (Name names another file; or, as for 41h, the file is read-only, its directory is
  // read-only or another open of it is recorded).
  virtual uint16_t CloseAndDelete(Handle handle, const char* name) = 0;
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
  // 714Eh: the entry of the directory of Name that its last component names, long name or
  // short, as the long-name functions of later DOS versions see a directory: the exact host
  // spelling first, else the DOS name or alias, else the host name case aside (the first in
  // byte order). The last component is a name, not a pattern: "*" and "?" are characters of it.
  // Name has at most kMaxLongNameChars characters; its directory part is resolved as for the
  // other functions. Regular files always qualify; directories only when the mask holds 10h;
  // other host entries never. *Record is written only on success; the transfer area is not
  // touched. Errors: 3 (missing directory, invalid drive, a name too long), 2 (no such entry);
  // a directory or an entry that is there but cannot be read fails the search as for 4Eh (4, 8,
  // 5), never as 2 or 3.
  virtual uint16_t FindFirstLong(const char* name, uint16_t attributes,
                                 LongSearchRecord* record) = 0;
  // The layer's own: whether the directory Name (as DOS writes a directory, ending in a
  // separator; "" is the current one) can be searched, found out as a search of its files would
  // begin: its entries read up to the first that is no directory, and that one looked at. Reads
  // no more of a large directory than that. 0 when it can (a directory without files included);
  // 3 when it is not there; 4, 8 or 5 where a search of a pattern in it would fail (no
  // permission to list or to search it, a failing disk).
  virtual uint16_t ProbeDirectory(const char* name) = 0;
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
  // 59h: what the host said of the last failure it met (a host error with its errno, or a
  // refusal the layer made for a host reason of its own: a read-only directory, a directory or
  // a file too large opened as a list, a full disk behind a short write). A refusal DOS makes
  // from its own records (a name not in the directory's listing, a sharing conflict) leaves
  // the record as it was: a caller compares its code with the code its call returned. The
  // empty record (code 0) when nothing failed since the last SetExtendedError; services that
  // keep no host error always answer it.
  virtual ExtendedError GetExtendedError() = 0;
  // 5D0Ah: sets what Get Extended Error answers (the empty record forgets the last failure).
  virtual void SetExtendedError(const ExtendedError& error) = 0;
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
