// holdfile: holds a file open through the DOS services, for tests of conflicts between
// processes.
//
//   holdfile NAME MODE [--create] [--lock OFFSET LENGTH]... [--hold-ms N]
//
// Opens NAME with the open-mode byte MODE (hexadecimal, "0x" optional), or creates it with
// --create, locks each given region (decimal offsets and lengths), then writes "ready" and a
// line feed on standard output. It holds the file until a line arrives on standard input or
// standard input ends, or for N milliseconds with --hold-ms, then closes it and exits with 0.
// When the open, the create or a lock fails it writes "error" and DOS's code, and exits with 1.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "platform/dos/dos_services.h"

namespace {

struct Region {
  uint32_t offset;
  uint32_t length;
};

int Usage() {
  std::fprintf(stderr,
               "usage: holdfile NAME MODE [--create] [--lock OFFSET LENGTH]... [--hold-ms N]\n");
  return 2;
}

int Fail(uint16_t error) {
  std::printf("error %u\n", error);
  std::fflush(stdout);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  const char* name = argv[1];
  char* end = nullptr;
  unsigned long mode = std::strtoul(argv[2], &end, 16);
  if (*end != '\0' || mode > 0xFF) return Usage();
  bool create = false;
  long hold_ms = -1;
  std::vector<Region> regions;
  for (int i = 3; i < argc; ++i) {
    if (std::strcmp(argv[i], "--create") == 0) {
      create = true;
    } else if (std::strcmp(argv[i], "--lock") == 0 && i + 2 < argc) {
      regions.push_back({static_cast<uint32_t>(std::strtoul(argv[i + 1], nullptr, 10)),
                         static_cast<uint32_t>(std::strtoul(argv[i + 2], nullptr, 10))});
      i += 2;
    } else if (std::strcmp(argv[i], "--hold-ms") == 0 && i + 1 < argc) {
      hold_ms = std::strtol(argv[++i], nullptr, 10);
    } else {
      return Usage();
    }
  }

  dos::Services& services = dos::Current();
  dos::Handle handle = 0;
  uint16_t error = create ? services.Create(name, 0, &handle)
                          : services.Open(name, static_cast<uint8_t>(mode), &handle);
  if (error != dos::kOk) return Fail(error);
  for (const Region& region : regions) {
    if ((error = services.LockRegion(handle, 0, region.offset, region.length)) != dos::kOk) {
      return Fail(error);
    }
  }
  std::printf("ready\n");
  std::fflush(stdout);

  if (hold_ms >= 0) {
    timespec pause = {hold_ms / 1000, (hold_ms % 1000) * 1'000'000};
    while (nanosleep(&pause, &pause) != 0) {
    }
  } else {
    char byte;
    while (read(STDIN_FILENO, &byte, 1) == 1 && byte != '\n') {
    }
  }
  services.Close(handle);
  return 0;
}
