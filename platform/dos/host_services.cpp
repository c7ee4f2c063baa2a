#include "platform/dos/host_services.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace dos {

namespace {

enum class Kind { kFree, kFile, kHostFd, kNull };

struct HandleEntry {
  Kind kind = Kind::kFree;
  int fd = -1;
  uint8_t access = 0;
};

uint16_t FromErrno(int e, bool last_component) {
  switch (e) {
    case ENOENT:
      return last_component ? kFileNotFound : kPathNotFound;
    case ENOTDIR:
      return kPathNotFound;
    case EMFILE:
    case ENFILE:
      return kTooManyOpenFiles;
    case EBADF:
      return kInvalidHandle;
    default:
      return kAccessDenied;
  }
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

struct HostServices::State {
  HandleEntry handles[kMaxHandles];
  SearchRecord* dta = nullptr;
  uint8_t break_state = 0;
  pc::InterruptVector vectors[256];
};

HostServices::HostServices() : state_(std::make_unique<State>()) {
  state_->handles[0] = {Kind::kHostFd, 0, 0};
  state_->handles[1] = {Kind::kHostFd, 1, 1};
  state_->handles[2] = {Kind::kHostFd, 2, 1};
  state_->handles[3] = {Kind::kNull, -1, 2};
  state_->handles[4] = {Kind::kNull, -1, 2};
}

HostServices::~HostServices() = default;

HostServices& HostServices::Instance() {
  static HostServices* instance = new HostServices();
  return *instance;
}

namespace {

// Resolves a DOS name to a host path. Returns 0 or a DOS error; *is_device for NUL/CON.
struct Resolved {
  std::string host;    // the host path
  bool exists = false;
  bool device = false;
};

bool IsDeviceName(const std::string& component) {
  std::string base = Upper(component.substr(0, component.find('.')));
  return base == "NUL" || base == "CON";
}

uint16_t Resolve(const char* name, Resolved* out) {
  std::string n(name, strnlen(name, kMaxNameChars));
  for (char& c : n)
    if (c == '/') c = '\\';
  std::string dir;
  if (n.size() >= 2 && n[1] == ':') {
    if (std::toupper(static_cast<unsigned char>(n[0])) != 'C') return kPathNotFound;
    n = n.substr(2);
  }
  if (!n.empty() && n[0] == '\\') {
    dir = "";
  } else {
    char buf[4096];
    if (getcwd(buf, sizeof buf) == nullptr) return kPathNotFound;
    dir = buf;
    if (dir == "/") dir = "";
  }
  std::vector<std::string> parts;
  size_t i = 0;
  while (i <= n.size()) {
    size_t j = n.find('\\', i);
    if (j == std::string::npos) j = n.size();
    if (j > i) parts.push_back(n.substr(i, j - i));
    i = j + 1;
  }
  out->exists = true;
  for (size_t k = 0; k < parts.size(); ++k) {
    const std::string& p = parts[k];
    bool last = k + 1 == parts.size();
    if (p == ".") continue;
    if (p == "..") {
      size_t s = dir.rfind('/');
      dir = s == std::string::npos ? "" : dir.substr(0, s);
      continue;
    }
    if (last && IsDeviceName(p)) {
      out->device = true;
      out->host = dir + "/" + p;
      return kOk;
    }
    DIR* d = opendir(dir.empty() ? "/" : dir.c_str());
    if (d == nullptr) return kPathNotFound;
    std::string found;
    bool exact = false;
    while (dirent* e = readdir(d)) {
      if (p == e->d_name) {
        found = e->d_name;
        exact = true;
        break;
      }
      if (found.empty() && strcasecmp(p.c_str(), e->d_name) == 0) found = e->d_name;
    }
    closedir(d);
    (void)exact;
    if (found.empty()) {
      if (!last) return kPathNotFound;
      std::string lower = p;
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      out->exists = false;
      dir += "/" + lower;
    } else {
      dir += "/" + found;
      if (!last) {
        struct stat st;
        if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return kPathNotFound;
      }
    }
  }
  out->host = dir.empty() ? "/" : dir;
  return kOk;
}

int FreeSlot(HandleEntry* handles) {
  for (int i = 0; i < kMaxHandles; ++i)
    if (handles[i].kind == Kind::kFree) return i;
  return -1;
}

}  // namespace

uint16_t HostServices::Create(const char* name, uint16_t /*attributes*/, Handle* handle) {
  Resolved r;
  if (uint16_t e = Resolve(name, &r)) return e;
  int slot = FreeSlot(state_->handles);
  if (slot < 0) return kTooManyOpenFiles;
  if (r.device) {
    state_->handles[slot] = {Kind::kNull, -1, 2};
    *handle = static_cast<Handle>(slot);
    return kOk;
  }
  int fd = open(r.host.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return FromErrno(errno, false);
  state_->handles[slot] = {Kind::kFile, fd, 2};
  *handle = static_cast<Handle>(slot);
  return kOk;
}

uint16_t HostServices::Open(const char* name, uint8_t mode, Handle* handle) {
  uint8_t access = mode & 7;
  if (access > 2) return kInvalidAccessCode;
  Resolved r;
  if (uint16_t e = Resolve(name, &r)) return e;
  if (!r.exists && !r.device) return kFileNotFound;
  int slot = FreeSlot(state_->handles);
  if (slot < 0) return kTooManyOpenFiles;
  if (r.device) {
    state_->handles[slot] = {Kind::kNull, -1, access};
    *handle = static_cast<Handle>(slot);
    return kOk;
  }
  struct stat st;
  if (stat(r.host.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return kAccessDenied;
  int flags = access == 0 ? O_RDONLY : access == 1 ? O_WRONLY : O_RDWR;
  int fd = open(r.host.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return FromErrno(errno, true);
  state_->handles[slot] = {Kind::kFile, fd, access};
  *handle = static_cast<Handle>(slot);
  return kOk;
}

uint16_t HostServices::Close(Handle handle) {
  if (handle >= kMaxHandles || state_->handles[handle].kind == Kind::kFree) return kInvalidHandle;
  HandleEntry& h = state_->handles[handle];
  if (h.kind == Kind::kFile) close(h.fd);
  h = HandleEntry{};
  return kOk;
}

uint16_t HostServices::Read(Handle handle, void* buffer, uint16_t count, uint16_t* done) {
  if (handle >= kMaxHandles || state_->handles[handle].kind == Kind::kFree) return kInvalidHandle;
  HandleEntry& h = state_->handles[handle];
  if (h.kind == Kind::kNull) {
    *done = 0;
    return kOk;
  }
  ssize_t n = read(h.fd, buffer, count);
  if (n < 0) return kAccessDenied;
  *done = static_cast<uint16_t>(n);
  return kOk;
}

uint16_t HostServices::Write(Handle handle, const void* buffer, uint16_t count, uint16_t* done) {
  if (handle >= kMaxHandles || state_->handles[handle].kind == Kind::kFree) return kInvalidHandle;
  HandleEntry& h = state_->handles[handle];
  if (h.kind == Kind::kNull) {
    *done = count;
    return kOk;
  }
  if (count == 0) {
    off_t pos = lseek(h.fd, 0, SEEK_CUR);
    if (pos >= 0 && ftruncate(h.fd, pos) != 0) return kAccessDenied;
    *done = 0;
    return kOk;
  }
  ssize_t n = write(h.fd, buffer, count);
  if (n < 0) return kAccessDenied;
  *done = static_cast<uint16_t>(n);
  return kOk;
}

uint16_t HostServices::Seek(Handle handle, SeekOrigin origin, int32_t offset, int32_t* position) {
  if (handle >= kMaxHandles || state_->handles[handle].kind == Kind::kFree) return kInvalidHandle;
  HandleEntry& h = state_->handles[handle];
  if (origin > kFromEnd) return kInvalidHandle;
  if (h.kind != Kind::kFile) {
    *position = 0;
    return kOk;
  }
  int whence = origin == kFromStart ? SEEK_SET : origin == kFromCurrent ? SEEK_CUR : SEEK_END;
  off_t p = lseek(h.fd, offset, whence);
  if (p < 0) return kAccessDenied;
  *position = static_cast<int32_t>(p);
  return kOk;
}

uint16_t HostServices::Delete(const char* name) {
  Resolved r;
  if (uint16_t e = Resolve(name, &r)) return e;
  if (!r.exists || r.device) return kFileNotFound;
  if (unlink(r.host.c_str()) != 0) return FromErrno(errno, true);
  return kOk;
}

uint16_t HostServices::Rename(const char* old_name, const char* new_name) {
  Resolved from, to;
  if (uint16_t e = Resolve(old_name, &from)) return e;
  if (!from.exists) return kFileNotFound;
  if (uint16_t e = Resolve(new_name, &to)) return e;
  if (to.exists) return kAccessDenied;
  if (rename(from.host.c_str(), to.host.c_str()) != 0) return FromErrno(errno, true);
  return kOk;
}

uint16_t HostServices::LockRegion(Handle handle, uint8_t function, uint32_t, uint32_t) {
  if (handle >= kMaxHandles || state_->handles[handle].kind == Kind::kFree) return kInvalidHandle;
  if (function > 1) return kInvalidFunction;
  return kOk;
}

void HostServices::SetTransferArea(SearchRecord* area) { state_->dta = area; }

uint16_t HostServices::FindFirst(const char* name, uint16_t /*attributes*/) {
  Resolved r;
  if (uint16_t e = Resolve(name, &r)) return e;
  if (!r.exists) return kNoMoreFiles;
  struct stat st;
  if (stat(r.host.c_str(), &st) != 0) return kNoMoreFiles;
  SearchRecord& rec = *state_->dta;
  std::memset(&rec, 0, sizeof rec);
  rec.attribute = S_ISDIR(st.st_mode) ? kDirectory : kArchive;
  rec.size = static_cast<int32_t>(st.st_size);
  std::string base = Upper(r.host.substr(r.host.rfind('/') + 1));
  std::strncpy(rec.name, base.c_str(), 12);
  return kOk;
}

uint8_t HostServices::CurrentDrive() { return 2; }

uint16_t HostServices::CurrentDirectory(uint8_t drive, char (&directory)[kMaxDirChars + 1]) {
  if (drive != 0 && drive != 3) return 15;
  char buf[4096];
  if (getcwd(buf, sizeof buf) == nullptr) return 15;
  std::string d = Upper(buf + 1);
  for (char& c : d)
    if (c == '/') c = '\\';
  std::strncpy(directory, d.c_str(), kMaxDirChars);
  directory[kMaxDirChars] = '\0';
  return kOk;
}

uint8_t HostServices::GetBreakState() { return state_->break_state; }
void HostServices::SetBreakState(uint8_t s) { state_->break_state = s ? 1 : 0; }

pc::InterruptVector HostServices::GetVector(uint8_t n) {
  if (pc::HasCurrentMachine()) return pc::CurrentMachine().GetVector(n);
  return state_->vectors[n];
}

void HostServices::SetVector(uint8_t n, pc::InterruptVector vector) {
  if (pc::HasCurrentMachine()) {
    pc::CurrentMachine().SetVector(n, std::move(vector));
    return;
  }
  state_->vectors[n] = std::move(vector);
}

void HostServices::Idle() { sched_yield(); }

}  // namespace dos
