#ifndef LISTUPD_PLATFORM_DOS_TRANSFER_AREA_H_
#define LISTUPD_PLATFORM_DOS_TRANSFER_AREA_H_

#include "platform/dos/dos_services.h"

namespace dos {

// A search record that is the transfer area of Services while it lives, for the searches of one
// scope. When it goes, the transfer area is set to null (the services' own default area), so
// that it never points at a record that no longer exists: a later search without an area of
// its own would otherwise write into whatever took the dead record's place.
class ScopedTransferArea {
 public:
  explicit ScopedTransferArea(Services& services = Current()) : services_(services) {
    services_.SetTransferArea(&record_);
  }
  ~ScopedTransferArea() { services_.SetTransferArea(nullptr); }
  ScopedTransferArea(const ScopedTransferArea&) = delete;
  ScopedTransferArea& operator=(const ScopedTransferArea&) = delete;

  SearchRecord& record() { return record_; }

 private:
  Services& services_;
  SearchRecord record_ = {};
};

}  // namespace dos

#endif  // LISTUPD_PLATFORM_DOS_TRANSFER_AREA_H_
