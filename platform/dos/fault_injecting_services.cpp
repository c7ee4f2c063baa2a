/*
 * Puts a counting layer in front of another set of services so that chosen calls fail or write
 * short. Each override first passes through Count, which numbers the call and looks for a fault
 * covering that number; an error found there is returned at once, otherwise the call is forwarded
 * unchanged. Write may also cut its byte count, and CloseAndDelete releases the handle even when
 * told to fail. Faults are matched by call number since construction, so one arranged later has to
 * allow for the calls already made.
 */
#include "platform/dos/fault_injecting_services.h"

#include <algorithm>

namespace dos {

void FaultInjectingServices::FailCall(Call function, int nth, uint16_t error, int times) {
  // The range is kept with both ends included: nth 2 with times 3 covers calls 2 to 4. With times
  // 0 the last lies before the first, and the fault matches nothing.
  faults_.push_back({function, nth, nth + times - 1, error});
}

void FaultInjectingServices::ShortenWrite(int nth, uint16_t max_bytes) {
  short_writes_.push_back({nth, max_bytes});
}

void FaultInjectingServices::ClearFaults() {
  // calls_ is left alone, so a fault added afterwards is still numbered from the first call ever
  // made, not from this point.
  faults_.clear();
  short_writes_.clear();
}

uint16_t FaultInjectingServices::Count(Call function) {
  // Counting comes before the lookup, which makes the first call number 1 and lets a failed call
  // use up its number; a retry therefore meets the next one.
  int n = ++calls_[static_cast<int>(function)];
  for (const Fault& fault : faults_) {
    // Where ranges for the same function overlap, the fault added first decides the error.
    if (fault.function == function && n >= fault.first && n <= fault.last) return fault.error;
  }
  return kOk;
}

uint16_t FaultInjectingServices::Create(const char* name, uint16_t attributes, Handle* handle) {
  if (uint16_t error = Count(Call::kCreate)) return error;
  return ForwardingServices::Create(name, attributes, handle);
}

uint16_t FaultInjectingServices::Open(const char* name, uint8_t mode, Handle* handle) {
  if (uint16_t error = Count(Call::kOpen)) return error;
  return ForwardingServices::Open(name, mode, handle);
}

uint16_t FaultInjectingServices::Close(Handle handle) {
  // A close made to fail is not forwarded, so the target still holds the handle open and the
  // caller can close it again.
  if (uint16_t error = Count(Call::kClose)) return error;
  return ForwardingServices::Close(handle);
}

uint16_t FaultInjectingServices::Read(Handle handle, void* buffer, uint16_t count, uint16_t* done) {
  if (uint16_t error = Count(Call::kRead)) return error;
  return ForwardingServices::Read(handle, buffer, count, done);
}

uint16_t FaultInjectingServices::Write(Handle handle, const void* buffer, uint16_t count,
                                       uint16_t* done) {
  if (uint16_t error = Count(Call::kWrite)) return error;
  // Count has already numbered this call, so the total is this write's own number. A write that
  // was made to fail has returned by now, and a shortening set for the same number goes unused.
  const int n = Calls(Call::kWrite);
  auto shortened = std::find_if(short_writes_.begin(), short_writes_.end(),
                                [n](const ShortWrite& s) { return s.nth == n; });
  // The smaller value wins: a limit of 3 cuts a write of 6 to 3, while a limit of 10 leaves it at
  // 6.
  if (shortened != short_writes_.end()) count = std::min(count, shortened->max_bytes);
  return ForwardingServices::Write(handle, buffer, count, done);
}

uint16_t FaultInjectingServices::Seek(Handle handle, SeekOrigin origin, int32_t offset,
                                      int32_t* position) {
  if (uint16_t error = Count(Call::kSeek)) return error;
  return ForwardingServices::Seek(handle, origin, offset, position);
}

uint16_t FaultInjectingServices::Delete(const char* name) {
  if (uint16_t error = Count(Call::kDelete)) return error;
  return ForwardingServices::Delete(name);
}

uint16_t FaultInjectingServices::DeleteOwnFile(const char* name) {
  // Counted apart from Delete, so a fault on one does not touch the other.
  if (uint16_t error = Count(Call::kDeleteOwnFile)) return error;
  return ForwardingServices::DeleteOwnFile(name);
}

uint16_t FaultInjectingServices::Rename(const char* old_name, const char* new_name) {
  if (uint16_t error = Count(Call::kRename)) return error;
  return ForwardingServices::Rename(old_name, new_name);
}

uint16_t FaultInjectingServices::ReplaceFileIf(const char* new_name, const char* target_name,
                                               const FileIdentity& expected,
                                               ReplaceCondition condition) {
  if (uint16_t error = Count(Call::kReplaceFile)) return error;
  return ForwardingServices::ReplaceFileIf(new_name, target_name, expected, condition);
}

uint16_t FaultInjectingServices::LockRegion(Handle handle, uint8_t function, uint32_t offset,
                                            uint32_t length) {
  if (uint16_t error = Count(Call::kLockRegion)) return error;
  return ForwardingServices::LockRegion(handle, function, offset, length);
}

uint16_t FaultInjectingServices::FindFirstLong(const char* name, uint16_t attributes,
                                               LongSearchRecord* record) {
  if (uint16_t error = Count(Call::kFindFirstLong)) return error;
  return ForwardingServices::FindFirstLong(name, attributes, record);
}

uint16_t FaultInjectingServices::FindFirst(const char* name, uint16_t attributes) {
  if (uint16_t error = Count(Call::kFindFirst)) return error;
  return ForwardingServices::FindFirst(name, attributes);
}

uint16_t FaultInjectingServices::CurrentDirectory(uint8_t drive,
                                                  char (&directory)[kMaxDirChars + 1]) {
  if (uint16_t error = Count(Call::kCurrentDirectory)) return error;
  return ForwardingServices::CurrentDirectory(drive, directory);
}

uint16_t FaultInjectingServices::CreateNew(const char* name, uint16_t attributes, Handle* handle) {
  if (uint16_t error = Count(Call::kCreateNew)) return error;
  return ForwardingServices::CreateNew(name, attributes, handle);
}

uint16_t FaultInjectingServices::Commit(Handle handle) {
  if (uint16_t error = Count(Call::kCommit)) return error;
  return ForwardingServices::Commit(handle);
}

uint16_t FaultInjectingServices::FindNext() {
  if (uint16_t error = Count(Call::kFindNext)) return error;
  return ForwardingServices::FindNext();
}

uint16_t FaultInjectingServices::CloseAndDelete(Handle handle, const char* name) {
  if (uint16_t error = Count(Call::kCloseAndDelete)) {
    // The qualified call goes past this class's own Close, so it neither adds to the kClose count
    // nor meets a fault set on it. Its result is dropped in favour of the injected error, and the
    // file is not deleted.
    ForwardingServices::Close(handle);
    return error;
  }
  return ForwardingServices::CloseAndDelete(handle, name);
}

}  // namespace dos
