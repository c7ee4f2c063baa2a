#ifndef LISTUPD_PLATFORM_RTL_RECORDING_FAKES_H_
#define LISTUPD_PLATFORM_RTL_RECORDING_FAKES_H_

// Test support: DOS services and a PC that record what the run-time asks of them.

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "platform/dos/dos_services.h"
#include "platform/dos/stub_services.h"

namespace rtl::testing {

// DOS services: handle 1 collects the bytes written to it, handle 0 reads from a prepared text,
// and the interrupt vectors are a plain table.
class RecordingDos : public dos::StubServices {
 public:
  std::string written;  // everything written to handle 1, in order
  std::string input;    // what handle 0 reads
  size_t input_pos = 0;
  uint16_t write_limit = 0xFFFF;      // at most this many bytes accepted per write
  std::vector<uint16_t> write_sizes;  // the count of every write to handle 1
  std::array<pc::InterruptVector, 256> vectors;

  uint16_t Close(dos::Handle) override { return dos::kOk; }
  uint16_t Read(dos::Handle handle, void* buffer, uint16_t count, uint16_t* done) override {
    if (handle != dos::kStdIn) return dos::kInvalidHandle;
    size_t n = std::min<size_t>(count, input.size() - input_pos);
    input.copy(static_cast<char*>(buffer), n, input_pos);
    input_pos += n;
    *done = static_cast<uint16_t>(n);
    return dos::kOk;
  }
  uint16_t Write(dos::Handle handle, const void* buffer, uint16_t count, uint16_t* done) override {
    if (handle != dos::kStdOut) return dos::kInvalidHandle;
    write_sizes.push_back(count);
    uint16_t n = std::min(count, write_limit);
    written.append(static_cast<const char*>(buffer), n);
    *done = n;
    return dos::kOk;
  }
  uint16_t LockRegion(dos::Handle, uint8_t, uint32_t, uint32_t) override {
    return dos::kInvalidFunction;
  }
  uint8_t GetBreakState() override { return 1; }
  pc::InterruptVector GetVector(uint8_t n) override { return vectors[n]; }
  void SetVector(uint8_t n, pc::InterruptVector vector) override { vectors[n] = std::move(vector); }
};

// A PC whose interrupts are answered by one test function; memory is a plain image, ports read
// FFh and ignore writes.
class ScriptedMachine : public pc::Machine {
 public:
  std::function<void(uint8_t n, pc::Registers& regs)> bios;
  std::vector<uint8_t> memory = std::vector<uint8_t>(1 << 20);

  uint8_t ReadByte(uint16_t segment, uint16_t offset) const override {
    return memory[Linear(segment, offset)];
  }
  void WriteByte(uint16_t segment, uint16_t offset, uint8_t value) override {
    memory[Linear(segment, offset)] = value;
  }
  uint8_t* Pointer(uint16_t segment, uint16_t offset) override {
    return &memory[Linear(segment, offset)];
  }
  uint8_t In(uint16_t) override { return 0xFF; }
  void Out(uint16_t, uint8_t) override {}
  void OutWord(uint16_t, uint16_t) override {}
  void Interrupt(uint8_t n, pc::Registers& regs) override {
    if (bios) bios(n, regs);
  }
  pc::InterruptVector GetVector(uint8_t) const override { return {}; }
  void SetVector(uint8_t, pc::InterruptVector) override {}
  void AttachDisplay(pc::Display*) override {}
  void AttachKeySource(pc::KeySource*) override {}
  bool PushKey(uint16_t) override { return false; }
  void RequestBreak() override {}
  pc::TextScreen Screen() override { return {}; }
  void PresentFrame(pc::FrameReason) override {}

 private:
  static size_t Linear(uint16_t segment, uint16_t offset) {
    return ((size_t{segment} << 4) + offset) & 0xFFFFF;
  }
};

}  // namespace rtl::testing

#endif  // LISTUPD_PLATFORM_RTL_RECORDING_FAKES_H_
