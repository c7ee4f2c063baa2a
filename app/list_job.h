#ifndef LISTUPD_APP_LIST_JOB_H_
#define LISTUPD_APP_LIST_JOB_H_

// Opening and closing the two lists of a job. Both work on the program's state (SourceReader,
// TargetFile and the job parameters, see program_state.h).
//
// A named target list is never written in place: the new list goes to a temporary file of
// this run's own in the target's directory (created new under the first free LUnnnnnn.$$$
// name and held by its handle from its first moment), and CloseLists puts it in the target's
// place once every byte of it was written and committed to the disk. A list cut short by a
// read failure or a failed write never takes the target's place, nor does one whose source
// is the target itself and was written to by another program after it was read to its end.
// Until then the old target stays as it was, so a run that ends early (a Ctrl-Break, a fatal
// error, a killed process, a full disk) loses nothing. Where the run can still act (an orderly
// halt before the job completed), an exit handler removes the temporary file; temporary files
// that runs cut short left behind, and that no running program holds, are removed by the next
// run that writes a list in that directory. The empty target name writes the new list to
// standard output as a stream, after whatever it holds, without a temporary file.

#include <cstdint>

#include "textutil/str255.h"

namespace app {

// The message lines, 20 characters each in code page 437, followed by the list's name.
constexpr char kCouldNotAccess[] = "\xFE Could not Access: ";
constexpr char kCouldNotCreate[] = "\xFE Could not create: ";

// The exit status of a run that ended on a failure it reported.
constexpr uint8_t kReportedFailureExitCode = 1;

// Shows the message line Prefix followed by Name and ends the run with the exit status of a
// reported failure; later control lines are not read.
[[noreturn]] void StopWith(const char* prefix, const textutil::Str255& name);

// Opens the source list for reading and sets up the new target list. Returns only when both
// are open. The run ends with a message line (StopWith) when the source list cannot be opened
// or its name does not fit DOS ("Could not Access" with the source list's name), when the files
// directory is not empty and names no directory that fits DOS ("Could not Access" with the
// files directory; nothing of the target is touched), or when the target list cannot be
// created (a missing or read-only directory, a name that is not valid or does not fit DOS, a
// read-only file, a directory, a file that another program keeps from being written).
void OpenLists();

// Ends the job on a lookup that failed instead of finding nothing (FileLookup::Failed: the files
// directory could not be read on, for want of a handle or of memory, of permission, or through
// a failing disk): an entry would otherwise be written as a missing file. The new list is
// discarded, the old target stays, and the run ends with "Could not Access" and the files
// directory.
[[noreturn]] void StopOnLookupFailure();

// Notes that the new list is not complete (a line did not fully reach the target list, or the
// source list could not be read to its end), so that the old target is kept.
void NoteNewListIncomplete();
// True once a line of the current job's new list failed to reach it.
bool NewListIncomplete();

// Closes both lists, puts a complete new target list in place of the old one and releases both
// objects. When the new list could not be completed or could not take the old one's place, the
// old target stays, the temporary file is removed and the run ends with "Could not create"
// and the target's name; so it does when the new list could not be written completely to
// standard output.
void CloseLists();

}  // namespace app

#endif  // LISTUPD_APP_LIST_JOB_H_
