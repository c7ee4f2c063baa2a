#ifndef LISTUPD_PLATFORM_DOS_SERVICES_TEST_FIXTURE_H_
#define LISTUPD_PLATFORM_DOS_SERVICES_TEST_FIXTURE_H_

// The fixture of the contract tests: each runs over every implementation of the services
// (the host's, and wrappers around it that must pass every call on unchanged), in a fresh
// host directory that is the working directory.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/dos/dos_services.h"
#include "platform/dos/dos_test_support.h"
#include "platform/dos/fault_injecting_services.h"
#include "platform/dos/forwarding_services.h"
#include "platform/dos/host_services.h"

namespace dos {

enum class Implementation { kHost, kForwarding, kFaultInjectingWithoutFaults };

inline std::string ImplementationName(const ::testing::TestParamInfo<Implementation>& info) {
  switch (info.param) {
    case Implementation::kHost:
      return "Host";
    case Implementation::kForwarding:
      return "Forwarding";
    case Implementation::kFaultInjectingWithoutFaults:
      return "FaultInjecting";
  }
  return "Unknown";
}

#define DOS_INSTANTIATE_OVER_IMPLEMENTATIONS(suite)                                              \
  INSTANTIATE_TEST_SUITE_P(AllImplementations, suite,                                            \
                           ::testing::Values(Implementation::kHost, Implementation::kForwarding, \
                                             Implementation::kFaultInjectingWithoutFaults),      \
                           ImplementationName)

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
    }
  }
  ~ServicesTest() override {
    SetSharingLoaded(true);
    SetStdoutIsScreen(false);
  }

  Services& dos() { return *services_; }
  // The DOS name of Relative inside the test directory, written as DOS writes names: drive,
  // backslashes, upper case.
  std::string Name(const std::string& relative) const {
    std::string name = "C:" + dir_.path() + "\\" + relative;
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

  // Moves the directory cache's time on past the window within which it does not trust a
  // directory's change stamp, so that the next listing is kept and only a moving stamp shows a
  // change, and past the time a checked stamp is taken as current.
  void LetDirectorySettle() { clock_.AdvanceMs(2 * DirectoryCache::kRecentCheckMs); }

  TestDirectory dir_;
  TestCacheClock clock_;
  HostServices host_{clock_};

 private:
  std::unique_ptr<Services> wrapper_;
  Services* services_ = nullptr;
};

}  // namespace dos

#endif  // LISTUPD_PLATFORM_DOS_SERVICES_TEST_FIXTURE_H_
