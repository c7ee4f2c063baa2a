#ifndef LISTUPD_PLATFORM_DOS_MEMORY_SERVICES_H_
#define LISTUPD_PLATFORM_DOS_MEMORY_SERVICES_H_

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/dos_services.h"

namespace dos {

// The DOS services over a drive C: held in memory: a tree of directories and files with DOS
// names only (8.3, upper case; no host names, so no aliases), the process's handle table, the
// sharing grid and region locks between the opens of this one process, and the searches of find
// first and find next. It keeps the contract of dos_services.h where that contract does not
// speak of the host; where it does, this is what the memory drive does instead:
// - A name component that is no valid 8.3 name names nothing (2, or 3 on the way to the last
//   component) and cannot be made (3); DOS's own shortening of long components is not done.
// - NUL and CON are devices in every directory; CON and handles 1 and 2 write into Output(),
//   handles 0, 3 and 4 and NUL read as empty and swallow writes.
// - A file's date and time are the packed time set with SetFileTime (1 January 1980 until
//   then), taken by every file made or written; identities count changes instead of
//   nanoseconds, so every change moves them.
// - Commit has nothing to write out; ReplaceFileIf moves the new file's entry over the target's.
//   There are no symbolic links and no owners: a name leads where it led while its directory is
//   the same one, and every file belongs to the running user.
// - The interrupt vectors are the current virtual PC's when there is one, as for the host.
// REQUIRES: one thread at a time.
class MemoryServices final : public Services {
 public:
  // An empty drive C: whose current directory is the root.
  MemoryServices();
  ~MemoryServices() override;
  MemoryServices(const MemoryServices&) = delete;
  MemoryServices& operator=(const MemoryServices&) = delete;

  // For arranging a drive, after DOS's own functions of the same purpose.
  // 39h: makes the directory Name. Errors: 3 (missing parent, a name that is no valid 8.3 name
  // or does not fit), 5 (an entry of that name exists, a read-only parent).
  uint16_t MakeDirectory(const char* name);
  // 3Bh: makes the directory Name the current one. Error: 3.
  uint16_t ChangeDirectory(const char* name);
  // 4301h: sets the read-only bit of the file or directory Name (the only attribute the drive
  // keeps besides the directory bit). Errors: 3, 2, 5 (a device).
  uint16_t SetReadOnly(const char* name, bool read_only);
  // The packed date and time that files made or written from now on take.
  void SetFileTime(uint32_t packed_date_time) { file_time_ = packed_date_time; }
  // What was written to CON and to handles 1 and 2, in order.
  const std::string& Output() const { return output_; }

  uint16_t Create(const char* name, uint16_t attributes, Handle* handle) override;
  uint16_t CreateNew(const char* name, uint16_t attributes, Handle* handle) override;
  uint16_t Commit(Handle handle) override;
  uint16_t FindNext() override;
  uint16_t Open(const char* name, uint8_t mode, Handle* handle) override;
  uint16_t Close(Handle handle) override;
  uint16_t Read(Handle handle, void* buffer, uint16_t count, uint16_t* done) override;
  uint16_t Write(Handle handle, const void* buffer, uint16_t count, uint16_t* done) override;
  uint16_t Seek(Handle handle, SeekOrigin origin, int32_t offset, int32_t* position) override;
  uint16_t Delete(const char* name) override;
  uint16_t Rename(const char* old_name, const char* new_name) override;
  uint16_t DeleteOwnFile(const char* name) override;
  uint16_t ReplaceFileIf(const char* new_name, const char* target_name,
                         const FileIdentity& expected, ReplaceCondition condition) override;
  uint16_t HandleIdentity(Handle handle, FileIdentity* identity) override;
  uint16_t NameIdentity(const char* name, FileIdentity* identity) override;
  uint16_t CloseAndDelete(Handle handle, const char* name) override;
  uint16_t LockRegion(Handle handle, uint8_t function, uint32_t offset, uint32_t length) override;
  void SetTransferArea(SearchRecord* area) override { area_ = area; }
  uint16_t FindFirst(const char* name, uint16_t attributes) override;
  // The drive holds 8.3 names only: the long-name find finds an entry by its DOS name.
  uint16_t FindFirstLong(const char* name, uint16_t attributes, LongSearchRecord* record) override;
  // Every directory of the drive can be searched: 0 when it is there, else 3.
  uint16_t ProbeDirectory(const char* name) override;
  uint8_t CurrentDrive() override { return kDriveC; }
  uint16_t CurrentDirectory(uint8_t drive, char (&directory)[kMaxDirChars + 1]) override;
  uint8_t GetBreakState() override { return break_state_; }
  void SetBreakState(uint8_t state) override { break_state_ = state != 0 ? 1 : 0; }
  pc::InterruptVector GetVector(uint8_t n) override;
  void SetVector(uint8_t n, pc::InterruptVector vector) override;
  void Idle() override {}
  ExtendedError GetExtendedError() override { return extended_error_; }
  void SetExtendedError(const ExtendedError& error) override { extended_error_ = error; }

 private:
  static constexpr uint8_t kDriveC = 2;
  struct Node;
  struct OpenFile;
  struct Search;
  struct Place;

  // Where a name leads: its directory and its last component, or an error (3 or 2). The walk
  // allocates nothing: only a path or a last component too long for a string's own room does.
  uint16_t Locate(const char* name, Place* place) const;
  // Both ends of a move: 17 when they lie on different drives, else the first error of either.
  uint16_t LocateBoth(const char* from_name, const char* to_name, Place* from, Place* to) const;
  Handle FreeHandle() const;
  OpenFile* OpenOn(Handle handle);
  // Whether another open of File stands in the way of a new open with Sharing and Access.
  bool SharingRefuses(const Node* file, uint8_t sharing, uint8_t access) const;
  bool IsOpen(const Node* file) const;
  // Whether a region lock of another open overlaps [Offset, Offset + Length).
  bool LockedElsewhere(const OpenFile& open, int64_t offset, int64_t length) const;
  uint16_t MakeFile(const char* name, uint16_t attributes, bool must_be_new, Handle* handle);
  void Touch(Node* node);
  // Fills the transfer area with Node, found as Name by search Search (0: none; a null Node
  // is a device).
  void Fill(uint32_t search, const std::string& name, const Node* node) const;
  // The next entry of search Number into the transfer area; 18 when there is none (the search
  // is then forgotten).
  uint16_t Advance(uint32_t number);

  std::shared_ptr<Node> root_;
  std::string current_;  // the current directory's path, its components joined by "\\"
  std::array<std::unique_ptr<OpenFile>, kMaxHandles> handles_;
  std::map<uint32_t, Search> searches_;
  uint32_t next_search_ = 1;
  uint64_t next_inode_ = 1;
  int64_t changes_ = 0;
  uint32_t file_time_ = (1u << 5 | 1u) << 16;  // 1 January 1980, 00:00:00
  SearchRecord* area_ = nullptr;
  std::string output_;
  uint8_t break_state_ = 0;  // off, as DOS starts
  ExtendedError extended_error_;
  std::array<pc::InterruptVector, 256> vectors_;
};

}  // namespace dos

#endif  // LISTUPD_PLATFORM_DOS_MEMORY_SERVICES_H_
