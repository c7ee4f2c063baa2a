#include "app/failure_reason.h"

#include "app/program_state.h"
#include "app/run_report.h"
#include "fileio/file_lookup.h"
#include "platform/dos/dos_services.h"
#include "platform/dos/transfer_area.h"

namespace app {

using fileio::FileLookup;
using textutil::Str255;
using textutil::ZString;

namespace {

constexpr const char* kProgramName = "listupd: ";
constexpr int kMaxDirChars = 67;  // a directory DOS takes, with its drive and last backslash

// The host's own words for a failure, or Fallback where the host said nothing.
std::string HostWords(const dos::ExtendedError& error, const char* fallback) {
  return error.host_errno != 0 && !error.host_text.empty() ? error.host_text : fallback;
}

// The host's words with a small first letter, as they stand after a colon in a sentence.
std::string LowerFirst(std::string text) {
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] + 32);
  return text;
}

// The reason a name that does not fit DOS is refused: how long it is once expanded.
std::string TooLong(const Str255& name, bool directory) {
  const size_t chars = FileLookup::ExpandedChars(name);
  const int limit = directory ? kMaxDirChars : dos::kMaxNameChars;
  if (!directory && chars <= static_cast<size_t>(limit)) {
    return "directory name longer than DOS allows (more than " + std::to_string(kMaxDirChars) +
           " characters)";
  }
  return "name longer than DOS allows (" + std::to_string(chars) + " > " + std::to_string(limit) +
         " characters)";
}

// What DOS finds under Name now (entries of every kind): its attribute, or -1 for nothing.
int AttributeOf(const Str255& name) {
  dos::Services& services = dos::Current();
  dos::ScopedTransferArea area(services);
  const ZString z(name);
  if (services.FindFirst(z.z, dos::kDirectory) != dos::kOk) return -1;
  return area.record().attribute;
}

bool IsDirectory(const Str255& name) {
  const int attribute = AttributeOf(name);
  return attribute >= 0 && (attribute & dos::kDirectory) != 0;
}

// Why a name that does not open could not be opened.
std::string WhyNotOpened(const Str255& name, const dos::ExtendedError& error) {
  if (name.Empty()) return "No such file or directory";
  if (!FileLookup::FitsDos(name)) return TooLong(name, false);
  if (IsDirectory(name)) return "Is a directory";
  switch (error.code) {
    case dos::kOk:  // the name's search found nothing
    case dos::kFileNotFound:
    case dos::kPathNotFound:
    case dos::kNoMoreFiles:
      return HostWords(error, "No such file or directory");
    case dos::kAccessDenied:
      return HostWords(error, "in use by another program (sharing violation)");
    case dos::kTooManyOpenFiles:
      return HostWords(error, "Too many open files");
    default:
      return HostWords(error, "Permission denied");
  }
}

std::string WhyFilesDir(const Str255& dir, const dos::ExtendedError& error) {
  if (!FileLookup::FitsDos(dir + "NUL")) return TooLong(dir, true);
  Str255 bare = dir;
  if (bare.Length() > 1 && bare.View().back() == '\\')
    bare = Str255(bare.View().substr(0, bare.Length() - 1));
  const int attribute = AttributeOf(bare);
  if (attribute >= 0 && (attribute & dos::kDirectory) == 0) return "Not a directory";
  return HostWords(error, "No such file or directory");
}

// Why the target could not be made, replaced or completed.
std::string WhyNotCreated(FailedStep step, const Str255& name, const dos::ExtendedError& error) {
  switch (step) {
    case FailedStep::kWriteList:
      if (error.code == dos::kInsufficientDiskSpace) {
        return LowerFirst(HostWords(error, "no space left on device"));
      }
      return error.host_errno != 0 ? error.host_text
                                   : "the new list could not be written completely";
    case FailedStep::kSourceChanged:
      return "another program wrote to the list while it was refreshed; it is kept as it was";
    case FailedStep::kReplace:
      return "the new list could not take the old one's place (" +
             HostWords(error, "in use by another program") + ")";
    default:
      break;
  }
  if (!FileLookup::FitsDos(name)) return TooLong(name, false);
  const int attribute = AttributeOf(name);
  if (attribute >= 0 && (attribute & dos::kDirectory) != 0) return "Is a directory";
  if (attribute >= 0 && (attribute & dos::kReadOnly) != 0) {
    return "the list is read-only (Permission denied)";
  }
  if (error.code == dos::kPathNotFound || error.code == dos::kFileNotFound ||
      error.code == dos::kNoMoreFiles) {
    return HostWords(error, "No such file or directory");
  }
  if (step == FailedStep::kOldTarget && error.host_errno == 0) {
    return "in use by another program (sharing violation)";
  }
  if (step == FailedStep::kNewEntry || error.host_errno != 0) {
    return "the directory is not writable (" + HostWords(error, "Permission denied") + ")";
  }
  return HostWords(error, "Permission denied");
}

