#ifndef LISTUPD_APP_JOB_FINDINGS_H_
#define LISTUPD_APP_JOB_FINDINGS_H_

// What one job found, for the run report: the entries it wrote, the files they found and the
// bytes these hold, the entries whose file is missing, and the files of the files directory
// that no entry names (new uploads).

#include <set>
#include <string>

#include "app/program_state.h"
#include "app/run_report.h"

namespace app {

class JobFindings final : public EntryObserver {
 public:
  void EntryWritten(const textutil::Str255& name, const fileio::FileLookup* found) override;

  // Fills in Report's counts and names. Files_dir: the job's files directory as DOS holds it
  // (empty or ending in a backslash); its ordinary files that no entry found are the unnamed
  // ones, except the job's own lists and the temporary files of list jobs.
  void FillIn(const textutil::Str255& files_dir, const textutil::Str255& source,
              const textutil::Str255& target, JobReport& report) const;

 private:
  uint32_t entries_ = 0;
  std::set<std::string> found_;  // DOS names of the files found
  int64_t found_bytes_ = 0;
  std::set<std::string> missing_seen_;
  std::vector<std::string> missing_;  // in the order of the list
};

// Whether Name (a DOS name as find first gives it) is a temporary name of list jobs.
bool IsListJobTemporaryName(std::string_view name);

}  // namespace app

#endif  // LISTUPD_APP_JOB_FINDINGS_H_
