/*
 * Serves DOS file, directory, search, locking and interrupt vector calls from a tree of nodes held
 * in memory. Calls that take a name go through Locate, which walks to the directory of the last
 * component and leaves that component for the caller to check and look up. Handles share ownership
 * of the nodes they have open, and the sharing and lock checks work by scanning the handle table
 * for the same node. Changes to files and directories are stamped from one rising counter, which
 * the identity calls report and ReplaceFileIf compares. A search keeps a path and the last key it
 * gave rather than pointers, so the tree may change between FindFirst and FindNext.
 */
#include "platform/dos/memory_services.h"

#include <algorithm>
#include <cstring>

#include "platform/dos/dos_name.h"
#include "platform/dos/sharing.h"

namespace dos {

namespace {

// The value fits an int32_t, so Seek can narrow a position it has checked against this without
// losing bits.
constexpr int64_t kMaxPosition = 0x7FFFFFFF;
// What the memory drive holds of one file; a write beyond it comes back short, as on a full
// disk.
constexpr int64_t kCapacityBytes = int64_t{64} << 20;
constexpr uint64_t kDeviceNumber = 0x4D454D;  // "MEM": the memory drive's own device number
// The first bytes of a transfer area that this drive's find first filled; the search's number
// follows them.
constexpr char kSearchMark[4] = {'M', 'E', 'M', 'S'};

using Key = std::string;  // the 11 characters of an entry's name fields

// DOS's order of names: their fields character by character, as signed bytes (a name with a
// byte from 80h on comes before the ASCII names), on every host.
struct KeyOrder {
  // Plain char is signed on some compilers and unsigned on others, hence the casts. Byte 80h
  // compares as -128 and so comes before 'A' at 65.
  bool operator()(const Key& a, const Key& b) const {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
      return static_cast<signed char>(x) < static_cast<signed char>(y);
    });
  }
};

// Callers pass names that are already upper case, because KeyOrder compares bytes and folds
// nothing: a key made from a lower-case name could miss its entry.
Key KeyOf(std::string_view dos_name) {
  NameFields fields = FieldsOf(dos_name);
  return Key(fields.begin(), fields.end());
}

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

// NUL and CON, with any extension.
bool IsDeviceName(std::string_view name) {
  // Without a dot, find returns npos and substr keeps the whole name; "NUL.TXT" is cut to "NUL".
  // The name must be upper case by now.
  std::string_view base = name.substr(0, name.find('.'));
  return base == "NUL" || base == "CON";
}

// Each range runs from its offset up to but not including offset plus length, so 0 with length 10
// and 10 with length 5 do not overlap. An empty range overlaps nothing. The 64-bit sums keep a
// range near the top of the 32-bit offsets from wrapping round.
bool Overlaps(int64_t a_offset, int64_t a_length, int64_t b_offset, int64_t b_length) {
  return a_length > 0 && b_length > 0 && a_offset < b_offset + b_length &&
         b_offset < a_offset + a_length;
}

// A directory's path, its components joined by "\\" ("" for the root), with Component added.
std::string Below(std::string_view path, std::string_view component) {
  // The root's empty path gets no separator: "" and "A" give "A", while "A" and "B" give "A\B".
  std::string below(path);
  if (!below.empty()) below += '\\';
  return below += component;
}

// Path without its last component.
std::string_view Above(std::string_view path) {
  // A path of one component has no separator and gives the empty path of the root. The result is a
  // view into the caller's string, so it must not be used after that string changes.
  const size_t separator = path.rfind('\\');
  return path.substr(0, separator == std::string_view::npos ? 0 : separator);
}

// Calls Visit with each component of a path as Above and Below write it, from the first on;
// stops at the first call that returns false and tells whether none did.
template <typename Visit>
bool EachComponent(std::string_view path, Visit visit) {
  // The root's empty path has no components, so Visit is not called and the answer is true: the
  // root is always reached.
  while (!path.empty()) {
    const size_t separator = path.find('\\');
    if (!visit(path.substr(0, separator))) return false;
    if (separator == std::string_view::npos) break;
    path.remove_prefix(separator + 1);
  }
  return true;
}

}  // namespace

// A node does not know its own name or parent; the name is only the key in the directory's
// entries. A rename therefore moves the pointer and leaves the node, its inode and the handles
// open on it as they were.
struct MemoryServices::Node {
  bool directory = false;
  bool read_only = false;
  // Given once from next_inode_ when the node is made, and kept through renames and truncation.
  uint64_t inode = 0;
  // The value of changes_ at the last change. The identity calls report it as the change time, but
  // it counts changes and is no clock.
  int64_t change = 0;
  // Touch sets this for files only, so a directory's stays 0.
  uint32_t date_time = 0;
  std::string data;                                        // a file's bytes
  std::map<Key, std::shared_ptr<Node>, KeyOrder> entries;  // a directory's, in DOS name order
};

// The defaults are what Create and CreateNew rely on: MakeFile sets neither access nor sharing, so
// its handles are read and write in compatibility mode.
struct MemoryServices::OpenFile {
  enum Kind { kFile, kInput, kScreen, kNull } kind = kFile;
  // Keeps the file's bytes alive after its entry has been removed from the tree, until the last
  // handle on it is closed.
  std::shared_ptr<Node> node;  // kFile only
  uint8_t access = kReadWriteAccess;
  uint8_t sharing = kCompatibility;
  // May lie beyond the end of the file, up to kMaxPosition; a write there fills the gap with zero
  // bytes.
  int64_t position = 0;
  // They live in the handle's entry, so closing the handle releases them.
  std::vector<std::pair<int64_t, int64_t>> locks;  // offset, length
  // For a file made by CreateNew: the directory it was made in and its entry's key there.
  std::shared_ptr<Node> made_in;
  // Means something only while made_in is set. Once ReplaceFileIf has reset made_in,
  // CloseAndDelete goes by the name it is given instead.
  Key made_as;
};

