#ifndef LISTUPD_APP_FAILURE_REASON_H_
#define LISTUPD_APP_FAILURE_REASON_H_

// Why a job failed, told in the user's terms: one line for standard error in the form Linux
// programs use ("listupd: cannot create PATH: REASON"), with the name as the user gave it and
// the reason from the step that failed, the last failure DOS reports (Get Extended Error, with
// what the host said of it) and what DOS says of the name now. The line waits in the run
// report until the screen is released.

#include <string>

#include "app/list_job.h"
#include "platform/dos/dos_services.h"
#include "textutil/str255.h"

namespace app {

// Notes the failure of the current job (or of the batch) at Step; Name is the one its message
// line shows. The job counts as failed and its reason line is kept.
void NoteFailure(FailedStep step, const textutil::Str255& name);

// Keeps what the last DOS failure met as the cause of the current job's new list being
// incomplete. Writing: a write or commit of the new list failed; otherwise a read of the
// source list. Only the first cause of a job is kept.
void NoteIncompleteCause(bool writing);
// The step an incomplete new list failed at: kReadSource when its cause was a read, else
// Otherwise.
FailedStep IncompleteStep(FailedStep otherwise);

// Adds Line (without its line feed) to what standard error gets once the screen is released.
void AddErrorLine(const std::string& line);

// The reason text for a failure at Step, from Name (as DOS holds it) and Error (what the
// failed call met); exposed for tests.
std::string ReasonFor(FailedStep step, const textutil::Str255& name,
                      const dos::ExtendedError& error);

}  // namespace app

#endif  // LISTUPD_APP_FAILURE_REASON_H_
