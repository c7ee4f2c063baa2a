// How long a run that does nothing takes (listupd with two arguments ends at once), how long
// the console's start-up takes, how long the delay calibration takes when the first wait runs
// it, and how far WaitMs(180) is from 180 ms.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "bench_process.h"
#include "console/console_startup.h"
#include "console/console_timing.h"
#include "platform/pc/machine.h"
#include "platform/pc/profile.h"
#include "platform/pc/virtual_pc.h"
#include "platform/rtl/console_library.h"
#include "platform/rtl/system.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRuns = 30;
constexpr int kWaits = 10;
constexpr uint16_t kWaitMs = 180;

// Taking the vector by value lets it sort without disturbing the caller's order. With an even
// count the upper of the two middle values is returned: 30 runs give index 15, the 16th smallest.
// An empty vector has no element to return, so at least one value is needed.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main() {
  std::string dir = std::filesystem::temp_directory_path().string();
  std::vector<double> run_ms;
  for (int i = 0; i < kRuns; i++) {
    bench::ProcessRun run = bench::RunDetached(dir, {"ONE", "TWO"});
    if (run.exit_status != 0) {
      std::fprintf(stderr, "listupd ended with %d\n", run.exit_status);
      return 1;
    }
    run_ms.push_back(run.seconds * 1000);
  }
  std::printf("whole run with two arguments: median %.1f ms, fastest %.1f ms (%d runs)\n",
              Median(run_ms), *std::min_element(run_ms.begin(), run_ms.end()), kRuns);

  auto machine = pc::MakeMachine(pc::HostProfile(80, 25));
  pc::SetCurrentMachine(machine.get());
  rtl::InitRuntime(0, nullptr);
  rtl::InitConsoleLibrary();
  Clock::time_point start = Clock::now();
  console::ConsoleStartup();
  std::printf("console start-up: %.2f ms\n", MsSince(start));
  // This must stay the process's first WaitMs call, or the figure loses the calibration. The
  // printed time still includes the 180 ms wait itself, so 200 ms would mean about 20 ms of extra
  // work.
  start = Clock::now();
  console::WaitMs(kWaitMs);
  std::printf("first WaitMs(%u), calibrating within it: %.1f ms (DelaySteps %u, step scale %u)\n",
              kWaitMs, MsSince(start), console::Delay().DelaySteps,
              console::Delay().DelayStepScale);

  std::vector<double> errors_ms;
  for (int i = 0; i < kWaits; i++) {
    start = Clock::now();
    console::WaitMs(kWaitMs);
    // The sign is kept: a wait of 179.5 ms is stored as -0.5. The median below can therefore show
    // a bias either way, while the worst case compares magnitudes.
    errors_ms.push_back(MsSince(start) - kWaitMs);
  }
  double worst = 0;
  for (double e : errors_ms) worst = std::max(worst, std::fabs(e));
  std::printf("WaitMs(%u): median error %+.2f ms (%+.2f %%), worst %.2f ms (%d waits)\n", kWaitMs,
              Median(errors_ms), Median(errors_ms) * 100 / kWaitMs, worst, kWaits);
  // The current machine is a plain pointer, so it is cleared before the unique_ptr destroys the
  // machine on return.
  pc::SetCurrentMachine(nullptr);
  return 0;
}