// Holds names and no iterators or node pointers, because entries can be removed between two calls.
struct MemoryServices::Search {
  std::string directory;  // its path
  NameFields search_template;
  uint16_t mask = 0;
  // Counts the dot entries considered, also those that the template did not match, so each one is
  // tried once.
  int dots_done = 0;  // "." and ".." given so far
  Key last;           // the last entry given
  bool single = false;
};

// On success last is still unchecked: it may be empty, "." or "..", hold wildcards or name
// nothing, and each caller decides what that means. The directory is set only when Locate
// succeeds, but the drive can be relied on earlier.
struct MemoryServices::Place {
  std::shared_ptr<Node> directory;
  std::string path;  // the directory's path
  std::string last;  // the last component, upper case, as given
  char drive = 'C';
  bool device = false;
};

// The standard handles 0 to 4 are taken from the start, so FreeHandle passes over them until the
// program closes one.
MemoryServices::MemoryServices() : root_(std::make_shared<Node>()) {
  root_->directory = true;
  root_->inode = next_inode_++;
  // Input, output and error come first, as DOS numbers them. Handles 3 and 4, the auxiliary and
  // printer devices under DOS, are null devices here, so writes to them vanish.
  const OpenFile::Kind standard[5] = {OpenFile::kInput, OpenFile::kScreen, OpenFile::kScreen,
                                      OpenFile::kNull, OpenFile::kNull};
  for (Handle h = 0; h < 5; ++h) {
    handles_[h] = std::make_unique<OpenFile>();
    handles_[h]->kind = standard[h];
  }
}

// Defined here, where OpenFile is a complete type, as destroying the handles' unique pointers
// requires.
MemoryServices::~MemoryServices() = default;

// Splits a name into an existing directory and a last component: "C:\A\B.TXT" gives the path "A"
// and the last component "B.TXT". Every failure is kPathNotFound, and whether the last component
// exists is not looked at.
uint16_t MemoryServices::Locate(const char* name, Place* place) const {
  std::string_view text(name);
  if (text.size() > static_cast<size_t>(kMaxNameChars)) return kPathNotFound;
  if (text.size() >= 2 && text[1] == ':') {
    // Stored before it is tested, because LocateBoth compares the drives of both names even when
    // one of them failed here.
    place->drive = static_cast<char>(UpperAscii(text.substr(0, 1))[0]);
    if (place->drive != 'C') return kPathNotFound;
    text.remove_prefix(2);
  }
  // The directories walked so far, the current directory's own first: every component on the
  // way must exist, also one that a ".." after it leaves again. A name of at most 79 characters
  // below a current directory of at most 63 walks no deeper than this.
  constexpr size_t kMaxWalk = kMaxNameChars + kMaxDirChars;
  // Pointers to the tree's own shared pointers, which avoids counting references at each step.
  // They hold because nothing changes the tree during the walk.
  std::array<const std::shared_ptr<Node>*, kMaxWalk + 1> walked;
  size_t depth = 0;
  walked[0] = &root_;
  std::string& path = place->path;
  path.clear();
  // Each step of the walk: into the directory Component of the last one walked.
  auto enter = [&](std::string_view component) {
    const Node& directory = **walked[depth];
    auto it = directory.entries.find(KeyOf(component));
    // The depth test comes before the step below, which writes at depth + 1: the array's last
    // index is kMaxWalk.
    if (it == directory.entries.end() || !it->second->directory || depth == kMaxWalk) {
      return false;
    }
    walked[++depth] = &it->second;
    return true;
  };
  // "C:X" also counts as relative once its drive is removed. The current directory is kept as text
  // and walked anew each time, so the name fails if that directory has since been renamed.
  if (text.empty() || !IsSeparator(text[0])) {
    if (!EachComponent(current_, enter)) return kPathNotFound;
    path = current_;
  }
  // The components of the name: each one up to a separator, the last one up to the end.
  size_t start = 0;
  // Only components followed by a separator are entered. "A\" thus walks into A and leaves an
  // empty last component, while "A" stays where it is and leaves "A".
  for (size_t i = 0; i < text.size(); ++i) {
    if (!IsSeparator(text[i])) continue;
    const std::string part = UpperAscii(text.substr(start, i - start));
    start = i + 1;
    // Doubled separators and "." stay in the same directory.
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (path.empty()) return kPathNotFound;
      // The path is shortened together with depth, since both must describe the same directory. An
      // empty path means depth 0, so the refusal above also keeps depth from going below zero.
      path.resize(Above(path).size());
      --depth;
      continue;
    }
    if (!IsValidShortName(part) || HasWildcards(part) || !enter(part)) return kPathNotFound;
    if (!path.empty()) path += '\\';
    path += part;
  }
  place->last = UpperAscii(text.substr(start));
  // Both limits apply to the path as walked, with ".." resolved and the current directory
  // included, and not to the name as given. For the path "A" and "B.TXT" the sum below is 3 + 1 +
  // 1 + 5 = 10, the length of "C:\A\B.TXT".
  if (path.size() > static_cast<size_t>(kMaxDirChars)) return kPathNotFound;
  // "C:\\" and the separator before the last component.
  if (3 + path.size() + (path.empty() ? 0 : 1) + place->last.size() >
      static_cast<size_t>(kMaxNameChars)) {
    return kPathNotFound;
  }
  place->directory = *walked[depth];
  // A device is recognised in whatever directory it is named, but only after the walk: "A\NUL"
  // fails when A does not exist.
  place->device = IsDeviceName(place->last);
  return kOk;
}

