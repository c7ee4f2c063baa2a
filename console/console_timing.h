#ifndef LISTUPD_CONSOLE_CONSOLE_TIMING_H_
#define LISTUPD_CONSOLE_CONSOLE_TIMING_H_

#include <cstdint>

namespace console {

// The calibrated millisecond delay. One busy-wait step counts down from 4 to 0 and then compares
// a remembered byte with a byte of the BIOS data area; steps repeat while the bytes are equal
// and a 16-bit counter, decremented once per step, has not run out.
struct DelayState {
  // Steps per millisecond (0 runs 65,536). On a processor so fast that the count per
  // millisecond does not fit 16 bits, every counted step is lengthened to DelayStepScale plain
  // steps; otherwise DelayStepScale is 1.
  uint16_t DelaySteps = 0;
  uint32_t DelayStepScale = 1;
};
// The calibrated count. When a calibration is due (CalibrateDelayWhenNeeded) it runs first, so
// that what is read here is always a measured count. REQUIRES then: a current virtual PC whose
// tick count runs.
DelayState& Delay();

// Measures the steps per millisecond: counts the steps of one BIOS timer tick (about 55 ms),
// starting at a tick boundary. When the count shows that the quotient cannot fit 16 bits (55
// passes of 65,536 steps without the tick moving) it stops there and measures lengthened steps
// against the host's monotonic clock over a few milliseconds instead, so that start-up does not
// spend a tick on it. REQUIRES: a current virtual PC whose tick count runs.
void CalibrateDelay();

// What start-up does instead of calibrating at once: only the pauses need the count, and most
// runs make none, so CalibrateDelay runs when the count is first needed (the first WaitMs, or
// the first read of Delay()), not at start-up, where it would wait for a timer tick.
void CalibrateDelayWhenNeeded();

// The delay as before any calibration (DelayState's initial values, none due).
void ResetDelay();

// Returns after about Ms milliseconds of busy waiting on the calibrated count; 0 returns at
// once. When a calibration is due it runs first, and the time it took counts towards the wait.
// Before it waits, the screen the user sees is brought up to date (the display sends what it holds
// back). Touches no timer and no interrupt.
void WaitMs(uint16_t ms);

// Starts the speaker tone at Hz hertz through timer channel 2, or retunes a sounding one
// (the timer's mode is then left alone). 18 Hz and below do nothing. Like ToneOff, it first
// brings the screen the user sees up to date.
void ToneOn(uint16_t hz);
// Stops the speaker tone.
void ToneOff();

}  // namespace console

#endif  // LISTUPD_CONSOLE_CONSOLE_TIMING_H_
