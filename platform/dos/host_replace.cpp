#include "platform/dos/host_replace.h"

#include <fcntl.h>
#include <linux/falloc.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/directory_cache.h"
#include "platform/dos/dos_services.h"

namespace dos {

namespace {

// Copies In from offset From to its end to Out at the same offsets, or with Append where Out
// stands (a descriptor open to append); false when Out took less. *End, when given, receives the
// offset where In ended.
bool CopyContent(int in, int out, off_t from = 0, bool append = false, off_t* end = nullptr) {
  char buffer[65536];
  for (off_t offset = from;;) {
    ssize_t n = pread(in, buffer, sizeof buffer, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (end != nullptr) *end = offset;
      return n == 0;
    }
    for (ssize_t done = 0; done < n;) {
      ssize_t w = append ? write(out, buffer + done, static_cast<size_t>(n - done))
                         : pwrite(out, buffer + done, static_cast<size_t>(n - done), offset + done);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return false;
      done += w;
    }
    offset += n;
  }
}

// The names of the extended attributes of Fd, each ended by a 0; false when they cannot be
// read. A file system without extended attributes has none.
bool AttributeNames(int fd, std::vector<char>* names) {
  for (;;) {
    ssize_t size = flistxattr(fd, nullptr, 0);
    if (size < 0) {
      names->clear();
      return errno == ENOTSUP;
    }
    names->resize(static_cast<size_t>(size));
    if (size == 0) return true;
    ssize_t got = flistxattr(fd, names->data(), names->size());
    if (got >= 0) {
      names->resize(static_cast<size_t>(got));
      return true;
    }
    if (errno != ERANGE) return false;  // grew meanwhile: read again
  }
}

bool HasName(const std::vector<char>& names, std::string_view name) {
  for (size_t at = 0; at < names.size();) {
    std::string_view one(names.data() + at);
    if (one == name) return true;
    at += one.size() + 1;
  }
  return false;
}

}  // namespace

HostFile::~HostFile() {
  if (fd >= 0) close(fd);
}

ReplaceStrategy ChooseReplaceStrategy(const ReplaceFacts& facts) {
  if (!facts.target_exists) return ReplaceStrategy::kRename;
  if (facts.target_links > 1 || !facts.owner_kept || !facts.attributes_kept) {
    return ReplaceStrategy::kCopyIntoOld;
  }
  return facts.same_file_system ? ReplaceStrategy::kRename : ReplaceStrategy::kCopyBeside;
}

int SyncFile(int fd) {
  int result;
  do {
    result = fsync(fd);
  } while (result != 0 && errno == EINTR);
  return result;
}

void SyncDirectory(int dir_fd) {
  if (SyncFile(dir_fd) == 0 || errno != EBADF) return;
  // A descriptor made with O_PATH cannot be synced itself: the directory is opened through it.
  HostFile dir(openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.fd >= 0) SyncFile(dir.fd);
}

bool CopyExtendedAttributes(int from, int to) {
  std::vector<char> names, present;
  if (!AttributeNames(from, &names) || !AttributeNames(to, &present)) return false;
  std::vector<char> value;
  for (size_t at = 0; at < names.size();) {
    const char* name = names.data() + at;
    at += std::strlen(name) + 1;
    ssize_t size = fgetxattr(from, name, nullptr, 0);
    if (size < 0) return false;
    value.resize(static_cast<size_t>(size));
    size = fgetxattr(from, name, value.data(), value.size());
    if (size < 0 || fsetxattr(to, name, value.data(), static_cast<size_t>(size), 0) != 0) {
      return false;
    }
  }
  // What the new file took of its own (an access control list from its directory's default).
  for (size_t at = 0; at < present.size();) {
    const char* name = present.data() + at;
    at += std::strlen(name) + 1;
    if (!HasName(names, name) && fremovexattr(to, name) != 0 && errno != ENODATA) return false;
  }
  return true;
}

bool CopyIntoFile(int new_fd, int old_fd) {
  struct stat new_st;
  if (fstat(new_fd, &new_st) != 0) return false;
  if (fallocate(old_fd, FALLOC_FL_KEEP_SIZE, 0, new_st.st_size) != 0 &&
      (errno == ENOSPC || errno == EDQUOT)) {
    return false;
  }
  return CopyContent(new_fd, old_fd) && ftruncate(old_fd, new_st.st_size) == 0 &&
         SyncFile(old_fd) == 0;
}

uint16_t CopyBeside(int new_fd, int old_fd, int dir_fd, const std::string& old_name,
                    const struct stat& old_st) {
  static unsigned counter = 0;
  std::string copy;
  HostFile out;
  for (int attempt = 0; out.fd < 0; ++attempt) {
    copy = std::string(kHiddenHostPrefix) + std::to_string(getpid()) + ".c" +
           std::to_string(++counter);
    out.fd = openat(dir_fd, copy.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out.fd < 0 && (errno != EEXIST || attempt == 100)) return kAccessDenied;
  }
  const bool owner = fchown(out.fd, old_st.st_uid, old_st.st_gid) == 0 &&
                     fchmod(out.fd, old_st.st_mode & 07777) == 0 &&
                     CopyExtendedAttributes(old_fd, out.fd);
  if (!owner) {
    unlinkat(dir_fd, copy.c_str(), 0);
    return kOwnerNotKept;
  }
  if (!CopyContent(new_fd, out.fd) || SyncFile(out.fd) != 0 ||
      renameat(dir_fd, copy.c_str(), dir_fd, old_name.c_str()) != 0) {
    unlinkat(dir_fd, copy.c_str(), 0);
    return kAccessDenied;
  }
  SyncDirectory(dir_fd);
  return kOk;
}

void CarryOverAppends(int old_fd, int64_t from, int dir_fd, const std::string& name,
                      const struct stat& new_st) {
  constexpr int kQuietChecks = 3;
  constexpr int kMostChecks = 100;
  constexpr timespec kCheckPause = {0, 1'000'000};  // 1 ms
  HostFile out(-1);
  int64_t carried = from;
  for (int quiet = 0, checks = 0; quiet < kQuietChecks && checks < kMostChecks; ++checks) {
    struct stat old_st;
    if (fstat(old_fd, &old_st) != 0) break;
    if (old_st.st_size <= carried) {
      ++quiet;
      nanosleep(&kCheckPause, nullptr);
      continue;
    }
    quiet = 0;
    if (out.fd < 0) {
      // Appends, so that what another program appends to the new list meanwhile stays whole.
      out.fd = openat(dir_fd, name.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
      struct stat opened;
      if (out.fd < 0 || fstat(out.fd, &opened) != 0 || opened.st_dev != new_st.st_dev ||
          opened.st_ino != new_st.st_ino) {
        return;
      }
    }
    off_t end = 0;
    if (!CopyContent(old_fd, out.fd, static_cast<off_t>(carried), true, &end)) return;
    carried = end;
  }
  if (out.fd >= 0) SyncFile(out.fd);
}

}  // namespace dos
