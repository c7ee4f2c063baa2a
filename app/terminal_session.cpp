#include "app/terminal_session.h"

#include <cstdlib>
#include <memory>
#include <utility>

#include "platform/dos/dos_services.h"
#include "platform/host/signals.h"
#include "platform/host/terminal.h"
#include "platform/pc/bios_data.h"
#include "platform/pc/devices.h"
#include "platform/pc/machine.h"
#include "platform/pc/profile.h"
#include "platform/pc/virtual_pc.h"

namespace app {

namespace {

constexpr int kHostStdOut = 1;
constexpr uint8_t kVideoBios = 0x10;
constexpr uint8_t kTeletype = 0x0E;
constexpr uint8_t kTeletypeColour = 0x07;

// The host's DOS services, except that standard output, being the terminal the screen is on,
// goes to the screen through the video BIOS teletype (as the CON device does), in order with
// what the console writes; it would otherwise break into the presenter's drawing.
class ScreenStdOut final : public dos::Services {
 public:
  explicit ScreenStdOut(dos::Services& base) : base_(base) {}

  uint16_t Write(dos::Handle handle, const void* buffer, uint16_t count, uint16_t* done) override {
    if (handle != dos::kStdOut || count == 0) return base_.Write(handle, buffer, count, done);
    pc::Machine& bios = pc::CurrentMachine();
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    for (uint16_t i = 0; i < count; i++) {
      pc::Registers regs;
      regs.set_ah(kTeletype);
      regs.set_al(bytes[i]);
      regs.set_bh(bios.ReadByte(pc::kBiosDataSegment, pc::kBdaActivePage));
      regs.set_bl(kTeletypeColour);
      bios.Interrupt(kVideoBios, regs);
    }
    *done = count;
    return dos::kOk;
  }

  uint16_t Create(const char* name, uint16_t attributes, dos::Handle* handle) override {
    return base_.Create(name, attributes, handle);
  }
  uint16_t Open(const char* name, uint8_t mode, dos::Handle* handle) override {
    return base_.Open(name, mode, handle);
  }
  uint16_t Close(dos::Handle handle) override { return base_.Close(handle); }
  uint16_t Read(dos::Handle handle, void* buffer, uint16_t count, uint16_t* done) override {
    return base_.Read(handle, buffer, count, done);
  }
  uint16_t Seek(dos::Handle handle, dos::SeekOrigin origin, int32_t offset,
                int32_t* position) override {
    return base_.Seek(handle, origin, offset, position);
  }
  uint16_t Delete(const char* name) override { return base_.Delete(name); }
  uint16_t Rename(const char* old_name, const char* new_name) override {
    return base_.Rename(old_name, new_name);
  }
  uint16_t LockRegion(dos::Handle handle, uint8_t function, uint32_t offset,
                      uint32_t length) override {
    return base_.LockRegion(handle, function, offset, length);
  }
  void SetTransferArea(dos::SearchRecord* area) override { base_.SetTransferArea(area); }
  uint16_t FindFirst(const char* name, uint16_t attributes) override {
    return base_.FindFirst(name, attributes);
  }
  uint8_t CurrentDrive() override { return base_.CurrentDrive(); }
  uint16_t CurrentDirectory(uint8_t drive, char (&directory)[dos::kMaxDirChars + 1]) override {
    return base_.CurrentDirectory(drive, directory);
  }
  uint8_t GetBreakState() override { return base_.GetBreakState(); }
  void SetBreakState(uint8_t state) override { base_.SetBreakState(state); }
  pc::InterruptVector GetVector(uint8_t n) override { return base_.GetVector(n); }
  void SetVector(uint8_t n, pc::InterruptVector vector) override {
    base_.SetVector(n, std::move(vector));
  }
  void Idle() override { base_.Idle(); }

 private:
  dos::Services& base_;
};

// Both live until the process ends; the end handler below still uses them.
std::unique_ptr<host::Terminal> terminal;
std::unique_ptr<pc::VirtualPc> machine;
// The machine that Ctrl-C reaches; read inside the signal handler.
pc::Machine* volatile break_target = nullptr;

// Runs inside the SIGINT handler: RequestBreak only marks the press.
void OnCtrlC() {
  pc::Machine* target = break_target;
  if (target != nullptr) target->RequestBreak();
}

// The last frame and the terminal put right, at every normal end of the process (the orderly
// halt and a fatal run-time error both end through exit).
void EndSession() {
  break_target = nullptr;
  if (terminal == nullptr) return;
  if (machine != nullptr) {
    pc::TextScreen screen = machine->Screen();
    terminal->Finish(&screen);
  } else {
    terminal->Finish();
  }
}

}  // namespace

void StartTerminalSession() {
  host::InstallSignalHandlers();
  terminal = host::Terminal::Open();
  machine = pc::MakeMachine(pc::HostProfile(terminal->columns(), terminal->rows()));
  terminal->SetInitialScreen(machine->Screen());
  machine->AttachDisplay(&terminal->display());
  machine->AttachKeySource(&terminal->keys());
  pc::SetCurrentMachine(machine.get());

  break_target = machine.get();
  host::SetBreakHandler(OnCtrlC);

  if (terminal->IsScreenTerminal(kHostStdOut)) {
    static ScreenStdOut screen_stdout(dos::Current());
    dos::SetCurrent(&screen_stdout);
  }
  std::atexit(EndSession);
}

}  // namespace app
