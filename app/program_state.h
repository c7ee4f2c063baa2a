#ifndef LISTUPD_APP_PROGRAM_STATE_H_
#define LISTUPD_APP_PROGRAM_STATE_H_

#include "fileio/buffered_file.h"
#include "fileio/file_lookup.h"
#include "fileio/line_reader.h"
#include "textutil/str255.h"

// The state of the list updater. It exists once for the whole run and belongs to the program
// driver; the job steps (OpenLists, ConvertList, CloseLists) take no arguments and work on it.
// The three job parameters are the only channel from the driver to the job steps.
struct ProgramState {
  // The job parameters: the list read, the list written (empty: standard output) and the
  // directory the listed files are looked up in (empty or ending in a backslash).
  Str255 SourceListName;
  Str255 TargetListName;
  Str255 FilesDir;

  // Batch mode: the control file (empty when there is none) and the line being worked on.
  Str255 ControlFileName;
  Str255 ControlLine;
  LineReader ControlReader;

  // The lists of the current job, set up and released by every job.
  LineReader SourceReader;
  BufferedFile TargetFile;

  // Finds the listed files; set up once per run and used by every job.
  FileLookup Lookup;
};

// The one state of the process.
ProgramState& Program();

#endif  // LISTUPD_APP_PROGRAM_STATE_H_
