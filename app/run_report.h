#ifndef LISTUPD_APP_RUN_REPORT_H_
#define LISTUPD_APP_RUN_REPORT_H_

// What a run tells besides its screen: the lines for standard error that wait until the screen
// is released (the usage after a wrong command line, the reason of every failure), and the
// report of what each job found (--report), as text for people or as one JSON object a line.
// Names are as the user gave them (host names, UTF-8 on the host) and go out as their bytes in
// the text form; JSON takes valid UTF-8 as it is and escapes every other byte.

#include <cstdint>
#include <string>
#include <vector>

namespace app {

// A file of the files directory that no entry names: its name as DOS sees it (its alias when
// the host name is no 8.3 name) and the host's long name (empty when it is the same).
struct UnnamedFile {
  std::string name;
  std::string long_name;
};

struct JobReport {
  std::string source;     // as given
  std::string target;     // as given; empty: standard output
  std::string files_dir;  // as given; empty: the current directory
  bool failed = false;
  std::string reason;                // why it failed, in the words of its line on stderr
  uint32_t entries_written = 0;      // entries of the new list (a first line each)
  uint32_t files_found = 0;          // different files the entries found
  std::vector<std::string> missing;  // names of entries whose file is not there, once each
  std::vector<UnnamedFile> unnamed;  // files that no entry names (new uploads)
  int64_t found_bytes = 0;           // what the files found hold together
  int64_t elapsed_ms = 0;            // the job's time
};

enum class ReportFormat { kText, kJsonLines };

struct RunReport {
  std::vector<JobReport> jobs;
  // Lines for standard error, each ended by a line feed, written once the screen is released.
  std::string error_lines;
};

// The one report of the process.
RunReport& Report();

// The report of Jobs for people: one block per job.
std::string ReportText(const std::vector<JobReport>& jobs);
// One JSON object per job, each on a line of its own.
std::string ReportJsonLines(const std::vector<JobReport>& jobs);
std::string FormatReport(const std::vector<JobReport>& jobs, ReportFormat format);

// Text as a JSON string, quotes included: valid UTF-8 as it is, control characters escaped,
// and a byte that is no part of valid UTF-8 as the character of that number (\u00XX).
std::string JsonString(const std::string& text);

}  // namespace app

#endif  // LISTUPD_APP_RUN_REPORT_H_