// Returns the lowest free handle, or kMaxHandles when the table is full. Callers must test for
// that before they index handles_ with it.
Handle MemoryServices::FreeHandle() const {
  for (Handle h = 0; h < kMaxHandles; ++h) {
    if (handles_[h] == nullptr) return h;
  }
  return kMaxHandles;
}

// Gives nullptr both for a number outside the table and for a closed handle, so one test in the
// callers covers the two.
MemoryServices::OpenFile* MemoryServices::OpenOn(Handle handle) {
  return handle < kMaxHandles ? handles_[handle].get() : nullptr;
}

// The new open is checked against every handle on the same node, and one conflict is enough to
// refuse. Without sharing loaded nothing is refused.
bool MemoryServices::SharingRefuses(const Node* file, uint8_t sharing, uint8_t access) const {
  if (!SharingLoaded()) return false;
  // A compatibility-mode open of a read-only file counts as deny write, read access.
  auto effective = [file](uint8_t* s, uint8_t* a) {
    if (file->read_only && *s == kCompatibility) {
      *s = kDenyWrite;
      *a = kReadAccess;
    }
  };
  effective(&sharing, &access);
  for (const auto& open : handles_) {
    if (open == nullptr || open->node.get() != file) continue;
    // Copies, so that the read-only rule does not alter the handle itself, whose access Read and
    // Write go by.
    uint8_t old_sharing = open->sharing, old_access = open->access;
    effective(&old_sharing, &old_access);
    if (!SharingAllows(sharing, access, old_sharing, old_access)) return true;
  }
  return false;
}

// Without sharing loaded this answers false even for an open file, so Delete and Rename then go
// ahead, and the handle keeps the node alive.
bool MemoryServices::IsOpen(const Node* file) const {
  if (!SharingLoaded()) return false;
  for (const auto& open : handles_) {
    if (open != nullptr && open->node.get() == file) return true;
  }
  return false;
}

// A handle's own locks do not stop it, but those of any other handle on the same node do, even one
// opened by the same program.
bool MemoryServices::LockedElsewhere(const OpenFile& open, int64_t offset, int64_t length) const {
  if (!SharingLoaded()) return false;
  for (const auto& other : handles_) {
    if (other == nullptr || other.get() == &open || other->node != open.node) continue;
    for (const auto& [lock_offset, lock_length] : other->locks) {
      if (Overlaps(offset, length, lock_offset, lock_length)) return true;
    }
  }
  return false;
}

// To be called after each change to a file's bytes or a directory's entries. The counter only goes
// up, so a node whose stamp is unchanged has not been touched in between. Files also take
// file_time_ as their date.
void MemoryServices::Touch(Node* node) {
  node->change = ++changes_;
  if (!node->directory) node->date_time = file_time_;
}

// Does the work of Create and CreateNew, which differ in what happens when the name exists: Create
// empties the file, CreateNew fails with kFileExists. All checks come before the first change, so
// a refused call leaves the tree as it was.
uint16_t MemoryServices::MakeFile(const char* name, uint16_t attributes, bool must_be_new,
                                  Handle* handle) {
  Place place;
  if (uint16_t error = Locate(name, &place)) return error;
  // Looked up early but tested late: a full table is reported only when nothing else refuses the
  // call.
  const Handle free = FreeHandle();
  if (place.device) {
    if (must_be_new) return kFileExists;
    if (free == kMaxHandles) return kTooManyOpenFiles;
    handles_[free] = std::make_unique<OpenFile>();
    // The extension is cut off because "CON.TXT" names the console as well.
    handles_[free]->kind = place.last.substr(0, 3) == "CON" ? OpenFile::kScreen : OpenFile::kNull;
    *handle = free;
    return kOk;
  }
  if (!IsValidShortName(place.last) || HasWildcards(place.last)) return kPathNotFound;
  if (attributes & kDirectory) return kAccessDenied;
  const Key key = KeyOf(place.last);
  auto it = place.directory->entries.find(key);
  std::shared_ptr<Node> file;
  if (it != place.directory->entries.end()) {
    if (must_be_new) return kFileExists;
    // The existing node is reused, so the file keeps its inode, and the attributes passed in are
    // not applied to it.
    file = it->second;
    if (file->directory || file->read_only) return kAccessDenied;
    if (SharingRefuses(file.get(), kCompatibility, kReadWriteAccess)) return kAccessDenied;
    // Must come before the bytes are cleared, or a full table would cost the caller the old
    // contents.
    if (free == kMaxHandles) return kTooManyOpenFiles;
    file->data.clear();
  } else {
    if (place.directory->read_only) return kAccessDenied;
    if (free == kMaxHandles) return kTooManyOpenFiles;
    file = std::make_shared<Node>();
    file->inode = next_inode_++;
    // The flag does not hinder this call's own handle: Write goes by the handle's access, so a
    // file created read-only can still be filled.
    file->read_only = (attributes & kReadOnly) != 0;
    place.directory->entries[key] = file;
    Touch(place.directory.get());
  }
  Touch(file.get());
  handles_[free] = std::make_unique<OpenFile>();
  handles_[free]->node = file;
  // Remembered so that CloseAndDelete can remove the file even if its directory is renamed
  // meanwhile.
  if (must_be_new) {
    handles_[free]->made_in = place.directory;
    handles_[free]->made_as = key;
  }
  *handle = free;
  return kOk;
}

uint16_t MemoryServices::Create(const char* name, uint16_t attributes, Handle* handle) {
  return MakeFile(name, attributes, false, handle);
}

uint16_t MemoryServices::CreateNew(const char* name, uint16_t attributes, Handle* handle) {
  return MakeFile(name, attributes, true, handle);
}

// The bytes are in memory and have nowhere to be written out to, so only the handle is checked.
uint16_t MemoryServices::Commit(Handle handle) {
  return OpenOn(handle) != nullptr ? kOk : kInvalidHandle;
}

