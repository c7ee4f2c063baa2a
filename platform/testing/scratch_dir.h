#ifndef LISTUPD_PLATFORM_TESTING_SCRATCH_DIR_H_
#define LISTUPD_PLATFORM_TESTING_SCRATCH_DIR_H_

// A scratch directory for tests: a fresh host directory, removed with everything in it when the
// object goes, optionally the working directory while it lives. Every test that needs a
// directory of its own makes it here.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>

namespace testkit {

struct ScratchOptions {
  // The directory the scratch directory is made in; empty: the host's temporary directory.
  std::filesystem::path parent = {};
  // The start of its name. Six random characters follow (mkdtemp), unless short_name is set.
  std::string prefix = "listupd-";
  // The name is a valid DOS short name in lower case: the prefix (at most 3 characters), five
  // digits of the process id, a dot and three digits of a counter. DOS sees such a directory as
  // itself, in upper case, with no alias.
  bool short_name = false;
  // The directory is the working directory while it lives; the previous one comes back at the
  // end.
  bool enter = false;
};

class ScratchDir {
 public:
  explicit ScratchDir(const ScratchOptions& options = {}) {
    std::error_code error;
    std::filesystem::path parent = options.parent;
    if (parent.empty()) parent = std::filesystem::temp_directory_path(error);
    if (error) return;
    if (options.short_name) {
      MakeShort(parent, options.prefix.substr(0, 3));
    } else {
      std::string pattern = (parent / (options.prefix + "XXXXXX")).string();
      if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    if (ok() && options.enter) {
      previous_ = std::filesystem::current_path(error);
      if (!error) std::filesystem::current_path(path_, error);
      entered_ = !error;
    }
  }
  ~ScratchDir() {
    std::error_code ignored;
    if (entered_) std::filesystem::current_path(previous_, ignored);
    if (!ok()) return;
    // Read-only files and directories that a test made must not keep it from being removed,
    // also when the tests run as a user other than root.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
    }
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  // False when the directory could not be made (then nothing else here is of use).
  bool ok() const { return !path_.empty(); }
  // The directory's host path; absolute, so DOS reads it as a C: path.
  const std::filesystem::path& path() const { return path_; }
  const std::string& str() const { return path_.native(); }
  // Host paths of entries in the directory.
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }
  std::string At(std::string_view name) const { return str() + "/" + std::string(name); }

  // Writes Bytes as the whole of file Name (relative names are taken from the directory).
  void Put(std::string_view name, std::string_view bytes) const {
    std::ofstream out(At(name), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  // The bytes of file Name; empty when it cannot be read.
  std::string Get(std::string_view name) const {
    std::ifstream in(At(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  bool Exists(std::string_view name) const {
    std::error_code ignored;
    return std::filesystem::exists(At(name), ignored);
  }

 private:
  void MakeShort(const std::filesystem::path& parent, const std::string& prefix) {
    static unsigned counter = 0;
    constexpr int kNames = 1000;  // the three digits of the counter
    for (int attempt = 0; attempt < kNames; ++attempt) {
      char name[32];
      std::snprintf(name, sizeof name, "%s%05u.%03u", prefix.c_str(),
                    static_cast<unsigned>(getpid()) % 100000, counter++ % kNames);
      std::filesystem::path candidate = parent / name;
      if (mkdir(candidate.c_str(), 0700) == 0) {
        path_ = candidate;
        return;
      }
    }
  }

  std::filesystem::path path_;
  std::filesystem::path previous_;
  bool entered_ = false;
};

}  // namespace testkit

#endif  // LISTUPD_PLATFORM_TESTING_SCRATCH_DIR_H_
