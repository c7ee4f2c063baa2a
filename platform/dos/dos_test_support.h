#ifndef LISTUPD_PLATFORM_DOS_DOS_TEST_SUPPORT_H_
#define LISTUPD_PLATFORM_DOS_DOS_TEST_SUPPORT_H_

// For tests: a fresh host directory under /tmp, made the working directory while it lives,
// and helpers that arrange host files behind the DOS services' back.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/dos/directory_cache.h"

namespace dos {

// The directory cache's clock for tests: it runs with the host's, and a test moves it on
// instead of waiting.
class TestCacheClock final : public CacheClock {
 public:
  int64_t RealtimeNs() override { return HostCacheClock().RealtimeNs() + offset_ns_; }
  int64_t MonotonicNs() override { return HostCacheClock().MonotonicNs() + offset_ns_; }
  void AdvanceMs(int64_t ms) { offset_ns_ += ms * 1'000'000; }

 private:
  int64_t offset_ns_ = 0;
};

class TestDirectory {
 public:
  TestDirectory() {
    char pattern[] = "/tmp/dos_test.XXXXXX";
    if (mkdtemp(pattern) != nullptr) path_ = pattern;
    old_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(path_);
  }
  TestDirectory(const TestDirectory&) = delete;
  TestDirectory& operator=(const TestDirectory&) = delete;
  ~TestDirectory() {
    std::error_code ignored;
    std::filesystem::current_path(old_cwd_, ignored);
    // Read-only entries are made writable first, so that a test run as another user can
    // remove them too.
    for (auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored)) {
      std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
    }
    std::filesystem::remove_all(path_, ignored);
  }

  // The directory's host path ("/tmp/dos_test.Ab12Cd"), which DOS reads as a C: path.
  const std::string& path() const { return path_; }
  // Relative host names are taken from the directory.
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  void WriteFile(const std::string& name, const std::string& content) const {
    std::ofstream(*this / name, std::ios::binary) << content;
  }
  std::string ReadFile(const std::string& name) const {
    std::ifstream in(*this / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  bool Exists(const std::string& name) const { return std::filesystem::exists(*this / name); }
  void MakeDirectory(const std::string& name) const {
    std::filesystem::create_directories(*this / name);
  }
  void MakeReadOnly(const std::string& name) const { chmod((*this / name).c_str(), 0444); }

 private:
  std::string path_;
  std::filesystem::path old_cwd_;
};

}  // namespace dos

#endif  // LISTUPD_PLATFORM_DOS_DOS_TEST_SUPPORT_H_
