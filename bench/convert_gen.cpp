// convert_gen: writes a files area and a description list for the conversion benchmark.
//
//   convert_gen DIR N [FILES [dos]]
//
// DIR/files gets N files (or FILES, the first of them) with mixed-case 8.3 names (with "dos":
// names as DOS writes them, in upper case, no entry for a missing file and no line too long for
// a list line, so that every entry line names a file there), sizes from 0 to
// about 4 MB (sparse, so they cost no disk space) and dates from 1990 to 2030; DIR/files.bbs gets a
// list of N entries in the shapes real lists have: fresh entries with descriptions of 0 to 300
// characters (so that some lines are longer than the 255 characters a list line holds), indented
// continuation lines, entries in the layout an earlier run wrote with their "|" lines, and
// entries for files that are missing. The same N always gives the same area and list.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>

namespace {

uint64_t state = 0x2545F4914F6CDD1DULL;
uint32_t Next() {
  state ^= state << 13;
  state ^= state >> 7;
  state ^= state << 17;
  return static_cast<uint32_t>(state >> 11);
}
uint32_t Below(uint32_t n) {
  return n == 0 ? 0 : Next() % n;
}

const char* const kWords[] = {"game",  "utility", "for",     "the",  "with", "levels",
                              "sound", "VGA",     "v2.1",    "and",  "a",    "editor",
                              "Files", "BBS",     "archive", "disk", "fast", "players",
                              "map",   "docs",    "source",  "(C)",  "1994", "shareware"};

std::string Description(int length) {
  std::string text;
  while (static_cast<int>(text.size()) < length) {
    if (!text.empty()) text += ' ';
    text += kWords[Below(sizeof kWords / sizeof kWords[0])];
  }
  text.resize(length);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

bool dos_spelling = false;

std::string FileName(int i) {
  char name[32];
  static const char* const kExtensions[] = {"Zip", "arj", "TXT"};
  static const char* const kDosExtensions[] = {"ZIP", "ARJ", "TXT"};
  std::snprintf(name, sizeof name, dos_spelling ? "FL%06d.%s" : "Fl%06d.%s", i,
                (dos_spelling ? kDosExtensions : kExtensions)[i % 3]);
  return name;
}

std::string Padded(std::string text, size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 5 || (argc == 5 && std::string(argv[4]) != "dos")) {
    std::fprintf(stderr, "usage: convert_gen DIR N [FILES [dos]]\n");
    return 2;
  }
  dos_spelling = argc == 5;
  const std::string dir = argv[1];
  const int n = std::atoi(argv[2]);
  const int file_count = argc >= 4 ? std::atoi(argv[3]) : n;
  const std::string files = dir + "/files";
  mkdir(dir.c_str(), 0755);
  mkdir(files.c_str(), 0755);
  std::ofstream list(dir + "/files.bbs", std::ios::binary);
  list << " Files of the benchmark area\r\n ---------------------------\r\n\r\n";
  for (int i = 0; i < n; ++i) {
    const std::string name = FileName(i);
    const bool missing = (Below(50) == 0 && !dos_spelling) || i >= file_count;
    if (!missing) {
      const std::string path = files + "/" + name;
      int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0 || ftruncate(fd, Below(4'000'000)) != 0) {
        std::perror(path.c_str());
        return 1;
      }
      close(fd);
      utimbuf times{};
      times.actime = times.modtime = 631152000 + static_cast<time_t>(Below(1'262'000'000));
      utime(path.c_str(), &times);
    }
    std::string upper = name;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const int length = static_cast<int>(Below(301));
    const std::string description = Description(dos_spelling ? length * 2 / 3 : length);
    switch (Below(5)) {
      case 0: {  // a line of an earlier run, with its continuation lines
        list << Padded(upper, 13) << "  " << Padded(std::to_string(Below(99999)), 6)
             << "  01-15-95  ";
        size_t start = 0;
        bool first = true;
        while (start < description.size() || first) {
          const size_t piece = std::min<size_t>(45, description.size() - start);
          if (!first) list << std::string(31, ' ') << "| ";
          list << description.substr(start, piece) << "\r\n";
          start += piece;
          first = false;
        }
        break;
      }
      case 1:  // a fresh entry with an indented continuation line
        list << Padded(upper, 13) << description.substr(0, description.size() / 2) << "\r\n"
             << "\t\t  " << description.substr(description.size() / 2) << "\r\n";
        break;
      default:  // a fresh entry, in the case the sysop typed it
        list << Padded(i % 2 ? upper : name, 13) << description << "\r\n";
        break;
    }
  }
  return list ? 0 : 1;
}
