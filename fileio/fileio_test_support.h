#ifndef LISTUPD_FILEIO_FILEIO_TEST_SUPPORT_H_
#define LISTUPD_FILEIO_FILEIO_TEST_SUPPORT_H_

// Test helpers of the file access tests: a scratch directory per test, a recorder of the
// retry pauses, and DOS services over the host implementation that fail where a test says.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/dos_services.h"
#include "platform/dos/fault_injecting_services.h"
#include "platform/dos/host_services.h"
#include "platform/rtl/console_library.h"
#include "platform/testing/scratch_dir.h"

namespace fileio_test {

// A scratch directory under /tmp (testkit::ScratchDir) whose name is a valid short name in lower
// case, so that DOS sees it as itself; with its DOS names.
class TempDir {
 public:
  TempDir() : scratch_({.parent = "/tmp", .prefix = "fio", .short_name = true}) {}

  const std::string& Path() const { return scratch_.str(); }
  // The host path of Name in this directory.
  std::string At(std::string_view name) const { return scratch_.At(name); }
  // The DOS name of Name in this directory: drive C: is the host's root.
  std::string DosAt(std::string_view name) const {
    std::string dos = "C:" + Path() + "\\" + std::string(name);
    for (char& c : dos) {
      if (c == '/') c = '\\';
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return dos;
  }

  void Put(std::string_view name, std::string_view bytes) const { scratch_.Put(name, bytes); }
  std::string Get(std::string_view name) const { return scratch_.Get(name); }
  bool Exists(std::string_view name) const { return scratch_.Exists(name); }

 private:
  testkit::ScratchDir scratch_;
};

// Replaces the console library's WaitMs with a recorder for the lifetime of the object, so the
// retry pauses are counted rather than waited.
class PauseRecorder {
 public:
  PauseRecorder() : saved_(rtl::ConsoleTable().WaitMs) {
    Pauses().clear();
    rtl::ConsoleTable().WaitMs = &Record;
  }
  ~PauseRecorder() { rtl::ConsoleTable().WaitMs = saved_; }
  PauseRecorder(const PauseRecorder&) = delete;
  PauseRecorder& operator=(const PauseRecorder&) = delete;

  static std::vector<uint16_t>& Pauses() {
    static std::vector<uint16_t> pauses;
    return pauses;
  }

 private:
  static void Record(uint16_t ms) { Pauses().push_back(ms); }
  void (*saved_)(uint16_t);
};

// Fault-injecting DOS services over the host implementation (dos::FaultInjectingServices: a
// test makes chosen calls fail or a write come back short, and counts the calls), installed as
// the process's services for the lifetime of the object. They also keep the size of every write
// asked for.
class FaultyDos final : public dos::FaultInjectingServices {
 public:
  FaultyDos() : FaultInjectingServices(dos::HostServices::Instance()) { dos::SetCurrent(this); }
  ~FaultyDos() override { dos::SetCurrent(nullptr); }
  FaultyDos(const FaultyDos&) = delete;
  FaultyDos& operator=(const FaultyDos&) = delete;

  uint16_t Write(dos::Handle handle, const void* buffer, uint16_t count, uint16_t* done) override {
    write_sizes.push_back(count);
    return FaultInjectingServices::Write(handle, buffer, count, done);
  }

  std::vector<uint16_t> write_sizes;  // the count of every write asked for
};

}  // namespace fileio_test

#endif  // LISTUPD_FILEIO_FILEIO_TEST_SUPPORT_H_
