#include "console/console_timing.h"

#include <chrono>

#include "platform/pc/bios_data.h"
#include "platform/pc/machine.h"

namespace console {

namespace {

constexpr uint16_t kTickByteOffset = pc::kBdaTickCount;  // low byte of the tick count
constexpr uint16_t kFixedByteOffset = 0x0000;            // never changes while a wait runs
constexpr uint32_t kMsPerTick = 55;
constexpr uint32_t kStepsPerPass = 65536;
// A tick that holds this many passes gives a quotient beyond 16 bits.
constexpr uint32_t kOverflowPasses = kMsPerTick;

// The host clock measurement: chunks of plain steps, timed over at least this long, and a
// quotient kept well inside 16 bits so that the lengthened step loses little precision.
constexpr uint16_t kMeasureChunkSteps = 4096;
constexpr auto kMeasureTime = std::chrono::milliseconds(4);
constexpr uint64_t kMaxScaledSteps = 32768;

constexpr uint8_t kSpeakerGateBits = 0x03;
constexpr uint8_t kChannel2SquareWave = 0xB6;
constexpr uint32_t kTimerClockHz = 1193180;
constexpr uint16_t kHighestSilentHz = 18;

DelayState delay_state;
bool calibration_due = false;

// Runs busy-wait steps against the data-area byte at Offset while it still equals Remembered
// and Counter, decremented once per step, has not reached 0 (a counter of 0 runs 65,536
// steps). Returns the counter left.
uint16_t RunSteps(pc::Machine& machine, uint16_t counter, uint8_t remembered, uint16_t offset) {
  do {
    // The inner count lives in memory, so that the compiler keeps it.
    volatile int spin = 4;
    while (spin > 0) {
      int next = spin - 1;
      spin = next;
    }
    counter--;
  } while (counter != 0 && machine.ReadByte(pc::kBiosDataSegment, offset) == remembered);
  return counter;
}

uint8_t TickByte(pc::Machine& machine) {
  return machine.ReadByte(pc::kBiosDataSegment, kTickByteOffset);
}

// Counts the steps until the tick byte leaves Remembered, the first pass from FFFFh and every
// further pass a whole 65,536. Returns false, without waiting for the change, as soon as the
// passes show that one tick holds too many steps for a 16-bit quotient.
bool CountTickSteps(pc::Machine& machine, uint8_t remembered, uint32_t* steps) {
  uint32_t passes = 0;
  uint16_t counter = RunSteps(machine, 0xFFFF, remembered, kTickByteOffset);
  while (counter == 0 && TickByte(machine) == remembered) {
    passes++;
    if (passes >= kOverflowPasses) return false;
    counter = RunSteps(machine, 0, remembered, kTickByteOffset);
  }
  *steps = passes * kStepsPerPass + static_cast<uint16_t>(~counter);
  return true;
}

// Times chunks of plain steps on the host's monotonic clock and sets a lengthened step whose
// count per millisecond fits 16 bits.
void MeasureAgainstHostClock(pc::Machine& machine) {
  using Clock = std::chrono::steady_clock;
  uint8_t fixed = machine.ReadByte(pc::kBiosDataSegment, kFixedByteOffset);
  uint64_t steps = 0;
  Clock::time_point start = Clock::now();
  Clock::duration elapsed{};
  do {
    RunSteps(machine, kMeasureChunkSteps, fixed, kFixedByteOffset);
    steps += kMeasureChunkSteps;
    elapsed = Clock::now() - start;
  } while (elapsed < kMeasureTime);
  uint64_t elapsed_ns =
      static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count());
  uint64_t steps_per_ms = steps * 1000000 / elapsed_ns;
  uint64_t scale = steps_per_ms / kMaxScaledSteps + 1;
  uint64_t scaled = steps_per_ms / scale;
  delay_state.DelayStepScale = static_cast<uint32_t>(scale);
  delay_state.DelaySteps = static_cast<uint16_t>(scaled != 0 ? scaled : 1);
}

}  // namespace

DelayState& Delay() {
  if (calibration_due) CalibrateDelay();
  return delay_state;
}

void CalibrateDelayWhenNeeded() {
  calibration_due = true;
}

void ResetDelay() {
  delay_state = DelayState{};
  calibration_due = false;
}

void CalibrateDelay() {
  calibration_due = false;
  pc::Machine& machine = pc::CurrentMachine();
  // Counting while waiting for the first tick boundary: when 55 passes run before the tick
  // moves at all, a whole tick holds at least as many, and there is no need to wait for it.
  uint32_t steps = 0;
  if (!CountTickSteps(machine, TickByte(machine), &steps) ||
      !CountTickSteps(machine, TickByte(machine), &steps)) {
    MeasureAgainstHostClock(machine);
    return;
  }
  delay_state.DelayStepScale = 1;
  delay_state.DelaySteps = static_cast<uint16_t>(steps / kMsPerTick);
}

void WaitMs(uint16_t ms) {
  if (ms == 0) return;
  pc::Machine& machine = pc::CurrentMachine();
  machine.FlushDisplay();
  if (calibration_due) {
    // The calibration that start-up left to the first wait is part of that wait.
    const auto start = std::chrono::steady_clock::now();
    CalibrateDelay();
    const auto spent_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now() - start)
                              .count();
    if (spent_ms >= ms) return;
    ms = static_cast<uint16_t>(ms - spent_ms);
  }
  uint8_t fixed = machine.ReadByte(pc::kBiosDataSegment, kFixedByteOffset);
  for (uint32_t i = 0; i < ms; i++) {
    for (uint32_t pass = 0; pass < delay_state.DelayStepScale; pass++) {
      RunSteps(machine, delay_state.DelaySteps, fixed, kFixedByteOffset);
    }
  }
}

void ToneOn(uint16_t hz) {
  if (hz <= kHighestSilentHz) return;
  uint16_t divisor = static_cast<uint16_t>(kTimerClockHz / hz);
  pc::Machine& machine = pc::CurrentMachine();
  machine.FlushDisplay();
  uint8_t gate = machine.In(pc::kSpeakerPort);
  if ((gate & kSpeakerGateBits) == 0) {
    machine.Out(pc::kSpeakerPort, static_cast<uint8_t>(gate | kSpeakerGateBits));
    machine.Out(pc::kTimerControlPort, kChannel2SquareWave);
  }
  machine.Out(pc::kTimer2DataPort, static_cast<uint8_t>(divisor));
  machine.Out(pc::kTimer2DataPort, static_cast<uint8_t>(divisor >> 8));
}

void ToneOff() {
  pc::Machine& machine = pc::CurrentMachine();
  machine.FlushDisplay();
  machine.Out(pc::kSpeakerPort,
              static_cast<uint8_t>(machine.In(pc::kSpeakerPort) & ~kSpeakerGateBits));
}

}  // namespace console
