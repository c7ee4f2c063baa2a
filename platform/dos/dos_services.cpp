#include "platform/dos/dos_services.h"

#include "platform/dos/host_services.h"

namespace dos {

namespace {
Services* installed = nullptr;
}  // namespace

Services& Current() {
  if (installed != nullptr) return *installed;
  return HostServices::Instance();
}

void SetCurrent(Services* services) { installed = services; }

}  // namespace dos
