#ifndef LISTUPD_APP_LIST_JOB_H_
#define LISTUPD_APP_LIST_JOB_H_

// Opening and closing the two lists of a job. Both work on the program's state (SourceReader,
// TargetFile and the job parameters, see program_state.h).
//
// How the new list reaches the target's place, and when it does not, is the business of
// fileio's TargetReplacement (target_replacement.h), which the program's state holds as
// Replacement: a temporary file beside the target, replaced only while the source is what was
// read and the target leads where it led. Until then the old target stays as it was, so a run
// that ends early (a Ctrl-Break, a fatal error, a killed process, a full disk) loses nothing.
// Where the run can still act (an orderly halt before the job completed), an exit handler
// removes the temporary file; temporary files that runs of the same user cut short left
// behind, and that no running program holds, are removed by the next run that writes a list
// in that directory.

#include <cstdint>

#include "textutil/str255.h"

namespace app {

// The message lines, 20 characters each in code page 437, followed by the list's name.
constexpr char kCouldNotAccess[] = "\xFE Could not Access: ";
constexpr char kCouldNotCreate[] = "\xFE Could not create: ";

// The exit status of a run in which a failure was reported.
constexpr uint8_t kReportedFailureExitCode = 1;

// The steps at which a job, or the batch, fails: they decide how the reason is told.
enum class FailedStep {
  kOpenSource,     // the source list could not be opened
  kFilesDir,       // the files directory is no directory that can be used
  kOldTarget,      // the existing target cannot be written (read-only, a directory, held)
  kNewEntry,       // no entry can be made beside the target (the check or the temporary file)
  kTargetName,     // the target's name does not fit DOS or names nothing
  kWriteList,      // the new list could not be written completely or committed
  kReadSource,     // the source list could not be read to its end
  kSourceChanged,  // the list refreshed in place was written to by another program meanwhile
  kReplace,        // the new list could not take the old one's place
  kOpenControl,    // the control file could not be opened
  kReadControl,    // the control file could not be read on
};

// Shows the message line Prefix followed by Name and notes the failure of the current job
// (the run will end with the exit status of a reported failure), with the reason Step and the
// last DOS failure give. The run goes on.
void FailJob(const char* prefix, const textutil::Str255& name, FailedStep step);

// Opens the source list for reading and sets up the new target list. True when both are open;
// false when the job failed (FailJob), its lists then released: when the source list cannot be
// opened or its name does not fit DOS ("Could not Access" with the source list's name), when
// the files directory names no directory that fits DOS and that can be listed and searched
// ("Could not Access" with the files directory; nothing of the target is touched), or when the
// target list cannot be created (a missing or read-only directory, a name that is not valid or does
// not fit DOS, a read-only file, a directory, a file that another program keeps from being
// written).
bool OpenLists();

// Notes that a lookup of the current job failed instead of finding nothing (FileLookup::Failed:
// the files directory could not be read on, for want of a handle or of memory, of permission,
// or through a failing disk), which no entry may be written as a missing file for: the
// conversion stops, and CloseLists discards the new list, keeps the old target and fails the
// job with "Could not Access" and the files directory, for the reason the lookup met.
void NoteLookupFailed();
// True once a lookup of the current job failed.
bool LookupFailed();

// Notes that the new list is not complete (a line did not fully reach the target list, or the
// source list could not be read to its end), so that the old target is kept.
void NoteNewListIncomplete();
// True once a line of the current job's new list failed to reach it.
bool NewListIncomplete();

// Closes both lists, puts a complete new target list in place of the old one and releases both
// objects. When the new list could not be completed or could not take the old one's place, the
// old target stays, the temporary file is removed and the job fails with "Could not create"
// and the target's name; so it does when the new list could not be written completely to
// standard output.
void CloseLists();

}  // namespace app

#endif  // LISTUPD_APP_LIST_JOB_H_
