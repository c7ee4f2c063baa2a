#ifndef LISTUPD_APP_PROGRAM_DRIVER_H_
#define LISTUPD_APP_PROGRAM_DRIVER_H_

#include <cstdint>

namespace app {

// Exit statuses: the run did its work; a wrong command line (the usage on standard error).
// A reported failure is kReportedFailureExitCode (list_job.h).
constexpr uint8_t kDoneExitCode = 0;
constexpr uint8_t kUsageExitCode = 2;

// The program driver. With three arguments (source list, target list, files directory) it runs
// one job; with one argument that names an existing file it runs one job per line of that
// control file. One argument that names nothing is reported by its name; any other number of
// arguments shows the usage on standard error. A job that fails is reported where it happens
// and the batch goes on with the next line. Returns the exit status: kDoneExitCode, or
// kReportedFailureExitCode when any job (or the control file) failed, or kUsageExitCode.
uint8_t RunProgram();

// Adds the usage text to what standard error gets once the screen is released.
void ShowUsageOnStandardError();

// Sets ControlFileName to argument 1 in upper case when that names an existing directory entry
// of any kind; otherwise leaves it empty.
void ReadControlArgument();

}  // namespace app

#endif  // LISTUPD_APP_PROGRAM_DRIVER_H_
