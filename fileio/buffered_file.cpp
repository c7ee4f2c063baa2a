#include "fileio/buffered_file.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "fileio/file_lookup.h"
#include "platform/rtl/console_library.h"
#include "platform/rtl/system.h"

namespace fileio {

using textutil::Str255;
using textutil::ZString;

namespace {

constexpr uint8_t kLockFunction = 0;
constexpr uint8_t kUnlockFunction = 1;

// Makes Call up to five times while it answers 5 (access denied, also a sharing or lock
// conflict with another program); every failed attempt, whatever its code, is followed by the
// pause. Returns the last outcome.
template <typename Call>
uint16_t Retried(Call call) {
  uint16_t status = kStatusAccessDenied;
  for (int attempts_left = BufferedFile::kRetryAttempts;
       attempts_left > 0 && status == kStatusAccessDenied; --attempts_left) {
    status = call();
    if (status != kStatusOk) {
      auto wait_ms = rtl::ConsoleTable().WaitMs;
      if (wait_ms != nullptr) wait_ms(BufferedFile::kRetryPauseMs);
    }
  }
  return status;
}

}  // namespace

bool BufferedFile::Init(uint16_t buf_size) {
  Status = kStatusNoBuffer;
  void* block = rtl::GetMem(buf_size);
  if (block == nullptr) return false;
  Buffer = static_cast<uint8_t*>(block);
  BufSize = buf_size;
  BufStart = 0;
  BufCount = 0;
  IsOpen = 0;
  Dirty = 0;
  CurPos = 0;
  Status = kStatusOk;
  return true;
}

void BufferedFile::Done() {
  if (IsOpen) {
    Close();
    if (IsOpen) {
      // The write-back failed: the window is about to go, so its bytes are lost either way;
      // the handle is closed rather than left behind.
      uint16_t status = Status;
      Dirty = 0;
      CloseHandle();
      IsOpen = 0;
      Status = status;
    }
  }
  rtl::FreeMem(Buffer);
  Buffer = nullptr;
}

bool BufferedFile::StartAnew() {
  Status = kStatusOk;
  if (Buffer == nullptr) {
    Status = kStatusNoBuffer;
    return false;
  }
  if (IsOpen) {
    Close();
    if (Status != kStatusOk) return false;
  }
  stream_ = false;
  return true;
}

uint16_t BufferedFile::CloseHandle() {
  if (File.Handle <= dos::kStdPrn) return kStatusOk;
  return dos::Current().Close(File.Handle);
}

void BufferedFile::MarkOpen() {
  IsOpen = 1;
  CurPos = 0;
  BufStart = 0;
  BufCount = 0;
  Dirty = 0;
  if (stream_) {
    int32_t here = 0;
    if (dos::Current().Seek(File.Handle, dos::kFromCurrent, 0, &here) != dos::kOk) here = 0;
    CurPos = BufStart = DataEnd = here;
    return;
  }
  DataEnd = Size();
}

void BufferedFile::Open(const Str255& name, uint8_t mode) {
  if (!StartAnew()) return;
  const FileLookup lookup = FileLookup::Of(name);
  if (!lookup.Found()) {
    Status = lookup.Error;
    return;
  }
  File.Name = lookup.FullName();
  ZString dos_name(File.Name);
  dos::Handle handle = 0;
  Status = Retried([&] { return dos::Current().Open(dos_name.z, mode, &handle); });
  if (Status != kStatusOk) return;
  File.Handle = handle;
  MarkOpen();
}

void BufferedFile::Create(const Str255& name, uint8_t mode) {
  if (!StartAnew()) return;
  if (name.Empty()) {
    // The empty name creates no file: what is written goes to the process's standard output,
    // as a stream. The window starts where the handle stands, after whatever the handle's file
    // holds already, and write-backs go out where the handle is, never moving it: a standard
    // handle may be a pipe, a file opened for appending, or share its position with handle 2.
    File.Name.Clear();
    File.Handle = dos::kStdOut;
    stream_ = true;
    MarkOpen();
    return;
  }
  dos::Services& services = dos::Current();
  Str255 target = name;
  const FileLookup lookup = FileLookup::Of(name);
  if (!lookup.Fits()) {
    Status = dos::kPathNotFound;
    return;
  }
  if (lookup.Found()) {
    target = lookup.FullName();
    // One attempt only: a file that cannot be deleted (read-only, held by another program)
    // stops the creation at once, and nothing is created. A device (NUL, CON) has no file to
    // delete: creating it opens the device.
    if ((lookup.Entry.attribute & dos::kDevice) == 0) {
      Status = services.Delete(ZString(target).z);
      if (Status != kStatusOk) return;
    }
  }
  File.Name = target;
  ZString dos_name(File.Name);
  dos::Handle handle = 0;
  Status = Retried([&] { return services.Create(dos_name.z, 0, &handle); });
  if (Status != kStatusOk) return;
  if (mode != kCreatedMode) {
    // The create service opens in compatibility mode, which shares nothing with programs that
    // ask for a sharing mode. The file is opened again with Mode; a program that takes it in
    // between is met by the retried open like any other conflict.
    services.Close(handle);
    Status = Retried([&] { return services.Open(dos_name.z, mode, &handle); });
    if (Status != kStatusOk) return;
  }
  File.Handle = handle;
  MarkOpen();
}

void BufferedFile::CreateNew(const Str255& name) {
  if (!StartAnew()) return;
  ZString dos_name(name);
  dos::Handle handle = 0;
  dos::Services& services = dos::Current();
  Status = Retried([&] { return services.CreateNew(dos_name.z, 0, &handle); });
  if (Status != kStatusOk) return;
  File.Name = name;
  File.Handle = handle;
  MarkOpen();
}

void BufferedFile::Commit() {
  if (!StartOnOpenFile()) return;
  if (!WriteBackIfDirty()) return;
  if (stream_) return;
  Status = dos::Current().Commit(File.Handle);
}

void BufferedFile::CloseAndDelete() {
  if (!StartOnOpenFile()) return;
  const ZString dos_name(File.Name);
  Dirty = 0;
  Status = dos::Current().CloseAndDelete(File.Handle, dos_name.z);
  IsOpen = 0;
}

void BufferedFile::Close() {
  if (!StartOnOpenFile()) return;
  if (!WriteBackIfDirty()) return;
  Status = CloseHandle();
  IsOpen = Status != kStatusOk;
}

void BufferedFile::Erase() {
  Status = kStatusOk;
  if (IsOpen) {
    Close();
    if (Status != kStatusOk) return;
  }
  Status = dos::Current().Delete(ZString(File.Name).z);
}

void BufferedFile::Truncate() {
  if (!StartOnOpenFile()) return;
  if (!WriteBackIfDirty()) return;
  Status = MoveDosPointer(CurPos);
  if (Status != kStatusOk) return;
  dos::Services& services = dos::Current();
  uint16_t written = 0;
  Status = services.Write(File.Handle, Buffer, 0, &written);
  if (Status != kStatusOk) return;
  DataEnd = CurPos;
  // The window keeps only the bytes before the cut.
  BufCount = static_cast<uint16_t>(CurPos - BufStart);
}

void BufferedFile::Rename(const Str255& new_name) {
  Status = kStatusOk;
  if (IsOpen) {
    Close();
    if (Status != kStatusOk) return;
  }
  Status = dos::Current().Rename(ZString(File.Name).z, ZString(new_name).z);
  if (Status == kStatusOk) File.Name = new_name;
}

void BufferedFile::ReadBlock(void* buf, uint16_t count, uint16_t& moved) {
  moved = 0;
  if (!StartOnOpenFile()) return;
  Seek(CurPos);
  uint8_t* out = static_cast<uint8_t*>(buf);
  while (moved < count && Status == kStatusOk) {
    if (BufCount == 0) {
      Fill();
      if (Status != kStatusOk) return;
      // Nothing loaded although CurPos lies short of DataEnd: the file on disk was shortened
      // meanwhile. Its data ends here.
      if (BufCount == 0) return;
    }
    uint16_t n = count - moved;
    n = std::min<uint16_t>(n, static_cast<uint16_t>(BufCount - (CurPos - BufStart)));
    std::memcpy(out + moved, Buffer + (CurPos - BufStart), n);
    moved += n;
    Seek(static_cast<int32_t>(int64_t{CurPos} + n));
    if (Status != kStatusOk) return;
    if (CurPos >= DataEnd) return;
  }
}

void BufferedFile::WriteBlock(const void* buf, uint16_t count, uint16_t& moved) {
  moved = 0;
  if (!StartOnOpenFile()) return;
  const uint8_t* in = static_cast<const uint8_t*>(buf);
  // Most writes go after the file's data and end well inside the window (a new list written
  // line by line): the bytes are stored and the position moved on, which is what
  // WriteThroughWindow comes to for them, the window neither written back nor loaded.
  const uint32_t at = static_cast<uint32_t>(CurPos - BufStart);
  if (CurPos >= DataEnd && count > 0 && at + count + 1 < BufSize &&
      int64_t{CurPos} + count <= std::numeric_limits<int32_t>::max()) {
    std::memcpy(Buffer + at, in, count);
    if (at + count > BufCount) BufCount = static_cast<uint16_t>(at + count);
    Dirty = 1;
    CurPos += count;
    moved = count;
    return;
  }
  WriteThroughWindow(in, count, moved);
}

void BufferedFile::WriteThroughWindow(const uint8_t* in, uint16_t count, uint16_t& moved) {
  // Set when a window load brought no byte at CurPos although CurPos lies short of DataEnd
  // (another program shortened the file): the write then goes on as an append.
  bool loaded_empty = false;
  while (moved < count && Status == kStatusOk) {
    uint32_t n = count - moved;
    uint32_t offset = static_cast<uint32_t>(CurPos - BufStart);
    if (CurPos >= DataEnd || loaded_empty) {
      if (offset + n > BufCount) BufCount = static_cast<uint16_t>(std::min(offset + n, BufSize));
    }
    n = std::min<uint32_t>(n, BufCount - offset);
    if (n > 0) {
      std::memcpy(Buffer + offset, in + moved, n);
      moved += static_cast<uint16_t>(n);
      Dirty = 1;
    }
    Seek(static_cast<int32_t>(int64_t{CurPos} + n));
    if (Status != kStatusOk) return;
    loaded_empty = false;
    if (BufCount == 0) {
      if (static_cast<uint32_t>(count - moved) < BufSize) {
        Fill();
        loaded_empty = BufCount == 0;
      } else {
        // The rest of the write covers the whole window: nothing needs loading.
        BufCount = static_cast<uint16_t>(BufSize);
      }
    }
  }
}

void BufferedFile::Seek(int32_t new_pos) {
  if (!StartOnOpenFile()) return;
  const int64_t p = new_pos;
  const int64_t start = BufStart;
  if (start <= p && p <= start + BufCount - 1) {
    CurPos = new_pos;
    return;
  }
  if (start <= p && p < start + BufSize - 1 && p >= DataEnd) {
    CurPos = new_pos;
    if (p - start > BufCount) {
      // The bytes between the old end of the window's data and P read as 0.
      std::memset(Buffer + BufCount, 0, static_cast<size_t>(p - start - BufCount));
      BufCount = static_cast<uint16_t>(p - start);
    }
    return;
  }
  if (Dirty && BufCount > 0) {
    Flush();
    if (Status != kStatusOk) return;
  }
  BufStart = new_pos;
  CurPos = new_pos;
  BufCount = 0;
}

int32_t BufferedFile::Size() {
  if (!StartOnOpenFile()) return 0;
  if (stream_) return std::max(DataEnd, static_cast<int32_t>(BufStart + BufCount));
  dos::Services& services = dos::Current();
  int32_t here = 0, end = 0, back = 0;
  Status = services.Seek(File.Handle, dos::kFromCurrent, 0, &here);
  if (Status != kStatusOk) return 0;
  Status = services.Seek(File.Handle, dos::kFromEnd, 0, &end);
  if (Status != kStatusOk) return 0;
  Status = services.Seek(File.Handle, dos::kFromStart, here, &back);
  return end;
}

int32_t BufferedFile::Pos() {
  return CurPos;
}

void BufferedFile::LockRegion(uint32_t offset, uint32_t length) {
  CallLockService(kLockFunction, offset, length);
}

void BufferedFile::UnlockRegion(uint32_t offset, uint32_t length) {
  CallLockService(kUnlockFunction, offset, length);
}

void BufferedFile::CallLockService(uint8_t function, uint32_t offset, uint32_t length) {
  if (!StartOnOpenFile()) return;
  Status = dos::Current().LockRegion(File.Handle, function, offset, length);
  // Code 1: no file-sharing support is loaded, so there is nothing to lock against.
  if (Status == dos::kInvalidFunction) Status = kStatusOk;
}

bool BufferedFile::StartOnOpenFile() {
  Status = IsOpen ? kStatusOk : kStatusNotOpen;
  return IsOpen != 0;
}

bool BufferedFile::WriteBackIfDirty() {
  if (Dirty) Flush();
  return Status == kStatusOk;
}

uint16_t BufferedFile::MoveDosPointer(int32_t position) {
  int32_t moved_to = 0;
  return dos::Current().Seek(File.Handle, dos::kFromStart, position, &moved_to);
}

void BufferedFile::Flush() {
  if (!StartOnOpenFile()) return;
  if (!stream_) Status = MoveDosPointer(BufStart);
  if (Status != kStatusOk) return;
  dos::Services& services = dos::Current();
  Status = Retried([&]() -> uint16_t {
    uint16_t written = 0;
    uint16_t status = services.Write(File.Handle, Buffer, BufCount, &written);
    if (status == kStatusOk && written < BufCount) return kStatusShortWrite;
    return status;
  });
  if (Status != kStatusOk) return;
  if (int64_t{BufStart} + BufCount > DataEnd) DataEnd = BufStart + BufCount;
  Dirty = 0;
}

void BufferedFile::Fill() {
  if (!StartOnOpenFile()) return;
  if (!WriteBackIfDirty()) return;
  if (stream_) {
    // A stream is never read back: what lies beyond its window is still to be written.
    BufCount = 0;
    return;
  }
  Status = MoveDosPointer(BufStart);
  if (Status != kStatusOk) return;
  dos::Services& services = dos::Current();
  int32_t size = Size();
  if (Status != kStatusOk) return;
  if (size <= BufStart) {
    BufCount = 0;
    return;
  }
  uint16_t read = 0;
  Status = Retried([&] {
    read = 0;
    return services.Read(File.Handle, Buffer, static_cast<uint16_t>(BufSize), &read);
  });
  BufCount = Status == kStatusOk ? read : 0;
}

}  // namespace fileio
