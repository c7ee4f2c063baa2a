#ifndef LISTUPD_PLATFORM_DOS_HOST_STATE_H_
#define LISTUPD_PLATFORM_DOS_HOST_STATE_H_

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/dos/directory_cache.h"
#include "platform/dos/dos_services.h"
#include "platform/dos/find_first.h"
#include "platform/dos/host_services.h"
#include "platform/dos/name_resolver.h"

namespace dos {

// The furthest a DOS file pointer goes, and so the largest file DOS opens and the end of what
// it writes: DOS's positions are signed 32-bit numbers.
constexpr int64_t kMaxFilePosition = INT32_MAX;

// One entry of the handle table.
struct OpenHandle {
  enum class Kind : uint8_t {
    kFree,
    kFile,        // a host file, Fd owned by the handle
    kHostStream,  // the host's standard input, output or error (Fd 0, 1 or 2, not owned)
    kNul,         // the null device: writes vanish, reads see the end
    kCon,         // the console: reads from the host's standard input, writes as handle 1
  };
  struct Region {
    uint32_t offset;
    uint32_t length;
  };

  Kind kind = Kind::kFree;
  int fd = -1;
  uint8_t access = 0;  // DOS access code: 0 read, 1 write, 2 read and write
  bool fd_readable = false;
  bool fd_writable = false;
  uint32_t position = 0;  // the DOS file pointer (kFile), at most kMaxFilePosition
  // Bytes written (kFile) since the host was last asked to start writing the file out.
  uint32_t written_since_write_out = 0;
  std::vector<Region> regions = {};  // regions this handle has locked
  // For a file made by CreateNew: the directory it was made in (a descriptor owned by the
  // handle, -1 otherwise) and its host name there.
  int dir_fd = -1;
  std::string made_as = {};

  bool may_read() const { return access != 1; }
  bool may_write() const { return access != 0; }
};

// What identifies the host file St describes, as the services report it.
inline Services::FileIdentity IdentityOf(const struct stat& st) {
  Services::FileIdentity identity;
  identity.device = st.st_dev;
  identity.inode = st.st_ino;
  identity.size = st.st_size;
  identity.change_time_ns =
      static_cast<int64_t>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec;
  identity.links = static_cast<uint32_t>(st.st_nlink);
  return identity;
}

struct HostServices::State {
  explicit State(CacheClock& clock) : cache(clock) {}

  DirectoryCache cache;
  NameResolver resolver{&cache};
  OpenHandle handles[kMaxHandles];
  SearchRecord default_area = {};  // where find first writes before SetTransferArea
  SearchRecord* area = &default_area;
  // The searches find next continues, one per transfer area (the latest few areas). The area's
  // reserved bytes carry the search's serial, so that an area filled otherwise since ends it.
  struct AreaSearch {
    SearchRecord* area;
    uint32_t serial;
    SearchState search;
  };
  static constexpr size_t kMaxSearches = 8;
  std::vector<AreaSearch> searches;
  uint32_t last_serial = 0;
  uint8_t break_state = 0;
  pc::InterruptVector vectors[256];

  // The handle's entry, or nullptr for a handle that is not open.
  OpenHandle* Lookup(Handle handle) {
    if (handle >= kMaxHandles || handles[handle].kind == OpenHandle::Kind::kFree) return nullptr;
    return &handles[handle];
  }
  // The file handle of this process that has the file St describes open, or nullptr.
  const OpenHandle* HandleOf(const struct stat& st) const {
    for (const OpenHandle& handle : handles) {
      struct stat open_st;
      if (handle.kind == OpenHandle::Kind::kFile && fstat(handle.fd, &open_st) == 0 &&
          open_st.st_dev == st.st_dev && open_st.st_ino == st.st_ino) {
        return &handle;
      }
    }
    return nullptr;
  }
  // The lowest free handle, or -1.
  int FreeHandle() const {
    for (int i = 0; i < kMaxHandles; ++i) {
      if (handles[i].kind == OpenHandle::Kind::kFree) return i;
    }
    return -1;
  }
};

}  // namespace dos

#endif  // LISTUPD_PLATFORM_DOS_HOST_STATE_H_
