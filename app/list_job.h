#ifndef LISTUPD_APP_LIST_JOB_H_
#define LISTUPD_APP_LIST_JOB_H_

// Opening and closing the two lists of a job. Both work on the program's state (SourceReader,
// TargetFile and the job parameters, see program_state.h).
//
// A named target list is never written in place: the new list goes to a temporary file in the
// target's directory, and CloseLists puts it in the target's place once both lists are closed
// and every byte of it was written. A list cut short by a read failure or a failed write never
// takes the target's place. Until then the old target stays as it was, so a run that
// ends early (a Ctrl-Break, a fatal error, a killed process, a full disk) loses nothing, and a
// target that is the source list itself gets the converted old content. Where the run can still
// act (an orderly halt before the job completed), an exit handler removes the temporary file.
// The empty target name writes the new list to standard output, without a temporary file.

// The message lines, 20 characters each in code page 437, followed by the list's name.
constexpr char kCouldNotAccess[] = "\xFE Could not Access: ";
constexpr char kCouldNotCreate[] = "\xFE Could not create: ";

// Opens the source list for reading and sets up the new target list. Returns only when both
// are open. When the source list cannot be opened, or the target list could not be created (a
// missing directory, an invalid name, a read-only file, a directory, a file that another
// program keeps from being written), the message line goes to standard output and the run ends
// with exit status 0; later control lines are not read.
void OpenLists();

// Notes that the new list is not complete (a line did not fully reach the target list, or the
// source list could not be read to its end), so that the old target is kept.
void NoteNewListIncomplete();
// True once a line of the current job's new list failed to reach it.
bool NewListIncomplete();

// Closes both lists, puts a complete new target list in place of the old one and releases both
// objects. Failures while closing are silent: when the new list could not be completed or the
// old target cannot be removed, the old target stays and the temporary file is removed.
void CloseLists();

#endif  // LISTUPD_APP_LIST_JOB_H_
