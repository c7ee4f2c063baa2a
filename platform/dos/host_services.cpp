#include "platform/dos/host_services.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/falloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include "platform/dos/find_first.h"
#include "platform/dos/host_errors.h"
#include "platform/dos/host_state.h"
#include "platform/dos/sharing.h"

namespace dos {

namespace {

constexpr uint8_t kAccessMask = 0x07;
constexpr int kSharingShift = 4;
constexpr uint8_t kSharingMask = 0x07;
constexpr uint8_t kHighestSharingMode = kDenyNone;

using Kind = OpenHandle::Kind;

// DOS's read-only attribute is the owner's write bit; the layer enforces it itself, since the
// host lets a privileged process write anyway.
bool IsReadOnly(const struct stat& st) {
  return (st.st_mode & S_IWUSR) == 0;
}

// A directory without its owner's write bit is read-only for DOS: no entry is made, renamed or
// deleted in it. The layer enforces it itself, since the host lets a privileged process write.
bool IsReadOnlyDirectory(const std::string& directory) {
  struct stat st;
  return stat(directory.c_str(), &st) == 0 && (st.st_mode & S_IWUSR) == 0;
}

int OpenHost(const std::string& path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Opens an existing regular file; O_NONBLOCK keeps a pipe that took its place from blocking
// the open, and the check on the open descriptor from racing with a change of the entry.
uint16_t OpenExisting(const std::string& path, int flags, int* fd_out) {
  int fd = OpenHost(path, flags | O_NONBLOCK);
  if (fd < 0) return DosErrorFor(errno, HostCall::kOpen);
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return kAccessDenied;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  *fd_out = fd;
  return kOk;
}

// True when another open of the regular file at Path is recorded (sharing support loaded), or
// when Path no longer names the file St describes: a file that took the name since it was
// looked at may be held, and is not taken away on the strength of a look at another.
bool OpenElsewhere(const std::string& path, const struct stat& st) {
  if (!SharingLoaded()) return false;
  int fd = OpenHost(path, O_RDONLY | O_NONBLOCK);
  if (fd < 0) fd = OpenHost(path, O_WRONLY | O_NONBLOCK);
  if (fd < 0) return errno == ENOENT;  // the name has gone meanwhile
  struct stat opened;
  bool others = fstat(fd, &opened) != 0 || opened.st_dev != st.st_dev ||
                opened.st_ino != st.st_ino || HasOtherOpens(fd);
  close(fd);
  return others;
}

// True when Path names the file St describes now, checked right before the entry goes.
bool StillNames(const std::string& path, const struct stat& st) {
  struct stat now;
  return stat(path.c_str(), &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino;
}

// Whether DOS accepts Name for a new file: none of the characters that DOS refuses in every
// name (control characters, quotes, redirection and pipe signs), and not only dots. Longer host
// names are accepted; DOS names them by their aliases.
bool CanNameNewFile(const std::string& name) {
  if (name.find_first_not_of('.') == std::string::npos) return false;
  for (unsigned char c : name) {
    if (c < 0x20 || c == '"' || c == '<' || c == '>' || c == '|') return false;
  }
  return true;
}

// Records the open of a file this layer has just made: compatibility mode, read and write.
uint16_t HoldNewFile(int fd) {
  return SharingLoaded() ? RecordOpen(fd, true, kCompatibility, kReadWriteAccess) : uint16_t{kOk};
}

// Makes the file host_name in Directory where no entry of that name exists (else 80), open
// for reading and writing and held (HoldNewFile) before its name appears on the host, so that
// no other process can delete or rename it between its creation and its record. The file is
// made unnamed (O_TMPFILE) and linked to its name, or, where the file system cannot do that,
// made under a hidden name of its own in the same directory (one the directory cache never
// shows) and renamed to its name without replacing anything.
uint16_t CreateHeld(const std::string& directory, const std::string& host_name, mode_t mode,
                    int* fd_out) {
  const std::string path = JoinHostPath(directory, host_name);
  int fd = OpenHost(directory, O_TMPFILE | O_RDWR, mode);
  if (fd >= 0) {
    if (uint16_t error = HoldNewFile(fd)) {
      close(fd);
      return error;
    }
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      *fd_out = fd;
      return kOk;
    }
    const int host_errno = errno;
    close(fd);
    // Without /proc the unnamed file cannot be named: the hidden name below does it.
    if (host_errno != ENOENT || access(directory.c_str(), F_OK) != 0) {
      return DosErrorFor(host_errno, HostCall::kCreateNew);
    }
  } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    return DosErrorFor(errno, HostCall::kCreateNew);
  }

  static unsigned counter = 0;
  std::string hidden;
  for (int attempt = 0; fd < 0; ++attempt) {
    hidden = JoinHostPath(directory, std::string(kHiddenHostPrefix) + std::to_string(getpid()) +
                                         "." + std::to_string(++counter));
    fd = OpenHost(hidden, O_RDWR | O_CREAT | O_EXCL, mode);
    if (fd < 0 && (errno != EEXIST || attempt == 100)) {
      return DosErrorFor(errno == EEXIST ? EACCES : errno, HostCall::kCreateNew);
    }
  }
  if (uint16_t error = HoldNewFile(fd)) {
    unlink(hidden.c_str());
    close(fd);
    return error;
  }
  int moved = renameat2(AT_FDCWD, hidden.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE);
  if (moved != 0 && (errno == EINVAL || errno == ENOSYS)) {
    // A file system without the no-replace rename: a link fails rather than replace.
    moved = link(hidden.c_str(), path.c_str());
    if (moved == 0) unlink(hidden.c_str());
  }
  if (moved != 0) {
    const int host_errno = errno;
    unlink(hidden.c_str());
    close(fd);
    return DosErrorFor(host_errno, HostCall::kCreateNew);
  }
  *fd_out = fd;
  return kOk;
}

// Whether a resolved name is an existing directory entry that delete, rename and the like can
// take: 0, 5 for a device, 2 or 3 for a name with nothing there.
uint16_t ExistingEntry(const ResolvedName& entry) {
  if (entry.device != Device::kNone) return kAccessDenied;
  if (entry.last.empty()) return entry.empty_name ? kFileNotFound : kPathNotFound;
  if (!entry.found) return kFileNotFound;
  return kOk;
}

uint16_t StatEntry(const ResolvedName& name, struct stat* st) {
  if (stat(name.HostPath().c_str(), st) != 0) return DosErrorFor(errno, HostCall::kOpen);
  return kOk;
}

// The handle of a file this layer has just made: open for reading and writing.
OpenHandle NewFileHandle(int fd) {
  return OpenHandle{.kind = Kind::kFile,
                    .fd = fd,
                    .access = kReadWriteAccess,
                    .fd_readable = true,
                    .fd_writable = true};
}

// The handle of an open of NUL or CON.
OpenHandle DeviceHandle(Device device, uint8_t access) {
  return OpenHandle{.kind = device == Device::kNul ? Kind::kNul : Kind::kCon, .access = access};
}

// A host descriptor closed with its owner.
struct HostFile {
  explicit HostFile(int fd_in) : fd(fd_in) {}
  HostFile(const HostFile&) = delete;
  HostFile& operator=(const HostFile&) = delete;
  ~HostFile() {
    if (fd >= 0) close(fd);
  }
  int fd;
};

int SyncFile(int fd) {
  int result;
  do {
    result = fsync(fd);
  } while (result != 0 && errno == EINTR);
  return result;
}

// Commits a change of the directory's entries (a rename into it) to the disk.
void SyncDirectory(const std::string& directory) {
  HostFile dir(OpenHost(directory, O_RDONLY | O_DIRECTORY));
  if (dir.fd >= 0) SyncFile(dir.fd);
}

// Copies In from offset From to its end to Out at the same offsets, or with Append where Out
// stands (a descriptor open to append); false when Out took less. *End, when given, receives the
// offset where In ended.
bool CopyContent(int in, int out, off_t from = 0, bool append = false, off_t* end = nullptr) {
  char buffer[65536];
  for (off_t offset = from;;) {
    ssize_t n = pread(in, buffer, sizeof buffer, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (end != nullptr) *end = offset;
      return n == 0;
    }
    for (ssize_t done = 0; done < n;) {
      ssize_t w = append ? write(out, buffer + done, static_cast<size_t>(n - done))
                         : pwrite(out, buffer + done, static_cast<size_t>(n - done), offset + done);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return false;
      done += w;
    }
    offset += n;
  }
}

// CopyInPlaceOf's answer when the copy could not take the old file's owner and group.
constexpr uint16_t kOwnerNotKept = 0xFFFF;

// Puts a copy of New (open on new_fd) in the place of To, for a To on another file system
// (where a symbolic link led): the copy is made beside To under a hidden name, takes To's
// owner, group and permissions, is committed, and then replaces To in one rename, so that To
// is never half written. kOwnerNotKept when the copy cannot have To's owner and group (the
// copy is removed then).
uint16_t CopyInPlaceOf(int new_fd, const std::string& to, const struct stat& old_st) {
  std::string copy = HostParent(to);
  if (copy.empty() || copy.back() != '/') copy += '/';
  copy += std::string(kHiddenHostPrefix) + "XXXXXX";
  HostFile out(mkstemp(copy.data()));
  if (out.fd < 0) return DosErrorFor(errno, HostCall::kCreate);
  if (fchown(out.fd, old_st.st_uid, old_st.st_gid) != 0) {
    unlink(copy.c_str());
    return kOwnerNotKept;
  }
  bool ok = CopyContent(new_fd, out.fd) && fchmod(out.fd, old_st.st_mode & 07777) == 0 &&
            SyncFile(out.fd) == 0;
  if (!ok || rename(copy.c_str(), to.c_str()) != 0) {
    unlink(copy.c_str());
    return kAccessDenied;
  }
  SyncDirectory(HostParent(to));
  return kOk;
}

// Writes the content of New (open on new_fd) into the file at To itself, which keeps its own
// owner, group, permissions and other names: the space is claimed first, so that a disk too
// full for the new content is found before the old content is touched; then the content is
// written, the file cut to its length and committed. 5 when To cannot be written (it is then
// as it was), is open elsewhere in a mode that denies writing, or the copy cannot be completed.
uint16_t CopyIntoFile(int new_fd, const std::string& to, const struct stat& old_st) {
  struct stat new_st;
  if (fstat(new_fd, &new_st) != 0) return kAccessDenied;
  HostFile out(OpenHost(to, O_WRONLY | O_NONBLOCK));
  struct stat out_st;
  if (out.fd < 0 || fstat(out.fd, &out_st) != 0 || out_st.st_ino != old_st.st_ino ||
      out_st.st_dev != old_st.st_dev) {
    return kAccessDenied;
  }
  if (SharingLoaded() && RecordOpen(out.fd, false, kCompatibility, kWriteAccess) != kOk) {
    return kAccessDenied;
  }
  if (fallocate(out.fd, FALLOC_FL_KEEP_SIZE, 0, new_st.st_size) != 0 && IsDiskFull(errno)) {
    return kAccessDenied;
  }
  if (!CopyContent(new_fd, out.fd) || ftruncate(out.fd, new_st.st_size) != 0 ||
      SyncFile(out.fd) != 0) {
    return kAccessDenied;
  }
  return kOk;
}

}  // namespace

HostServices::HostServices(CacheClock& clock) : state_(std::make_unique<State>(clock)) {
  auto stream = [](int fd) {
    return OpenHandle{.kind = Kind::kHostStream,
                      .fd = fd,
                      .access = kReadWriteAccess,
                      .fd_readable = true,
                      .fd_writable = true};
  };
  state_->handles[kStdIn] = stream(STDIN_FILENO);
  state_->handles[kStdOut] = stream(STDOUT_FILENO);
  state_->handles[kStdErr] = stream(STDERR_FILENO);
  state_->handles[kStdAux] = OpenHandle{.kind = Kind::kNul, .access = kReadWriteAccess};
  state_->handles[kStdPrn] = OpenHandle{.kind = Kind::kNul, .access = kReadWriteAccess};
}

HostServices::~HostServices() {
  for (OpenHandle& handle : state_->handles) {
    if (handle.kind == Kind::kFile) close(handle.fd);
  }
}

HostServices& HostServices::Instance() {
  static HostServices* const instance = new HostServices();  // lives as long as the process
  return *instance;
}

uint16_t HostServices::Create(const char* name, uint16_t attributes, Handle* handle) {
  if ((attributes & (kDirectory | kVolumeLabel)) != 0) return kAccessDenied;
  // A name another process created since the listing was read is found on the second pass.
  for (int pass = 0; pass < 2; ++pass) {
    ResolvedName target;
    if (uint16_t error = state_->resolver.Resolve(name, &target)) return error;
    int slot = state_->FreeHandle();
    if (target.device != Device::kNone) {
      if (slot < 0) return kTooManyOpenFiles;
      state_->handles[slot] = DeviceHandle(target.device, kReadWriteAccess);
      *handle = static_cast<Handle>(slot);
      return kOk;
    }
    if (target.last.empty() || HasWildcards(target.last)) return kPathNotFound;
    if (slot < 0) return kTooManyOpenFiles;

    int fd = -1;
    if (target.found) {
      struct stat st;
      if (uint16_t error = StatEntry(target, &st)) return error;
      if (S_ISDIR(st.st_mode) || IsReadOnly(st)) return kAccessDenied;
      if (uint16_t error = OpenExisting(target.HostPath(), O_RDWR, &fd)) return error;
      if (SharingLoaded()) {
        if (uint16_t error = RecordOpen(fd, true, kCompatibility, kReadWriteAccess)) {
          close(fd);
          return error;
        }
      }
      if (ftruncate(fd, 0) != 0) {
        int host_errno = errno;
        close(fd);
        return DosErrorFor(host_errno, HostCall::kWrite);
      }
      if ((attributes & kReadOnly) != 0) fchmod(fd, st.st_mode & ~(S_IWUSR | S_IWGRP | S_IWOTH));
    } else {
      if (!CanNameNewFile(target.last)) return kPathNotFound;
      if (IsReadOnlyDirectory(target.directory)) return kAccessDenied;
      mode_t mode = (attributes & kReadOnly) != 0 ? 0444 : 0666;
      uint16_t error = CreateHeld(target.directory, target.host_name, mode, &fd);
      state_->cache.Invalidate(target.directory);
      if (error == kFileExists) {
        if (pass == 0) continue;
        return kAccessDenied;
      }
      if (error != kOk) return error;
    }
    state_->handles[slot] = NewFileHandle(fd);
    *handle = static_cast<Handle>(slot);
    return kOk;
  }
  return kAccessDenied;
}

uint16_t HostServices::CreateNew(const char* name, uint16_t attributes, Handle* handle) {
  if ((attributes & (kDirectory | kVolumeLabel)) != 0) return kAccessDenied;
  ResolvedName target;
  if (uint16_t error = state_->resolver.Resolve(name, &target)) return error;
  // A device is there in every directory; and any entry that matches the name case aside
  // counts, as DOS compares names.
  if (target.device != Device::kNone || target.found) return kFileExists;
  if (target.last.empty()) return target.empty_name ? kFileNotFound : kPathNotFound;
  if (HasWildcards(target.last) || !CanNameNewFile(target.last)) return kPathNotFound;
  int slot = state_->FreeHandle();
  if (slot < 0) return kTooManyOpenFiles;
  if (IsReadOnlyDirectory(target.directory)) return kAccessDenied;
  int fd = -1;
  const mode_t mode = (attributes & kReadOnly) != 0 ? 0444 : 0666;
  uint16_t error = CreateHeld(target.directory, target.host_name, mode, &fd);
  state_->cache.Invalidate(target.directory);
  if (error != kOk) return error;
  state_->handles[slot] = NewFileHandle(fd);
  *handle = static_cast<Handle>(slot);
  return kOk;
}

uint16_t HostServices::Open(const char* name, uint8_t mode, Handle* handle) {
  const uint8_t access = mode & kAccessMask;
  uint8_t sharing = (mode >> kSharingShift) & kSharingMask;
  if (access > kReadWriteAccess || sharing > kHighestSharingMode) return kInvalidAccessCode;
  ResolvedName target;
  if (uint16_t error = state_->resolver.Resolve(name, &target)) return error;
  int slot = state_->FreeHandle();
  if (target.device != Device::kNone) {
    if (slot < 0) return kTooManyOpenFiles;
    state_->handles[slot] = DeviceHandle(target.device, access);
    *handle = static_cast<Handle>(slot);
    return kOk;
  }
  if (target.last.empty()) return target.empty_name ? kFileNotFound : kPathNotFound;
  if (!target.found) return kFileNotFound;
  struct stat st;
  if (uint16_t error = StatEntry(target, &st)) return error;
  // DOS file positions are signed 32-bit numbers: a file of 2 GiB or more has bytes that no
  // position reaches, and a pointer moved there would wrap.
  if (!S_ISREG(st.st_mode) || st.st_size > kMaxFilePosition) return kAccessDenied;
  if (IsReadOnly(st)) {
    if (access != kReadAccess) return kAccessDenied;
    // A compatibility open of a read-only file counts as deny write, read access.
    if (sharing == kCompatibility) sharing = kDenyWrite;
  }
  if (slot < 0) return kTooManyOpenFiles;

  // A write-only open reads as well where the host allows it, so that its sharing record can
  // be a shared lock; the layer itself keeps it from reading.
  int fd = -1;
  bool readable = access != kWriteAccess;
  uint16_t error = OpenExisting(target.HostPath(), access == kReadAccess ? O_RDONLY : O_RDWR, &fd);
  if (error == kAccessDenied && access == kWriteAccess) {
    error = OpenExisting(target.HostPath(), O_WRONLY, &fd);
  } else if (error == kOk) {
    readable = true;
  }
  if (error != kOk) return error;
  if (SharingLoaded()) {
    if (uint16_t conflict = RecordOpen(fd, readable, sharing, access)) {
      close(fd);
      return conflict;
    }
  }
  state_->handles[slot] = OpenHandle{.kind = Kind::kFile,
                                     .fd = fd,
                                     .access = access,
                                     .fd_readable = readable,
                                     .fd_writable = access != kReadAccess};
  *handle = static_cast<Handle>(slot);
  return kOk;
}

uint16_t HostServices::Delete(const char* name) {
  ResolvedName target;
  if (uint16_t error = state_->resolver.Resolve(name, &target)) return error;
  if (uint16_t error = ExistingEntry(target)) return error;
  struct stat st;
  if (uint16_t error = StatEntry(target, &st)) return error;
  if (S_ISDIR(st.st_mode) || IsReadOnly(st) || IsReadOnlyDirectory(target.directory)) {
    return kAccessDenied;
  }
  if (S_ISREG(st.st_mode) && OpenElsewhere(target.HostPath(), st)) return kAccessDenied;
  state_->cache.Invalidate(target.directory);
  if (!StillNames(target.HostPath(), st)) return kAccessDenied;
  if (unlink(target.HostPath().c_str()) != 0) {
    return DosErrorFor(errno, HostCall::kOpen);
  }
  return kOk;
}

uint16_t HostServices::NameIdentity(const char* name, FileIdentity* identity) {
  ResolvedName target;
  if (uint16_t error = state_->resolver.Resolve(name, &target)) return error;
  if (uint16_t error = ExistingEntry(target)) return error;
  struct stat st;
  if (uint16_t error = StatEntry(target, &st)) return error;
  *identity = IdentityOf(st);
  return kOk;
}

uint16_t HostServices::CloseAndDelete(Handle handle, const char* name) {
  OpenHandle* open = state_->Lookup(handle);
  if (open == nullptr) return kInvalidHandle;
  if (open->kind != Kind::kFile) {
    Close(handle);
    return kInvalidHandle;
  }
  uint16_t error = DeleteIfHeld(*open, name);
  Close(handle);
  return error;
}

// Deletes Name while it names the file Open holds; the caller closes Open afterwards, so that
// the file stays held (no other process can put it under another name) until it is gone.
uint16_t HostServices::DeleteIfHeld(const OpenHandle& open, const char* name) {
  struct stat held;
  if (fstat(open.fd, &held) != 0) return kAccessDenied;
  ResolvedName target;
  if (uint16_t error = state_->resolver.Resolve(name, &target)) return error;
  if (uint16_t error = ExistingEntry(target)) return error;
  if (IsReadOnlyDirectory(target.directory)) return kAccessDenied;
  if (SharingLoaded() && HasOtherOpens(open.fd)) return kAccessDenied;
  state_->cache.Invalidate(target.directory);
  const std::string path = target.HostPath();
  // The name is checked right before it goes: a file that another program put in its place
  // (it would be open by none of this layer's callers) is left alone.
  struct stat now;
  if (lstat(path.c_str(), &now) != 0) return DosErrorFor(errno, HostCall::kOpen);
  if (now.st_dev != held.st_dev || now.st_ino != held.st_ino || IsReadOnly(now)) {
    return kAccessDenied;
  }
  if (unlink(path.c_str()) != 0) return DosErrorFor(errno, HostCall::kOpen);
  return kOk;
}

// The entry that a rename or a replacement takes away from its name: an existing directory entry,
// not a device and not "." or "..".
uint16_t HostServices::ResolveEntryToMove(const char* name, ResolvedName* entry) {
  if (uint16_t error = state_->resolver.Resolve(name, entry)) return error;
  if (entry->last == "." || entry->last == "..") return kAccessDenied;
  return ExistingEntry(*entry);
}

uint16_t HostServices::Rename(const char* old_name, const char* new_name) {
  if (ParseDosPath(old_name).drive != ParseDosPath(new_name).drive) return kNotSameDevice;
  ResolvedName from, to;
  if (uint16_t error = ResolveEntryToMove(old_name, &from)) return error;
  if (uint16_t error = state_->resolver.Resolve(new_name, &to)) return error;
  if (to.device != Device::kNone || to.found) return kAccessDenied;
  if (to.last.empty() || HasWildcards(to.last)) return kPathNotFound;
  if (IsReadOnlyDirectory(from.directory) || IsReadOnlyDirectory(to.directory)) {
    return kAccessDenied;
  }
  struct stat st;
  if (uint16_t error = StatEntry(from, &st)) return error;
  if (S_ISREG(st.st_mode) && OpenElsewhere(from.HostPath(), st)) return kAccessDenied;

  state_->cache.Invalidate(from.directory);
  state_->cache.Invalidate(to.directory);
  if (S_ISREG(st.st_mode) && !StillNames(from.HostPath(), st)) return kAccessDenied;
  // The host must not replace an entry that appeared meanwhile.
  if (renameat2(AT_FDCWD, from.HostPath().c_str(), AT_FDCWD, to.HostPath().c_str(),
                RENAME_NOREPLACE) == 0) {
    return kOk;
  }
  int host_errno = errno;
  if (host_errno == EINVAL || host_errno == ENOSYS) {
    // A file system without the no-replace rename: link and unlink fail rather than replace.
    if (link(from.HostPath().c_str(), to.HostPath().c_str()) == 0) {
      unlink(from.HostPath().c_str());
      return kOk;
    }
    host_errno = errno;
  }
  return DosErrorFor(host_errno, HostCall::kRename);
}

namespace {

// Whether St is the file As_read describes, unchanged since: the same file, size and change time.
bool StillAsRead(const struct stat& st, const Services::FileIdentity& as_read) {
  const Services::FileIdentity now = IdentityOf(st);
  return now.device == as_read.device && now.inode == as_read.inode && now.size == as_read.size &&
         now.change_time_ns == as_read.change_time_ns;
}

// After the new list took the name of the old one, which Old_fd still holds: bytes that another
// program appended to the old file from From on (it had opened the old file before the rename
// and wrote after) are appended to the file now at Destination, New_st, as they are, until the
// old file has stayed as it is for a few milliseconds; then what was carried is committed.
void CarryOverAppends(int old_fd, int64_t from, const std::string& destination,
                      const struct stat& new_st) {
  constexpr int kQuietChecks = 3;
  constexpr int kMostChecks = 100;
  constexpr timespec kCheckPause = {0, 1'000'000};  // 1 ms
  HostFile out(-1);
  int64_t carried = from;
  for (int quiet = 0, checks = 0; quiet < kQuietChecks && checks < kMostChecks; ++checks) {
    struct stat old_st;
    if (fstat(old_fd, &old_st) != 0) break;
    if (old_st.st_size <= carried) {
      ++quiet;
      nanosleep(&kCheckPause, nullptr);
      continue;
    }
    quiet = 0;
    if (out.fd < 0) {
      // Appends, so that what another program appends to the new list meanwhile stays whole.
      out.fd = open(destination.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
      struct stat opened;
      if (out.fd < 0 || fstat(out.fd, &opened) != 0 || opened.st_dev != new_st.st_dev ||
          opened.st_ino != new_st.st_ino) {
        return;
      }
    }
    off_t end = 0;
    if (!CopyContent(old_fd, out.fd, static_cast<off_t>(carried), true, &end)) return;
    carried = end;
  }
  if (out.fd >= 0) SyncFile(out.fd);
}

}  // namespace

uint16_t HostServices::ReplaceFile(const char* new_name, const char* target_name) {
  return Replace(new_name, target_name, nullptr);
}

uint16_t HostServices::ReplaceFileIfUnchanged(const char* new_name, const char* target_name,
                                              const FileIdentity& as_read) {
  return Replace(new_name, target_name, &as_read);
}

uint16_t HostServices::Replace(const char* new_name, const char* target_name,
                               const FileIdentity* as_read) {
  if (ParseDosPath(new_name).drive != ParseDosPath(target_name).drive) return kNotSameDevice;
  ResolvedName from, to;
  if (uint16_t error = ResolveEntryToMove(new_name, &from)) return error;
  if (uint16_t error = state_->resolver.Resolve(target_name, &to)) return error;
  if (to.device != Device::kNone || to.last == "." || to.last == "..") return kAccessDenied;
  if (to.last.empty() || HasWildcards(to.last)) return kPathNotFound;
  struct stat st;
  if (uint16_t error = StatEntry(from, &st)) return error;
  if (!S_ISREG(st.st_mode)) return kAccessDenied;
  if (IsReadOnlyDirectory(from.directory) || IsReadOnlyDirectory(to.directory)) {
    return kAccessDenied;
  }

  // New may be held by this process (the caller made it and still has it open): that open is
  // no obstacle, any other is.
  const OpenHandle* own = state_->HandleOf(st);
  if (own != nullptr ? SharingLoaded() && HasOtherOpens(own->fd)
                     : OpenElsewhere(from.HostPath(), st)) {
    return kAccessDenied;
  }
  HostFile source(own != nullptr ? -1 : OpenHost(from.HostPath(), O_RDONLY | O_NONBLOCK));
  const int new_fd = own != nullptr ? own->fd : source.fd;
  struct stat opened;
  if (new_fd < 0 || fstat(new_fd, &opened) != 0 || opened.st_ino != st.st_ino ||
      opened.st_dev != st.st_dev) {
    return kAccessDenied;
  }
  // What takes the list's place is on the disk first.
  if (SyncFile(new_fd) != 0) return kAccessDenied;

  state_->cache.Invalidate(from.directory);
  state_->cache.Invalidate(to.directory);
  std::string destination = to.HostPath();
  if (!to.found) {
    if (rename(from.HostPath().c_str(), destination.c_str()) != 0) {
      return DosErrorFor(errno, HostCall::kRename);
    }
    SyncDirectory(HostParent(destination));
    return kOk;
  }
  struct stat old_st;
  if (uint16_t error = StatEntry(to, &old_st)) return error;
  if (!S_ISREG(old_st.st_mode) || IsReadOnly(old_st)) return kAccessDenied;
  if (old_st.st_dev == st.st_dev && old_st.st_ino == st.st_ino) return kAccessDenied;
  // A list reached through a symbolic link is replaced where the link leads, so that the
  // link keeps naming the list.
  std::unique_ptr<char, decltype(&std::free)> real(realpath(destination.c_str(), nullptr),
                                                   &std::free);
  if (real) destination = real.get();
  if (IsReadOnlyDirectory(HostParent(destination))) return kAccessDenied;
  // The old list, held from here on: checked unchanged at the last moment before it is
  // replaced, and watched for what is appended to it in that moment.
  HostFile old(as_read != nullptr ? OpenHost(destination, O_RDONLY | O_NONBLOCK) : -1);
  auto changed = [&] {
    struct stat now;
    return as_read != nullptr &&
           (old.fd < 0 || fstat(old.fd, &now) != 0 || !StillAsRead(now, *as_read));
  };

  // The new file takes the old one's owner, group and permissions with its name, so that the
  // list stays as readable, writable (or private) for its users as it was. Where it cannot
  // (only a privileged process may give a file away), or where the list has other names that
  // must go on naming it, the new content goes into the list's own file instead.
  const bool owner_kept =
      old_st.st_nlink == 1 && ((old_st.st_uid == st.st_uid && old_st.st_gid == st.st_gid) ||
                               fchown(new_fd, old_st.st_uid, old_st.st_gid) == 0);
  if (!owner_kept) {
    if (changed()) return kSharingViolation;
    if (uint16_t error = CopyIntoFile(new_fd, destination, old_st)) return error;
    unlink(from.HostPath().c_str());
    return kOk;
  }
  fchmod(new_fd, old_st.st_mode & 07777);
  if (changed()) return kSharingViolation;
  if (rename(from.HostPath().c_str(), destination.c_str()) == 0) {
    if (as_read != nullptr) CarryOverAppends(old.fd, as_read->size, destination, opened);
    SyncDirectory(HostParent(destination));
    return kOk;
  }
  if (errno != EXDEV) return DosErrorFor(errno, HostCall::kRename);
  if (changed()) return kSharingViolation;
  uint16_t error = CopyInPlaceOf(new_fd, destination, old_st);
  if (error == kOwnerNotKept) error = CopyIntoFile(new_fd, destination, old_st);
  if (error == kOk) unlink(from.HostPath().c_str());
  return error;
}

uint16_t HostServices::FindFirstLong(const char* name, uint16_t attributes,
                                     LongSearchRecord* record) {
  return FindLongEntry(state_->resolver, name, attributes, record);
}

void HostServices::SetTransferArea(SearchRecord* area) {
  state_->area = area != nullptr ? area : &state_->default_area;
}

uint16_t HostServices::FindFirst(const char* name, uint16_t attributes) {
  std::vector<State::AreaSearch>& searches = state_->searches;
  auto entry = std::find_if(searches.begin(), searches.end(),
                            [&](const State::AreaSearch& s) { return s.area == state_->area; });
  if (entry == searches.end()) {
    if (searches.size() >= State::kMaxSearches) searches.erase(searches.begin());
    searches.push_back({state_->area, 0, {}});
    entry = searches.end() - 1;
  }
  uint16_t error = FindFirstEntry(state_->resolver, name, attributes, state_->area, &entry->search);
  if (error == kOk) {
    entry->serial = ++state_->last_serial;
    std::memcpy(state_->area->reserved, &entry->serial, sizeof entry->serial);
  }
  return error;
}

uint16_t HostServices::FindNext() {
  for (State::AreaSearch& entry : state_->searches) {
    if (entry.area != state_->area) continue;
    uint32_t serial = 0;
    std::memcpy(&serial, state_->area->reserved, sizeof serial);
    if (serial != entry.serial) return kNoMoreFiles;  // the area was filled otherwise since
    uint16_t error = FindNextEntry(state_->resolver, &entry.search, state_->area);
    if (error == kOk) std::memcpy(state_->area->reserved, &entry.serial, sizeof entry.serial);
    return error;
  }
  return kNoMoreFiles;
}

uint8_t HostServices::CurrentDrive() {
  return kHostDrive;
}

uint16_t HostServices::CurrentDirectory(uint8_t drive, char (&directory)[kMaxDirChars + 1]) {
  constexpr uint16_t kInvalidDrive = 15;
  if (drive != 0 && drive != kHostDrive + 1) return kInvalidDrive;
  std::string dos_directory;
  if (uint16_t error = state_->resolver.CurrentDirectory(&dos_directory)) return error;
  std::memcpy(directory, dos_directory.c_str(), dos_directory.size() + 1);
  return kOk;
}

uint8_t HostServices::GetBreakState() {
  return state_->break_state;
}

void HostServices::SetBreakState(uint8_t state) {
  state_->break_state = state != 0 ? 1 : 0;
}

pc::InterruptVector HostServices::GetVector(uint8_t n) {
  if (pc::HasCurrentMachine()) return pc::CurrentMachine().GetVector(n);
  return state_->vectors[n];
}

void HostServices::SetVector(uint8_t n, pc::InterruptVector vector) {
  if (pc::HasCurrentMachine()) {
    pc::CurrentMachine().SetVector(n, std::move(vector));
  } else {
    state_->vectors[n] = std::move(vector);
  }
}

void HostServices::Idle() {
  constexpr timespec kIdle = {0, 1'000'000};  // 1 ms
  nanosleep(&kIdle, nullptr);
}

}  // namespace dos