uint16_t MemoryServices::Open(const char* name, uint8_t mode, Handle* handle) {
  // The low three bits hold the access and bits 4 to 6 the sharing mode: 42h gives access 2 and
  // sharing 4. Bits 3 and 7 are ignored.
  const uint8_t access = mode & 0x07;
  const uint8_t sharing = (mode >> 4) & 0x07;
  if (access > kReadWriteAccess || sharing > kDenyNone) return kInvalidAccessCode;
  Place place;
  if (uint16_t error = Locate(name, &place)) return error;
  const Handle free = FreeHandle();
  if (place.device) {
    if (free == kMaxHandles) return kTooManyOpenFiles;
    handles_[free] = std::make_unique<OpenFile>();
    handles_[free]->kind = place.last.substr(0, 3) == "CON" ? OpenFile::kScreen : OpenFile::kNull;
    handles_[free]->access = access;
    *handle = free;
    return kOk;
  }
  if (!IsValidShortName(place.last) || HasWildcards(place.last)) return kFileNotFound;
  auto it = place.directory->entries.find(KeyOf(place.last));
  if (it == place.directory->entries.end()) return kFileNotFound;
  // A reference into the directory's map, which stays good because nothing is removed before the
  // handle takes its own copy.
  const std::shared_ptr<Node>& file = it->second;
  if (file->directory) return kAccessDenied;
  if (access != kReadAccess && file->read_only) return kAccessDenied;
  if (SharingRefuses(file.get(), sharing, access)) return kAccessDenied;
  // Tested last, so that a missing file or a refused access is reported in preference to a full
  // table.
  if (free == kMaxHandles) return kTooManyOpenFiles;
  handles_[free] = std::make_unique<OpenFile>();
  handles_[free]->node = file;
  handles_[free]->access = access;
  handles_[free]->sharing = sharing;
  *handle = free;
  return kOk;
}

// Dropping the entry releases its locks and its hold on the node. A file already removed from the
// tree is freed with its last handle.
uint16_t MemoryServices::Close(Handle handle) {
  if (OpenOn(handle) == nullptr) return kInvalidHandle;
  handles_[handle].reset();
  return kOk;
}

uint16_t MemoryServices::Read(Handle handle, void* buffer, uint16_t count, uint16_t* done) {
  OpenFile* open = OpenOn(handle);
  if (open == nullptr) return kInvalidHandle;
  // Devices, the input handle included, read as being at their end: success with no bytes.
  if (open->kind != OpenFile::kFile) {
    *done = 0;
    return kOk;
  }
  if (open->access == kWriteAccess) return kAccessDenied;
  // The whole range asked for is tested, not just the part the file has, so a lock beyond the end
  // of the file can refuse a read.
  if (LockedElsewhere(*open, open->position, count)) return kAccessDenied;
  const int64_t size = static_cast<int64_t>(open->node->data.size());
  // Of a 100-byte file, a read of 20 at position 90 gives 10. At position 150 the difference is
  // -50, which max turns into 0, so reading beyond the end succeeds with nothing.
  int64_t n = std::min<int64_t>(count, std::max<int64_t>(0, size - open->position));
  n = std::min(n, kMaxPosition - open->position);
  if (n > 0) std::memcpy(buffer, open->node->data.data() + open->position, n);
  open->position += n;
  *done = static_cast<uint16_t>(n);
  return kOk;
}

uint16_t MemoryServices::Write(Handle handle, const void* buffer, uint16_t count, uint16_t* done) {
  OpenFile* open = OpenOn(handle);
  if (open == nullptr) return kInvalidHandle;
  // Screen output is collected in output_; the other devices accept the bytes and drop them. Both
  // report the full count.
  if (open->kind == OpenFile::kScreen) output_.append(static_cast<const char*>(buffer), count);
  if (open->kind != OpenFile::kFile) {
    *done = count;
    return kOk;
  }
  if (open->access == kReadAccess) return kAccessDenied;
  Node* file = open->node.get();
  // A write of no bytes sets the file's length to the position, as in DOS. At position 40 a
  // 100-byte file is cut to 40; at position 200 it grows to 200 with zero bytes.
  if (count == 0) {
    if (open->position > kCapacityBytes) return kAccessDenied;
    file->data.resize(open->position);
    Touch(file);
    *done = 0;
    return kOk;
  }
  if (LockedElsewhere(*open, open->position, count)) return kAccessDenied;
  // Negative when the position lies beyond the capacity, which the clamp turns into 0. At position
  // 67108860 a write of 10 stores 4, as the capacity is 67108864; the call still succeeds, and
  // only the count done shows the shortfall.
  const int64_t room = std::min(kMaxPosition, kCapacityBytes) - open->position;
  const int64_t n = std::clamp<int64_t>(room, 0, count);
  if (n > 0) {
    const size_t end = open->position + n;
    // Only ever grows the file, so overwriting its middle keeps the bytes behind. A gap between
    // the old end and the position is filled with zeros.
    if (file->data.size() < end) file->data.resize(end);
    std::memcpy(file->data.data() + open->position, buffer, n);
    open->position += n;
    Touch(file);
  }
  *done = static_cast<uint16_t>(n);
  return kOk;
}

uint16_t MemoryServices::Seek(Handle handle, SeekOrigin origin, int32_t offset, int32_t* position) {
  OpenFile* open = OpenOn(handle);
  if (open == nullptr || origin > kFromEnd) return kInvalidHandle;
  int64_t base = 0;
  if (origin == kFromCurrent) base = open->position;
  // A device has no size, so its end is taken as 0.
  if (origin == kFromEnd && open->kind == OpenFile::kFile) {
    base = static_cast<int64_t>(open->node->data.size());
  }
  // The sum is made in 64 bits, so that 7FFFFFFFh plus 1 is seen as too large instead of
  // overflowing. From the end of a 100-byte file, an offset of -10 gives 90. When refused, neither
  // the handle nor the caller's position changes.
  const int64_t target = base + offset;
  if (target < 0 || target > kMaxPosition) return kAccessDenied;
  open->position = target;
  *position = static_cast<int32_t>(target);
  return kOk;
}

