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
#include "platform/dos/host_replace.h"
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
// A directory found read-only is kept as the reason of the refusal (the host's "permission
// denied").
bool IsReadOnlyDirectory(const std::string& directory) {
  struct stat st;
  if (stat(directory.c_str(), &st) != 0 || (st.st_mode & S_IWUSR) != 0) return false;
  NoteHostError(kAccessDenied, EACCES, directory);
  return true;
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

// Makes the file Host_name in the directory open on Dir_fd where no entry of that name exists
// (else 80), open for reading and writing and held (HoldNewFile) before its name appears on
// the host, so that no other process can delete or rename it between its creation and its
// record. The file is made unnamed (O_TMPFILE) and linked to its name, or, where the file
// system cannot do that, made under a hidden name of its own in the same directory (one the
// directory cache never shows) and renamed to its name without replacing anything.
uint16_t CreateHeld(int dir_fd, const std::string& host_name, mode_t mode, int* fd_out) {
  const char* name = host_name.c_str();
  int fd = openat(dir_fd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
  if (fd >= 0) {
    if (uint16_t error = HoldNewFile(fd)) {
      close(fd);
      return error;
    }
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (linkat(AT_FDCWD, self.c_str(), dir_fd, name, AT_SYMLINK_FOLLOW) == 0) {
      *fd_out = fd;
      return kOk;
    }
    const int host_errno = errno;
    close(fd);
    fd = -1;
    // Without /proc the unnamed file cannot be named: the hidden name below does it.
    struct stat dir_st;
    if (host_errno != ENOENT || fstat(dir_fd, &dir_st) != 0 || dir_st.st_nlink == 0) {
      return DosErrorFor(host_errno, HostCall::kCreateNew);
    }
  } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    return DosErrorFor(errno, HostCall::kCreateNew);
  }

  static unsigned counter = 0;
  std::string hidden;
  for (int attempt = 0; fd < 0; ++attempt) {
    hidden =
        std::string(kHiddenHostPrefix) + std::to_string(getpid()) + "." + std::to_string(++counter);
    fd = openat(dir_fd, hidden.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0 && (errno != EEXIST || attempt == 100)) {
      return DosErrorFor(errno == EEXIST ? EACCES : errno, HostCall::kCreateNew);
    }
  }
  if (uint16_t error = HoldNewFile(fd)) {
    unlinkat(dir_fd, hidden.c_str(), 0);
    close(fd);
    return error;
  }
  int moved = renameat2(dir_fd, hidden.c_str(), dir_fd, name, RENAME_NOREPLACE);
  if (moved != 0 && (errno == EINVAL || errno == ENOSYS)) {
    // A file system without the no-replace rename: a link fails rather than replace.
    moved = linkat(dir_fd, hidden.c_str(), dir_fd, name, 0);
    if (moved == 0) unlinkat(dir_fd, hidden.c_str(), 0);
  }
  if (moved != 0) {
    const int host_errno = errno;
    unlinkat(dir_fd, hidden.c_str(), 0);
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

// Whether a symbolic link Link_st in the directory Dir_st is one that the host's rule of
// protected links keeps a process from following: in a sticky directory that every user may
// write, a link that belongs to neither the running user nor the directory's owner.
bool IsProtectedLink(const struct stat& dir_st, const struct stat& link_st) {
  return (dir_st.st_mode & S_ISVTX) != 0 && (dir_st.st_mode & S_IWOTH) != 0 &&
         link_st.st_uid != geteuid() && link_st.st_uid != dir_st.st_uid;
}

// Opens the directory Path for use as the base of *at calls: for reading where the user may
// read it (so that it can be committed through the same descriptor), else as a path alone.
int OpenDirectory(const std::string& path) {
  const int fd = OpenHost(path, O_RDONLY | O_DIRECTORY);
  return fd >= 0 || errno != EACCES ? fd : OpenHost(path, O_PATH | O_DIRECTORY);
}

// Where a name leads once: the directory that holds the file (opened, or the caller's own
// descriptor of it) and the file's name in it, after the one symbolic link the name may be.
// Link_st is the name's own lstat.
struct Destination {
  HostFile owned;  // the directory a link leads to, opened here
  int dir = -1;
  std::string name;
  struct stat dir_st = {};
  bool link = false;
  struct stat link_st = {};
};

// Resolves Name in Dir_fd (the directory of Dir_path): a symbolic link is followed to the
// file it leads to, unless the rule of protected links forbids it (5). 0, or a DOS error.
uint16_t ResolveDestination(int dir_fd, const std::string& dir_path, const std::string& name,
                            Destination* out) {
  struct stat lst;
  out->name = name;
  if (fstatat(dir_fd, name.c_str(), &lst, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(lst.st_mode)) {
    out->dir = dir_fd;
    if (fstat(dir_fd, &out->dir_st) != 0) return kAccessDenied;
    return kOk;
  }
  struct stat dir_st;
  if (fstat(dir_fd, &dir_st) != 0 || IsProtectedLink(dir_st, lst)) return kAccessDenied;
  out->link = true;
  out->link_st = lst;
  std::unique_ptr<char, decltype(&std::free)> real(
      realpath(JoinHostPath(dir_path, name).c_str(), nullptr), &std::free);
  if (!real) return DosErrorFor(errno, HostCall::kOpen);
  const std::string target = real.get();
  out->owned.fd = OpenDirectory(HostParent(target));
  out->dir = out->owned.fd;
  if (out->dir < 0 || fstat(out->dir, &out->dir_st) != 0) return kAccessDenied;
  out->name = target.substr(target.find_last_of('/') + 1);
  return kOk;
}

// What Name in the directory Dir_path is now, by path alone (no descriptor is taken): its
// identity, the link it may be, and the directory that holds what it leads to. 0, 5 for a link
// that the rule of protected links keeps from being followed, or the host's error.
uint16_t IdentifyPath(const std::string& dir_path, const std::string& name,
                      Services::FileIdentity* identity) {
  const std::string path = JoinHostPath(dir_path, name);
  struct stat lst, st, dir_st;
  if (lstat(path.c_str(), &lst) != 0) return DosErrorFor(errno, HostCall::kOpen);
  std::string holder = dir_path;
  if (S_ISLNK(lst.st_mode)) {
    if (stat(dir_path.c_str(), &dir_st) != 0) return DosErrorFor(errno, HostCall::kOpen);
    if (IsProtectedLink(dir_st, lst)) return kAccessDenied;
    std::unique_ptr<char, decltype(&std::free)> real(realpath(path.c_str(), nullptr), &std::free);
    if (!real) return DosErrorFor(errno, HostCall::kOpen);
    holder = HostParent(real.get());
  }
  if (stat(path.c_str(), &st) != 0 || stat(holder.c_str(), &dir_st) != 0) {
    return DosErrorFor(errno, HostCall::kOpen);
  }
  *identity = IdentityOf(st);
  if (S_ISLNK(lst.st_mode)) {
    const Services::FileIdentity link = IdentityOf(lst);
    identity->link_inode = link.inode;
    identity->link_change_time_ns = link.change_time_ns;
  }
  identity->directory_device = dir_st.st_dev;
  identity->directory_inode = dir_st.st_ino;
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
    if (handle.dir_fd >= 0) close(handle.dir_fd);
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
      HostFile dir(OpenDirectory(target.directory));
      uint16_t error = dir.fd < 0 ? DosErrorFor(errno, HostCall::kCreate)
                                  : CreateHeld(dir.fd, target.host_name, mode, &fd);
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
  // The handle keeps the directory the file is made in, for removing or moving it later.
  HostFile dir(OpenDirectory(target.directory));
  if (dir.fd < 0) return DosErrorFor(errno, HostCall::kCreateNew);
  uint16_t error = CreateHeld(dir.fd, target.host_name, mode, &fd);
  state_->cache.Invalidate(target.directory);
  if (error != kOk) return error;
  state_->handles[slot] = NewFileHandle(fd);
  state_->handles[slot].dir_fd = dir.fd;
  state_->handles[slot].made_as = target.host_name;
  dir.fd = -1;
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
  if (!S_ISREG(st.st_mode) || st.st_size > kMaxFilePosition) {
    // Why, in the host's terms, for Get Extended Error.
    const int why = S_ISDIR(st.st_mode) ? EISDIR : S_ISREG(st.st_mode) ? EFBIG : 0;
    NoteHostError(kAccessDenied, why, target.HostPath());
    return kAccessDenied;
  }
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
  // A file whose size reads 0 though it has content (as the kernel's own files do) cannot be
  // read to its end by its size.
  char first;
  if (st.st_size == 0 && readable && pread(fd, &first, 1, 0) > 0) {
    close(fd);
    return kAccessDenied;
  }
  if (SharingLoaded()) {
    if (uint16_t conflict = RecordOpen(fd, readable, sharing, access)) {
      close(fd);
      return conflict;
    }
    // A program outside this layer that holds a record lock on the file holds the file.
    if (HeldByPlainProgram(fd, access)) {
      close(fd);
      return kAccessDenied;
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
  return IdentifyPath(target.directory, target.host_name, identity);
}

uint16_t HostServices::CloseAndDelete(Handle handle, const char* name) {
  OpenHandle* open = state_->Lookup(handle);
  if (open == nullptr) return kInvalidHandle;
  if (open->kind != Kind::kFile) {
    Close(handle);
    return kInvalidHandle;
  }
  uint16_t error = open->dir_fd >= 0 ? DeleteInItsDirectory(*open) : DeleteIfHeld(*open, name);
  Close(handle);
  return error;
}

// Deletes the file Open made (CreateNew) from the directory it was made in, through the
// handle's descriptor of that directory, while the entry there is still the held file.
uint16_t HostServices::DeleteInItsDirectory(const OpenHandle& open) {
  struct stat held, now, dir_st;
  if (fstat(open.fd, &held) != 0 || fstat(open.dir_fd, &dir_st) != 0) return kAccessDenied;
  if ((dir_st.st_mode & S_IWUSR) == 0) return kAccessDenied;
  if (SharingLoaded() && HasOtherOpens(open.fd)) return kAccessDenied;
  char path[4096];
  const std::string self = "/proc/self/fd/" + std::to_string(open.dir_fd);
  const ssize_t length = readlink(self.c_str(), path, sizeof path - 1);
  if (length > 0) state_->cache.Invalidate(std::string(path, static_cast<size_t>(length)));
  if (fstatat(open.dir_fd, open.made_as.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) {
    return DosErrorFor(errno, HostCall::kOpen);
  }
  if (now.st_dev != held.st_dev || now.st_ino != held.st_ino || IsReadOnly(now)) {
    return kAccessDenied;
  }
  if (unlinkat(open.dir_fd, open.made_as.c_str(), 0) != 0) {
    return DosErrorFor(errno, HostCall::kOpen);
  }
  return kOk;
}

uint16_t HostServices::DeleteOwnFile(const char* name) {
  ResolvedName target;
  if (uint16_t error = state_->resolver.Resolve(name, &target)) return error;
  if (uint16_t error = ExistingEntry(target)) return error;
  struct stat lst;
  if (lstat(target.HostPath().c_str(), &lst) != 0) return DosErrorFor(errno, HostCall::kOpen);
  if (!S_ISREG(lst.st_mode) || lst.st_uid != geteuid()) return kAccessDenied;
  // A program outside this layer that holds a record lock on it holds it too.
  HostFile probe(OpenHost(target.HostPath(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW));
  if (SharingLoaded() && probe.fd >= 0 && HeldByPlainProgram(probe.fd, kWriteAccess)) {
    return kAccessDenied;
  }
  return Delete(name);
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

// The new file of a replace: its descriptor and the directory it is moved from, each held.
struct NewFile {
  HostFile owned;  // a descriptor opened here where the caller holds none
  int fd = -1;
  struct stat st = {};
  HostFile owned_dir;  // the directory, opened here where the handle holds none
  int dir = -1;
  std::string name;  // its host name in Dir
};

namespace {

// Whether St is the file Expected describes, unchanged since: the same file, size and change
// time.
bool StillAsRead(const struct stat& st, const Services::FileIdentity& expected) {
  const Services::FileIdentity now = IdentityOf(st);
  return now.device == expected.device && now.inode == expected.inode &&
         now.size == expected.size && now.change_time_ns == expected.change_time_ns;
}

// Whether the link fields of Expected describe what the name is now: no link (Link null) or
// the same link, unchanged.
bool SameLink(const Services::FileIdentity& expected, const struct stat* link) {
  if (link == nullptr) return expected.link_inode == 0;
  const Services::FileIdentity now = IdentityOf(*link);
  return expected.link_inode == now.inode && expected.link_change_time_ns == now.change_time_ns;
}

// The old file of a replace, held from the moment it is checked.
struct OldFile {
  HostFile file;
  struct stat st = {};
  bool exists = false;
};

// Whether the target's name, in Base (where it lay at the start of the replace), still leads
// where Where says, and for kUnchanged to the held old file, unchanged: checked right before
// the name changes hands.
bool ChangedSince(int base, const std::string& name, const Destination& where, const OldFile& old,
                  const Services::FileIdentity& expected, Services::ReplaceCondition condition) {
  if (condition == Services::ReplaceCondition::kAlways) return false;
  struct stat link_now, name_now, now;
  const bool there = fstatat(base, name.c_str(), &link_now, AT_SYMLINK_NOFOLLOW) == 0;
  const bool link = there && S_ISLNK(link_now.st_mode);
  if (link != where.link || (link && link_now.st_ino != where.link_st.st_ino)) return true;
  if (condition != Services::ReplaceCondition::kUnchanged) return false;
  return fstatat(where.dir, where.name.c_str(), &name_now, AT_SYMLINK_NOFOLLOW) != 0 ||
         name_now.st_ino != old.st.st_ino || name_now.st_dev != old.st.st_dev ||
         fstat(old.file.fd, &now) != 0 || !StillAsRead(now, expected);
}

// The checks of kSameWay and kUnchanged on where the name leads: the same link or none, the
// same directory (for a target that named nothing, the new file's own). 0 or 32.
uint16_t CheckWay(const Destination& where, const NewFile& fresh,
                  const Services::FileIdentity& expected) {
  if (!SameLink(expected, where.link ? &where.link_st : nullptr)) return kSharingViolation;
  struct stat fresh_dir;
  const bool known = expected.directory_inode != 0;
  if (!known && fstat(fresh.dir, &fresh_dir) != 0) return kAccessDenied;
  const uint64_t device = known ? expected.directory_device : fresh_dir.st_dev;
  const uint64_t inode = known ? expected.directory_inode : fresh_dir.st_ino;
  if (device != where.dir_st.st_dev || inode != where.dir_st.st_ino) return kSharingViolation;
  return kOk;
}

// Looks at and holds the old file Where names: 0 (also where there is none), 32 where it is not
// as kUnchanged requires, 5 where it cannot be replaced, or the host's error.
uint16_t HoldOldFile(const Destination& where, const NewFile& fresh,
                     const Services::FileIdentity& expected, Services::ReplaceCondition condition,
                     OldFile* old) {
  const bool checked = condition != Services::ReplaceCondition::kAlways;
  const bool unchanged = condition == Services::ReplaceCondition::kUnchanged;
  // Another run that writes the same list may put its own in the name's place between the look
  // and the open. Only for kUnchanged is that a change that counts; otherwise the file under the
  // name is looked at again, a few times (other runs finishing just then).
  constexpr int kLooks = 16;
  for (int look = 1;; ++look) {
    old->exists = fstatat(where.dir, where.name.c_str(), &old->st, AT_SYMLINK_NOFOLLOW) == 0;
    if (!old->exists && errno != ENOENT) return DosErrorFor(errno, HostCall::kOpen);
    if ((where.dir_st.st_mode & S_IWUSR) == 0) return kAccessDenied;
    if (!old->exists) return unchanged ? uint16_t{kSharingViolation} : uint16_t{kOk};  // deleted
    if (unchanged && !StillAsRead(old->st, expected)) return kSharingViolation;
    if (!S_ISREG(old->st.st_mode) || IsReadOnly(old->st)) return kAccessDenied;
    if (old->st.st_dev == fresh.st.st_dev && old->st.st_ino == fresh.st.st_ino) {
      return kAccessDenied;
    }
    constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    HostFile& file = old->file;
    file.fd = openat(where.dir, where.name.c_str(), O_RDWR | kFlags);
    if (file.fd < 0) file.fd = openat(where.dir, where.name.c_str(), O_RDONLY | kFlags);
    if (file.fd < 0 && errno != ENOENT && errno != ELOOP) {
      return DosErrorFor(errno, HostCall::kOpen);  // no descriptor left, say
    }
    struct stat held;
    if (file.fd >= 0 && fstat(file.fd, &held) == 0 && held.st_ino == old->st.st_ino &&
        held.st_dev == old->st.st_dev) {
      break;
    }
    if (file.fd >= 0) close(file.fd);
    file.fd = -1;
    // Looked at again only where a plain file stands under the name now: another list.
    struct stat now;
    if (unchanged || look == kLooks ||
        fstatat(where.dir, where.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(now.st_mode)) {
      return checked ? kSharingViolation : kAccessDenied;
    }
  }
  // A program outside this layer that holds a record lock on the list holds the list.
  if (SharingLoaded() && HeldByPlainProgram(old->file.fd, kWriteAccess)) return kAccessDenied;
  return kOk;
}

// What decides the strategy. The new file takes the old one's owner, group, permissions and
// attributes with its name where it can, so that the list stays as readable, writable (or
// private) for its users as it was.
ReplaceFacts FactsOf(const OldFile& old, const NewFile& fresh) {
  ReplaceFacts facts;
  facts.target_exists = old.exists;
  if (!old.exists) return facts;
  facts.same_file_system = old.st.st_dev == fresh.st.st_dev;
  facts.target_links = static_cast<uint32_t>(old.st.st_nlink);
  facts.owner_kept = (old.st.st_uid == fresh.st.st_uid && old.st.st_gid == fresh.st.st_gid) ||
                     fchown(fresh.fd, old.st.st_uid, old.st.st_gid) == 0;
  if (facts.owner_kept && facts.same_file_system && facts.target_links == 1) {
    fchmod(fresh.fd, old.st.st_mode & 07777);
    facts.attributes_kept = CopyExtendedAttributes(old.file.fd, fresh.fd);
  }
  return facts;
}

// The new content written into the old file itself: it must be open for writing, and no DOS
// open may deny that.
uint16_t RewriteOldFile(const NewFile& fresh, const OldFile& old) {
  if ((fcntl(old.file.fd, F_GETFL) & O_ACCMODE) != O_RDWR) return kAccessDenied;
  if (SharingLoaded() && RecordOpen(old.file.fd, true, kCompatibility, kReadWriteAccess) != kOk) {
    return kAccessDenied;
  }
  if (!CopyIntoFile(fresh.fd, old.file.fd)) return kAccessDenied;
  unlinkat(fresh.dir, fresh.name.c_str(), 0);
  return kOk;
}

}  // namespace

// The new file of a replace, held: the caller's own handle of it is no obstacle, any other open
// is. It is moved from the directory it was made in, through the handle's own descriptor of it
// where it has one, and is on the disk before it goes anywhere.
uint16_t HostServices::TakeNewFile(const ResolvedName& from, NewFile* fresh) {
  struct stat st;
  if (uint16_t error = StatEntry(from, &st)) return error;
  if (!S_ISREG(st.st_mode)) return kAccessDenied;
  const OpenHandle* own = state_->HandleOf(st);
  if (own != nullptr ? SharingLoaded() && HasOtherOpens(own->fd)
                     : OpenElsewhere(from.HostPath(), st)) {
    return kAccessDenied;
  }
  if (own == nullptr) fresh->owned.fd = OpenHost(from.HostPath(), O_RDONLY | O_NONBLOCK);
  fresh->fd = own != nullptr ? own->fd : fresh->owned.fd;
  if (fresh->fd < 0 || fstat(fresh->fd, &fresh->st) != 0 || fresh->st.st_ino != st.st_ino ||
      fresh->st.st_dev != st.st_dev) {
    return kAccessDenied;
  }
  const bool held_dir = own != nullptr && own->dir_fd >= 0;
  if (!held_dir) fresh->owned_dir.fd = OpenDirectory(from.directory);
  fresh->dir = held_dir ? own->dir_fd : fresh->owned_dir.fd;
  fresh->name = held_dir ? own->made_as : from.host_name;
  struct stat now;
  if (fresh->dir < 0 || fstatat(fresh->dir, fresh->name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
      now.st_ino != st.st_ino || now.st_dev != st.st_dev) {
    return kAccessDenied;
  }
  return SyncFile(fresh->fd) == 0 ? uint16_t{kOk} : uint16_t{kAccessDenied};
}

uint16_t HostServices::ReplaceFileIf(const char* new_name, const char* target_name,
                                     const FileIdentity& expected, ReplaceCondition condition) {
  if (ParseDosPath(new_name).drive != ParseDosPath(target_name).drive) return kNotSameDevice;
  ResolvedName from, to;
  if (uint16_t error = ResolveEntryToMove(new_name, &from)) return error;
  if (uint16_t error = state_->resolver.Resolve(target_name, &to)) return error;
  if (to.device != Device::kNone || to.last == "." || to.last == "..") return kAccessDenied;
  if (to.last.empty() || HasWildcards(to.last)) return kPathNotFound;
  if (IsReadOnlyDirectory(from.directory) || IsReadOnlyDirectory(to.directory)) {
    return kAccessDenied;
  }
  NewFile fresh;
  if (uint16_t error = TakeNewFile(from, &fresh)) return error;
  state_->cache.Invalidate(from.directory);
  state_->cache.Invalidate(to.directory);

  // The target's directory: where it is the one the new file was made in (as for a list job),
  // that directory, held since; everything after is done relative to it, or to the directory
  // the one link the target may be leads to.
  struct stat to_dir_st, fresh_dir_st;
  const bool same_dir =
      stat(to.directory.c_str(), &to_dir_st) == 0 && fstat(fresh.dir, &fresh_dir_st) == 0 &&
      to_dir_st.st_dev == fresh_dir_st.st_dev && to_dir_st.st_ino == fresh_dir_st.st_ino;
  HostFile to_dir_own(same_dir ? -1 : OpenDirectory(to.directory));
  const int to_dir = same_dir ? fresh.dir : to_dir_own.fd;
  if (to_dir < 0) return DosErrorFor(errno, HostCall::kOpen);
  Destination where;
  if (uint16_t error = ResolveDestination(to_dir, to.directory, to.host_name, &where)) {
    return error;
  }
  if (condition != ReplaceCondition::kAlways) {
    if (uint16_t error = CheckWay(where, fresh, expected)) return error;
  }
  OldFile old;
  if (uint16_t error = HoldOldFile(where, fresh, expected, condition, &old)) return error;

  const ReplaceStrategy strategy = ChooseReplaceStrategy(FactsOf(old, fresh));
  if (ChangedSince(to_dir, to.host_name, where, old, expected, condition)) {
    return kSharingViolation;
  }
  switch (strategy) {
    case ReplaceStrategy::kRename:
      if (renameat(fresh.dir, fresh.name.c_str(), where.dir, where.name.c_str()) != 0) {
        return DosErrorFor(errno, HostCall::kRename);
      }
      if (condition == ReplaceCondition::kUnchanged) {
        CarryOverAppends(old.file.fd, expected.size, where.dir, where.name, fresh.st);
      }
      SyncDirectory(where.dir);
      return kOk;
    case ReplaceStrategy::kCopyBeside: {
      const uint16_t error = CopyBeside(fresh.fd, old.file.fd, where.dir, where.name, old.st);
      if (error == kOk) unlinkat(fresh.dir, fresh.name.c_str(), 0);
      if (error != kOwnerNotKept) return error;
      return RewriteOldFile(fresh, old);
    }
    case ReplaceStrategy::kCopyIntoOld:
      return RewriteOldFile(fresh, old);
  }
  return kAccessDenied;
}

uint16_t HostServices::FindFirstLong(const char* name, uint16_t attributes,
                                     LongSearchRecord* record) {
  return FindLongEntry(state_->resolver, name, attributes, record);
}

uint16_t HostServices::ProbeDirectory(const char* name) {
  return ProbeDirectoryEntries(state_->resolver, name);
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

ExtendedError HostServices::GetExtendedError() {
  return LastHostError();
}

void HostServices::SetExtendedError(const ExtendedError& error) {
  SetLastHostError(error);
}

}  // namespace dos
