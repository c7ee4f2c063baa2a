#ifndef LISTUPD_PLATFORM_DOS_SERVICES_TEST_FIXTURE_H_
#define LISTUPD_PLATFORM_DOS_SERVICES_TEST_FIXTURE_H_

// The fixture of the contract tests: each runs over every implementation of the services
// (the host's, wrappers around it that must pass every call on unchanged, and the memory
// drive), in a fresh directory that is the working directory: a host directory, or C:\TEST
// on the memory drive. A case that needs the host file system (host names and aliases, other
// processes, host permissions and times) says so with SKIP_ON_MEMORY.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "platform/dos/dos_services.h"
#include "platform/dos/dos_test_support.h"
#include "platform/dos/fault_injecting_services.h"
#include "platform/dos/forwarding_services.h"
#include "platform/dos/host_services.h"
#include "platform/dos/memory_services.h"

namespace dos {

enum class Implementation { kHost, kForwarding, kFaultInjectingWithoutFaults, kMemory };

inline std::string ImplementationName(const ::testing::TestParamInfo<Implementation>& info) {
  switch (info.param) {
    case Implementation::kHost:
      return "Host";
    case Implementation::kForwarding:
      return "Forwarding";
    case Implementation::kFaultInjectingWithoutFaults:
      return "FaultInjecting";
    case Implementation::kMemory:
      return "Memory";
  }
  return "Unknown";
}

#define DOS_INSTANTIATE_OVER_IMPLEMENTATIONS(suite)                                             \
  INSTANTIATE_TEST_SUITE_P(                                                                     \
      AllImplementations, suite,                                                                \
      ::testing::Values(Implementation::kHost, Implementation::kForwarding,                     \
                        Implementation::kFaultInjectingWithoutFaults, Implementation::kMemory), \
      ImplementationName)

// Skips the case on the memory drive, which has no host behind it; Reason says what of the
// host the case needs.
#define SKIP_ON_MEMORY(reason)                                 \
  do {                                                         \
    if (OnMemory()) GTEST_SKIP() << "host only: " << (reason); \
  } while (false)

class ServicesTest : public ::testing::TestWithParam<Implementation> {
 protected:
  ServicesTest() {
    SetSharingLoaded(true);
    SetStdoutIsScreen(false);
    switch (GetParam()) {
      case Implementation::kHost:
        services_ = &host_;
        break;
      case Implementation::kForwarding:
        wrapper_ = std::make_unique<ForwardingServices>(host_);
        services_ = wrapper_.get();
        break;
      case Implementation::kFaultInjectingWithoutFaults:
        wrapper_ = std::make_unique<FaultInjectingServices>(host_);
        services_ = wrapper_.get();
        break;
      case Implementation::kMemory:
        memory_.MakeDirectory(kMemoryDirectory);
        memory_.ChangeDirectory(kMemoryDirectory);
        services_ = &memory_;
        break;
    }
  }
  ~ServicesTest() override {
    SetSharingLoaded(true);
    SetStdoutIsScreen(false);
  }

  Services& dos() { return *services_; }
  bool OnMemory() const { return GetParam() == Implementation::kMemory; }
  // The DOS name of Relative inside the test directory, written as DOS writes names: drive,
  // backslashes, upper case.
  std::string Name(const std::string& relative) const {
    std::string name =
        (OnMemory() ? std::string(kMemoryDirectory) : "C:" + dir_.path()) + "\\" + relative;
    for (char& c : name) {
      if (c == '/') c = '\\';
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return name;
  }
  // The content of a DOS file read through the services, or "error N".
  std::string ReadThrough(const std::string& name) {
    Handle handle;
    if (uint16_t error = dos().Open(name.c_str(), 0x40, &handle)) {
      return "error " + std::to_string(error);
    }
    std::string content;
    char buffer[512];
    uint16_t done = 0;
    while (dos().Read(handle, buffer, sizeof buffer, &done) == kOk && done > 0) {
      content.append(buffer, done);
    }
    dos().Close(handle);
    return content;
  }

  // The test directory's entries, arranged behind the services' back on the host, and through
  // them on the memory drive. Relative names may use "/".
  void WriteFile(const std::string& relative, const std::string& content) {
    if (!OnMemory()) return dir_.WriteFile(relative, content);
    Handle handle;
    uint16_t done = 0;
    ASSERT_EQ(memory_.Create(Name(relative).c_str(), 0, &handle), kOk) << relative;
    for (size_t at = 0; at < content.size(); at += done) {
      const uint16_t piece = static_cast<uint16_t>(std::min<size_t>(content.size() - at, 0x8000));
      ASSERT_EQ(memory_.Write(handle, content.data() + at, piece, &done), kOk);
      ASSERT_EQ(done, piece);
    }
    memory_.Close(handle);
  }
  std::string ReadFile(const std::string& relative) {
    if (!OnMemory()) return dir_.ReadFile(relative);
    std::string content = ReadThrough(Name(relative));
    return content.rfind("error ", 0) == 0 ? "" : content;
  }
  bool Exists(const std::string& relative) {
    if (!OnMemory()) return dir_.Exists(relative);
    Services::FileIdentity identity;
    return memory_.NameIdentity(Name(relative).c_str(), &identity) == kOk;
  }
  void MakeDirectory(const std::string& relative) {
    if (!OnMemory()) return dir_.MakeDirectory(relative);
    for (size_t end = relative.find('/');; end = relative.find('/', end + 1)) {
      memory_.MakeDirectory(Name(relative.substr(0, end)).c_str());
      if (end == std::string::npos) break;
    }
  }
  void MakeReadOnly(const std::string& relative) {
    if (!OnMemory()) return dir_.MakeReadOnly(relative);
    memory_.SetReadOnly(Name(relative).c_str(), true);
  }

  // Moves the directory cache's time on past the window within which it does not trust a
  // directory's change stamp, so that the next listing is kept and only a moving stamp shows a
  // change, and past the time a checked stamp is taken as current.
  void LetDirectorySettle() { clock_.AdvanceMs(2 * DirectoryCache::kRecentCheckMs); }

  TestDirectory dir_;
  TestCacheClock clock_;
  HostServices host_{clock_};
  static constexpr char kMemoryDirectory[] = "C:\\TEST";
  MemoryServices memory_;

 private:
  std::unique_ptr<Services> wrapper_;
  Services* services_ = nullptr;
};

}  // namespace dos

#endif  // LISTUPD_PLATFORM_DOS_SERVICES_TEST_FIXTURE_H_
