/*
 * Gives wrappers around a Services object a neutral base: an override in a derived class changes
 * one call, and the rest go straight to the wrapped object with arguments and results unaltered.
 * No state is kept besides the reference, so handles, search progress and the last error live in
 * the target. Wrappers can be stacked, since each is itself a Services.
 */
#ifndef LISTUPD_PLATFORM_DOS_FORWARDING_SERVICES_H_
#define LISTUPD_PLATFORM_DOS_FORWARDING_SERVICES_H_

#include "platform/dos/dos_services.h"

namespace dos {

// Services that pass every call on to Target, so that a wrapper overrides only the calls it
// changes. REQUIRES: Target outlives the wrapper.
class ForwardingServices : public Services {
 public:
  explicit ForwardingServices(Services& target) : target_(target) {}

  // Lets a derived wrapper reach the wrapped object, as target_ is private; a call made through it
  // bypasses the wrapper's own overrides.
  Services& target() { return target_; }

  uint16_t Create(const char* name, uint16_t attributes, Handle* handle) override {
    return target_.Create(name, attributes, handle);
  }
  uint16_t CreateNew(const char* name, uint16_t attributes, Handle* handle) override {
    return target_.CreateNew(name, attributes, handle);
  }
  uint16_t Commit(Handle handle) override { return target_.Commit(handle); }
  uint16_t FindNext() override { return target_.FindNext(); }
  uint16_t HandleIdentity(Handle handle, FileIdentity* identity) override {
    return target_.HandleIdentity(handle, identity);
  }
  uint16_t NameIdentity(const char* name, FileIdentity* identity) override {
    return target_.NameIdentity(name, identity);
  }
  // Goes to the target as one call, not through this object's Close and Delete, so a wrapper that
  // overrides those two does not see it and must override this as well.
  uint16_t CloseAndDelete(Handle handle, const char* name) override {
    return target_.CloseAndDelete(handle, name);
  }
  uint16_t Open(const char* name, uint8_t mode, Handle* handle) override {
    return target_.Open(name, mode, handle);
  }
  uint16_t Close(Handle handle) override { return target_.Close(handle); }
  // The buffer and done pass through untouched, so an override that answers without calling the
  // target has to set done itself.
  uint16_t Read(Handle handle, void* buffer, uint16_t count, uint16_t* done) override {
    return target_.Read(handle, buffer, count, done);
  }
  uint16_t Write(Handle handle, const void* buffer, uint16_t count, uint16_t* done) override {
    return target_.Write(handle, buffer, count, done);
  }
  uint16_t Seek(Handle handle, SeekOrigin origin, int32_t offset, int32_t* position) override {
    return target_.Seek(handle, origin, offset, position);
  }
  uint16_t Delete(const char* name) override { return target_.Delete(name); }
  uint16_t Rename(const char* old_name, const char* new_name) override {
    return target_.Rename(old_name, new_name);
  }
  uint16_t DeleteOwnFile(const char* name) override { return target_.DeleteOwnFile(name); }
  uint16_t ReplaceFileIf(const char* new_name, const char* target_name,
                         const FileIdentity& expected, ReplaceCondition condition) override {
    return target_.ReplaceFileIf(new_name, target_name, expected, condition);
  }
  uint16_t LockRegion(Handle handle, uint8_t function, uint32_t offset, uint32_t length) override {
    return target_.LockRegion(handle, function, offset, length);
  }
  // Only the target receives the pointer; a wrapper that wants to inspect or alter what FindFirst
  // and FindNext find must override this to remember the area.
  void SetTransferArea(SearchRecord* area) override { target_.SetTransferArea(area); }
  uint16_t FindFirst(const char* name, uint16_t attributes) override {
    return target_.FindFirst(name, attributes);
  }
  uint16_t FindFirstLong(const char* name, uint16_t attributes, LongSearchRecord* record) override {
    return target_.FindFirstLong(name, attributes, record);
  }
  uint16_t ProbeDirectory(const char* name) override { return target_.ProbeDirectory(name); }
  uint8_t CurrentDrive() override { return target_.CurrentDrive(); }
  uint16_t CurrentDirectory(uint8_t drive, char (&directory)[kMaxDirChars + 1]) override {
    return target_.CurrentDirectory(drive, directory);
  }
  uint8_t GetBreakState() override { return target_.GetBreakState(); }
  void SetBreakState(uint8_t state) override { target_.SetBreakState(state); }
  pc::InterruptVector GetVector(uint8_t n) override { return target_.GetVector(n); }
  // An override that makes up a failure of its own must also record it with SetExtendedError, or
  // this still reports what the target holds.
  ExtendedError GetExtendedError() override { return target_.GetExtendedError(); }
  void SetExtendedError(const ExtendedError& error) override { target_.SetExtendedError(error); }
  void SetVector(uint8_t n, pc::InterruptVector vector) override {
    target_.SetVector(n, std::move(vector));
  }
  void Idle() override { target_.Idle(); }

 private:
  // Being a reference, it cannot be rebound, so a wrapper keeps one target for life and cannot be
  // assigned to.
  Services& target_;
};

}  // namespace dos

#endif  // LISTUPD_PLATFORM_DOS_FORWARDING_SERVICES_H_
