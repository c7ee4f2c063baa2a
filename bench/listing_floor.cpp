// listing_floor: the least work a run can do when the list's names may be in another case than
// the files' (a DOS list over host files): it reads the files directory once with getdents64,
// keeps what it read as it came, puts its names in an open hash table keyed by the name folded
// to upper case, and for each entry of the list stats the file found there by its own spelling,
// relative to the directory; then it writes the new list as floor does (floor_list.h). A name in
// no case there costs no stat.
//
//   listing_floor LIST NEWLIST FILESDIR
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "floor_list.h"

namespace {

struct LinuxDirent64 {
  uint64_t d_ino;
  int64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[1];
};

unsigned char Upper(unsigned char c) {
  return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

// FNV-1a of Name folded to upper case.
uint32_t FoldedHash(const char* name, size_t length) {
  uint32_t hash = 2166136261u;
  for (size_t i = 0; i < length; ++i)
    hash = (hash ^ Upper(static_cast<unsigned char>(name[i]))) * 16777619u;
  return hash;
}

bool SameFolded(const char* stored, const char* name, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    if (Upper(static_cast<unsigned char>(stored[i])) != Upper(static_cast<unsigned char>(name[i])))
      return false;
  }
  return stored[length] == '\0';
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: listing_floor LIST NEWLIST FILESDIR\n");
    return 2;
  }
  FILE* in = std::fopen(argv[1], "rb");
  FILE* out = std::fopen(argv[2], "wb");
  const int dir = open(argv[3], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (in == nullptr || out == nullptr || dir < 0) return 1;

  // The blocks getdents64 filled stay as they are; the names are used where they lie.
  constexpr size_t kBlock = 1 << 18;
  std::vector<std::unique_ptr<char[]>> blocks;
  std::vector<const char*> found;
  for (;;) {
    blocks.push_back(std::make_unique<char[]>(kBlock));
    char* block = blocks.back().get();
    const long n = syscall(SYS_getdents64, dir, block, kBlock);
    if (n < 0) return 1;
    if (n == 0) break;
    for (long at = 0; at < n;) {
      const auto* entry = reinterpret_cast<const LinuxDirent64*>(block + at);
      at += entry->d_reclen;
      found.push_back(entry->d_name);
    }
  }
  size_t slots = 16;
  while (slots < 2 * found.size()) slots *= 2;
  std::vector<const char*> table(slots, nullptr);
  for (const char* name : found) {
    size_t slot = FoldedHash(name, std::strlen(name)) & (slots - 1);
    while (table[slot] != nullptr) slot = (slot + 1) & (slots - 1);
    table[slot] = name;
  }

  return floor_list::Run(in, out, [&](const std::string& name, struct stat& st) {
    for (size_t slot = FoldedHash(name.data(), name.size()) & (slots - 1); table[slot] != nullptr;
         slot = (slot + 1) & (slots - 1)) {
      if (SameFolded(table[slot], name.data(), name.size()))
        return fstatat(dir, table[slot], &st, 0) == 0;
    }
    return false;
  });
}
