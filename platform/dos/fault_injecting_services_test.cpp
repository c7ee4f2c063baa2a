/*
 * Runs the fault layer over the real host services in a scratch directory, so that both the
 * injected results and what reaches the disk can be checked. The tests cover a range of failing
 * calls with the counts kept, one shortened write, and the clearing of faults.
 */
#include "platform/dos/fault_injecting_services.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/dos/dos_test_support.h"
#include "platform/dos/host_services.h"

namespace dos {
namespace {

class FaultInjectingServicesTest : public ::testing::Test {
 protected:
  std::string Name(const std::string& relative) const { return dir_ / relative; }

  TestDirectory dir_;
  HostServices host_;
  // Holds a reference to host_, so it must be declared after it.
  FaultInjectingServices faulty_{host_};
};

TEST_F(FaultInjectingServicesTest, FailsTheChosenCallsAndCountsEveryCall) {
  dir_.WriteFile("a.txt", "a");
  faulty_.FailCall(Call::kOpen, 2, kAccessDenied, 3);
  std::string outcomes;
  for (int i = 0; i < 6; ++i) {
    // Reset every round to a marker value, so a handle left from an earlier open cannot hide a
    // write to the output.
    Handle handle = 0xFFFF;
    uint16_t error = faulty_.Open(Name("a.txt").c_str(), 0x40, &handle);
    outcomes += std::to_string(error);
    if (error == kOk) {
      faulty_.Close(handle);
    } else {
      EXPECT_EQ(handle, 0xFFFF) << "a failed call writes no output";
    }
  }
  // One digit per open: calls 2 to 4 give 5, access denied, and the three others succeed and are
  // closed.
  EXPECT_EQ(outcomes, "055500");
  EXPECT_EQ(faulty_.Calls(Call::kOpen), 6);
  EXPECT_EQ(faulty_.Calls(Call::kClose), 3);
  EXPECT_EQ(faulty_.Calls(Call::kRead), 0);
}

TEST_F(FaultInjectingServicesTest, ShortensTheChosenWrite) {
  Handle handle;
  ASSERT_EQ(faulty_.Create(Name("w.txt").c_str(), 0, &handle), kOk);
  faulty_.ShortenWrite(2, 3);
  uint16_t done = 0;
  EXPECT_EQ(faulty_.Write(handle, "first ", 6, &done), kOk);
  EXPECT_EQ(done, 6);
  EXPECT_EQ(faulty_.Write(handle, "second", 6, &done), kOk);
  EXPECT_EQ(done, 3) << "short, with the target's status";
  faulty_.Close(handle);
  // All 6 bytes of the first write, then 3 of the second.
  EXPECT_EQ(dir_.ReadFile("w.txt"), "first sec");
}

TEST_F(FaultInjectingServicesTest, ClearedFaultsNoLongerFire) {
  faulty_.FailCall(Call::kFindFirst, 1, kPathNotFound, 10);
  SearchRecord record;
  faulty_.SetTransferArea(&record);
  EXPECT_EQ(faulty_.FindFirst(Name("*.*").c_str(), 0), kPathNotFound);
  faulty_.ClearFaults();
  // This second call lies within the cleared range 1 to 10, so the answer now comes from the
  // host's search of the empty directory.
  EXPECT_EQ(faulty_.FindFirst(Name("*.*").c_str(), 0), kNoMoreFiles);
  EXPECT_EQ(faulty_.Calls(Call::kFindFirst), 2);
}

}  // namespace
}  // namespace dos
