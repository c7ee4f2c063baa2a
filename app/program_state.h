#ifndef LISTUPD_APP_PROGRAM_STATE_H_
#define LISTUPD_APP_PROGRAM_STATE_H_

#include <string>

#include "fileio/buffered_file.h"
#include "fileio/file_lookup.h"
#include "fileio/line_reader.h"
#include "fileio/target_replacement.h"
#include "platform/dos/dos_services.h"
#include "textutil/str255.h"

namespace app {

// Names here follow two rules. The state the system defines keeps the system's own names, in
// its mixed case: the job parameters (SourceListName, TargetListName, FilesDir), the batch's
// ControlFileName, ControlLine and ControlReader, the lists of a job (SourceReader, TargetFile)
// and Lookup. What the project adds follows the project's style: its own records (JobOutcome,
// EntryObserver) name their fields in lower case with underscores; its fields in ProgramState
// itself (SourceGiven, TargetGiven, FilesDirGiven, ControlGiven, Outcome, Replacement, Observer)
// take the mixed case of the record they sit in, so that ProgramState reads in one style.

// How the current job is going, for the messages on standard error and the run report.
struct JobOutcome {
  bool failed = false;  // a message line was shown for it
  std::string reason;   // why, as its line on standard error says
  // What the first failure that made the new list incomplete met on the host, and whether it
  // was a write (or commit) of the new list rather than a read of the source list.
  bool incomplete_noted = false;
  bool incomplete_writing = false;
  uint16_t incomplete_status = 0;  // the status word of the failed read or write
  dos::ExtendedError incomplete_cause;
};

// Told of every entry the conversion writes (see ConvertList), for the run report.
class EntryObserver {
 public:
  virtual ~EntryObserver() = default;
  // The entry of Name was written; Found is the lookup that found its file, or null when the
  // entry names no file or its file is not there.
  virtual void EntryWritten(const textutil::Str255& name, const fileio::FileLookup* found) = 0;
};

// The state of the list updater. It exists once for the whole run and belongs to the program
// driver; the job steps (OpenLists, ConvertList, CloseLists) take no arguments and work on it.
// The three job parameters are the only channel from the driver to the job steps.
struct ProgramState {
  // The job parameters: the list read, the list written (empty: standard output) and the
  // directory the listed files are looked up in (empty or ending in a backslash).
  textutil::Str255 SourceListName;
  textutil::Str255 TargetListName;
  textutil::Str255 FilesDir;
  // The same as the user gave them (case and form kept), for what is said of the job on
  // standard error and in the run report.
  std::string SourceGiven;
  std::string TargetGiven;
  std::string FilesDirGiven;
  JobOutcome Outcome;

  // Batch mode: the control file (empty when there is none) and the line being worked on.
  textutil::Str255 ControlFileName;
  std::string ControlGiven;
  textutil::Str255 ControlLine;
  fileio::LineReader ControlReader;

  // The lists of the current job, set up and released by every job.
  fileio::LineReader SourceReader;
  fileio::BufferedFile TargetFile;
  fileio::TargetReplacement Replacement;  // how TargetFile reaches its place (list_job.h)

  // Finds the listed files; set up once per run and used by every job.
  fileio::FileLookup Lookup;

  // Told of the entries of the current job, when a report is wanted (null: none).
  EntryObserver* Observer = nullptr;
};

// The one state of the process.
ProgramState& Program();

}  // namespace app

#endif  // LISTUPD_APP_PROGRAM_STATE_H_
