// floor: the least work a run over a list can do, to measure listupd against. It reads the list,
// makes one stat per entry by the name exactly as written, and writes the new list and writes it
// once more to standard error (floor_list.h).
//
//   floor LIST NEWLIST FILESDIR
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "floor_list.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: floor LIST NEWLIST FILESDIR\n");
    return 2;
  }
  FILE* in = std::fopen(argv[1], "rb");
  FILE* out = std::fopen(argv[2], "wb");
  if (in == nullptr || out == nullptr) return 1;
  const std::string dir = std::string(argv[3]) + "/";
  return floor_list::Run(in, out, [&dir](const std::string& name, struct stat& st) {
    return stat((dir + name).c_str(), &st) == 0;
  });
}
