#ifndef LISTUPD_FILEIO_FILE_LOOKUP_H_
#define LISTUPD_FILEIO_FILE_LOOKUP_H_

#include <cstdint>
#include <string_view>

#include "platform/dos/dos_services.h"
#include "textutil/date_format.h"
#include "textutil/str255.h"

namespace fileio {

// Finds one file by name in its directory and reports what the directory says of it.
class FileLookup {
 public:
  // Error := 1 (nothing searched yet). attr_mask is not used (see Attr), so callers leave it
  // out; it stays for the form in which the lookup has always been set up.
  void Init(uint16_t attr_mask = 0);
  // Releases the lookup; its last results stay readable and Find may be used again.
  void Done();
  // Expands Name to a full upper-case path (drive, current directory, "." and ".." resolved,
  // "\" and "/" both separators) and asks DOS for the first matching entry. A name whose full
  // path does not fit DOS (more than 79 characters, or a directory of more than 67) is never
  // cut: nothing is searched, Fits() is false and Error is 3 (path not found).
  void Find(const textutil::Str255& name);
  // Find(Dir + Name), for many names in one directory: that Dir is in full form already is
  // seen once for the directory, not again for every name in it.
  void FindIn(const textutil::Str255& dir, const textutil::Str255& name);

  // The long-name find (714Eh) of Dir + Name, for a name that is no DOS name: Dir is a
  // directory as ExpandedDirectory gives it, Name is looked up by its full spelling, case
  // aside, among the long names and the short ones of that directory, and never as a pattern.
  // Found, FileSize, FileTime, FoundName (the entry's DOS name or alias) and FullSize tell what
  // was found, as after Find; Dir is left as it was. Name is taken up to its first 0; one that
  // does not fit the long-name functions is not searched for: Error is 3.
  void FindLong(const textutil::Str255& dir, std::string_view name);
  // Whether Name is one that Find looks up as DOS does: a valid 8.3 name, or a pattern of that
  // form ("*" and "?" standing for name characters). Any other name is for FindLong.
  static bool IsDosName(std::string_view name);
  // The directory part of Name expanded as Find expands it (drive, current directory, "." and
  // ".." resolved), ending in a backslash; empty when it does not fit DOS.
  static textutil::Str255 ExpandedDirectory(const textutil::Str255& name);
  // Whether Name fits DOS once expanded (see Find), without a search.
  static bool FitsDos(const textutil::Str255& name);
  // How many characters Name has once expanded (see Find).
  static size_t ExpandedChars(const textutil::Str255& name);
  // A lookup set up, searched for Name and released: what it found stays readable.
  static FileLookup Of(const textutil::Str255& name);

  // Whether the last name given to Find fits DOS once expanded.
  bool Fits() const { return fits_; }

  bool Found() const { return Error == 0; }
  // Whether the last search failed itself instead of finding nothing: the directory (or one on
  // its path, or the entry found) is there but could not be read, for want of a handle or of
  // memory, of permission, or through a failing disk. Only 2, 3 and 18 say that the name is not
  // there.
  bool Failed() const {
    return Error != 0 && Error != 1 && Error != dos::kFileNotFound && Error != dos::kPathNotFound &&
           Error != dos::kNoMoreFiles;
  }
  textutil::Str255 FoundName() const;
  textutil::Str255 FullName() const;
  // The size of the entry found, held at 2^31 - 1 as the 32-bit field of the search record is.
  int32_t FileSize() const;
  // The size of the entry found in full, as the long-name find gives it (after Find, the
  // 32-bit size); 0 when nothing was found.
  int64_t FullSize() const;
  textutil::PackedDateTime FileTime() const;

  // 0 found; 2, 3, 18 nothing found; 4, 5, 8 the search failed (Failed); 1 before any search.
  uint16_t Error = 1;
  dos::SearchRecord Entry = {};
  textutil::Str255 Dir;       // at most 67 characters, ends in a backslash
  textutil::Str255 NamePart;  // at most 8
  textutil::Str255 ExtPart;   // at most 4, with its dot
  // The mask given to Init is not used: a lookup only ever finds ordinary, read-only and
  // archive files (Attr is always 21h).
  uint16_t Attr = 0;

 private:
  // Searches for a full name as ExpandName writes it, cut at its first 0.
  void SearchFullName(std::string_view expanded);
  // SearchFullName(Dir + Name) for a Dir in full form ending in a backslash and a Name that is
  // one plain component (IsPlainComponent), at most 255 characters together.
  void SearchInDirectory(std::string_view dir, std::string_view name);
  // NamePart and ExtPart of the name part of a full name.
  void SetNameParts(std::string_view file_name);
  // Searches for Dir + Name (Dir may be the whole name) once Dir and fits_ are set.
  void StartSearch(std::string_view dir, std::string_view name);

  bool fits_ = true;
  // The size that the last FindLong found; valid while full_size_valid_.
  uint64_t full_size_ = 0;
  bool full_size_valid_ = false;
  // The directory FindIn was given last (none yet: the empty one, which is not in full form),
  // and whether it is in full form, ending in a backslash.
  textutil::Str255 known_dir_;
  bool known_dir_full_ = false;
  // Whether that directory holds no 0, so that DOS takes it whole.
  bool known_dir_whole_ = false;
};

}  // namespace fileio

#endif  // LISTUPD_FILEIO_FILE_LOOKUP_H_
