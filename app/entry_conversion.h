#ifndef LISTUPD_APP_ENTRY_CONVERSION_H_
#define LISTUPD_APP_ENTRY_CONVERSION_H_

#include <string_view>

#include "textutil/str255.h"

namespace app {

// Converts the source list of the current job into the target list: every non-empty line
// becomes an entry with the named file's current size and date and its description wrapped
// into 45 columns. Expects SourceReader open at its start, TargetFile freshly created and Lookup
// set up (program_state.h). A read failure ends the conversion there, and the
// list converted so far does not replace the old target.
void ConvertList();

// Sends one finished line (its CR LF included) first to the standard text output, as one write
// statement, then to the target list with one WriteBlock.
void WriteListLine(const textutil::Str255& line);
void WriteListLine(std::string_view line);

}  // namespace app

#endif  // LISTUPD_APP_ENTRY_CONVERSION_H_