uint16_t MemoryServices::Delete(const char* name) {
  Place place;
  if (uint16_t error = Locate(name, &place)) return error;
  if (place.device) return kAccessDenied;
  if (!IsValidShortName(place.last) || HasWildcards(place.last)) return kFileNotFound;
  auto it = place.directory->entries.find(KeyOf(place.last));
  if (it == place.directory->entries.end()) return kFileNotFound;
  // A read-only directory refuses the loss of an entry, whatever the file's own flag says.
  if (place.directory->read_only || it->second->directory || it->second->read_only ||
      IsOpen(it->second.get())) {
    return kAccessDenied;
  }
  place.directory->entries.erase(it);
  Touch(place.directory.get());
  return kOk;
}

uint16_t MemoryServices::LocateBoth(const char* from_name, const char* to_name, Place* from,
                                    Place* to) const {
  // Both names are located before any error is returned, because a differing drive takes
  // precedence. For "C:\A" and "D:\B" the second lookup fails with kPathNotFound, yet the answer
  // is kNotSameDevice.
  const uint16_t from_error = Locate(from_name, from);
  const uint16_t to_error = Locate(to_name, to);
  if (from->drive != to->drive) return kNotSameDevice;
  if (from_error != kOk) return from_error;
  return to_error;
}

// The old name is checked fully before the new one, so when both are bad the old one's error is
// returned.
uint16_t MemoryServices::Rename(const char* old_name, const char* new_name) {
  Place from, to;
  if (uint16_t error = LocateBoth(old_name, new_name, &from, &to)) return error;
  if (from.device) return kAccessDenied;
  if (!IsValidShortName(from.last) || HasWildcards(from.last)) return kFileNotFound;
  auto it = from.directory->entries.find(KeyOf(from.last));
  if (it == from.directory->entries.end()) return kFileNotFound;
  if (to.device) return kAccessDenied;
  if (!IsValidShortName(to.last) || HasWildcards(to.last)) return kPathNotFound;
  const Key to_key = KeyOf(to.last);
  // An existing name is never overwritten, and renaming an entry to its own name is refused here
  // too.
  if (to.directory->entries.count(to_key) != 0) return kAccessDenied;
  // Holds the node while it is in neither directory: erasing the entry could otherwise free it.
  std::shared_ptr<Node> moved = it->second;
  if (from.directory->read_only || to.directory->read_only || IsOpen(moved.get())) {
    return kAccessDenied;
  }
  if (moved->directory) {
    // A directory cannot move into itself.
    const std::string inside = Below(from.path, from.last);
    // Such a move would cut the directory off from the root and leave it owning itself. With "A\B"
    // moved, a target in "A\B\C" is refused but one in "A\BC" is not, thanks to the separator
    // added before the comparison.
    if (to.path == inside || to.path.starts_with(inside + "\\")) return kAccessDenied;
  }
  from.directory->entries.erase(it);
  to.directory->entries[to_key] = moved;
  // Only the two directories are stamped; the moved node keeps its change value and date.
  Touch(from.directory.get());
  Touch(to.directory.get());
  return kOk;
}

// Puts the new file in the target's place if the target still meets the condition. Every refusal
// comes before the first change, so a failed call leaves both names as they were.
uint16_t MemoryServices::ReplaceFileIf(const char* new_name, const char* target_name,
                                       const FileIdentity& expected, ReplaceCondition condition) {
  Place from, to;
  if (uint16_t error = LocateBoth(new_name, target_name, &from, &to)) return error;
  if (from.device || to.device) return kAccessDenied;
  if (!IsValidShortName(from.last) || HasWildcards(from.last)) return kFileNotFound;
  auto it = from.directory->entries.find(KeyOf(from.last));
  if (it == from.directory->entries.end()) return kFileNotFound;
  if (!IsValidShortName(to.last) || HasWildcards(to.last)) return kPathNotFound;
  std::shared_ptr<Node> fresh = it->second;
  if (fresh->directory || from.directory->read_only || to.directory->read_only) {
    return kAccessDenied;
  }
  // Another open of the new file than one of this caller's own handles.
  int opens = 0;
  for (const auto& open : handles_) opens += open != nullptr && open->node == fresh ? 1 : 0;
  if (opens > 1 && SharingLoaded()) return kAccessDenied;
  const Key to_key = KeyOf(to.last);
  auto old = to.directory->entries.find(to_key);
  // Null when the target name is free, which the tests below treat as a case of its own.
  const Node* target = old != to.directory->entries.end() ? old->second.get() : nullptr;
  // The drive has no links: the name leads where it led while its directory is the same.
  // A target that named nothing was to appear beside the new file.
  if (condition != ReplaceCondition::kAlways &&
      (expected.directory_inode != 0 ? expected.directory_device != kDeviceNumber ||
                                           expected.directory_inode != to.directory->inode
                                     : from.directory != to.directory)) {
    // A condition that no longer holds gives kSharingViolation, while the refusals by flags or
    // open handles give kAccessDenied.
    return kSharingViolation;
  }
  if (condition == ReplaceCondition::kUnchanged &&
      (target == nullptr || expected.device != kDeviceNumber || target->inode != expected.inode ||
       static_cast<int64_t>(target->data.size()) != expected.size ||
       target->change != expected.change_time_ns)) {
    // Size alone would miss a write that keeps the length. The change value catches it, as each
    // write of bytes stamps the node anew.
    return kSharingViolation;
  }
  if (target != nullptr) {
    // Both names lead to the same entry, and erasing the new name would remove the very file that
    // is to stay.
    if (target == fresh.get()) return kAccessDenied;
    if (target->directory || target->read_only) return kAccessDenied;
    // An open of the target that denies writing keeps it from being replaced.
    for (const auto& open : handles_) {
      // Opens with other sharing modes do not prevent the replacement. Their handles keep the old
      // node, now without a name, until they are closed.
      if (open != nullptr && open->node.get() == target && SharingLoaded() &&
          (open->sharing == kDenyAll || open->sharing == kDenyWrite)) {
        return kAccessDenied;
      }
    }
  }
  from.directory->entries.erase(it);
  // Overwrites the old entry's pointer or adds a new entry. The old node may be freed here, so
  // target must not be used from here on.
  to.directory->entries[to_key] = fresh;
  for (const auto& open : handles_) {
    // The file has left the name it was made under, so CloseAndDelete must no longer look for it
    // there.
    if (open != nullptr && open->node == fresh) open->made_in.reset();
  }
  Touch(from.directory.get());
  Touch(to.directory.get());
  return kOk;
}

