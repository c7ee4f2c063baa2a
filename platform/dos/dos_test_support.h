#ifndef LISTUPD_PLATFORM_DOS_DOS_TEST_SUPPORT_H_
#define LISTUPD_PLATFORM_DOS_DOS_TEST_SUPPORT_H_

// For tests: a fresh host directory, made the working directory while it lives, and helpers
// that arrange host files behind the DOS services' back.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/dos/directory_cache.h"
#include "platform/testing/scratch_dir.h"

namespace dos {

// The directory cache's clock for tests: it runs with the host's, and a test moves it on
// instead of waiting. The wall clock and the file systems are the host's own: the wall clock is
// compared with the host's stamps, and moving it on would run it ahead of the clock that sets
// them.
class TestCacheClock final : public CacheClock {
 public:
  int64_t MonotonicNs() override { return HostCacheClock().MonotonicNs() + offset_ns_; }
  int64_t RealtimeNs() override { return HostCacheClock().RealtimeNs(); }
  bool StampsByOwnClock(int directory_fd) override {
    return HostCacheClock().StampsByOwnClock(directory_fd);
  }
  void AdvanceMs(int64_t ms) { offset_ns_ += ms * 1'000'000; }

 private:
  int64_t offset_ns_ = 0;
};

// A scratch directory that is the working directory while it lives (testkit::ScratchDir), with
// the names the DOS tests use for it.
class TestDirectory {
 public:
  TestDirectory() : scratch_({.parent = "/tmp", .prefix = "dos_test.", .enter = true}) {}

  // The directory's host path ("/tmp/dos_test.Ab12Cd"), which DOS reads as a C: path.
  const std::string& path() const { return scratch_.str(); }
  // Relative host names are taken from the directory.
  std::string operator/(const std::string& name) const { return scratch_.At(name); }

  void WriteFile(const std::string& name, const std::string& content) const {
    scratch_.Put(name, content);
  }
  std::string ReadFile(const std::string& name) const { return scratch_.Get(name); }
  bool Exists(const std::string& name) const { return scratch_.Exists(name); }
  void MakeDirectory(const std::string& name) const {
    std::filesystem::create_directories(*this / name);
  }
  void MakeReadOnly(const std::string& name) const { chmod((*this / name).c_str(), 0444); }

 private:
  testkit::ScratchDir scratch_;
};

}  // namespace dos

#endif  // LISTUPD_PLATFORM_DOS_DOS_TEST_SUPPORT_H_
