/*
 * Keeps the process's choice of DOS services and two host settings in file-local variables behind
 * plain accessors.
 */
#include "platform/dos/dos_services.h"

#include "platform/dos/host_services.h"

namespace dos {

namespace {
Services* installed = nullptr;
bool sharing_loaded = true;
bool stdout_is_screen = false;
}  // namespace

void SetSharingLoaded(bool loaded) {
  sharing_loaded = loaded;
}
bool SharingLoaded() {
  return sharing_loaded;
}
void SetStdoutIsScreen(bool on) {
  stdout_is_screen = on;
}
bool StdoutIsScreen() {
  return stdout_is_screen;
}

Services& Current() {
  // Looked up on each call, so a reference obtained before SetCurrent still names the earlier
  // services.
  if (installed != nullptr) return *installed;
  return HostServices::Instance();
}

void SetCurrent(Services* services) {
  installed = services;
}

}  // namespace dos
