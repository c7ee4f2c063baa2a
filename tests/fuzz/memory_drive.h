#ifndef LISTUPD_TESTS_FUZZ_MEMORY_DRIVE_H_
#define LISTUPD_TESTS_FUZZ_MEMORY_DRIVE_H_

// Files of the targets that go through the DOS services, on a drive held in memory: no disk, no
// commit to wait for, so that a target runs thousands of inputs a second. The drive is the
// process's DOS services from the first use on, unless a target puts services of its own over it.

#include <algorithm>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "platform/dos/dos_services.h"
#include "platform/dos/memory_services.h"

namespace fuzz {

inline dos::MemoryServices& MemoryDrive() {
  static dos::MemoryServices drive;
  return drive;
}

// The drive's file Name made to hold Bytes; a failure is the target's own fault.
inline void PutFile(dos::Services& drive, const char* name, std::string_view bytes) {
  dos::Handle handle = 0;
  FUZZ_CHECK(drive.Create(name, 0, &handle) == dos::kOk, "cannot create " + std::string(name));
  while (!bytes.empty()) {
    const uint16_t count = static_cast<uint16_t>(std::min<size_t>(bytes.size(), 0xF000));
    uint16_t done = 0;
    FUZZ_CHECK(drive.Write(handle, bytes.data(), count, &done) == dos::kOk && done == count,
               "cannot write " + std::string(name));
    bytes.remove_prefix(count);
  }
  drive.Close(handle);
}

// The bytes of the drive's file Name into Bytes (which keeps its room); empty when there is none.
inline void GetFile(dos::Services& drive, const char* name, std::string& bytes) {
  constexpr uint8_t kReadDenyNone = 0x40;
  bytes.clear();
  dos::Handle handle = 0;
  if (drive.Open(name, kReadDenyNone, &handle) != dos::kOk) return;
  char buffer[0x4000];
  uint16_t done = 0;
  while (drive.Read(handle, buffer, sizeof buffer, &done) == dos::kOk && done > 0) {
    bytes.append(buffer, done);
  }
  drive.Close(handle);
}

inline std::string GetFile(dos::Services& drive, const char* name) {
  std::string bytes;
  GetFile(drive, name, bytes);
  return bytes;
}

}  // namespace fuzz

#endif  // LISTUPD_TESTS_FUZZ_MEMORY_DRIVE_H_
