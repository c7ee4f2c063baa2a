#ifndef LISTUPD_PLATFORM_DOS_FAULT_INJECTING_SERVICES_H_
#define LISTUPD_PLATFORM_DOS_FAULT_INJECTING_SERVICES_H_

#include <cstdint>
#include <vector>

#include "platform/dos/forwarding_services.h"

namespace dos {

// The functions a fault can be put on.
enum class Call : uint8_t {
  kCreate,
  kOpen,
  kClose,
  kRead,
  kWrite,
  kSeek,
  kDelete,
  kRename,
  kReplaceFile,
  kLockRegion,
  kFindFirst,
  kCurrentDirectory,
  kCreateNew,
  kCommit,
  kFindNext,
  kCloseAndDelete,
  kDeleteOwnFile,
  kFindFirstLong,
};
constexpr int kCallKinds = static_cast<int>(Call::kFindFirstLong) + 1;

// Services that forward to another and make chosen calls fail, for tests of the layers above:
// an open that meets a sharing conflict three times, a read that fails, a write that comes
// back short. Calls are counted per function from 1, failed ones included; a failed call does
// not reach the target and writes no output.
class FaultInjectingServices : public ForwardingServices {
 public:
  explicit FaultInjectingServices(Services& target) : ForwardingServices(target) {}

  // Calls Nth, Nth + 1, ... Nth + Times - 1 of Function fail with Error.
  void FailCall(Call function, int nth, uint16_t error, int times = 1);
  // Call Nth of Write passes at most max_bytes of its bytes on and reports what the target
  // wrote, with the target's status.
  void ShortenWrite(int nth, uint16_t max_bytes);
  // Forgets every fault; the counts stay.
  void ClearFaults();
  // How often Function has been called, failed calls included.
  int Calls(Call function) const { return calls_[static_cast<int>(function)]; }

  uint16_t Create(const char* name, uint16_t attributes, Handle* handle) override;
  uint16_t Open(const char* name, uint8_t mode, Handle* handle) override;
  uint16_t Close(Handle handle) override;
  uint16_t Read(Handle handle, void* buffer, uint16_t count, uint16_t* done) override;
  uint16_t Write(Handle handle, const void* buffer, uint16_t count, uint16_t* done) override;
  uint16_t Seek(Handle handle, SeekOrigin origin, int32_t offset, int32_t* position) override;
  uint16_t Delete(const char* name) override;
  uint16_t DeleteOwnFile(const char* name) override;
  uint16_t Rename(const char* old_name, const char* new_name) override;
  uint16_t ReplaceFileIf(const char* new_name, const char* target_name,
                         const FileIdentity& expected, ReplaceCondition condition) override;
  uint16_t LockRegion(Handle handle, uint8_t function, uint32_t offset, uint32_t length) override;
  uint16_t FindFirst(const char* name, uint16_t attributes) override;
  uint16_t FindFirstLong(const char* name, uint16_t attributes, LongSearchRecord* record) override;
  uint16_t CurrentDirectory(uint8_t drive, char (&directory)[kMaxDirChars + 1]) override;
  uint16_t CreateNew(const char* name, uint16_t attributes, Handle* handle) override;
  uint16_t Commit(Handle handle) override;
  uint16_t FindNext() override;
  // A failed close-and-delete still closes the handle, as the real one does.
  uint16_t CloseAndDelete(Handle handle, const char* name) override;

 private:
  struct Fault {
    Call function;
    int first;
    int last;
    uint16_t error;
  };
  struct ShortWrite {
    int nth;
    uint16_t max_bytes;
  };
  // Counts a call of Function; the error it is to fail with, or 0.
  uint16_t Count(Call function);

  int calls_[kCallKinds] = {};
  std::vector<Fault> faults_;
  std::vector<ShortWrite> short_writes_;
};

}  // namespace dos

#endif  // LISTUPD_PLATFORM_DOS_FAULT_INJECTING_SERVICES_H_
