#ifndef LISTUPD_PLATFORM_DOS_STUB_SERVICES_H_
#define LISTUPD_PLATFORM_DOS_STUB_SERVICES_H_

#include "platform/dos/dos_services.h"

namespace dos {

// For tests: services with no files behind them, which answer every call as a DOS with an
// empty disk and no open files would (names are not found, handles are not open, searches find
// nothing, the current directory is the root of C:). A fake derives from it and overrides only
// what it records or scripts, so that a new DOS call is added here once.
class StubServices : public Services {
 public:
  uint16_t Create(const char*, uint16_t, Handle*) override { return kAccessDenied; }
  uint16_t CreateNew(const char*, uint16_t, Handle*) override { return kAccessDenied; }
  uint16_t Commit(Handle) override { return kInvalidHandle; }
  uint16_t FindNext() override { return kNoMoreFiles; }
  uint16_t Open(const char*, uint8_t, Handle*) override { return kFileNotFound; }
  uint16_t Close(Handle) override { return kInvalidHandle; }
  uint16_t Read(Handle, void*, uint16_t, uint16_t*) override { return kInvalidHandle; }
  uint16_t Write(Handle, const void*, uint16_t, uint16_t*) override { return kInvalidHandle; }
  uint16_t Seek(Handle, SeekOrigin, int32_t, int32_t*) override { return kInvalidHandle; }
  uint16_t Delete(const char*) override { return kFileNotFound; }
  uint16_t DeleteOwnFile(const char*) override { return kFileNotFound; }
  uint16_t Rename(const char*, const char*) override { return kFileNotFound; }
  uint16_t HandleIdentity(Handle, FileIdentity*) override { return kInvalidHandle; }
  uint16_t NameIdentity(const char*, FileIdentity*) override { return kFileNotFound; }
  uint16_t ReplaceFileIf(const char*, const char*, const FileIdentity&, ReplaceCondition) override {
    return kFileNotFound;
  }
  uint16_t CloseAndDelete(Handle, const char*) override { return kInvalidHandle; }
  uint16_t LockRegion(Handle, uint8_t, uint32_t, uint32_t) override { return kInvalidHandle; }
  void SetTransferArea(SearchRecord*) override {}
  uint16_t FindFirst(const char*, uint16_t) override { return kNoMoreFiles; }
  uint16_t FindFirstLong(const char*, uint16_t, LongSearchRecord*) override {
    return kFileNotFound;
  }
  uint16_t ProbeDirectory(const char*) override { return kOk; }
  uint8_t CurrentDrive() override { return 2; }
  uint16_t CurrentDirectory(uint8_t, char (&directory)[kMaxDirChars + 1]) override {
    directory[0] = '\0';
    return kOk;
  }
  uint8_t GetBreakState() override { return 0; }
  void SetBreakState(uint8_t) override {}
  pc::InterruptVector GetVector(uint8_t) override { return {}; }
  void SetVector(uint8_t, pc::InterruptVector) override {}
  void Idle() override {}
  ExtendedError GetExtendedError() override { return {}; }
  void SetExtendedError(const ExtendedError&) override {}
};

}  // namespace dos

#endif  // LISTUPD_PLATFORM_DOS_STUB_SERVICES_H_
