#ifndef LISTUPD_APP_PROGRAM_DRIVER_H_
#define LISTUPD_APP_PROGRAM_DRIVER_H_

namespace app {

// The program driver. With three arguments (source list, target list, files directory) it runs
// one job; with one argument that names an existing file it runs one job per line of that
// control file; one argument that names nothing runs one job with empty parameters. Any other
// number of arguments does nothing. The driver prints nothing itself; it returns when the run
// is over, and the caller ends the run with exit status 0. A job that cannot open its lists
// ends the run inside OpenLists.
void RunProgram();

// Sets ControlFileName to argument 1 in upper case when that names an existing directory entry
// of any kind; otherwise leaves it empty.
void ReadControlArgument();

}  // namespace app

#endif  // LISTUPD_APP_PROGRAM_DRIVER_H_