std::string WhyNotRead(const dos::ExtendedError& error) {
  if (error.code == dos::kAccessDenied && error.host_errno == 0) {
    return "a part of it is locked by another program";
  }
  return HostWords(error, "Input/output error");
}

// The line's start: what could not be done, to which name.
std::string Subject(FailedStep step) {
  ProgramState& s = Program();
  switch (step) {
    case FailedStep::kOpenSource:
      return "cannot open " + s.SourceGiven;
    case FailedStep::kReadSource:
      return "cannot read " + s.SourceGiven;
    case FailedStep::kFilesDir:
      return "files directory '" + s.FilesDirGiven + "'";
    case FailedStep::kOpenControl:
      return "cannot open control file " + s.ControlGiven;
    case FailedStep::kReadControl:
      return "cannot read control file " + s.ControlGiven;
    default: {
      const std::string& target = s.TargetGiven;
      return "cannot create " + (target.empty() ? std::string("standard output") : target);
    }
  }
}

}  // namespace

std::string ReasonFor(FailedStep step, const Str255& name, const dos::ExtendedError& error) {
  switch (step) {
    case FailedStep::kOpenSource:
    case FailedStep::kOpenControl:
      return WhyNotOpened(name, error);
    case FailedStep::kReadSource:
    case FailedStep::kReadControl:
      return WhyNotRead(error);
    case FailedStep::kFilesDir:
      return WhyFilesDir(name, error);
    default:
      return WhyNotCreated(step, name, error);
  }
}

void NoteFailure(FailedStep step, const Str255& name) {
  ProgramState& s = Program();
  const bool incomplete = step == FailedStep::kWriteList || step == FailedStep::kReadSource;
  const dos::ExtendedError error = incomplete && s.Outcome.incomplete_noted
                                       ? s.Outcome.incomplete_cause
                                       : dos::Current().GetExtendedError();
  // The failed call's own status tells its code. A refusal DOS made itself (a sharing
  // conflict, a missing directory found in its listing) leaves no host error, and what Get
  // Extended Error holds then belongs to an earlier call: only the code is told.
  uint16_t status = dos::kOk;
  switch (step) {
    case FailedStep::kOpenSource:
      status = s.SourceReader.LastStatus;
      break;
    case FailedStep::kOpenControl:
      status = s.ControlReader.LastStatus;
      break;
    case FailedStep::kOldTarget:
    case FailedStep::kNewEntry:
      status = s.TargetFile.Status;
      break;
    case FailedStep::kWriteList:
    case FailedStep::kReadSource:
      if (s.Outcome.incomplete_noted) status = s.Outcome.incomplete_status;
      break;
    default:
      break;
  }
  dos::ExtendedError told = error;
  if (status != dos::kOk && status < fileio::kStatusReadStalled && status != told.code) {
    told = dos::ExtendedError{};
    told.code = status;
  }
  const std::string reason = ReasonFor(step, name, told);
  s.Outcome.failed = true;
  s.Outcome.reason = reason;
  AddErrorLine(kProgramName + Subject(step) + ": " + reason);
}

void NoteIncompleteCause(bool writing) {
  JobOutcome& outcome = Program().Outcome;
  if (outcome.incomplete_noted) return;
  outcome.incomplete_noted = true;
  outcome.incomplete_writing = writing;
  const ProgramState& s = Program();
  outcome.incomplete_status = writing ? s.TargetFile.Status : s.SourceReader.LastStatus;
  outcome.incomplete_cause = dos::Current().GetExtendedError();
}

FailedStep IncompleteStep(FailedStep otherwise) {
  const JobOutcome& outcome = Program().Outcome;
  return outcome.incomplete_noted && !outcome.incomplete_writing ? FailedStep::kReadSource
                                                                 : otherwise;
}

void AddErrorLine(const std::string& line) {
  Report().error_lines += line + "\n";
}

}  // namespace app
