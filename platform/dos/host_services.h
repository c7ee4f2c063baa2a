#ifndef LISTUPD_PLATFORM_DOS_HOST_SERVICES_H_
#define LISTUPD_PLATFORM_DOS_HOST_SERVICES_H_

#include <memory>

#include "platform/dos/directory_cache.h"
#include "platform/dos/dos_services.h"

namespace dos {

struct ResolvedName;  // name_resolver.h
struct OpenHandle;    // host_state.h
struct NewFile;       // host_services.cpp

// The DOS services over the host file system: drive C: is the host's root, the current
// directory is the host's working directory, names are matched case aside through a cache of
// directory listings, and sharing modes and region locks are host locks that every process
// using this layer honours. Each instance has its own handle table (the standard handles 0-4
// open), transfer area, Ctrl-Break state and directory cache; the process uses one, Instance().
class HostServices final : public Services {
 public:
  // REQUIRES: Clock (what the directory cache reads) outlives the services.
  explicit HostServices(CacheClock& clock = HostCacheClock());
  ~HostServices() override;
  HostServices(const HostServices&) = delete;
  HostServices& operator=(const HostServices&) = delete;

  // The one instance of the process, made on first use.
  static HostServices& Instance();

  uint16_t Create(const char* name, uint16_t attributes, Handle* handle) override;
  uint16_t CreateNew(const char* name, uint16_t attributes, Handle* handle) override;
  uint16_t Commit(Handle handle) override;
  uint16_t FindNext() override;
  uint16_t Open(const char* name, uint8_t mode, Handle* handle) override;
  uint16_t Close(Handle handle) override;
  uint16_t HandleIdentity(Handle handle, FileIdentity* identity) override;
  uint16_t NameIdentity(const char* name, FileIdentity* identity) override;
  uint16_t CloseAndDelete(Handle handle, const char* name) override;
  uint16_t Read(Handle handle, void* buffer, uint16_t count, uint16_t* done) override;
  uint16_t Write(Handle handle, const void* buffer, uint16_t count, uint16_t* done) override;
  uint16_t Seek(Handle handle, SeekOrigin origin, int32_t offset, int32_t* position) override;
  uint16_t Delete(const char* name) override;
  uint16_t Rename(const char* old_name, const char* new_name) override;
  uint16_t DeleteOwnFile(const char* name) override;
  uint16_t ReplaceFileIf(const char* new_name, const char* target_name,
                         const FileIdentity& expected, ReplaceCondition condition) override;
  uint16_t LockRegion(Handle handle, uint8_t function, uint32_t offset, uint32_t length) override;
  void SetTransferArea(SearchRecord* area) override;
  uint16_t FindFirst(const char* name, uint16_t attributes) override;
  uint16_t FindFirstLong(const char* name, uint16_t attributes, LongSearchRecord* record) override;
  uint16_t ProbeDirectory(const char* name) override;
  uint8_t CurrentDrive() override;
  uint16_t CurrentDirectory(uint8_t drive, char (&directory)[kMaxDirChars + 1]) override;
  uint8_t GetBreakState() override;
  void SetBreakState(uint8_t state) override;
  pc::InterruptVector GetVector(uint8_t n) override;
  void SetVector(uint8_t n, pc::InterruptVector vector) override;
  void Idle() override;
  ExtendedError GetExtendedError() override;
  void SetExtendedError(const ExtendedError& error) override;

 private:
  uint16_t ResolveEntryToMove(const char* name, ResolvedName* entry);
  uint16_t DeleteIfHeld(const OpenHandle& open, const char* name);
  uint16_t DeleteInItsDirectory(const OpenHandle& open);
  uint16_t TakeNewFile(const ResolvedName& from, NewFile* fresh);

  struct State;  // host_state.h
  std::unique_ptr<State> state_;
};

}  // namespace dos

#endif  // LISTUPD_PLATFORM_DOS_HOST_SERVICES_H_
