#ifndef LISTUPD_FILEIO_TARGET_REPLACEMENT_H_
#define LISTUPD_FILEIO_TARGET_REPLACEMENT_H_

// The new list of a job, from the moment its target is set up to the moment it takes the old
// list's place: the one owner of the temporary file, of what identifies the source list as it
// was read, and of the rules of the replace.
//
// A named target list is never written in place: the new list goes to a temporary file of
// this run's own in the target's directory (created new under the first free LUnnnnnn.$$$
// name and held by its handle from its first moment), and Finish puts it in the target's place
// once every byte of it was written and committed to the disk. It takes the place only where
//   - the new list is complete (no line failed, the source was read to its end);
//   - the source's name still names the file that was opened, of the size and change time it
//     had then, at the end of the read: a list renamed over, deleted, overwritten, truncated or
//     appended to meanwhile was not read as it is;
//   - the target's name still leads where it led at the start: no symbolic link where there was
//     none, the same link where there was one;
//   - for a list refreshed in place (the target is the source), the name still names the very
//     file read, unchanged, at the last moment before the replace.
// Otherwise the old target stays as it is, the temporary file is removed and Finish reports
// failure. The empty target name writes the new list to standard output as a stream, from where
// that handle stands, without a temporary file; a device takes it as it is written.

#include <cstdint>

#include "fileio/buffered_file.h"
#include "platform/dos/dos_services.h"
#include "textutil/str255.h"

namespace fileio {

class TargetReplacement {
 public:
  // Where SetUp or Finish failed, for the reason a caller gives.
  enum class Failure : uint8_t {
    kNone,
    kOldTarget,      // the existing target cannot be written (read-only, a directory, held)
    kNewEntry,       // no entry can be made beside the target (the check or the temporary file)
    kTargetName,     // the target's name does not fit DOS or names nothing
    kWriteList,      // the new list could not be written completely or committed
    kSourceChanged,  // what was read is not what the source (or the target) is now
    kReplace,        // the new list could not take the old one's place
  };

  // Notes the source list just opened on Source (its name as Source recorded it). False when
  // its name no longer names the file open, or names it through a link that is not to be
  // followed: the source cannot be trusted to be what was asked for.
  bool NoteSourceOpened(const BufferedFile& source);

  // Sets up File for the new list of Target_name: standard output for the empty name, the
  // device for a device, otherwise this run's temporary file beside the target (temporary
  // files that earlier runs of this user left behind there, and that no program holds, are
  // removed first). False when the target cannot be written: a missing or read-only directory,
  // a name that is not valid or does not fit DOS, a read-only file, a directory, a file that
  // another program keeps from being written, a link that is not to be followed.
  bool SetUp(BufferedFile& file, const textutil::Str255& target_name);

  // Notes that the new list is not complete (a line did not fully reach it, or the source list
  // could not be read to its end).
  void NoteIncomplete() { incomplete_ = true; }
  bool Incomplete() const { return incomplete_; }
  // Why the last SetUp or Finish failed.
  Failure failure() const { return failure_; }

  // Notes the end of the read: Source has been read up to Position. The source must still be
  // what was opened (see above).
  void NoteSourceAtEnd(const BufferedFile& source, int32_t position);

  // Closes File and, for a named target, puts the complete new list in the target's place.
  // False when the new list could not be completed or could not take the place (the old
  // target then stays and the temporary file is gone), or could not be written completely to
  // standard output.
  bool Finish(BufferedFile& file);

  // Whether File holds a temporary file with an unfinished list.
  bool Pending() const { return pending_; }
  // Removes the unfinished temporary file that File holds (a run that ends before Finish).
  void Discard(BufferedFile& file);

  // The name the new list takes at the end, and the temporary file meanwhile.
  const textutil::Str255& Target() const { return target_; }
  const textutil::Str255& Temporary() const { return temporary_; }
  // Whether the target is the source list itself (a list refreshed in place).
  bool InPlace() const { return in_place_; }

 private:
  enum class Check { kUsable, kUnusable, kChanged };
  bool SetUpNamed(BufferedFile& file, const textutil::Str255& target_name);
  Check CheckOldTarget(BufferedFile& file, const textutil::Str255& target_name,
                       const textutil::Str255& found_name, uint8_t attribute);
  Check CheckNewTarget(BufferedFile& file, const textutil::Str255& target_name);
  bool CreateTemporaryFile(BufferedFile& file, const textutil::Str255& dir);
  uint16_t Replace();

  bool named_ = false;          // the new list replaces a named target
  textutil::Str255 target_;     // the name the new list takes at the end
  textutil::Str255 temporary_;  // this run's own file the new list is written to meanwhile
  bool pending_ = false;        // File holds the temporary file with an unfinished list
  bool incomplete_ = false;
  bool source_changed_ = false;
  Failure failure_ = Failure::kNone;
  bool in_place_ = false;
  textutil::Str255 source_name_;
  bool source_known_ = false;                    // source_ holds the source's identity
  dos::Services::FileIdentity source_;           // the source as it was opened
  dos::Services::FileIdentity target_as_found_;  // the target at the start
};

}  // namespace fileio

#endif  // LISTUPD_FILEIO_TARGET_REPLACEMENT_H_