// Works from the node alone, so it also answers for a file whose name is gone. The directory
// fields keep their defaults, as a handle does not say where its file is named.
uint16_t MemoryServices::HandleIdentity(Handle handle, FileIdentity* identity) {
  OpenFile* open = OpenOn(handle);
  if (open == nullptr || open->kind != OpenFile::kFile) return kInvalidHandle;
  const Node& file = *open->node;
  *identity = FileIdentity{.device = kDeviceNumber,
                           .inode = file.inode,
                           .size = static_cast<int64_t>(file.data.size()),
                           .change_time_ns = file.change,
                           .links = 1};
  return kOk;
}

uint16_t MemoryServices::NameIdentity(const char* name, FileIdentity* identity) {
  Place place;
  if (uint16_t error = Locate(name, &place)) return error;
  if (place.device) return kAccessDenied;
  std::shared_ptr<Node> node = place.directory;
  // An empty last component or "." stands for the directory itself, so "A\" describes A, and its
  // inode then appears both as the node's and as the directory's.
  if (!place.last.empty() && place.last != ".") {
    if (place.last == "..") {
      return kFileNotFound;  // the memory drive answers for names, not for ".." at the end
    }
    if (!IsValidShortName(place.last) || HasWildcards(place.last)) return kFileNotFound;
    auto it = place.directory->entries.find(KeyOf(place.last));
    if (it == place.directory->entries.end()) return kFileNotFound;
    node = it->second;
  }
  *identity = FileIdentity{.device = kDeviceNumber,
                           .inode = node->inode,
                           .size = static_cast<int64_t>(node->data.size()),
                           .change_time_ns = node->change,
                           .links = 1,
                           .directory_device = kDeviceNumber,
                           .directory_inode = place.directory->inode};
  return kOk;
}

// The handle is closed whatever happens afterwards, also when the file cannot be deleted or the
// handle was a device.
uint16_t MemoryServices::CloseAndDelete(Handle handle, const char* name) {
  OpenFile* open = OpenOn(handle);
  if (open == nullptr) return kInvalidHandle;
  // These copies are needed because closing the handle destroys the entry they come from. Holding
  // the node also lets it be compared with the directory's entry below.
  std::shared_ptr<Node> held = open->node;
  std::shared_ptr<Node> made_in = open->made_in;
  const Key made_as = open->made_as;
  const bool device = open->kind != OpenFile::kFile;
  // Must come before the IsOpen test, which would otherwise find this very handle and refuse the
  // deletion.
  handles_[handle].reset();
  if (device) return kInvalidHandle;
  std::shared_ptr<Node> directory;
  Key key;
  if (made_in != nullptr) {
    // Removed from the directory it was made in, wherever that directory is now.
    directory = made_in;
    key = made_as;
  } else {
    Place place;
    if (uint16_t error = Locate(name, &place)) return error;
    if (place.device) return kAccessDenied;
    if (!IsValidShortName(place.last) || HasWildcards(place.last)) return kFileNotFound;
    directory = place.directory;
    key = KeyOf(place.last);
  }
  auto it = directory->entries.find(key);
  if (it == directory->entries.end()) return kFileNotFound;
  // The entry must still be the file the handle had open; another file may have taken the name
  // since.
  if (it->second != held || directory->read_only || held->read_only || IsOpen(held.get())) {
    return kAccessDenied;
  }
  directory->entries.erase(it);
  Touch(directory.get());
  return kOk;
}

uint16_t MemoryServices::DeleteOwnFile(const char* name) {
  Place place;
  if (uint16_t error = Locate(name, &place)) return error;
  if (!place.device && IsValidShortName(place.last) && !HasWildcards(place.last)) {
    auto it = place.directory->entries.find(KeyOf(place.last));
    if (it != place.directory->entries.end() && it->second->directory) return kAccessDenied;
  }
  return Delete(name);
}

uint16_t MemoryServices::LockRegion(Handle handle, uint8_t function, uint32_t offset,
                                    uint32_t length) {
  OpenFile* open = OpenOn(handle);
  if (open == nullptr) return kInvalidHandle;
  if (!SharingLoaded() || function > 1 || open->kind != OpenFile::kFile) return kInvalidFunction;
  // Widened to 64 bits, so that an offset plus a length near the 32-bit limit does not wrap in
  // Overlaps.
  const std::pair<int64_t, int64_t> region(offset, length);
  // Unlocking needs exactly the offset and length that were locked: after locking 100 bytes at 0,
  // unlocking 50 at 0 is a kLockViolation.
  if (function == 1) {
    auto it = std::find(open->locks.begin(), open->locks.end(), region);
    if (it == open->locks.end()) return kLockViolation;
    open->locks.erase(it);
    return kOk;
  }
  // This handle's own locks are included, so locking an overlapping region twice fails even on one
  // handle.
  for (const auto& other : handles_) {
    if (other == nullptr || other->node != open->node) continue;
    for (const auto& [lock_offset, lock_length] : other->locks) {
      if (Overlaps(offset, length, lock_offset, lock_length)) return kLockViolation;
    }
  }
  open->locks.push_back(region);
  return kOk;
}

