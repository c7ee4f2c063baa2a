#ifndef LISTUPD_FILEIO_FILEIO_TEST_SUPPORT_H_
#define LISTUPD_FILEIO_FILEIO_TEST_SUPPORT_H_

// Test helpers of the file access tests: a scratch directory per test, a recorder of the
// retry pauses, and DOS services that forward to the host implementation unless a test
// scripts a call.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/dos_services.h"
#include "platform/dos/forwarding_services.h"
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

// DOS services that forward every call to the host implementation, count the calls a test
// looks at, and let a test replace one of them. Installed as the process's services for the
// lifetime of the object.
class ScriptedDos final : public dos::ForwardingServices {
 public:
  ScriptedDos() : ForwardingServices(dos::HostServices::Instance()) { dos::SetCurrent(this); }
  ~ScriptedDos() override { dos::SetCurrent(nullptr); }
  ScriptedDos(const ScriptedDos&) = delete;
  ScriptedDos& operator=(const ScriptedDos&) = delete;

  dos::Services& Base() { return target(); }

  // Replacements; an empty one forwards.
  std::function<uint16_t(const char*, uint16_t, dos::Handle*)> create;
  std::function<uint16_t(const char*, uint8_t, dos::Handle*)> open;
  std::function<uint16_t(dos::Handle)> close;
  std::function<uint16_t(dos::Handle, void*, uint16_t, uint16_t*)> read;
  std::function<uint16_t(dos::Handle, const void*, uint16_t, uint16_t*)> write;
  std::function<uint16_t(const char*, uint16_t)> find_first;
  std::function<uint8_t()> current_drive;
  std::function<uint16_t(uint8_t, char (&)[dos::kMaxDirChars + 1])> current_directory;

  int creates = 0, opens = 0, closes = 0, reads = 0;
  std::vector<uint16_t> write_sizes;  // the count of every write asked for
  dos::SearchRecord* transfer_area = nullptr;

  uint16_t Create(const char* name, uint16_t attributes, dos::Handle* handle) override {
    ++creates;
    return create ? create(name, attributes, handle) : Base().Create(name, attributes, handle);
  }
  uint16_t Open(const char* name, uint8_t mode, dos::Handle* handle) override {
    ++opens;
    return open ? open(name, mode, handle) : Base().Open(name, mode, handle);
  }
  uint16_t Close(dos::Handle handle) override {
    ++closes;
    return close ? close(handle) : Base().Close(handle);
  }
  uint16_t Read(dos::Handle handle, void* buffer, uint16_t count, uint16_t* done) override {
    ++reads;
    return read ? read(handle, buffer, count, done) : Base().Read(handle, buffer, count, done);
  }
  uint16_t Write(dos::Handle handle, const void* buffer, uint16_t count, uint16_t* done) override {
    write_sizes.push_back(count);
    return write ? write(handle, buffer, count, done) : Base().Write(handle, buffer, count, done);
  }
  void SetTransferArea(dos::SearchRecord* area) override {
    transfer_area = area;
    Base().SetTransferArea(area);
  }
  uint16_t FindFirst(const char* name, uint16_t attributes) override {
    return find_first ? find_first(name, attributes) : Base().FindFirst(name, attributes);
  }
  uint8_t CurrentDrive() override {
    return current_drive ? current_drive() : Base().CurrentDrive();
  }
  uint16_t CurrentDirectory(uint8_t drive, char (&directory)[dos::kMaxDirChars + 1]) override {
    return current_directory ? current_directory(drive, directory)
                             : Base().CurrentDirectory(drive, directory);
  }
};

}  // namespace fileio_test

#endif  // LISTUPD_FILEIO_FILEIO_TEST_SUPPORT_H_
