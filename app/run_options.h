#ifndef LISTUPD_APP_RUN_OPTIONS_H_
#define LISTUPD_APP_RUN_OPTIONS_H_

// The options of a run, taken from the front of the host's arguments before the program sees
// its command line: --quiet (-q), --report[=FILE], --report-format=text|json; "--" ends them,
// and so does the first argument that is none of them. The program sees the arguments after
// them. Nothing of a list or of the screen depends on them.

#include <string>
#include <vector>

#include "app/run_report.h"

namespace app {

struct RunOptions {
  bool quiet = false;       // no screen at all; failures are still told on standard error
  bool report = false;      // the run report is written after the run
  std::string report_file;  // where it goes (empty: standard error)
  ReportFormat report_format = ReportFormat::kText;
};

// The options of this run (set up by TakeOptions).
RunOptions& Options();

struct TakenOptions {
  RunOptions options;
  std::vector<std::string> arguments;  // what follows the options: the program's arguments
  std::string error;  // not empty: the options are wrong, and this says how (no line end)
};

// Takes the options from Args (the host's arguments without the program's name).
TakenOptions TakeOptions(const std::vector<std::string>& args);

}  // namespace app

#endif  // LISTUPD_APP_RUN_OPTIONS_H_