// Writes one found entry to the transfer area. A null node stands for a device, which gets
// file_time_ and size 0.
void MemoryServices::Fill(uint32_t search, const std::string& name, const Node* node) const {
  SearchRecord found = {};
  std::memcpy(found.reserved, kSearchMark, sizeof kSearchMark);
  // FindNext reads the number back from the same place, so a program that copies the area can
  // continue the search from the copy.
  std::memcpy(found.reserved + sizeof kSearchMark, &search, sizeof search);
  if (node == nullptr) {
    found.attribute = kDevice;
  } else if (node->directory) {
    found.attribute = kDirectory;
  } else {
    found.attribute = node->read_only ? kArchive | kReadOnly : kArchive;
  }
  found.date_time = node == nullptr ? file_time_ : node->date_time;
  found.size = node == nullptr ? 0 : static_cast<int32_t>(node->data.size());
  // At most one byte less than the field is copied; the record starts out zeroed, so the name
  // always ends in a zero byte.
  std::memcpy(found.name, name.c_str(), std::min<size_t>(name.size(), sizeof found.name - 1));
  *area_ = found;
}

// Gives the next match of a search and writes it to the current area. The directory is walked from
// the root again on each call, and if it has been removed or renamed the search ends.
uint16_t MemoryServices::Advance(uint32_t number) {
  auto found = searches_.find(number);
  if (found == searches_.end()) return kNoMoreFiles;
  Search& search = found->second;
  const Node* directory = root_.get();
  const bool reached = EachComponent(search.directory, [&](std::string_view component) {
    auto it = directory->entries.find(KeyOf(component));
    if (it == directory->entries.end() || !it->second->directory) return false;
    directory = it->second.get();
    return true;
  });
  if (!reached) {
    searches_.erase(found);
    return kNoMoreFiles;
  }
  // In a subdirectory "." and ".." come first, when the mask allows directories.
  static constexpr const char* kDots[2] = {".", ".."};
  // The root has neither entry, so it is passed over. The count goes up before the match is
  // tested, which lets the next call carry on with the other name.
  while (!search.directory.empty() && (search.mask & kDirectory) && search.dots_done < 2) {
    const std::string dots = kDots[search.dots_done++];
    NameFields fields;
    fields.fill(' ');
    std::copy(dots.begin(), dots.end(), fields.begin());
    if (TemplateMatches(search.search_template, fields)) {
      Fill(number, dots, directory);
      // This destroys what search refers to, so it has to be the last step before returning.
      if (search.single) searches_.erase(found);
      return kOk;
    }
  }
  // upper_bound goes by order and does not need the last entry to exist still: if it was deleted
  // after being given, the search goes on with the next name. An empty key means that no entry has
  // been given yet.
  auto it = search.last.empty() ? directory->entries.begin()
                                : directory->entries.upper_bound(search.last);
  for (; it != directory->entries.end(); ++it) {
    // The mask only decides about directories; files are given whatever it says.
    if (it->second->directory && !(search.mask & kDirectory)) continue;
    NameFields fields;
    std::copy(it->first.begin(), it->first.end(), fields.begin());
    if (!TemplateMatches(search.search_template, fields)) continue;
    search.last = it->first;
    Fill(number, NameOfFields(fields), it->second.get());
    if (search.single) searches_.erase(found);
    return kOk;
  }
  // Forgotten once exhausted, so a further FindNext finds no such search and answers kNoMoreFiles
  // again.
  searches_.erase(found);
  return kNoMoreFiles;
}

uint16_t MemoryServices::FindFirst(const char* name, uint16_t attributes) {
  Place place;
  if (uint16_t error = Locate(name, &place)) return error;
  if (area_ == nullptr || place.last.empty()) return kNoMoreFiles;
  if (place.device && !HasWildcards(place.last)) {
    // A device is reported by its bare name, so "NUL.TXT" is found as "NUL", and no search is kept
    // for it.
    Fill(0, place.last.substr(0, 3), nullptr);
    return kOk;
  }
  if (place.last == "." || place.last == "..") {
    if (place.path.empty() || !(attributes & kDirectory)) return kNoMoreFiles;
    Fill(0, place.last, place.directory.get());
    return kOk;
  }
  Search search;
  search.directory = place.path;
  search.mask = attributes;
  // A name without wildcards can match one entry at most, so Advance drops the search after the
  // first hit.
  search.single = !HasWildcards(place.last);
  search.search_template = SearchTemplate(place.last);
  // A search that no area names any longer is forgotten; the oldest go first.
  constexpr size_t kSearchesKept = 64;
  while (searches_.size() >= kSearchesKept) searches_.erase(searches_.begin());
  // The number is all that ties the transfer area to the search kept here.
  const uint32_t number = next_search_++;
  searches_[number] = search;
  return Advance(number);
}

uint16_t MemoryServices::ProbeDirectory(const char* name) {
  std::string directory_name(name);
  // Locate checks every component but the last, so an invented last one makes it check the whole
  // directory: "A\" becomes "A\X", and X itself is never looked up. The name has to end in a
  // separator or a drive's colon; "A" would become "AX" and only test the current directory.
  directory_name += 'X';
  Place place;
  return Locate(directory_name.c_str(), &place);
}

