#ifndef LISTUPD_APP_PROGRAM_STATE_H_
#define LISTUPD_APP_PROGRAM_STATE_H_

#include "fileio/buffered_file.h"
#include "fileio/file_lookup.h"
#include "fileio/line_reader.h"
#include "fileio/target_replacement.h"
#include "platform/dos/dos_services.h"
#include "textutil/str255.h"

namespace app {

// The state of the list updater. It exists once for the whole run and belongs to the program
// driver; the job steps (OpenLists, ConvertList, CloseLists) take no arguments and work on it.
// The three job parameters are the only channel from the driver to the job steps.
struct ProgramState {
  // The job parameters: the list read, the list written (empty: standard output) and the
  // directory the listed files are looked up in (empty or ending in a backslash).
  textutil::Str255 SourceListName;
  textutil::Str255 TargetListName;
  textutil::Str255 FilesDir;

  // Batch mode: the control file (empty when there is none) and the line being worked on.
  textutil::Str255 ControlFileName;
  textutil::Str255 ControlLine;
  fileio::LineReader ControlReader;

  // The lists of the current job, set up and released by every job.
  fileio::LineReader SourceReader;
  fileio::BufferedFile TargetFile;
  fileio::TargetReplacement Replacement;  // how TargetFile reaches its place (list_job.h)

  // Finds the listed files; set up once per run and used by every job.
  fileio::FileLookup Lookup;
};

// The one state of the process.
ProgramState& Program();

}  // namespace app

#endif  // LISTUPD_APP_PROGRAM_STATE_H_
