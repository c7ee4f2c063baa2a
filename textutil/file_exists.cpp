#include "platform/dos/dos_services.h"
#include "platform/dos/transfer_area.h"
#include "textutil/string_util.h"

namespace textutil {

// Asks DOS's find first for Name with every kind of entry allowed, so directories, hidden and
// system files and names with matching wildcards all count as existing. Any error of the
// search (no match, no such path, invalid drive) means the name does not exist.
bool FileExists(Str255 name) {
  constexpr uint16_t kAnyEntry = dos::kReadOnly | dos::kHidden | dos::kSystem | dos::kVolumeLabel |
                                 dos::kDirectory | dos::kArchive;
  static_assert(kAnyEntry == 63);
  // A name that does not fit DOS is never cut to one that might exist.
  if (name.Length() > dos::kMaxNameChars) return false;
  char name_z[dos::kMaxNameChars + 1];
  name.CopyZ(name_z);
  dos::Services& services = dos::Current();
  const dos::ScopedTransferArea area(services);
  return services.FindFirst(name_z, kAnyEntry) == dos::kOk;
}

}  // namespace textutil