uint16_t MemoryServices::FindFirstLong(const char* name, uint16_t attributes,
                                       LongSearchRecord* record) {
  const std::string_view text(name);
  if (text.size() > static_cast<size_t>(kMaxLongNameChars)) return kPathNotFound;
  // The directory is reached by a name of its own, whatever the last component's length.
  const size_t last_at = text.find_last_of("\\/:") + 1;
  // Without a separator find_last_of gives npos, and adding 1 wraps to 0, so the whole name is the
  // last component. For "C:\A\B.TXT" last_at is 5, which gives "B.TXT" here and "C:\A\X" as the
  // name to locate.
  const std::string last = UpperAscii(text.substr(last_at));
  std::string directory_name(text.substr(0, last_at));
  directory_name += 'X';
  Place place;
  if (uint16_t error = Locate(directory_name.c_str(), &place)) return error;
  // Only a DOS name can name an entry of this drive.
  if (!IsValidShortName(last) || IsDeviceName(last)) return kFileNotFound;
  auto it = place.directory->entries.find(KeyOf(last));
  if (it == place.directory->entries.end()) return kFileNotFound;
  const Node& node = *it->second;
  // A directory that the attributes do not ask for is reported as not found, the same as a missing
  // name.
  if (node.directory && (attributes & kDirectory) == 0) return kFileNotFound;
  LongSearchRecord found;
  found.attribute = node.directory ? kDirectory : node.read_only ? kArchive | kReadOnly : kArchive;
  found.date_time = node.date_time;
  found.size = node.directory ? 0 : node.data.size();
  std::memcpy(found.long_name, last.c_str(), last.size());
  std::memcpy(found.short_name, last.c_str(), last.size());
  *record = found;
  return kOk;
}

uint16_t MemoryServices::FindNext() {
  // The mark shows that the area was filled by a search of this drive, so its next bytes can be
  // read as a search number.
  if (area_ == nullptr || std::memcmp(area_->reserved, kSearchMark, sizeof kSearchMark) != 0) {
    return kNoMoreFiles;
  }
  uint32_t number;
  // Copied bytewise, because the number need not be aligned within the reserved bytes.
  std::memcpy(&number, area_->reserved + sizeof kSearchMark, sizeof number);
  return Advance(number);
}

uint16_t MemoryServices::CurrentDirectory(uint8_t drive, char (&directory)[kMaxDirChars + 1]) {
  // Drives count from 1 here, with 0 for the default drive, so C is kDriveC + 1.
  if (drive != 0 && drive != kDriveC + 1) return 15;
  // The size plus 1 takes the closing zero along. It fits because ChangeDirectory keeps the path
  // within kMaxDirChars. The root is given as an empty string, with no drive or leading separator.
  std::memcpy(directory, current_.c_str(), current_.size() + 1);
  return kOk;
}

uint16_t MemoryServices::MakeDirectory(const char* name) {
  Place place;
  if (uint16_t error = Locate(name, &place)) return error;
  if (place.device || !IsValidShortName(place.last) || HasWildcards(place.last)) {
    return place.device ? kAccessDenied : kPathNotFound;
  }
  // Locate refuses longer directory paths, so nothing could be reached in a deeper directory.
  if (Below(place.path, place.last).size() > static_cast<size_t>(kMaxDirChars)) {
    return kPathNotFound;
  }
  const Key key = KeyOf(place.last);
  if (place.directory->entries.count(key) != 0 || place.directory->read_only) {
    return kAccessDenied;
  }
  auto made = std::make_shared<Node>();
  made->directory = true;
  made->inode = next_inode_++;
  Touch(made.get());
  place.directory->entries[key] = made;
  Touch(place.directory.get());
  return kOk;
}

// Only the path's text is kept, not the node, so the new current directory can still be renamed
// afterwards.
uint16_t MemoryServices::ChangeDirectory(const char* name) {
  Place place;
  if (uint16_t error = Locate(name, &place)) return error;
  std::string path = place.path;
  // Locate resolves ".." only when a separator follows it, so one at the end is resolved here.
  // There is nothing above the root.
  if (place.last == "..") {
    if (path.empty()) return kPathNotFound;
    path.resize(Above(path).size());
  } else if (!place.last.empty() && place.last != ".") {
    if (!IsValidShortName(place.last) || HasWildcards(place.last)) return kPathNotFound;
    auto it = place.directory->entries.find(KeyOf(place.last));
    if (it == place.directory->entries.end() || !it->second->directory) return kPathNotFound;
    path = Below(path, place.last);
  }
  if (path.size() > static_cast<size_t>(kMaxDirChars)) return kPathNotFound;
  current_ = std::move(path);
  return kOk;
}

// Works on directories as well, where the flag refuses adding and removing entries. Handles
// already open keep their access.
uint16_t MemoryServices::SetReadOnly(const char* name, bool read_only) {
  Place place;
  if (uint16_t error = Locate(name, &place)) return error;
  if (place.device) return kAccessDenied;
  if (!IsValidShortName(place.last) || HasWildcards(place.last)) return kFileNotFound;
  auto it = place.directory->entries.find(KeyOf(place.last));
  if (it == place.directory->entries.end()) return kFileNotFound;
  it->second->read_only = read_only;
  // Stamped directly and not through Touch, which would also give the file a new date.
  it->second->change = ++changes_;
  return kOk;
}

pc::InterruptVector MemoryServices::GetVector(uint8_t n) {
  // The current machine's vectors are used while there is one, and this object's own otherwise.
  // SetVector chooses the same way, so a vector set without a machine is not seen here while one
  // is current.
  if (pc::HasCurrentMachine()) return pc::CurrentMachine().GetVector(n);
  return vectors_[n];
}

void MemoryServices::SetVector(uint8_t n, pc::InterruptVector vector) {
  if (pc::HasCurrentMachine()) {
    pc::CurrentMachine().SetVector(n, std::move(vector));
  } else {
    vectors_[n] = std::move(vector);
  }
}

}  // namespace dos
