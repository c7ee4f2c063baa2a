// The handle functions of the host services: close, read, write, seek and region locks.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/dos/host_errors.h"
#include "platform/dos/host_services.h"
#include "platform/dos/host_state.h"
#include "platform/dos/sharing.h"

namespace dos {

namespace {

using Kind = OpenHandle::Kind;

constexpr uint8_t kLock = 0;
constexpr uint8_t kUnlock = 1;
constexpr uint8_t kVideoInterrupt = 0x10;
constexpr uint8_t kTeletype = 0x0E;
constexpr uint16_t kBiosDataSegment = 0x0040;
constexpr uint16_t kActivePageOffset = 0x0062;
constexpr uint8_t kTeletypeColour = 0x07;  // used by the BIOS in graphics modes only
// How much a file takes in writes before the disk is asked to start writing it out.
constexpr uint32_t kWriteOutBytes = 4 * 1024 * 1024;

// Writes Data to host descriptor Fd, at Offset (a file) or where the descriptor stands
// (Offset -1: a stream), as far as it takes it. A full disk (or a size limit) makes the write
// short, as DOS's is; so does another failure after some bytes went out, so that the count
// stays true.
uint16_t WriteAll(int fd, const uint8_t* data, uint16_t count, int64_t offset, uint16_t* done) {
  uint16_t written = 0;
  while (written < count) {
    ssize_t n = offset < 0 ? write(fd, data + written, count - written)
                           : pwrite(fd, data + written, count - written, offset + written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n < 0 && written == 0 && !IsDiskFull(errno)) return DosErrorFor(errno, HostCall::kWrite);
      // The short write is DOS's answer; why it is short is kept for Get Extended Error.
      if (n < 0 && IsDiskFull(errno)) NoteHostError(kInsufficientDiskSpace, errno);
      break;
    }
    written = static_cast<uint16_t>(written + n);
  }
  *done = written;
  return kOk;
}

// Writes Data to the screen through the video BIOS's teletype, as DOS's console device does.
uint16_t WriteToScreen(const uint8_t* data, uint16_t count, uint16_t* done) {
  pc::Machine& machine = pc::CurrentMachine();
  for (uint16_t i = 0; i < count; ++i) {
    pc::Registers regs;
    regs.set_ah(kTeletype);
    regs.set_al(data[i]);
    regs.set_bh(machine.ReadByte(kBiosDataSegment, kActivePageOffset));
    regs.set_bl(kTeletypeColour);
    machine.Interrupt(kVideoInterrupt, regs);
  }
  *done = count;
  return kOk;
}

// What DOS writes to handle 1: the screen when the host's standard output is the terminal the
// screen is on, else the host's standard output unchanged (a file or a pipe).
uint16_t WriteToOutput(const uint8_t* data, uint16_t count, uint16_t* done) {
  if (!StdoutIsScreen() || !pc::HasCurrentMachine()) {
    return WriteAll(STDOUT_FILENO, data, count, -1, done);
  }
  return WriteToScreen(data, count, done);
}

// What DOS writes to CON: the screen, wherever standard output goes; without a virtual PC there
// is no screen, and the host's standard output stands in for it.
uint16_t WriteToConsole(const uint8_t* data, uint16_t count, uint16_t* done) {
  if (!pc::HasCurrentMachine()) return WriteAll(STDOUT_FILENO, data, count, -1, done);
  return WriteToScreen(data, count, done);
}

uint16_t ReadStream(int fd, void* buffer, uint16_t count, uint16_t* done) {
  ssize_t n;
  do {
    n = read(fd, buffer, count);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return DosErrorFor(errno, HostCall::kWrite);
  *done = static_cast<uint16_t>(n);
  return kOk;
}

bool Overlap(const OpenHandle::Region& region, uint32_t offset, uint32_t length) {
  if (region.length == 0 || length == 0) return false;
  uint64_t begin = offset, end = uint64_t{offset} + length;
  uint64_t region_begin = region.offset, region_end = uint64_t{region.offset} + region.length;
  return begin < region_end && region_begin < end;
}

}  // namespace

uint16_t HostServices::Close(Handle handle) {
  OpenHandle* open = state_->Lookup(handle);
  if (open == nullptr) return kInvalidHandle;
  // Closing the description drops its sharing record and region locks with it.
  if (open->kind == Kind::kFile) close(open->fd);
  if (open->dir_fd >= 0) close(open->dir_fd);
  *open = OpenHandle{};
  return kOk;
}

uint16_t HostServices::Commit(Handle handle) {
  OpenHandle* open = state_->Lookup(handle);
  if (open == nullptr) return kInvalidHandle;
  if (open->kind != Kind::kFile) return kOk;  // devices and streams keep nothing to commit
  int result;
  do {
    result = fsync(open->fd);
  } while (result != 0 && errno == EINTR);
  return result == 0 ? uint16_t{kOk} : DosErrorFor(errno, HostCall::kWrite);
}

uint16_t HostServices::HandleIdentity(Handle handle, FileIdentity* identity) {
  OpenHandle* open = state_->Lookup(handle);
  if (open == nullptr || open->kind != Kind::kFile) return kInvalidHandle;
  struct stat st;
  if (fstat(open->fd, &st) != 0) return DosErrorFor(errno, HostCall::kWrite);
  *identity = IdentityOf(st);
  return kOk;
}

uint16_t HostServices::Read(Handle handle, void* buffer, uint16_t count, uint16_t* done) {
  OpenHandle* open = state_->Lookup(handle);
  if (open == nullptr) return kInvalidHandle;
  if (!open->may_read()) return kAccessDenied;
  switch (open->kind) {
    case Kind::kNul:
      *done = 0;
      return kOk;
    case Kind::kCon:
      return ReadStream(STDIN_FILENO, buffer, count, done);
    case Kind::kHostStream:
      return ReadStream(open->fd, buffer, count, done);
    case Kind::kFile:
      break;
    case Kind::kFree:
      return kInvalidHandle;
  }
  if (SharingLoaded() && LockedElsewhere(open->fd, open->position, count, false)) {
    return kAccessDenied;
  }
  // A file another program made longer than DOS's positions reach ends for DOS there.
  count = static_cast<uint16_t>(std::min<int64_t>(count, kMaxFilePosition - open->position));
  ssize_t n;
  do {
    n = pread(open->fd, buffer, count, open->position);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return DosErrorFor(errno, HostCall::kWrite);
  open->position += static_cast<uint32_t>(n);
  *done = static_cast<uint16_t>(n);
  return kOk;
}

uint16_t HostServices::Write(Handle handle, const void* buffer, uint16_t count, uint16_t* done) {
  OpenHandle* open = state_->Lookup(handle);
  if (open == nullptr) return kInvalidHandle;
  if (!open->may_write()) return kAccessDenied;
  const uint8_t* data = static_cast<const uint8_t*>(buffer);
  switch (open->kind) {
    case Kind::kNul:
      *done = count;
      return kOk;
    case Kind::kCon:
      return WriteToConsole(data, count, done);
    case Kind::kHostStream:
      if (open->fd == STDOUT_FILENO) return WriteToOutput(data, count, done);
      return WriteAll(open->fd, data, count, -1, done);
    case Kind::kFile:
      break;
    case Kind::kFree:
      return kInvalidHandle;
  }
  if (count == 0) {
    // A zero-length write makes the file pointer the file's size, shortening or extending it.
    if (ftruncate(open->fd, open->position) != 0) return DosErrorFor(errno, HostCall::kWrite);
    *done = 0;
    return kOk;
  }
  if (SharingLoaded() && LockedElsewhere(open->fd, open->position, count, true)) {
    return kAccessDenied;
  }
  // The file ends where DOS's positions end: a write beyond comes back short, as on a disk
  // that is full.
  count = static_cast<uint16_t>(std::min<int64_t>(count, kMaxFilePosition - open->position));
  uint16_t written = 0;
  if (uint16_t error = WriteAll(open->fd, data, count, open->position, &written)) return error;
  open->position += written;
  *done = written;
  open->written_since_write_out += written;
  if (open->written_since_write_out >= kWriteOutBytes) {
    // The disk starts on what has gathered while the program goes on writing, so that the
    // commit at the end (a new list is synced before it takes the old one's place) has little
    // left to wait for. Only a start: nothing waits for it here, and what it meets (a file
    // system without it, a failing disk) is for the commit to report.
    open->written_since_write_out = 0;
    sync_file_range(open->fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  }
  return kOk;
}

uint16_t HostServices::Seek(Handle handle, SeekOrigin origin, int32_t offset, int32_t* position) {
  OpenHandle* open = state_->Lookup(handle);
  if (open == nullptr || origin > kFromEnd) return kInvalidHandle;
  if (open->kind == Kind::kHostStream) {
    // A redirected standard handle moves in its host file; a pipe or terminal stays at 0.
    static constexpr int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    off_t moved = lseek(open->fd, offset, kWhence[origin]);
    *position = moved < 0 ? 0 : static_cast<int32_t>(static_cast<uint32_t>(moved));
    return kOk;
  }
  if (open->kind != Kind::kFile) {
    *position = 0;
    return kOk;
  }
  int64_t base = 0;
  if (origin == kFromCurrent) {
    base = open->position;
  } else if (origin == kFromEnd) {
    struct stat st;
    if (fstat(open->fd, &st) != 0) return DosErrorFor(errno, HostCall::kWrite);
    base = st.st_size;
  }
  // The pointer never wraps: a move to before the start or beyond the furthest position is
  // refused and leaves the pointer where it was.
  const int64_t moved = base + offset;
  if (moved < 0 || moved > kMaxFilePosition) return kAccessDenied;
  open->position = static_cast<uint32_t>(moved);
  *position = static_cast<int32_t>(moved);
  return kOk;
}

uint16_t HostServices::LockRegion(Handle handle, uint8_t function, uint32_t offset,
                                  uint32_t length) {
  OpenHandle* open = state_->Lookup(handle);
  if (open == nullptr) return kInvalidHandle;
  if (!SharingLoaded() || open->kind != Kind::kFile) return kInvalidFunction;
  std::vector<OpenHandle::Region>& regions = open->regions;
  if (function == kLock) {
    for (const OpenHandle::Region& region : regions) {
      if (Overlap(region, offset, length)) return kLockViolation;
    }
    // A zero-length region is kept so that its unlock matches, but locks no byte.
    if (length != 0) {
      if (uint16_t error = LockBytes(open->fd, open->fd_writable, offset, length)) return error;
    }
    regions.push_back({offset, length});
    return kOk;
  }
  if (function == kUnlock) {
    auto region = std::find_if(regions.begin(), regions.end(), [&](const auto& r) {
      return r.offset == offset && r.length == length;
    });
    if (region == regions.end()) return kLockViolation;
    if (length != 0) UnlockBytes(open->fd, offset, length);
    regions.erase(region);
    return kOk;
  }
  return kInvalidFunction;
}

}  // namespace dos
