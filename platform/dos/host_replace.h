#ifndef LISTUPD_PLATFORM_DOS_HOST_REPLACE_H_
#define LISTUPD_PLATFORM_DOS_HOST_REPLACE_H_

// The ways the host services put a new file in the place of an old one (ReplaceFileIf), and the
// one function that chooses among them. Everything here works on host descriptors: the
// directories are those the caller opened once and checked, so that no name is looked up again
// on the way.

#include <sys/stat.h>

#include <cstdint>
#include <string>

namespace dos {

// A host descriptor closed with its owner.
struct HostFile {
  explicit HostFile(int fd_in = -1) : fd(fd_in) {}
  HostFile(const HostFile&) = delete;
  HostFile& operator=(const HostFile&) = delete;
  ~HostFile();
  int fd;
};

enum class ReplaceStrategy : uint8_t {
  // The new file is renamed over the old one: one step, the old file's readers keep it.
  kRename,
  // The new content is written into the old file itself, which keeps its owner, group,
  // attributes and other names; the new file is deleted afterwards.
  kCopyIntoOld,
  // A copy of the new file is made beside the old one (another file system), takes its owner,
  // group and attributes, and is renamed over it.
  kCopyBeside,
};

// What the choice depends on.
struct ReplaceFacts {
  bool target_exists = false;
  bool same_file_system = true;  // the new file and the old one's directory
  uint32_t target_links = 1;     // the old file's names
  bool owner_kept = true;        // the new file could take the old one's owner and group
  bool attributes_kept = true;   // ... and its access control lists and extended attributes
};

// The way to put the new file in the old one's place: a rename where the new file can stand
// for the old one in everything; the old file's own content rewritten where it cannot (owner,
// group or attributes that the new file could not take, other names that must go on naming
// it); a copy beside the old file where the two lie on different file systems.
ReplaceStrategy ChooseReplaceStrategy(const ReplaceFacts& facts);

// fsync, repeated when interrupted.
int SyncFile(int fd);
// Commits the entries of the directory open on Dir_fd (any descriptor of it, O_PATH too).
void SyncDirectory(int dir_fd);

// Copies every extended attribute of From (access control lists included) to To, and removes
// those of To that From lacks. False when one could not be set or removed (a file system or a
// privilege that does not allow it); a file system without extended attributes keeps all.
bool CopyExtendedAttributes(int from, int to);

// Writes the content of New into the old file open for writing on Old_fd, St its fstat: the
// space is claimed first, so that a disk too full for the new content is found before the old
// content is touched; then the content is written, the file cut to its length and committed.
// False when that could not be completed.
bool CopyIntoFile(int new_fd, int old_fd);

// Makes a copy of New beside Old_name in Dir_fd under a hidden name, gives it Old_st's owner,
// group and permissions and Old_fd's attributes, commits it and renames it over Old_name.
// 0, 5 (the copy could not be made), or kOwnerNotKept when the copy cannot take the owner and
// group or attributes (the copy is removed then).
constexpr uint16_t kOwnerNotKept = 0xFFFF;
uint16_t CopyBeside(int new_fd, int old_fd, int dir_fd, const std::string& old_name,
                    const struct stat& old_st);

// After the new file took the name of the old one, which Old_fd still holds: bytes that another
// program appended to the old file from From on (it had opened the old file before the rename
// and wrote after) are appended to the file now at Name in Dir_fd (the one New_st describes), as
// they are, until the old file has stayed as it is for a few milliseconds; then what was carried
// is committed.
void CarryOverAppends(int old_fd, int64_t from, int dir_fd, const std::string& name,
                      const struct stat& new_st);

}  // namespace dos

#endif  // LISTUPD_PLATFORM_DOS_HOST_REPLACE_H_
